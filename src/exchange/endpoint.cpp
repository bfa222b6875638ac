#include "exchange/endpoint.h"

#include <string_view>

#include "localfiles/discovery_file.h"
#include "study/inputs.h"

namespace vantle {

namespace {

constexpr std::string_view kBaseUrlKey = "base_url";
constexpr std::string_view kTokenKey = "token";

}  // namespace

std::string WithTokenHidden(std::string_view text, std::string_view token) {
  if (token.empty()) return std::string(text);
  std::string shown;
  std::size_t start = 0;
  for (std::size_t found = text.find(token); found != std::string_view::npos;
       found = text.find(token, start)) {
    shown.append(text.substr(start, found - start));
    shown.append(kHiddenTokenText);
    start = found + token.size();
  }
  shown.append(text.substr(start));
  return shown;
}

EndpointCredentials ResolveEndpointCredentials(HostView host, const Platform& os) {
  EndpointCredentials credentials{std::string(host.InputText(kInputBaseUrlOverride)),
                                  std::string(host.InputText(kInputTokenOverride))};
  if (!credentials.base_url.empty() && !credentials.token.empty()) return credentials;

  const std::string file = ReadDiscoveryFile(os);
  if (credentials.base_url.empty()) {
    credentials.base_url = ExtractJsonString(file, kBaseUrlKey);
    if (credentials.base_url.empty()) credentials.base_url = kDefaultBaseUrl;
  }
  if (credentials.token.empty()) credentials.token = ExtractJsonString(file, kTokenKey);
  return credentials;
}

std::string EndpointDisplayText(HostView host, const Platform& os) {
  const std::string_view base_url_override = host.InputText(kInputBaseUrlOverride);
  const std::string_view token_override = host.InputText(kInputTokenOverride);
  if (!base_url_override.empty()) return WithTokenHidden(base_url_override, token_override);

  const std::string file = ReadDiscoveryFile(os);
  const std::string base_url = ExtractJsonString(file, kBaseUrlKey);
  if (base_url.empty()) return kNoEndpointText;
  // The scanner can land on the token where the file is not laid out as the
  // app writes it; neither the file's token nor the Token override is shown.
  return WithTokenHidden(WithTokenHidden(base_url, ExtractJsonString(file, kTokenKey)),
                         token_override);
}

}  // namespace vantle
