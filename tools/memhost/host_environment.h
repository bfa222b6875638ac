// What a host program around the study needs of its own process: text in
// the file system's form, the LOCALAPPDATA variable that the study reads,
// and splitting the log file into lines. Shared by the tests and the
// simulated host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "localfiles/platform.h"

namespace vantle::testing {

// UTF-8 text to the file system's own form (wide on Windows) and back.
NativeString NativeFromUtf8(const std::string& text);
std::string Utf8FromNative(const NativeString& text);

// Sets LOCALAPPDATA in the process environment, or unsets it (nullopt), so
// that a study running in this process reads it.
void SetLocalAppData(const std::optional<NativeString>& value);

// The lines of text, split at "\n" (a last empty piece dropped).
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace vantle::testing
