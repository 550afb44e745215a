#include "platform/system_name_windows.h"

#include <windows.h>

namespace {
// Longer absolute names take the prefix: CreateDirectory's limit, the
// shortest of the old ones.
constexpr size_t kLongName = MAX_PATH - 12;

const std::wstring kLongPrefix = L"\\\\?\\";
const std::wstring kDevicePrefix = L"\\\\.\\";

// As the ANSI calls convert their names: bytes that are no character of the
// code page become the replacement character, not a failure.
std::wstring Widened(const std::string& name) {
  if (name.empty() || name.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
  const int size = static_cast<int>(name.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), length);
  return wide;
}
}  // namespace

std::wstring FullWideName(const std::wstring& name) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // the size it needs, its terminating null included
  }
}

std::wstring SystemName(const std::string& name) { return SystemWideName(Widened(name)); }

std::wstring SystemWideName(const std::wstring& wide) {
  if (wide.empty() || wide.compare(0, kLongPrefix.size(), kLongPrefix) == 0 ||
      wide.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0)
    return wide;
  const std::wstring full = FullWideName(wide);
  if (full.size() < kLongName) return wide;
  // The prefix turns off the system's reading of the name: it must be
  // whole and in the form the system itself would make of it.
  if (full.compare(0, 2, L"\\\\") == 0) return kLongPrefix + L"UNC\\" + full.substr(2);
  return kLongPrefix + full;
}
