// The transcript of a simulated session: one JSON object per line, each with
// "event", "call" (the study call during which it happened, or the last
// call made) and "time" (the host time as text), then its own members.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/vantle_host.h"

namespace vantle::sim {

using Json = nlohmann::ordered_json;

// The text with every byte that does not belong to a well-formed UTF-8
// sequence replaced by U+FFFD, one replacement per bad byte.
std::string ValidUtf8(std::string_view bytes);

// A JSON string of the text, made valid UTF-8 first.
inline Json TextValue(std::string_view bytes) { return Json(ValidUtf8(bytes)); }

// A new event with its three common members.
Json Event(const char* name, int call, vantle_date_time time);

class Transcript {
 public:
  explicit Transcript(std::ostream& out) : out_(out) {}
  // Writes the event as one line and flushes it, so that a session that is
  // watched (or one that fails) shows everything up to that point.
  void Write(const Json& event);
  bool Good() const { return static_cast<bool>(out_); }

 private:
  std::ostream& out_;
};

}  // namespace vantle::sim
