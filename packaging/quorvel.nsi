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
; folder and the keys are the same) and keeps the user's palette; an older
; one over a newer one only when the user says so (never with /S).
;
; Explorer keeps the thumbnail handler loaded while it shows TIL files, and
; a running Quorvel.exe cannot be written either. So the handler's file
; carries the version in its name (QuorvelThumbnail-<version>.dll, which
; the class is registered with), and every file the setup program replaces
; is first moved aside into the folder "Replaced" (a file in use can be
; renamed, not written). Only when all of them could be moved are the new
; ones written; otherwise the moved ones go back, nothing is changed, and
; the setup program says so (with /S: exit status 2). What is moved aside,
; and the handler files of other versions, are deleted once nothing holds
; them: at once, or by the next setup program or the uninstaller.

Unicode true
Target ${TARGET}
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"

Name "Quorvel"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quorvel"
RequestExecutionLevel user
SetCompressor /SOLID lzma
BrandingText "Quorvel ${VERSION}"
; A file that cannot be written stops the installation: it is never
; skipped, which would leave the old file beside the new ones.
AllowSkipFiles off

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
; The handler's file, a name per version (see above).
!define HANDLER_FILE "QuorvelThumbnail-${VERSION}.dll"
; Where the replaced files wait until nothing holds them.
!define REPLACED "$INSTDIR\Replaced"

; A version installed over a newer one: refused, unless the user says so.
Function .onInit
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "$0" "${VERSION}" $1
    ${If} $1 == 1
      MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
          "Quorvel $0 is installed, which is newer than this setup program's version ${VERSION}.$\r$\n$\r$\nReplace it with the older version ${VERSION}?" \
          /SD IDNO IDYES downgrade
      SetErrorLevel 3
      Quit
      downgrade:
    ${EndIf}
  ${EndIf}
FunctionEnd

; Moves the installed NAME aside, if there is one, into ${REPLACED} under a
; new name kept in VARIABLE ("" when nothing was moved); sets $R0 to 1 when
; it cannot be moved, and moves nothing once $R0 is 1.
!macro MoveAside NAME VARIABLE
  StrCpy ${VARIABLE} ""
  ${If} $R0 != 1
  ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
    GetTempFileName ${VARIABLE} "${REPLACED}"
    Delete ${VARIABLE}
    ClearErrors
    Rename "$INSTDIR\${NAME}" ${VARIABLE}
    ${If} ${Errors}
      StrCpy ${VARIABLE} ""
      StrCpy $R0 1
    ${EndIf}
  ${EndIf}
!macroend

; Puts a file moved aside by MoveAside back.
!macro MoveBack NAME VARIABLE
  ${If} ${VARIABLE} != ""
    Rename ${VARIABLE} "$INSTDIR\${NAME}"
  ${EndIf}
!macroend

; Deletes what waits in ${REPLACED}, leaving the files still held.
Function DeleteReplaced
  Delete "${REPLACED}\*.*"
  RMDir "${REPLACED}"
FunctionEnd

; Deletes the handler files of other versions (QuorvelThumbnail.dll: up to
; 1.3.2), leaving those still held.
Function DeleteOtherHandlers
  FindFirst $0 $1 "$INSTDIR\QuorvelThumbnail*.dll"
  ${DoWhile} $1 != ""
    ${If} $1 != "${HANDLER_FILE}"
      Delete "$INSTDIR\$1"
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
FunctionEnd

Section "Quorvel"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  ; Every file to be replaced moved aside first; if one cannot be, those
  ; moved go back and nothing is changed.
  Call DeleteReplaced
  CreateDirectory "${REPLACED}"
  StrCpy $R0 0
  !insertmacro MoveAside "Quorvel.exe" $R1
  !insertmacro MoveAside "README.txt" $R2
  !insertmacro MoveAside "${HANDLER_FILE}" $R3
  !insertmacro MoveAside "Uninstall.exe" $R4
  ${If} $R0 == 1
    !insertmacro MoveBack "Quorvel.exe" $R1
    !insertmacro MoveBack "README.txt" $R2
    !insertmacro MoveBack "${HANDLER_FILE}" $R3
    !insertmacro MoveBack "Uninstall.exe" $R4
    RMDir "${REPLACED}"
    MessageBox MB_OK|MB_ICONSTOP \
        "The installed Quorvel cannot be replaced: a program is using its files in $INSTDIR.$\r$\nClose the programs that have them open, then run the setup program again. Nothing was changed." \
        /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  File "${FILES}\Quorvel.exe"
  File "${FILES}\README.txt"
  File "/oname=${HANDLER_FILE}" "${HANDLER}"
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
      "$INSTDIR\${HANDLER_FILE}"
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

  ; The old files, where nothing holds them any more.
  Call DeleteReplaced
  Call DeleteOtherHandlers

  ; Explorer shows the new file type at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; $0 = 1 when the installed palette has the bytes of the one shipped
; (extracted into $PLUGINSDIR), else 0.
Function un.IsShippedPalette
  StrCpy $0 0
  ClearErrors
  FileOpen $1 "$INSTDIR\QebPalette.bmp" r
  ${IfNot} ${Errors}
    FileOpen $2 "$PLUGINSDIR\QebPalette.bmp" r
    ${IfNot} ${Errors}
      ${Do}
        ClearErrors
        FileReadByte $1 $3
        ${If} ${Errors}
          ; The end of the installed one: the same when the shipped one
          ; ends there too.
          ClearErrors
          FileReadByte $2 $4
          ${If} ${Errors}
            StrCpy $0 1
          ${EndIf}
          ${ExitDo}
        ${EndIf}
        FileReadByte $2 $4
        ${If} ${Errors}
        ${OrIf} $3 != $4
          ${ExitDo}
        ${EndIf}
      ${Loop}
      FileClose $2
    ${EndIf}
    FileClose $1
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\Quorvel.exe"
  Delete "$INSTDIR\README.txt"
  ; Handler files that Explorer still holds go at the next restart.
  Delete /REBOOTOK "$INSTDIR\QuorvelThumbnail*.dll"
  Delete /REBOOTOK "${REPLACED}\*.*"
  RMDir /REBOOTOK "${REPLACED}"
  ; The palette goes only while it is the one shipped: a palette of the
  ; user's own is kept, for the next installation (of either architecture,
  ; which never overwrites it).
  ${If} ${FileExists} "$INSTDIR\QebPalette.bmp"
    InitPluginsDir
    File "/oname=$PLUGINSDIR\QebPalette.bmp" "${FILES}\QebPalette.bmp"
    Call un.IsShippedPalette
    ${If} $0 == 1
      Delete "$INSTDIR\QebPalette.bmp"
    ${Else}
      DetailPrint "Your own palette is kept: $INSTDIR\QebPalette.bmp"
    ${EndIf}
  ${EndIf}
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
