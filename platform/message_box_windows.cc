#include <windows.h>

#include "platform/message_box.h"

int SystemMessageBox(void* owner, const std::string& text, const std::string& caption,
                     uint32_t flags) {
  return ::MessageBoxA(static_cast<HWND>(owner), text.empty() ? nullptr : text.c_str(),
                       caption.empty() ? nullptr : caption.c_str(), flags);
}
