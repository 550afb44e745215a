; The setup program users double-click, built with makensis (Debian nsis):
; a window that shows the installation's progress and a last page that says
; it is done; with /S it runs silently. Defines, given with -D by
; windows_installer.cmake: VERSION, TARGET (x86-unicode or amd64-unicode),
; FILES (the folder with the stripped Quorvel.exe, QebPalette.bmp and
; README.txt), ICON and OUTFILE.
;
; It installs what the MSI (quorvel.wxs) installs, the same way: for the
; user who runs it, without administrator rights, into
; %LOCALAPPDATA%\Programs\Quorvel, with a Start menu entry, a Send To entry,
; the TIL file type and its verbs, and an entry in Apps to uninstall it.
; A newer version installs over an older one (of either architecture: the
; folder and the keys are the same) and keeps the user's palette.

Unicode true
Target ${TARGET}
!include "MUI2.nsh"
!include "LogicLib.nsh"

Name "Quorvel"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quorvel"
RequestExecutionLevel user
SetCompressor /SOLID lzma
BrandingText "Quorvel ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Quorvel"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Quorvel ${VERSION} setup"
VIAddVersionKey "CompanyName" "The Quorvel developers"
VIAddVersionKey "LegalCopyright" "The Quorvel developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

!define CLASSES "Software\Classes"
!define PROGID "Quorvel.TilFile"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"
; Explorer's thumbnail handler: its class, and the .til type's entry for
; the thumbnail handler interface (IThumbnailProvider).
!define HANDLER_CLASS "{E8049753-E59D-40AD-A760-CB3200409EB4}"
!define THUMBNAIL_ENTRY ".til\ShellEx\{e357fccd-a995-4576-b01f-234630154e96}"

Section "Quorvel"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${FILES}\Quorvel.exe"
  File "${FILES}\README.txt"
  File "/oname=QuorvelThumbnail.dll" "${HANDLER}"
  ; The user's own palette, put beside the program, is kept.
  SetOverwrite off
  File "${FILES}\QebPalette.bmp"
  SetOverwrite on
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The Start menu entry, and the Send To entry, which hands the selected
  ; items to the program as its arguments.
  CreateShortcut "$SMPROGRAMS\Quorvel.lnk" "$INSTDIR\Quorvel.exe" "" "$INSTDIR\Quorvel.exe" 0 \
      SW_SHOWNORMAL "" "Shows how to use Quorvel"
  CreateShortcut "$SENDTO\Quorvel.lnk" "$INSTDIR\Quorvel.exe" "" "$INSTDIR\Quorvel.exe" 0 \
      SW_SHOWNORMAL "" "Unpacks, previews or packs with Quorvel"

  ; The TIL file type: a description, the program's icon, and Unpack as
  ; the default verb, so that a double click unpacks. .til lists it among
  ; the programs that open it; the default is taken only where no other
  ; program holds it.
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "TIL sprite container"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\Quorvel.exe",0'
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell" "" "unpack"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\unpack" "" "Unpack"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\unpack\command" "" '"$INSTDIR\Quorvel.exe" "%1"'
  ; "Make animated GIF" writes X.til.gif beside the file.
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\gif" "" "Make animated GIF"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\gif\command" "" '"$INSTDIR\Quorvel.exe" :gif "%1"'
  WriteRegStr HKCU "${CLASSES}\.til\OpenWithProgids" "${PROGID}" ""
  ReadRegStr $0 HKCU "${CLASSES}\.til" ""
  ReadRegStr $1 HKLM "${CLASSES}\.til" ""
  ${If} $0 == ""
  ${OrIf} $0 == "${PROGID}"
    ${If} $1 == ""
    ${OrIf} $1 == "${PROGID}"
      WriteRegStr HKCU "${CLASSES}\.til" "" "${PROGID}"
    ${EndIf}
  ${EndIf}
  ; "Pack into TIL" on folders whose name ends in .cadres.
  WriteRegStr HKCU "${CLASSES}\Directory\shell\Quorvel.Pack" "" "Pack into TIL"
  WriteRegStr HKCU "${CLASSES}\Directory\shell\Quorvel.Pack" "AppliesTo" \
      'System.ItemNameDisplay:~>".cadres"'
  WriteRegStr HKCU "${CLASSES}\Directory\shell\Quorvel.Pack" "Icon" '"$INSTDIR\Quorvel.exe",0'
  WriteRegStr HKCU "${CLASSES}\Directory\shell\Quorvel.Pack\command" "" \
      '"$INSTDIR\Quorvel.exe" "%1"'

  ; Explorer's thumbnail handler, a DLL of the setup program's architecture
  ; (Explorer loads only its own), in the user's classes.
  WriteRegStr HKCU "${CLASSES}\CLSID\${HANDLER_CLASS}" "" "Quorvel TIL thumbnail handler"
  WriteRegStr HKCU "${CLASSES}\CLSID\${HANDLER_CLASS}\InprocServer32" "" \
      "$INSTDIR\QuorvelThumbnail.dll"
  WriteRegStr HKCU "${CLASSES}\CLSID\${HANDLER_CLASS}\InprocServer32" "ThreadingModel" "Apartment"
  WriteRegStr HKCU "${CLASSES}\${THUMBNAIL_ENTRY}" "" "${HANDLER_CLASS}"

  ; The entry in Apps (Add or Remove Programs).
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Quorvel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Quorvel developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\Quorvel.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; Explorer shows the new file type at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\Quorvel.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\QuorvelThumbnail.dll"
  Delete "$INSTDIR\QebPalette.bmp"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Quorvel.lnk"
  Delete "$SENDTO\Quorvel.lnk"

  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegKey HKCU "${CLASSES}\CLSID\${HANDLER_CLASS}"
  DeleteRegKey HKCU "${CLASSES}\${THUMBNAIL_ENTRY}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.til\ShellEx"
  DeleteRegValue HKCU "${CLASSES}\.til\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.til\OpenWithProgids"
  ; The default only where it is still Quorvel's.
  ReadRegStr $0 HKCU "${CLASSES}\.til" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue HKCU "${CLASSES}\.til" ""
  ${EndIf}
  DeleteRegKey /ifempty HKCU "${CLASSES}\.til"
  DeleteRegKey HKCU "${CLASSES}\Directory\shell\Quorvel.Pack"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
