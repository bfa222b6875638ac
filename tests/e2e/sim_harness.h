// Runs vantle-sim as a child process on a scenario built in the test, and
// reads what it wrote: its transcript and the study's diagnostic log file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace vantle::e2e {

using OrderedJson = nlohmann::ordered_json;

// One fill as a scenario adds it to the chart.
struct ChartFill {
  std::string symbol;
  std::string account;
  std::string id;  // empty: the study composes the fill_id
  int32_t order_number = 0;
  int side = 1;  // 1 buy, 2 sell
  double quantity = 1.0;
  double price = 0.0;
  std::string time;  // host time "YYYY-MM-DDTHH:MM:SS.mmm"
};

// The steps of a scenario, in the order they are added.
class Steps {
 public:
  Steps& Mark(const std::string& text);
  Steps& Price(double last_trade_price);
  Steps& Fill(const ChartFill& fill);
  Steps& TradeAccount(const std::string& account);  // the chart's trade account from now on
  Steps& Position(double quantity, double average_price);
  Steps& Call(int times = 1);
  Steps& Run(int64_t ms, int64_t every_ms);
  Steps& UntilIdle(int64_t max_ms, int64_t every_ms);
  Steps& State();
  const OrderedJson& json() const { return steps_; }

 private:
  OrderedJson steps_ = OrderedJson::array();
};

// A scenario of the chart whose fills are all listed before the first call,
// as the platform lists the day's fills when it starts.
Steps Listed(const std::vector<ChartFill>& fills);

// A live scenario on a chart of the account and symbol, in the given
// LOCALAPPDATA folder, with the host clock time_scale times faster than
// the wall clock; inputs as labels to values.
OrderedJson LiveScenario(const std::string& local_app_data, const std::string& account,
                         const std::string& symbol, double time_scale, const OrderedJson& inputs,
                         const Steps& steps);

// The scenarios' start and time zone: host time 09:30 in New York.
constexpr const char* kStartTime = "2026-03-16T09:30:00.000";
constexpr int kUtcOffsetMinutes = -240;

// Host time text ms milliseconds after kStartTime.
std::string HostTimeAfterStart(int64_t ms);
// The UTC timestamp that the study writes for that host time.
std::string UtcTimestampAfterStart(int64_t ms);
// A price as the study writes it ("%.10g").
std::string PriceText(double price);

// The fill_id and the body that the study sends for a fill at the index in
// the host's list, with the instrument as the study writes it.
std::string ExpectedFillId(const ChartFill& fill, int index);
std::string ExpectedFillBody(const ChartFill& fill, int index, const std::string& instrument);
// The resume record that the study writes for a fill at the index, as the
// first fill not yet settled or as the last settled one.
std::string ExpectedResumeRecord(const std::string& binding, const ChartFill& fill, int index,
                                 bool settled);

struct SimResult {
  int exit_code = -1;  // -1: did not end in time, or no process
  std::string error_output;
  std::vector<OrderedJson> events;

  std::vector<OrderedJson> Named(const std::string& name) const;
  std::vector<std::string> MessageLog() const;  // the texts, in order
  // The bodies of the started POSTs to a path ("/v1/fills", "/v1/position").
  std::vector<std::string> PostedBodies(const std::string& path) const;
  // The Authorization values of the started POSTs (the run needs
  // --show-token for them to be whole).
  std::vector<std::string> AuthorizationValues() const;
  const OrderedJson& EndFields() const;  // the "end" event's fields (null if none)
  std::string Summary() const;           // exit code and stderr, for failure messages
};

// vantle-sim running on a scenario file, its transcript going to a file.
class SimProcess {
 public:
  SimProcess(const std::string& scenario_path, const std::string& transcript_path,
             const std::vector<std::string>& extra_arguments = {});
  ~SimProcess();  // kills the process if it still runs
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Waits (bounded) for the end and reads the transcript.
  SimResult Wait(std::chrono::milliseconds deadline);
  // Waits (bounded) until the transcript holds an event for which found is
  // true; false when none came in time.
  bool WaitForEvent(const std::function<bool(const OrderedJson&)>& found,
                    std::chrono::milliseconds deadline);
  // Ends the process at once, as a crash of the host would (SIGKILL), and
  // reads what it wrote until then.
  SimResult Kill();

 private:
  std::string transcript_path_;
  std::string stderr_path_;
  testing::ChildProcess process_;
};

// Writes the scenario into the folder as NAME.json and runs vantle-sim on it.
SimResult RunSim(const OrderedJson& scenario, const std::string& folder, const std::string& name,
                 const std::vector<std::string>& extra_arguments,
                 std::chrono::milliseconds deadline);
std::string WriteScenario(const OrderedJson& scenario, const std::string& folder,
                          const std::string& name);

// The resume record of that file name below a LOCALAPPDATA folder; nothing
// when there is no file.
std::optional<std::string> ResumeRecordText(const std::string& local_app_data,
                                            const std::string& file_name);

// The diagnostic log file below a LOCALAPPDATA folder, as raw lines (the
// line feeds removed), and its path.
std::string LogFilePath(const std::string& local_app_data);
std::vector<std::string> LogFileLines(const std::string& local_app_data);
// The message of a log line: what follows "YYYY-MM-DDTHH:MM:SSZ  ", or
// nothing when the line is not in that form.
std::optional<std::string> LogLineMessage(const std::string& line);

// Whether part stands anywhere in text.
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace vantle::e2e
