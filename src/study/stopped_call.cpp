#include "study/stopped_call.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "exchange/reporting.h"
#include "host/host_view.h"
#include "study/forwarder_state.h"

namespace vantle {

namespace {

constexpr std::string_view kStoppedBefore = "Vantle: a study call was stopped by an error (";
constexpr std::string_view kStoppedAfter =
    "); what it had not finished is done again on a later call.";

// The text of the exception being handled, without copying it.
const char* HandledExceptionText() noexcept {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an exception that is no std::exception";
  }
}

}  // namespace

void ReportStoppedCall(HostView host, const Platform& os) noexcept {
  if (host.IsDefaultsCall()) return;
  ForwarderState(host).notices.stopped_call().Tell([&]() noexcept {
    // In place: there may be no memory left for anything else.
    char message[256];
    constexpr std::size_t kWhatRoom =
        sizeof message - kStoppedBefore.size() - kStoppedAfter.size() - 1;
    const char* what = HandledExceptionText();
    const std::size_t what_length = std::min(std::strlen(what), kWhatRoom);
    char* out = std::copy(kStoppedBefore.begin(), kStoppedBefore.end(), message);
    out = std::copy(what, what + what_length, out);
    out = std::copy(kStoppedAfter.begin(), kStoppedAfter.end(), out);
    *out = '\0';
    try {
      ReportMessage(host, os, message);
    } catch (...) {
      // The host's message log has the text first; only the log file's line
      // can be lost here.
    }
  });
}

}  // namespace vantle
