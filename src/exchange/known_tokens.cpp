/*
 * Gathers the tokens to hide in a fixed array: the sent one as stored hash and length, the other
 * two through TokenToHide.
 */
#include "exchange/known_tokens.h"

#include <utility>

namespace vantle {

KnownTokens::KnownTokens(const RequestSlot& request, const EndpointOverrides& overrides,
                         std::string file_token)
    : file_token_(std::move(file_token)) {
  const int32_t sent_length = request.Int<"sent_token_length">();
  tokens_[0] = {static_cast<uint32_t>(request.Int<"sent_token_hash">()),
                sent_length > 0 ? static_cast<uint32_t>(sent_length) : 0u,
                {}};
  tokens_[1] = TokenToHide(overrides.token);
  // The member is read because the parameter has been moved from.
  tokens_[2] = TokenToHide(file_token_);
}

}  // namespace vantle
