/*
 * Gives a host process UTF-8 conversions to and from the platform's native string form, control of
 * LOCALAPPDATA, and line splitting. On Windows the native form is wide and conversion goes through
 * the Win32 calls; elsewhere text passes unchanged.
 */
#include "host_environment.h"

#include <cstdlib>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace vantle::testing {

NativeString NativeFromUtf8(const std::string& text) {
#ifdef _WIN32
  // The Win32 conversion fails on a zero length, so empty text returns early.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures. With an explicit size no terminator is counted, and embedded
  // NULs survive.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
#else
  return text;
#endif
}

std::string Utf8FromNative(const NativeString& text) {
#ifdef _WIN32
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
#else
  return text;
#endif
}

void SetLocalAppData(const std::optional<NativeString>& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(L"LOCALAPPDATA", value ? value->c_str() : nullptr);
#else
  if (value) {
    setenv("LOCALAPPDATA", value->c_str(), 1);
  } else {
    unsetenv("LOCALAPPDATA");
  }
#endif
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\n\nb\n" gives "a", "" and "b": inner empty lines stay, and a "\r" stays on its line.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace vantle::testing
