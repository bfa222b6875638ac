// Where requests go and with which bearer token: each from its override
// input when that is not blank, otherwise from the discovery file; a missing
// base URL falls back to the app's default address, a missing token stays
// empty. Resolved afresh at every request attempt, so a rewritten discovery
// file or a changed input takes effect at the next attempt.
#pragma once

#include <string>
#include <string_view>

#include "localfiles/platform.h"
#include "payload/hidden_tokens.h"

namespace vantle {

// The app's address when neither the input nor the discovery file gives one.
inline constexpr const char* kDefaultBaseUrl = "http://127.0.0.1:8765";

// Shown as the endpoint when the Base URL override is blank and the
// discovery file gives no base URL.
inline constexpr const char* kNoEndpointText =
    "(none: sidecar.json not found - is Vantle running?)";

// The texts of the Base URL and Token override inputs, exactly as entered
// ("blank" is length 0).
struct EndpointOverrides {
  std::string_view base_url;
  std::string_view token;

  // Whether the discovery file gives a value: one of the two is blank.
  bool UseDiscoveryFile() const noexcept { return base_url.empty() || token.empty(); }
};

struct EndpointCredentials {
  std::string base_url;    // never empty
  std::string token;       // empty: no token available
  std::string file_token;  // the discovery file's token when the file was read, else empty
};

// File values are taken exactly as the scanner returns them; no slash is
// added or removed. The discovery file is read once when either input is
// blank, and not at all when both are filled in.
EndpointCredentials ResolveEndpointCredentials(const EndpointOverrides& overrides,
                                               const Platform& os);

// The discovery file's token when the file is in use (UseDiscoveryFile),
// read afresh; else the empty text.
std::string CurrentFileToken(const EndpointOverrides& overrides, const Platform& os);

// The endpoint for the start-up message: the Base URL override when it is
// not blank (the discovery file is then not read), else the file's base URL,
// else kNoEndpointText. No token appears in it: the Token override, and the
// file's token when the text comes from the file, are shown as
// kHiddenTokenText wherever they stand whole (WithTokensHidden).
std::string EndpointDisplayText(const EndpointOverrides& overrides, const Platform& os);

// Whether a request to base_url may carry the token unencrypted off this
// machine, as some URL reader takes it: an http URL (the scheme in any
// case, with any number of slashes or backslashes after "http:", none
// included, and leading spaces or control bytes ignored), and a URL
// without a scheme (readers that guess one take http), but not one whose
// authority, everything before the first '/', is plainly this machine's
// loopback: "localhost" (any case), an address of 127.0.0.0/8 in dotted
// decimal without leading zeros, or [::1], with an optional ":port" and
// nothing else. A '@', '\\', '%', '?', '#', space or control byte there
// counts as another machine, as some URL reader takes it so. Any other
// scheme, https:// above all, is not.
bool IsClearTextToAnotherMachine(std::string_view base_url) noexcept;

}  // namespace vantle
