// The discovery file that the Vantle app writes under the user's local
// application-data folder, holding its base URL and bearer token, and the
// scanner that takes one string member out of its text. The study only
// reads the file; every read opens, reads and closes it afresh.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "localfiles/platform.h"

namespace vantle {

// At most this many bytes are read from the start of the discovery file.
// The app's file is a few hundred bytes; the limit keeps a stray huge file
// from costing the chart thread time and memory. Members that lie beyond it
// are not seen.
inline constexpr std::size_t kDiscoveryFileReadLimit = 1024 * 1024;

// LOCALAPPDATA followed by the discovery file's place below it,
// Vantle/sidecar.json.
NativeString DiscoveryFilePath(const NativeString& local_app_data);

// The discovery file's bytes, unchanged; empty when LOCALAPPDATA is unset
// (then the file system is not touched), when the file cannot be opened or
// when it is empty. Reports nothing.
std::string ReadDiscoveryFile(const Platform& os);

// The string value of member key in text, escapes resolved; empty when there
// is none. A scanner, not a JSON parser: it takes the first place where key
// stands between two double quotes, skips to the next colon and from there
// to the next double quote, and reads the value up to the closing quote.
// Escapes: \" \/ \\ \n \r \t give their characters, a backslash before any
// other byte gives that byte. A value without its closing quote is dropped.
std::string ExtractJsonString(std::string_view text, std::string_view key);

}  // namespace vantle
