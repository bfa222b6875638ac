// The JSON string escaping over any bytes: the escaped text between quotes
// is one valid JSON string that a parser reads back as the same bytes, it
// holds no byte below 0x20, and it is appended after what was there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_bytes.h"
#include "json_bytes.h"
#include "payload/json_string.h"

using vantle::fuzz::Json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string appended = "{\"x\":\"";
  vantle::AppendJsonEscaped(appended, text);
  FUZZ_CHECK(appended.starts_with("{\"x\":\""));
  const std::string escaped = appended.substr(6);

  for (const char c : escaped) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
  FUZZ_CHECK(escaped.size() <= 6 * text.size());

  const std::string literal = "\"" + escaped + "\"";
  const std::optional<Json> read = vantle::fuzz::ParseBytes(literal);
  FUZZ_CHECK(read.has_value());
  FUZZ_CHECK(vantle::fuzz::StringBytes(*read) == std::string(text));
  if (vantle::fuzz::IsValidUtf8(text)) {
    const std::optional<Json> utf8 = vantle::fuzz::ParseUtf8(literal);
    FUZZ_CHECK(utf8.has_value() && utf8->is_string());
    FUZZ_CHECK(utf8->get<std::string>() == text);
  }
  return 0;
}
