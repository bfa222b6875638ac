// The tokens that a message of the study must not show, gathered for one
// message: the token sent with the latest started request (known by its
// hash, whatever happened to the file or the inputs since), the Token
// override, and the discovery file's token as the attempt read it, because
// an app that rejects the override may name the token it expects.
#pragma once

#include <span>
#include <string>

#include "exchange/endpoint.h"
#include "host/study_state.h"
#include "payload/hidden_tokens.h"

namespace vantle {

class KnownTokens {
 public:
  KnownTokens(const RequestSlot& request, const EndpointOverrides& overrides,
              std::string file_token);
  KnownTokens(const KnownTokens&) = delete;
  KnownTokens& operator=(const KnownTokens&) = delete;

  std::span<const HiddenToken> tokens() const noexcept { return tokens_; }

 private:
  std::string file_token_;
  HiddenToken tokens_[3];
};

}  // namespace vantle
