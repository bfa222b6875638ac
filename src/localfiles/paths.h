// The few operations on paths (in the file system's own text form,
// NativeString) that the local files need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "localfiles/platform.h"

namespace vantle {

// base followed by each of parts, each after a path separator
// (kPathSeparator): the places of the study's files below LOCALAPPDATA.
// The parts are ASCII: each byte is one character of the native text.
NativeString PathBelow(const NativeString& base, std::initializer_list<std::string_view> parts);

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
