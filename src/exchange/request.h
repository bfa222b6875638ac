// One request at a time to the app: starting a POST through the host, and
// handling its answer or its time-out on a later call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/exchange_call.h"

namespace vantle {

enum class RequestKind { fill, position };

inline constexpr double kRequestTimeoutSeconds = 15.0;
// The version of the requests' form that the app reads, which the
// X-Vantle-Sidecar header names; it stays as it is with the package version.
inline constexpr const char* kRequestFormVersion = "1.5.0";

// Tries to start one POST of body; subject is the fill index for a fill and
// the net position for a position snapshot. Reports its own failures and
// closes the retry gate (RetryTimer) after each of them.
// body is NUL-terminated; the host copies it.
void SubmitPost(const ExchangeCall& call, RequestKind kind, const char* body, int32_t subject);

// Handles the answer of the request in flight, or its time-out.
void ProcessInFlightRequest(const ExchangeCall& call);

}  // namespace vantle
