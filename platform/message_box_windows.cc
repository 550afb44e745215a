/*
 * Shows a modal box through the wide or the ANSI Win32 call, as kMbUtf8Text selects, and returns
 * that call's result.
 */
#include <windows.h>

#include "platform/code_page_windows.h"
#include "platform/message_box.h"

int SystemMessageBox(void* owner, const std::string& text, const std::string& caption,
                     uint32_t flags) {
  if (flags & kMbUtf8Text) {
    const std::wstring wide_text = CodePageToWide(text, CP_UTF8),
                       wide_caption = CodePageToWide(caption, CP_UTF8);
    // An empty caption goes as null, for which Windows titles the box "Error"; an empty string
    // would leave the title blank.
    return ::MessageBoxW(static_cast<HWND>(owner), wide_text.empty() ? nullptr : wide_text.c_str(),
                         wide_caption.empty() ? nullptr : wide_caption.c_str(),
                         flags & ~kMbUtf8Text);
  }
  return ::MessageBoxA(static_cast<HWND>(owner), text.empty() ? nullptr : text.c_str(),
                       caption.empty() ? nullptr : caption.c_str(), flags);
}
