#include "exchange/endpoint.h"

#include <string_view>

#include "localfiles/discovery_file.h"
#include "study/inputs.h"

namespace vantle {

namespace {

constexpr std::string_view kBaseUrlKey = "base_url";
constexpr std::string_view kTokenKey = "token";

}  // namespace

EndpointCredentials ResolveEndpointCredentials(HostView host, const Platform& os) {
  EndpointCredentials endpoint{std::string(host.InputText(kInputBaseUrlOverride)),
                               std::string(host.InputText(kInputTokenOverride))};
  if (endpoint.base_url.empty() || endpoint.token.empty()) {
    const std::string file = ReadDiscoveryFile(os);
    if (endpoint.base_url.empty()) endpoint.base_url = ExtractJsonString(file, kBaseUrlKey);
    if (endpoint.token.empty()) endpoint.token = ExtractJsonString(file, kTokenKey);
  }
  if (endpoint.base_url.empty()) endpoint.base_url = kDefaultBaseUrl;
  return endpoint;
}

std::string EndpointDisplayText(HostView host, const Platform& os) {
  const std::string_view base_url_override = host.InputText(kInputBaseUrlOverride);
  const std::string_view token_override = host.InputText(kInputTokenOverride);
  if (!base_url_override.empty()) {
    const HiddenToken tokens[] = {TokenToHide(token_override)};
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
