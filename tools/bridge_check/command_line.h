// One argument of a Windows command line, quoted so that the C runtime of
// the started program reads it back as it is: in double quotes, with each
// run of backslashes doubled where a quote or the closing quote follows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantle {

inline std::wstring QuotedCommandLineArgument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

}  // namespace vantle
