/*
 * Judges parsed request bodies against tables of member rules and words the first problem found.
 * FillProblem and PositionProblem make sure that the body is an object, then hand it with a table
 * to FirstProblem, which tests each member with Satisfies and takes the wording from Requirement.
 * A position's optional excursion goes through a second table once the outer one has passed.
 * Nothing here keeps state between calls.
 */
#include "validation.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace vantle::refapp {
namespace {

// What a member must hold, and how a problem with it is worded.
enum class Want {
  text,
  non_empty_text,
  side,
  positive_integer,
  integer,
  finite_number,
  timestamp,
  true_value,
  object,
};

// Each text follows a member's name and a space in FirstProblem, so it has to read on from there:
// "size must be an integer of at least 1".
const char* Requirement(Want want) {
  switch (want) {
    case Want::text: return "must be a string";
    case Want::non_empty_text: return "must be a non-empty string";
    case Want::side: return "must be \"buy\" or \"sell\"";
    case Want::positive_integer: return "must be an integer of at least 1";
    case Want::integer: return "must be an integer";
    case Want::finite_number: return "must be a finite number";
    case Want::timestamp: return "must be a UTC time written YYYY-MM-DDTHH:MM:SS.mmmZ";
    case Want::true_value: return "must be true when present";
    case Want::object: return "must be an object";
  }
  return "has the wrong type";
}

// get_ref throws on a value of another type, so the text cases test is_string first and let &&
// stop there.
bool Satisfies(const Json& value, Want want) {
  switch (want) {
    case Want::text: return value.is_string();
    case Want::non_empty_text:
      return value.is_string() && !value.get_ref<const std::string&>().empty();
    case Want::side:
      return value.is_string() && (value.get_ref<const std::string&>() == "buy" ||
                                   value.get_ref<const std::string&>() == "sell");
    case Want::positive_integer:
      // An unsigned value above the int64_t maximum would turn negative if read as signed, so
      // unsigned values are compared as they are held. 0 fails here; 1.0 is held as floating point
      // and fails below.
      if (value.is_number_unsigned()) return value.get<std::uint64_t>() >= 1;
      return value.is_number_integer() && value.get<std::int64_t>() >= 1;
    case Want::integer: return value.is_number_integer();
    case Want::finite_number: return value.is_number() && std::isfinite(value.get<double>());
    case Want::timestamp:
      return value.is_string() && IsUtcMillisTimestamp(value.get_ref<const std::string&>());
    case Want::true_value: return value.is_boolean() && value.get<bool>();
    case Want::object: return value.is_object();
  }
  return false;
}

struct MemberRule {
  const char* name;
  Want want;
  // When false, the member may be absent, but one that is present must still satisfy want; null
  // counts as present.
  bool required;
};

// Table order is report order: a body with a bad side and no price is reported for its side.
constexpr std::array kFillRules{
    MemberRule{"fill_id", Want::non_empty_text, true},
    MemberRule{"instrument", Want::text, true},
    MemberRule{"account", Want::text, true},
    MemberRule{"side", Want::side, true},
    MemberRule{"size", Want::positive_integer, true},
    MemberRule{"price", Want::finite_number, true},
    MemberRule{"timestamp", Want::timestamp, true},
};

// The excursion rule tests only that the member is an object; its contents are left to
// PositionProblem.
constexpr std::array kPositionRules{
    MemberRule{"instrument", Want::text, true},
    MemberRule{"account", Want::text, true},
    MemberRule{"net_position", Want::integer, true},
    MemberRule{"average_price", Want::finite_number, true},
    MemberRule{"timestamp", Want::timestamp, true},
    MemberRule{"excursion", Want::object, false},
};

constexpr std::array kExcursionRules{
    MemberRule{"high_price", Want::finite_number, true},
    MemberRule{"high_ts", Want::timestamp, true},
    MemberRule{"low_price", Want::finite_number, true},
    MemberRule{"low_ts", Want::timestamp, true},
    MemberRule{"partial", Want::true_value, false},
};

// Members that the rules do not name are ignored.
template <std::size_t N>
std::optional<std::string> FirstProblem(const Json& object, const std::array<MemberRule, N>& rules,
                                        const std::string& prefix) {
  for (const MemberRule& rule : rules) {
    const auto member = object.find(rule.name);
    if (member == object.end()) {
      if (rule.required) return prefix + rule.name + " is missing";
      continue;
    }
    if (!Satisfies(*member, rule.want)) return prefix + rule.name + " " + Requirement(rule.want);
  }
  return std::nullopt;
}

// Does not test the characters, so the caller must have matched the shape first. "2024" builds up
// as 2, 20, 202, 2024.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// The month indexes the array and must be 1 to 12; the caller's || chain tests that before it
// calls.
int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

bool IsUtcMillisTimestamp(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddZ";
  // Equal sizes keep text[i] in range below and the fixed offsets valid.
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  // Digits cannot give a negative number, so upper bounds are enough. A second of 60 is refused.
  return Digits(text, 11, 2) < 24 && Digits(text, 14, 2) < 60 && Digits(text, 17, 2) < 60;
}

std::optional<std::string> FillProblem(const Json& body) {
  // Without this test an array or a number would be reported as missing its first member, since
  // find gives end() on them.
  if (!body.is_object()) return "the body must be a JSON object";
  return FirstProblem(body, kFillRules, "");
}

std::optional<std::string> PositionProblem(const Json& body) {
  if (!body.is_object()) return "the body must be a JSON object";
  if (auto problem = FirstProblem(body, kPositionRules, "")) return problem;
  const auto excursion = body.find("excursion");
  if (excursion == body.end()) return std::nullopt;
  return FirstProblem(*excursion, kExcursionRules, "excursion.");
}

}  // namespace vantle::refapp
