// The discovery file's scanner over any bytes that the file may hold.
//
// The input is the file's text. For both keys that the study looks up the
// scanner must return only what stands between a pair of quotes after the
// key's pattern. Then the input itself becomes a value, written into a file
// as the app writes it (quote and backslash escaped) behind a prefix taken
// from the input, and must come back byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_bytes.h"
#include "localfiles/discovery_file.h"

namespace {

// The value as a JSON string body: only '"' and '\' need a backslash for
// the scanner; every other byte, control bytes included, stands for itself.
std::string EscapedForScanner(std::string_view value) {
  std::string text;
  for (const char c : value) {
    if (c == '"' || c == '\\') text.push_back('\\');
    text.push_back(c);
  }
  return text;
}

// What the scanner may return at most: the bytes after the first quote that
// follows the first colon after the key's pattern, up to the end.
void CheckFoundValue(std::string_view text, std::string_view key) {
  const std::string value = vantle::ExtractJsonString(text, key);
  if (value.empty()) return;
  const std::string pattern = "\"" + std::string(key) + "\"";
  const std::size_t found = text.find(pattern);
  FUZZ_CHECK(found != std::string_view::npos);
  const std::size_t colon = text.find(':', found + pattern.size());
  FUZZ_CHECK(colon != std::string_view::npos);
  const std::size_t open = text.find('"', colon + 1);
  FUZZ_CHECK(open != std::string_view::npos);
  // Each byte of the value takes one or two bytes of the text, and the
  // closing quote one more.
  FUZZ_CHECK(value.size() + 1 <= text.size() - open - 1);
}

void CheckRoundTrip(std::string_view input) {
  // The bytes before the first 0x00 are the prefix (whatever the file has
  // before the member); the rest, or all of it without a 0x00, is the value.
  const std::size_t split = input.find('\0');
  const std::string_view prefix =
      split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  const std::string_view value = split == std::string_view::npos ? input : input.substr(split + 1);

  std::string file(prefix);
  file += "\"token\"";
  // The first place of the pattern must be the member written here.
  if (file.find("\"token\"") != prefix.size()) return;
  file += " :\r\n\t\"";
  file += EscapedForScanner(value);
  file += "\",\"base_url\":\"http://127.0.0.1:8765\"}";
  FUZZ_CHECK(vantle::ExtractJsonString(file, "token") == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckFoundValue(text, "base_url");
  CheckFoundValue(text, "token");
  CheckRoundTrip(text);
  return 0;
}
