// The user's local application-data folder (LOCALAPPDATA) for the programs
// of the bridge kit: from the environment, or from a command-line argument
// (on Windows in the console's code page, turned into a wide path).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace vantle::bridge_check {

#ifdef _WIN32

inline std::optional<std::filesystem::path> EnvironmentFolder() {
  wchar_t value[32768];
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, 32768);
  if (length == 0 || length >= 32768) return std::nullopt;
  return std::filesystem::path(std::wstring(value, length));
}

inline std::filesystem::path FolderArgument(const char* text) {
  wchar_t wide[32768];
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 32768);
  return std::filesystem::path(
      std::wstring(wide, length > 0 ? static_cast<size_t>(length - 1) : 0));
}

inline void SetFolder(const std::filesystem::path& folder) {
  SetEnvironmentVariableW(L"LOCALAPPDATA", folder.wstring().c_str());
}

#else

inline std::optional<std::filesystem::path> EnvironmentFolder() {
  const char* value = std::getenv("LOCALAPPDATA");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

inline std::filesystem::path FolderArgument(const char* text) {
  return std::filesystem::path(text);
}

inline void SetFolder(const std::filesystem::path& folder) {
  setenv("LOCALAPPDATA", folder.c_str(), 1);
}

#endif

}  // namespace vantle::bridge_check
