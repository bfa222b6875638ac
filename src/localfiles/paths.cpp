/*
 * Builds and cuts path text purely in memory, so no path here needs to exist and none is
 * normalized.
 */
#include "localfiles/paths.h"

namespace vantle {

NativeString PathBelow(const NativeString& base, std::initializer_list<std::string_view> parts) {
  std::size_t size = base.size();
  for (const std::string_view part : parts) size += 1 + part.size();
  NativeString path;
  path.reserve(size);  // one allocation
  path += base;
  for (const std::string_view part : parts) {
    path += kPathSeparator;
    path.append(part.begin(), part.end());
  }
  return path;
}

NativeString DecimalText(uint64_t value) {
  // The digits are ASCII, so copying them one by one also widens them correctly to wide text.
  const std::string digits = std::to_string(value);
  return NativeString(digits.begin(), digits.end());
}

NativeString FolderOf(const NativeString& path) {
  const auto is_separator = [](NativeChar c) { return c == '\\' || c == '/'; };
  // For a//b.log, end moves from 8 to 3, then to 1, giving a. A bare file name, or a file directly
  // below the root such as /x, gives the empty text.
  std::size_t end = path.size();
  while (end > 0 && !is_separator(path[end - 1])) --end;  // drop the file name
  while (end > 0 && is_separator(path[end - 1])) --end;   // and the separators before it
  return path.substr(0, end);
}

NativeString ReplacementFileName(const NativeString& path, uint64_t process_id,
                                 uint64_t thread_id) {
  // The suffix holds no separator, so the name stays in path's folder: a.txt with 12 and 7 gives
  // a.txt.12-7.tmp.
  return path + NativeChar('.') + DecimalText(process_id) + NativeChar('-') +
         DecimalText(thread_id) + VANTLE_NATIVE(".tmp");
}

}  // namespace vantle
