// A scenario of the simulated host: the machine and chart it starts with and
// the steps of a chart session, read from one JSON object. Reading checks
// everything that can be checked without the study; the input labels are
// checked against the study's defaults by CheckInputLabels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/vantle_host.h"
#include "memory_host.h"

namespace vantle::sim {

using Json = nlohmann::ordered_json;

// What is wrong with a scenario: the step (index in "steps", from 0) when
// the fault lies in one, the key at fault ("fill.price", "inputs[\"X\"]")
// and the problem.
struct ScenarioError {
  std::optional<size_t> step;
  std::string key;
  std::string problem;
  std::string Text() const;  // one line
};

// One input value as the trader sets it: true/false for a yes/no input, a
// text for a text input.
struct InputValue {
  std::string label;
  std::variant<bool, std::string> value;
};
using InputValues = std::vector<InputValue>;

// The chart's three texts; absent members stay as they are.
struct ChartTexts {
  std::optional<std::string> trade_account;
  std::optional<std::string> trade_symbol;
  std::optional<std::string> chart_symbol;
};

// The discovery file: its bytes, or none (no file, or remove it).
using DiscoveryContent = std::optional<std::string>;

// An answer that a sound app gives, as a mark of an app check lists it: the
// path of the request ("/v1/fills" or "/v1/position") and the answer's word
// (its "status", or for "unauthorized" its "error").
struct ExpectedAnswer {
  std::string path;
  std::string word;
};

namespace step {
struct AddFill {
  testing::Fill fill;
  bool at_current_time = true;  // the fill's time is the host time of the step
};
struct ClearFills {};
// The platform closes and starts again on the same chart: the study's
// persistent values start at 0, an answer pending or shown and a transfer
// still running are dropped; the fills, chart texts, inputs and clock stay.
struct Restart {};
// An app check kills the app under test hard (SIGKILL) and starts it again,
// when vantle-sim started it (--app-command); otherwise the check notes that
// the restart was not checked.
struct RestartApp {};
struct SetPosition {
  std::optional<double> quantity;
  std::optional<double> average_price;
};
struct SetPrice {
  std::optional<float> last_trade_price;
  std::optional<std::vector<float>> bars;
};
struct SetInputs {
  InputValues values;
};
struct SetChart {
  ChartTexts texts;
};
struct WriteDiscovery {
  DiscoveryContent content;
};
// A file below LOCALAPPDATA, written with exactly these bytes (its folders
// created), or removed (no bytes): something else in a place that the study
// uses, such as a file where it makes a folder.
struct WriteLocalFile {
  std::string path;  // relative, parts joined by '/'
  std::optional<std::string> bytes;
};
struct AdvanceClock {
  int64_t ms = 0;
};
struct CallStudy {
  int64_t times = 0;
};
struct RunFor {
  int64_t ms = 0;
  int64_t every_ms = 0;
  bool until_idle = false;  // stop after the first call that leaves the study idle
};
struct StageAnswer {
  std::string text;
};
struct SetAutoAnswer {
  std::optional<std::string> text;
};
struct RefuseStarts {
  bool refuse = false;
};
struct RecordState {};
struct RecordMark {
  std::string text;
  // An app check's mark: the answers that come after it, up to the next
  // mark, in order. Nothing: the mark states none.
  std::optional<std::vector<ExpectedAnswer>> answers;
};
}  // namespace step

using Action = std::variant<step::AddFill, step::ClearFills, step::SetPosition, step::SetPrice,
                            step::SetInputs, step::SetChart, step::WriteDiscovery,
                            step::WriteLocalFile, step::AdvanceClock, step::CallStudy, step::RunFor,
                            step::StageAnswer, step::SetAutoAnswer, step::RefuseStarts,
                            step::RecordState, step::RecordMark, step::Restart, step::RestartApp>;

struct Step {
  size_t index = 0;
  Action action;
};

enum class HttpMode { scripted, live };

struct LocalAppDataSetting {
  enum class Kind { temporary, folder, unset };
  Kind kind = Kind::temporary;
  std::string folder;  // UTF-8, for Kind::folder
};

struct Scenario {
  vantle_date_time start_time = 0;
  int64_t utc_offset_minutes = 0;
  LocalAppDataSetting localappdata;
  DiscoveryContent discovery;
  std::optional<std::string> log_file;
  InputValues inputs;
  ChartTexts chart;
  HttpMode http = HttpMode::scripted;
  double time_scale = 1.0;
  // Live mode: judge the app's answers (app_check.h), and end the run at
  // the first until_idle step that times out.
  bool check_app = false;
  std::vector<Step> steps;
};

// Whether this build can make real HTTP requests ("http": "live").
bool LiveModeAvailable();

// Reads a scenario from its JSON value. Returns the error instead when the
// scenario cannot be run.
std::variant<Scenario, ScenarioError> ReadScenario(const Json& value);

// Checks every input label of the scenario (top-level "inputs" and "input"
// steps) against the inputs that the study registered in its defaults call,
// and the kind of each value against the kind of its input.
std::optional<ScenarioError> CheckInputLabels(const Scenario& scenario,
                                              const testing::MemoryHost& host);

}  // namespace vantle::sim
