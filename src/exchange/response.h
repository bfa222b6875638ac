// The app's answer to the request in flight: what it says, and what the
// study does with it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "payload/hidden_tokens.h"
#include "study/call_context.h"

namespace vantle {

enum class ResponseOutcome { accepted, unauthorized, invalid, transient };

// The outcome of an answer text: "status" in quotes together with
// "accepted" or "reconciled" is accepted; then "unauthorized"; then
// "invalid_fill" or "invalid_position"; anything else is transient. Exact,
// case-sensitive searches anywhere in the text.
ResponseOutcome ClassifyResponse(std::string_view answer) noexcept;

// The tokens that a message of the study must not show, gathered for one
// message: the token sent with the latest started request (known by its
// hash, whatever happened to the file or the inputs since), the Token
// override, and the discovery file's token as it is now, because an app
// that rejects the override may name the token it expects. With both
// overrides filled in the file is not read.
class KnownTokens {
 public:
  explicit KnownTokens(const CallContext& call);
  KnownTokens(const KnownTokens&) = delete;
  KnownTokens& operator=(const KnownTokens&) = delete;

  std::span<const HiddenToken> tokens() const noexcept { return tokens_; }

 private:
  std::string file_token_;
  HiddenToken tokens_[3];
};

// Acts on the answer to the request in flight (a fill or a snapshot):
// accepted moves past the fill or records the answered snapshot; invalid
// does the same and reports the answer, quoted; unauthorized and transient
// report the problem once and close the retry gate (RetryTimer).
void HandleResponse(const CallContext& call, std::string_view answer);

}  // namespace vantle
