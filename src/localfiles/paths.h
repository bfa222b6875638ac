// Paths and environment values in the file system's own text form, and the
// few operations on them that the local files need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantle {

// A path or environment value in the file system's own text form: wide text
// on Windows (so a user folder with any characters works), bytes elsewhere.
#ifdef _WIN32
using NativeString = std::wstring;
#define VANTLE_NATIVE(text) L##text
#else
using NativeString = std::string;
#define VANTLE_NATIVE(text) text
#endif

using NativeChar = NativeString::value_type;
using NativeView = std::basic_string_view<NativeChar>;

// The path separator that joins the study's folders below LOCALAPPDATA.
#ifdef _WIN32
inline constexpr NativeChar kPathSeparator = L'\\';
#else
inline constexpr NativeChar kPathSeparator = '/';
#endif

// value in decimal digits.
NativeString DecimalText(uint64_t value);

// The folder part of path: everything before the file name, with the
// separators that end it removed ('\\' and '/' both count).
NativeString FolderOf(const NativeString& path);

// The name of the new file that a whole-file replacement writes beside
// path: path with ".<process id>-<thread id>.tmp" added, so that writers in
// several processes and on several threads never share one.
NativeString ReplacementFileName(const NativeString& path, uint64_t process_id, uint64_t thread_id);

}  // namespace vantle
