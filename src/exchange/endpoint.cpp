#include "exchange/endpoint.h"

#include <string_view>

#include "localfiles/discovery_file.h"
#include "payload/ascii.h"

namespace vantle {

namespace {

constexpr std::string_view kBaseUrlKey = "base_url";
constexpr std::string_view kTokenKey = "token";

// Four decimal numbers of 0 to 255 (one to three digits each) joined by
// dots, the first of them 127.
bool IsLoopbackIpv4(std::string_view host) noexcept {
  int part = 0;
  int value = 0;
  int digits = 0;
  int first = -1;
  for (const char c : host) {
    if (c == '.') {
      if (digits == 0 || part == 3) return false;
      if (part == 0) first = value;
      ++part;
      value = 0;
      digits = 0;
      continue;
    }
    if (!IsAsciiDigit(c) || digits == 3) return false;
    value = value * 10 + (c - '0');
    ++digits;
    if (value > 255) return false;
  }
  return part == 3 && digits != 0 && first == 127;
}

}  // namespace

bool IsClearTextToAnotherMachine(std::string_view base_url) noexcept {
  constexpr std::string_view kScheme = "http://";
  if (!EqualsIgnoringCase(base_url.substr(0, kScheme.size()), kScheme)) return false;
  std::string_view authority = base_url.substr(kScheme.size());
  // A backslash ends the authority too, as many URL readers take it for a
  // slash: "http://host\@127.0.0.1/" goes to host.
  authority = authority.substr(0, authority.find_first_of("/\\?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    host = close == std::string_view::npos ? std::string_view() : host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  const bool loopback = EqualsIgnoringCase(host, "localhost") ||
                        EqualsIgnoringCase(host, "localhost.") || IsLoopbackIpv4(host) ||
                        host == "[::1]";
  return !loopback;
}

EndpointCredentials ResolveEndpointCredentials(const EndpointOverrides& overrides,
                                               const Platform& os) {
  EndpointCredentials endpoint{std::string(overrides.base_url), std::string(overrides.token), {}};
  if (overrides.UseDiscoveryFile()) {
    const std::string file = ReadDiscoveryFile(os);
    if (endpoint.base_url.empty()) endpoint.base_url = ExtractJsonString(file, kBaseUrlKey);
    endpoint.file_token = ExtractJsonString(file, kTokenKey);
    if (endpoint.token.empty()) endpoint.token = endpoint.file_token;
  }
  if (endpoint.base_url.empty()) endpoint.base_url = kDefaultBaseUrl;
  return endpoint;
}

std::string CurrentFileToken(const EndpointOverrides& overrides, const Platform& os) {
  if (!overrides.UseDiscoveryFile()) return std::string();
  return ExtractJsonString(ReadDiscoveryFile(os), kTokenKey);
}

std::string EndpointDisplayText(const EndpointOverrides& overrides, const Platform& os) {
  const std::string_view base_url_override = overrides.base_url;
  const std::string_view token_override = overrides.token;
  if (!base_url_override.empty()) {
    // With the Token override blank the token sent is the file's: the file
    // is read to hide that one too.
    const std::string file_token = token_override.empty()
                                       ? ExtractJsonString(ReadDiscoveryFile(os), kTokenKey)
                                       : std::string();
    const HiddenToken tokens[] = {TokenToHide(token_override), TokenToHide(file_token)};
    return WithTokensHidden(base_url_override, tokens);
  }

  const std::string file = ReadDiscoveryFile(os);
  const std::string base_url = ExtractJsonString(file, kBaseUrlKey);
  if (base_url.empty()) return kNoEndpointText;
  // The scanner can land on the token where the file is not laid out as the
  // app writes it; neither the file's token nor the Token override is shown.
  const std::string file_token = ExtractJsonString(file, kTokenKey);
  const HiddenToken tokens[] = {TokenToHide(file_token), TokenToHide(token_override)};
  return WithTokensHidden(base_url, tokens);
}

}  // namespace vantle
