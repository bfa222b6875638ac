#include "exchange/endpoint.h"

#include <algorithm>
#include <string_view>

#include "localfiles/discovery_file.h"
#include "payload/ascii.h"

namespace vantle {

namespace {

constexpr std::string_view kBaseUrlKey = "base_url";
constexpr std::string_view kTokenKey = "token";

// Four decimal numbers of 0 to 255 joined by dots, the first of them 127,
// each without a leading zero (which some readers take for octal and
// others for a name to look up).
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
    if (!IsAsciiDigit(c) || digits == 3 || (digits == 1 && value == 0)) return false;
    value = value * 10 + (c - '0');
    ++digits;
    if (value > 255) return false;
  }
  return part == 3 && digits != 0 && first == 127;
}

// One to five decimal digits, at most 65535.
bool IsPortNumber(std::string_view port) noexcept {
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (const char c : port) {
    if (!IsAsciiDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

// Whether authority is a loopback host with an optional port and nothing
// else: "localhost" (any case), 127.x.x.x or [::1], then ":" and a port
// number or nothing. Any other byte ('@', '\\', '%', '?', '#', a space or a
// control byte) makes some URL reader see another host.
bool IsPlainLoopbackAuthority(std::string_view authority) noexcept {
  std::string_view host = authority;
  std::string_view port;
  const std::size_t colon =
      authority.find(':', authority.starts_with('[') ? authority.find(']') : 0);
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!IsPortNumber(port)) return false;
  }
  return EqualsIgnoringCase(host, "localhost") || IsLoopbackIpv4(host) || host == "[::1]";
}

// The bytes up to 0x20 (spaces and control bytes) that text begins with.
std::size_t LeadingBlankLength(std::string_view text) noexcept {
  std::size_t length = 0;
  while (length < text.size() && static_cast<unsigned char>(text[length]) <= 0x20) ++length;
  return length;
}

// The length of the scheme that url begins with, without its ':': a
// letter, then letters, digits, '+', '-' or '.', then ':'. 0 when there is
// none, and for a host and port ("vantle.local:8765", a digit after the
// ':'), which readers that guess the scheme take for http.
std::size_t SchemeLength(std::string_view url) noexcept {
  if (url.empty() || !IsAsciiAlphanumeric(url[0]) || IsAsciiDigit(url[0])) return 0;  // a letter
  std::size_t length = 1;
  while (length < url.size() && (IsAsciiAlphanumeric(url[length]) || url[length] == '+' ||
                                 url[length] == '-' || url[length] == '.')) {
    ++length;
  }
  if (length == url.size() || url[length] != ':') return 0;
  const bool port_follows = length + 1 < url.size() && IsAsciiDigit(url[length + 1]);
  return port_follows && !EqualsIgnoringCase(url.substr(0, length), "http") ? 0 : length;
}

}  // namespace

bool IsClearTextToAnotherMachine(std::string_view base_url) noexcept {
  // Readers that follow browsers drop leading spaces and control bytes.
  const std::string_view url =
      base_url.substr(std::min(LeadingBlankLength(base_url), base_url.size()));
  const std::size_t scheme = SchemeLength(url);
  std::string_view rest = url;
  if (scheme != 0) {
    if (!EqualsIgnoringCase(url.substr(0, scheme), "http")) return false;
    // Readers take "http:" with any number of slashes or backslashes after
    // it, none included, for the start of the authority.
    rest = url.substr(scheme + 1);
    rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
  }
  // URL readers differ on where the authority ends ('\\', '?', '#') and on
  // what a '@' or a '%' in it means; only a loopback host and port up to
  // the path's first '/' are the same machine for all of them.
  return !IsPlainLoopbackAuthority(rest.substr(0, rest.find('/')));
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
