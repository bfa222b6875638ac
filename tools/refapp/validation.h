// Checks of the two request bodies that the app accepts: a fill for
// POST /v1/fills and a position snapshot for POST /v1/position.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantle::refapp {

// Member order is kept as received, so that a body dumps back as it came.
using Json = nlohmann::ordered_json;

// "YYYY-MM-DDTHH:MM:SS.mmmZ": a UTC time with exactly three digits of
// milliseconds and a valid calendar date and time of day.
bool IsUtcMillisTimestamp(std::string_view text);

// The first problem of a fill body, or nothing when it is a valid fill.
// The text is fixed wording that names the member; it never quotes the
// sender's values, so it cannot carry words that a sender would read as
// a different answer.
std::optional<std::string> FillProblem(const Json& body);

// The same for a position snapshot body.
std::optional<std::string> PositionProblem(const Json& body);

}  // namespace vantle::refapp
