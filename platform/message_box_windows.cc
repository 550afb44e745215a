#include <windows.h>

#include "platform/message_box.h"

namespace {
// The text as UTF-16; nothing for an empty text (the system's default).
std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}
}  // namespace

int SystemMessageBox(void* owner, const std::string& text, const std::string& caption,
                     uint32_t flags) {
  if (flags & kMbUtf8Text) {
    const std::wstring wide_text = Utf8ToWide(text), wide_caption = Utf8ToWide(caption);
    return ::MessageBoxW(static_cast<HWND>(owner), wide_text.empty() ? nullptr : wide_text.c_str(),
                         wide_caption.empty() ? nullptr : wide_caption.c_str(),
                         flags & ~kMbUtf8Text);
  }
  return ::MessageBoxA(static_cast<HWND>(owner), text.empty() ? nullptr : text.c_str(),
                       caption.empty() ? nullptr : caption.c_str(), flags);
}
