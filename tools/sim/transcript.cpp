/*
 * Builds transcript events and writes them as JSON lines: callers take the common members from
 * Event, add their own, and pass the result to Write.
 */
#include "transcript.h"

#include <cstdint>

#include "memory_host.h"
#include "payload/utf8.h"

namespace vantle::sim {

std::string ValidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const size_t length = Utf8SequenceLength(bytes);
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return text;
}

Json Event(const char* name, int call, vantle_date_time time) {
  Json event;
  event["event"] = name;
  event["call"] = call;
  event["time"] = testing::HostTimeText(time);
  return event;
}

void Transcript::Write(const Json& event) {
  // An indent of -1 keeps the event on one line; the replace handler substitutes invalid UTF-8
  // instead of throwing.
  out_ << event.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  out_.flush();
}

}  // namespace vantle::sim
