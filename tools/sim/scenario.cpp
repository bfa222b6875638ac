/*
 * Turns a scenario's JSON into typed settings and steps, and refuses whatever it does not know.
 * ReadScenario reads the top level first and then each step, because steps are judged against the
 * HTTP mode, the app check flag and the folder setting. The small readers, most of them named for
 * the value they expect, throw a Fault with the key at fault; ReadScenario catches it and adds the
 * step's index. Input labels cannot be judged from the JSON, so CheckInputLabels compares them in
 * a second pass with the inputs that a host holds.
 */
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vantle::sim {

namespace {

// Thrown inside the reader only; ReadScenario turns it into its result.
struct Fault {
  // The path of the member at fault, such as "price.bars[2]"; empty when the step as a whole is
  // wrong.
  std::string key;
  std::string problem;
};

// Being noreturn, it may stand as the last statement of a reader that returns a value, as in
// NumberAt and ActionAt.
[[noreturn]] void Fail(std::string key, std::string problem) {
  throw Fault{std::move(key), std::move(problem)};
}

std::string Quoted(const std::string& text) { return Json(text).dump(); }

// A member path in messages: "fill" + "price" -> "fill.price".
std::string Member(const std::string& parent, const std::string& name) {
  // Top-level members have no parent and keep their bare name, without a leading dot.
  return parent.empty() ? name : parent + "." + name;
}

const Json& ObjectAt(const Json& value, const std::string& key) {
  if (!value.is_object()) Fail(key, "expected an object");
  return value;
}

std::string TextAt(const Json& value, const std::string& key) {
  if (!value.is_string()) Fail(key, "expected a string");
  return value.get<std::string>();
}

bool FlagAt(const Json& value, const std::string& key) {
  if (!value.is_boolean()) Fail(key, "expected true or false");
  return value.get<bool>();
}

int64_t IntegerAt(const Json& value, const std::string& key, int64_t low, int64_t high) {
  // Goes by how the number is written: 5 passes, while 5.0 and 5e0 are floating-point values and
  // are refused.
  if (!value.is_number_integer()) Fail(key, "expected an integer");
  // The parser keeps non-negative integers unsigned, and one above the int64_t range would wrap in
  // the conversion below: 18446744073709551615 would become -1 and pass as a UTC offset. The cast
  // needs high to be zero or more, which holds for the callers here.
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(high)) {
    Fail(key, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
  }
  const int64_t number = value.get<int64_t>();
  if (number < low || number > high) {
    Fail(key, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return number;
}

int32_t Int32At(const Json& value, const std::string& key) {
  // The bounds are those of int32_t, so the cast loses nothing.
  return static_cast<int32_t>(IntegerAt(value, key, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()));
}

// A number, or one of the texts "nan", "inf" and "-inf".
double NumberAt(const Json& value, const std::string& key) {
  // JSON has no way to write these three values as numbers, so they come as texts, in exactly this
  // spelling. They let a scenario hand the study a price or quantity that is not finite.
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
  }
  Fail(key, "expected a number, \"nan\", \"inf\" or \"-inf\"");
}

vantle_date_time HostTimeAt(const Json& value, const std::string& key) {
  const std::string text = TextAt(value, key);
  const auto time = testing::ParseHostTime(text);
  if (!time) Fail(key, "expected a host time \"YYYY-MM-DDTHH:MM:SS.mmm\", got " + Quoted(text));
  return *time;
}

// Calls read(name, value) for each member of an object, after checking that
// every member's name is one of known.
template <typename Read>
void ForEachMember(const Json& object, const std::string& key,
                   std::initializer_list<const char*> known, Read read) {
  // The readers built on this rely on the name check: they compare names without a branch for an
  // unknown one, so a misspelt member would otherwise be dropped silently. Absent members are not
  // noticed here; a reader that needs one keeps a flag such as has_path and tests it afterwards.
  ObjectAt(object, key);
  for (const auto& [name, value] : object.items()) {
    bool found = false;
    for (const char* candidate : known) found = found || name == candidate;
    if (!found) Fail(Member(key, name), "unknown member");
    read(name, value);
  }
}

InputValues InputsAt(const Json& value, const std::string& key) {
  ObjectAt(value, key);
  // Only the JSON type is checked at this point. Whether the label exists and takes this type of
  // value is left to CheckValues, which needs the study's inputs.
  InputValues inputs;
  for (const auto& [label, setting] : value.items()) {
    const std::string member = key + "[" + Quoted(label) + "]";
    if (setting.is_boolean()) {
      inputs.push_back({label, setting.get<bool>()});
    } else if (setting.is_string()) {
      inputs.push_back({label, setting.get<std::string>()});
    } else {
      Fail(member, "expected true or false (yes/no input) or a string (text input)");
    }
  }
  return inputs;
}

ChartTexts ChartAt(const Json& value, const std::string& key) {
  ChartTexts chart;
  ForEachMember(value, key, {"trade_account", "trade_symbol", "chart_symbol"},
                [&](const std::string& name, const Json& member) {
                  // name equals just one of the three, so the text is moved from once. Members not
                  // given keep the defaults of ChartTexts.
                  std::string text = TextAt(member, Member(key, name));
                  if (name == "trade_account") chart.trade_account = std::move(text);
                  if (name == "trade_symbol") chart.trade_symbol = std::move(text);
                  if (name == "chart_symbol") chart.chart_symbol = std::move(text);
                });
  return chart;
}

// An object is written as compact JSON in its own member order; a string as
// exactly its bytes; null means no file.
DiscoveryContent DiscoveryAt(const Json& value, const std::string& key) {
  // The string form can hold bytes that are not valid JSON, for a damaged file. An empty string
  // gives an empty file, unlike null. An object loses its spacing: {"port": 1} is written as
  // {"port":1}.
  if (value.is_null()) return std::nullopt;
  if (value.is_object()) return value.dump();
  if (value.is_string()) return value.get<std::string>();
  Fail(key, "expected an object, a string or null");
}

// A path below LOCALAPPDATA: relative, its parts joined by '/', none of them
// empty, "." or "..", no backslash or colon, so that it stays inside the
// folder on every system.
std::string RelativePathAt(const Json& value, const std::string& key) {
  const std::string path = TextAt(value, key);
  bool usable = !path.empty() && path.find_first_of("\\:") == std::string::npos;
  // The bound is <=, not <, so that a trailing slash is caught. For "a/" the first part is "a" and
  // start becomes 2, equal to the size; one more turn finds an empty part and refuses the path.
  // For "a" start also becomes 2, beyond the size of 1, and the loop ends. A leading slash gives
  // an empty first part.
  for (size_t start = 0; usable && start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    usable = !part.empty() && part != "." && part != "..";
    start = end + 1;
  }
  if (!usable) {
    Fail(key,
         "expected a relative path with '/' between its parts, without '.', '..', '\\' or ':'");
  }
  return path;
}

step::WriteLocalFile LocalFileAt(const Json& value) {
  step::WriteLocalFile file;
  // Null and a missing member both leave file.bytes empty, yet one asks for removal and the other
  // is a mistake; the flags tell them apart.
  bool has_path = false;
  bool has_bytes = false;
  ForEachMember(value, "local_file", {"path", "bytes"},
                [&](const std::string& name, const Json& member) {
                  if (name == "path") {
                    file.path = RelativePathAt(member, "local_file.path");
                    has_path = true;
                    return;
                  }
                  has_bytes = true;
                  if (!member.is_null()) file.bytes = TextAt(member, "local_file.bytes");
                });
  if (!has_path) Fail("local_file.path", "missing");
  if (!has_bytes) Fail("local_file.bytes", "missing (a string, or null to remove the file)");
  return file;
}

step::AddFill FillAt(const Json& value) {
  // No member is required: those left out keep the defaults of the fill. The side may be any
  // 32-bit integer, and quantity and price may be infinite or not a number, so that odd fills can
  // be played too.
  step::AddFill add;
  testing::Fill& fill = add.fill;
  ForEachMember(value, "fill",
                {"symbol", "account", "id", "order_number", "time", "side", "quantity", "price"},
                [&](const std::string& name, const Json& member) {
                  const std::string key = Member("fill", name);
                  if (name == "symbol") fill.symbol = TextAt(member, key);
                  if (name == "account") fill.account = TextAt(member, key);
                  if (name == "id") fill.id = TextAt(member, key);
                  if (name == "order_number") fill.order_number = Int32At(member, key);
                  if (name == "side") fill.side = Int32At(member, key);
                  if (name == "quantity") fill.quantity = NumberAt(member, key);
                  if (name == "price") fill.price = NumberAt(member, key);
                  if (name == "time") {
                    fill.time = HostTimeAt(member, key);
                    // A time in the scenario wins over the clock; without one the flag keeps its
                    // default.
                    add.at_current_time = false;
                  }
                });
  return add;
}

step::SetPosition PositionAt(const Json& value) {
  step::SetPosition position;
  ForEachMember(value, "position", {"quantity", "average_price"},
                [&](const std::string& name, const Json& member) {
                  // Both members are numbers, so one conversion serves both, and the name then
                  // picks the field.
                  const double number = NumberAt(member, Member("position", name));
                  (name == "quantity" ? position.quantity : position.average_price) = number;
                });
  return position;
}

step::SetPrice PriceAt(const Json& value) {
  step::SetPrice price;
  ForEachMember(value, "price", {"last_trade_price", "bars"},
                [&](const std::string& name, const Json& member) {
                  if (name == "last_trade_price") {
                    // Prices are held as float, so a value may change slightly: 5000.1 becomes
                    // 5000.10009765625.
                    price.last_trade_price =
                        static_cast<float>(NumberAt(member, "price.last_trade_price"));
                    return;
                  }
                  if (!member.is_array()) Fail("price.bars", "expected an array of numbers");
                  std::vector<float> bars;
                  for (size_t i = 0; i < member.size(); ++i) {
                    bars.push_back(static_cast<float>(
                        NumberAt(member[i], "price.bars[" + std::to_string(i) + "]")));
                  }
                  price.bars = std::move(bars);
                });
  return price;
}

step::RunFor RunAt(const Json& value, const std::string& key, const char* total_name,
                   bool until_idle) {
  // Serves both "run" and "until_idle", which differ in the name of their total ("ms" or "max_ms")
  // and in the flag. Both members must be given.
  step::RunFor run;
  run.until_idle = until_idle;
  bool has_total = false;
  bool has_every = false;
  ForEachMember(value, key, {total_name, "every_ms"},
                [&](const std::string& name, const Json& member) {
                  const int64_t ms =
                      IntegerAt(member, Member(key, name), 0, std::numeric_limits<int32_t>::max());
                  if (name == "every_ms") {
                    // The range check above admits 0 for both members, but only the total may be
                    // 0.
                    if (ms == 0) Fail(Member(key, name), "expected an integer above 0");
                    run.every_ms = ms;
                    has_every = true;
                  } else {
                    // Reached only for total_name, since ForEachMember lets no third name through.
                    run.ms = ms;
                    has_total = true;
                  }
                });
  if (!has_total) Fail(Member(key, total_name), "missing");
  if (!has_every) Fail(Member(key, "every_ms"), "missing");
  return run;
}

// The words of the answers that a mark may list.
constexpr const char* kAnswerWords[] = {"accepted", "reconciled", "invalid_fill",
                                        "invalid_position", "unauthorized"};

ExpectedAnswer ExpectedAnswerAt(const Json& value, const std::string& key) {
  ExpectedAnswer answer;
  bool has_path = false;
  bool has_word = false;
  ForEachMember(value, key, {"path", "answer"}, [&](const std::string& name, const Json& member) {
    const std::string text = TextAt(member, Member(key, name));
    if (name == "path") {
      if (text != "/v1/fills" && text != "/v1/position") {
        Fail(Member(key, name), "expected \"/v1/fills\" or \"/v1/position\"");
      }
      answer.path = text;
      has_path = true;
      return;
    }
    // The word is checked by itself, not against the path. The message below spells the words out
    // again, so a change to kAnswerWords needs the same change there.
    bool known = false;
    for (const char* word : kAnswerWords) known = known || text == word;
    if (!known) {
      Fail(Member(key, name),
           "expected accepted, reconciled, invalid_fill, invalid_position or unauthorized");
    }
    answer.word = text;
    has_word = true;
  });
  if (!has_path) Fail(Member(key, "path"), "missing");
  if (!has_word) Fail(Member(key, "answer"), "missing");
  return answer;
}

// A mark: its text, or an object with its text and the answers it expects.
step::RecordMark MarkAt(const Json& value, bool check_app) {
  // The short form leaves the answers unset. In the object form an empty array gives a list that
  // is present but has no entries.
  if (value.is_string()) return step::RecordMark{value.get<std::string>(), std::nullopt};
  step::RecordMark mark;
  bool has_text = false;
  ForEachMember(value, "mark", {"text", "answers"},
                [&](const std::string& name, const Json& member) {
                  if (name == "text") {
                    mark.text = TextAt(member, "mark.text");
                    has_text = true;
                    return;
                  }
                  // Expected answers are compared only in an app check, so without one they are
                  // refused rather than ignored.
                  if (!check_app) Fail("mark.answers", "needs \"check_app\": true");
                  if (!member.is_array()) Fail("mark.answers", "expected an array of answers");
                  std::vector<ExpectedAnswer> answers;
                  for (size_t i = 0; i < member.size(); ++i) {
                    answers.push_back(
                        ExpectedAnswerAt(member[i], "mark.answers[" + std::to_string(i) + "]"));
                  }
                  mark.answers = std::move(answers);
                });
  if (!has_text) Fail("mark.text", "missing");
  return mark;
}

// Maps a step's single key to its action. The scenario passed in must already have its top level
// read, since several steps are allowed only with certain settings there.
Action ActionAt(const std::string& name, const Json& value, const Scenario& scenario) {
  const HttpMode http = scenario.http;
  if (name == "fill") return FillAt(value);
  if (name == "clear_fills") {
    // Steps that carry no value are written with true; false is refused, as it would be a step
    // that does nothing. "refuse_starts" below is different: it is a switch and takes both.
    if (!FlagAt(value, name)) Fail(name, "expected true");
    return step::ClearFills{};
  }
  if (name == "restart") {
    if (!FlagAt(value, name)) Fail(name, "expected true");
    return step::Restart{};
  }
  if (name == "restart_app") {
    if (!FlagAt(value, name)) Fail(name, "expected true");
    if (!scenario.check_app) Fail(name, "needs \"check_app\": true");
    return step::RestartApp{};
  }
  if (name == "position") return PositionAt(value);
  if (name == "price") return PriceAt(value);
  if (name == "input") return step::SetInputs{InputsAt(value, name)};
  if (name == "chart") return step::SetChart{ChartAt(value, name)};
  if (name == "discovery") return step::WriteDiscovery{DiscoveryAt(value, name)};
  if (name == "local_file") return LocalFileAt(value);
  if (name == "advance_ms") {
    return step::AdvanceClock{IntegerAt(value, name, 0, std::numeric_limits<int32_t>::max())};
  }
  if (name == "call") return step::CallStudy{IntegerAt(value, name, 0, 1'000'000)};
  if (name == "run") return RunAt(value, name, "ms", false);
  if (name == "until_idle") return RunAt(value, name, "max_ms", true);
  if (name == "answer" || name == "auto_answer") {
    // In live mode the answers come from a real server, so there is nothing to stage.
    if (http != HttpMode::scripted) Fail(name, "works in scripted mode only");
    if (name == "answer") return step::StageAnswer{TextAt(value, name)};
    // Null turns the automatic answer off, while an empty string is still an answer, with no text.
    if (value.is_null()) return step::SetAutoAnswer{std::nullopt};
    if (!value.is_string()) Fail(name, "expected a string or null");
    return step::SetAutoAnswer{value.get<std::string>()};
  }
  if (name == "refuse_starts") return step::RefuseStarts{FlagAt(value, name)};
  if (name == "state") {
    if (!FlagAt(value, name)) Fail(name, "expected true");
    return step::RecordState{};
  }
  if (name == "mark") {
    // MarkAt would refuse a wrong type as well, but its message would name only the object form.
    if (!value.is_string() && !value.is_object()) Fail(name, "expected a string or an object");
    return MarkAt(value, scenario.check_app);
  }
  Fail(name, "unknown step");
}

HttpMode HttpAt(const Json& value) {
  const std::string mode = TextAt(value, "http");
  if (mode == "scripted") return HttpMode::scripted;
  if (mode != "live") Fail("http", "expected \"scripted\" or \"live\"");
  // Found while reading, so a live scenario fails in a build without live mode before any library
  // is loaded.
  if (!LiveModeAvailable()) {
    Fail("http",
         "live mode is not available in this build (no libcurl on Windows); use \"scripted\"");
  }
  return HttpMode::live;
}

LocalAppDataSetting LocalAppDataAt(const Json& value) {
  // Null is the one way to ask for no variable at all; an empty text is refused below instead of
  // being taken to mean the same.
  if (value.is_null()) return {LocalAppDataSetting::Kind::unset, {}};
  std::string folder = TextAt(value, "localappdata");
  if (folder.empty()) Fail("localappdata", "expected a folder, not the empty text");
  return {LocalAppDataSetting::Kind::folder, std::move(folder)};
}

void ReadTopLevel(const Json& value, Scenario& scenario, const Json*& steps) {
  ForEachMember(value, "",
                {"start_time", "utc_offset_minutes", "localappdata", "discovery", "log_file",
                 "inputs", "chart", "http", "time_scale", "check_app", "steps"},
                [&](const std::string& name, const Json& member) {
                  if (name == "start_time") scenario.start_time = HostTimeAt(member, name);
                  if (name == "utc_offset_minutes") {
                    scenario.utc_offset_minutes = IntegerAt(member, name, -24 * 60, 24 * 60);
                  }
                  if (name == "localappdata") scenario.localappdata = LocalAppDataAt(member);
                  if (name == "discovery") scenario.discovery = DiscoveryAt(member, name);
                  if (name == "log_file") scenario.log_file = TextAt(member, name);
                  if (name == "inputs") scenario.inputs = InputsAt(member, name);
                  if (name == "chart") scenario.chart = ChartAt(member, name);
                  if (name == "http") scenario.http = HttpAt(member);
                  if (name == "time_scale") {
                    // Written as !(x > 0.0) so that a value that is not a number is refused too,
                    // which x <= 0.0 would let through.
                    if (!member.is_number() || !(member.get<double>() > 0.0) ||
                        !std::isfinite(member.get<double>())) {
                      Fail(name, "expected a number above 0");
                    }
                    scenario.time_scale = member.get<double>();
                  }
                  if (name == "check_app") scenario.check_app = FlagAt(member, name);
                  if (name == "steps") {
                    if (!member.is_array()) Fail(name, "expected an array of steps");
                    // Only remembered here: "http", "check_app" or "localappdata" may come after
                    // "steps" in the file, and the steps depend on them. The pointer leads into
                    // the caller's JSON value, which has to stay alive until the steps are read.
                    steps = &member;
                  }
                });
  // The checks across members wait until all of them are read, so their order in the file does not
  // matter.
  if (scenario.check_app && scenario.http != HttpMode::live) {
    Fail("check_app", "needs \"http\": \"live\": it judges the answers of a real app");
  }
  const bool no_folder = scenario.localappdata.kind == LocalAppDataSetting::Kind::unset;
  // A top-level "discovery": null passes even without a folder, since there is nothing to write.
  if (no_folder && scenario.discovery)
    Fail("discovery", "needs a LOCALAPPDATA folder (localappdata is null)");
  if (no_folder && scenario.log_file)
    Fail("log_file", "needs a LOCALAPPDATA folder (localappdata is null)");
}

Step StepAt(const Json& value, size_t index, const Scenario& scenario) {
  // An empty key leaves the message with the step's number alone, as in "step 3: expected an
  // object with one key".
  if (!value.is_object()) Fail("", "expected an object with one key");
  if (value.size() != 1) {
    Fail("", "a step has exactly one key; this one has " + std::to_string(value.size()));
  }
  const auto only = value.begin();
  const std::string& name = only.key();
  const Json& member = only.value();
  // Unlike the top-level member, a discovery step needs the folder even when its value is null,
  // because removing a file needs one too.
  if ((name == "discovery" || name == "local_file") &&
      scenario.localappdata.kind == LocalAppDataSetting::Kind::unset) {
    Fail(name, "needs a LOCALAPPDATA folder (localappdata is null)");
  }
  return Step{index, ActionAt(name, member, scenario)};
}

std::optional<ScenarioError> CheckValues(const InputValues& values, std::optional<size_t> step,
                                         const std::string& key, const testing::MemoryHost& host) {
  // Stops at the first value that does not fit. step is empty for the top-level inputs, so the
  // message then names the key alone.
  for (const InputValue& value : values) {
    const std::string member = key + "[" + Quoted(value.label) + "]";
    const int index = host.FindInput(value.label);
    if (index < 0) return ScenarioError{step, member, "unknown input label"};
    const int32_t kind = host.Input(index).kind;
    const bool is_flag = std::holds_alternative<bool>(value.value);
    if (kind == VANTLE_INPUT_YES_NO && !is_flag) {
      return ScenarioError{step, member, "a yes/no input: expected true or false"};
    }
    if (kind == VANTLE_INPUT_TEXT && is_flag) {
      return ScenarioError{step, member, "a text input: expected a string"};
    }
    // Comes last, when the two kinds that a scenario can set are dealt with; any other kind is
    // refused whatever the value's type.
    if (kind != VANTLE_INPUT_YES_NO && kind != VANTLE_INPUT_TEXT) {
      return ScenarioError{step, member,
                           "an input of kind " + std::to_string(kind) + " cannot be set"};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string ScenarioError::Text() const {
  // With both parts the text reads "step 3, key fill.price: expected a number"; without a step
  // "key http: ..."; with neither, the problem stands alone. Steps count from 0.
  std::string text = step ? "step " + std::to_string(*step) : std::string();
  if (!key.empty()) text += (text.empty() ? "key " : ", key ") + key;
  return text.empty() ? problem : text + ": " + problem;
}

bool LiveModeAvailable() {
#ifdef VANTLE_SIM_LIVE
  // Settled when the program is built, by VANTLE_SIM_LIVE; nothing is tested at run time.
  return true;
#else
  return false;
#endif
}

std::variant<Scenario, ScenarioError> ReadScenario(const Json& value) {
  Scenario scenario;
  // Set before the reading, so that a "start_time" in the scenario replaces it.
  scenario.start_time = testing::HostTime(2026, 3, 15, 9, 30, 0);
  if (!value.is_object()) return ScenarioError{std::nullopt, "", "expected one JSON object"};
  const Json* steps = nullptr;
  try {
    ReadTopLevel(value, scenario, steps);
  } catch (const Fault& fault) {
    return ScenarioError{std::nullopt, fault.key, fault.problem};
  }
  // A scenario without steps is valid and simply has an empty list.
  if (steps == nullptr) return scenario;
  for (size_t index = 0; index < steps->size(); ++index) {
    // The try stands inside the loop so that the index of the failing step is at hand. The first
    // fault ends the reading, and the scenario read so far is dropped.
    try {
      scenario.steps.push_back(StepAt((*steps)[index], index, scenario));
    } catch (const Fault& fault) {
      return ScenarioError{index, fault.key, fault.problem};
    }
  }
  return scenario;
}

std::optional<ScenarioError> CheckInputLabels(const Scenario& scenario,
                                              const testing::MemoryHost& host) {
  // The host must already hold the study's inputs; with none, the first label would be reported as
  // unknown. Input steps are checked here together with the starting values, so a wrong label in a
  // late step can be found before the steps are played.
  if (auto error = CheckValues(scenario.inputs, std::nullopt, "inputs", host)) return error;
  for (const Step& step : scenario.steps) {
    if (const auto* inputs = std::get_if<step::SetInputs>(&step.action)) {
      if (auto error = CheckValues(inputs->values, step.index, "input", host)) return error;
    }
  }
  return std::nullopt;
}

}  // namespace vantle::sim
