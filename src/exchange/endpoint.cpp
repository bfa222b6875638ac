#include "exchange/endpoint.h"

#include <string_view>

#include "localfiles/discovery_file.h"
#include "study/inputs.h"

namespace vantle {

namespace {

constexpr std::string_view kBaseUrlKey = "base_url";
constexpr std::string_view kTokenKey = "token";

}  // namespace

ResolvedEndpoint::ResolvedEndpoint(HostView host, const Platform& os)
    : base_url_(host.InputText(kInputBaseUrlOverride)),
      token_(host.InputText(kInputTokenOverride)) {
  if (!base_url_.empty() && !token_.empty()) return;

  FileBytes file;
  ReadDiscoveryFile(os, &file);
  if (base_url_.empty() && token_.empty()) {
    ExtractJsonStrings(file.view(), kBaseUrlKey, &file_base_url_, kTokenKey, &file_token_);
    base_url_ = file_base_url_.view();
    token_ = file_token_.view();
  } else if (base_url_.empty()) {
    ExtractJsonString(file.view(), kBaseUrlKey, &file_base_url_);
    base_url_ = file_base_url_.view();
  } else {
    ExtractJsonString(file.view(), kTokenKey, &file_token_);
    token_ = file_token_.view();
  }
  if (base_url_.empty()) base_url_ = kDefaultBaseUrl;
}

EndpointCredentials ResolveEndpointCredentials(HostView host, const Platform& os) {
  const ResolvedEndpoint endpoint(host, os);
  return EndpointCredentials{std::string(endpoint.base_url()), std::string(endpoint.token())};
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
