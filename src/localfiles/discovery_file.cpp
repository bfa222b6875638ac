/*
 * Reads a small JSON file below LOCALAPPDATA and picks single string values out of its text by
 * scanning. Reading and scanning share no state, so one read can serve several keys. Failures end
 * as an empty string, which a caller cannot tell from an empty value.
 */
#include "localfiles/discovery_file.h"

#include <optional>
#include <utility>

#include "localfiles/paths.h"
#include "payload/json_string.h"

namespace vantle {

NativeString DiscoveryFilePath(const NativeString& local_app_data) {
  return PathBelow(local_app_data, {"Vantle", "sidecar.json"});
}

std::string ReadDiscoveryFile(const Platform& os) {
  const std::optional<NativeString> local_app_data = os.LocalAppData();
  if (!local_app_data) return std::string();
  std::optional<std::string> text =
      os.ReadWholeFile(DiscoveryFilePath(*local_app_data), kDiscoveryFileReadLimit);
  return text ? std::move(*text) : std::string();
}

namespace {

// Where key first stands between two double quotes in text (the place of
// its opening quote); npos when it does not.
std::size_t FindQuotedKey(std::string_view text, std::string_view key) {
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
       quote = text.find('"', quote + 1)) {
    const std::string_view rest = text.substr(quote + 1);
    // The size test comes first: it keeps the index inside rest when the text ends right after the
    // key.
    if (rest.size() > key.size() && rest[key.size()] == '"' && rest.starts_with(key)) return quote;
  }
  return std::string_view::npos;
}

}  // namespace

std::string ExtractJsonString(std::string_view text, std::string_view key) {
  std::string value;
  const std::size_t found = FindQuotedKey(text, key);
  if (found == std::string_view::npos) return value;
  // Skips the key and its two quotes: in {"token":"x"} found is 1, so 1 + 5 + 2 = 8, the colon.
  const std::size_t after_key = found + key.size() + 2;
  if (after_key >= text.size()) return value;
  const std::size_t colon = text.find(':', after_key);
  if (colon == std::string_view::npos) return value;
  const std::size_t open_quote = text.find('"', colon + 1);
  if (open_quote == std::string_view::npos) return value;
  // Without its closing quote the value is dropped.
  std::optional<DecodedJsonString> decoded =
      DecodeJsonString(text.substr(open_quote + 1), JsonEscapes::kLenient);
  if (decoded) value = std::move(decoded->value);
  return value;
}

}  // namespace vantle
