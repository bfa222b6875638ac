/*
 * Turns a scenario built in a test into a JSON file, runs vantle-sim on it as a child process and
 * reads back what the run left on disk. Steps collects the scenario's steps, LiveScenario wraps
 * them with chart, clock and inputs, and WriteScenario must finish the file before SimProcess
 * starts the child. The transcript file is the link between the two processes: WaitForEvent polls
 * it while the child runs, and Wait and Kill parse it into a SimResult. The Expected functions
 * compute separately what the study should send or store, so that tests can compare texts exactly.
 */
#include "sim_harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "localfiles/resume_file.h"
#include "memory_host.h"
#include "support/test_support.h"


namespace vantle::e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadWholeFile(const std::string& path) {
  // A file that cannot be read counts as empty, so a run that wrote nothing gives no events
  // instead of an error.
  return testing::ReadFileBytes(path).value_or("");
}

// The line feed that ends the text adds no empty line, but a last line without one is still
// returned: "a\nb" and "a\nb\n" both give two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// What a finished or killed run left: its standard error and its
// transcript's events (a line cut short by a kill reads as a discarded
// value).
void ReadOutput(const std::string& stderr_path, const std::string& transcript_path,
                SimResult* result) {
  result->error_output = ReadWholeFile(stderr_path);
  for (const std::string& line : Lines(ReadWholeFile(transcript_path))) {
    // The false turns off exceptions, so a bad line is kept as a discarded value and events stays
    // in step with the transcript's lines. Whoever reads events must therefore test is_object()
    // first.
    result->events.push_back(OrderedJson::parse(line, nullptr, false));
  }
}

vantle_date_time StartHostTime() { return *testing::ParseHostTime(kStartTime); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// With VANTLE_E2E_TRANSCRIPT_DIR set, every transcript is also copied there
// (named after its temporary folder), so that the API documents' test can
// check each body the study sent and each answer the app gave.
void KeepTranscriptCopy(const std::string& transcript_path) {
  const char* folder = std::getenv("VANTLE_E2E_TRANSCRIPT_DIR");
  if (folder == nullptr || folder[0] == '\0') return;
  namespace fs = std::filesystem;
  const fs::path source(transcript_path);
  // With an error code these calls do not throw, so a copy that fails leaves the test's own result
  // as it was.
  std::error_code error;
  fs::create_directories(folder, error);
  // The folder name keeps tests that use the same scenario name apart:
  // /tmp/abc/resent.transcript.jsonl becomes abc-resent.transcript.jsonl.
  const std::string name =
      source.parent_path().filename().string() + "-" + source.filename().string();
  fs::copy_file(source, fs::path(folder) / name, fs::copy_options::overwrite_existing, error);
}

}  // namespace

Steps& Steps::Mark(const std::string& text) {
  // The double braces make an object with one member, whose key is the kind of step; the other
  // steps are built the same way.
  steps_.push_back({{"mark", text}});
  return *this;
}

Steps& Steps::Price(double last_trade_price) {
  steps_.push_back({{"price", {{"last_trade_price", last_trade_price}}}});
  return *this;
}

Steps& Steps::Fill(const ChartFill& fill) {
  OrderedJson value = {{"symbol", fill.symbol}, {"account", fill.account}};
  // An empty id or time is left out of the step altogether, not written as an empty string.
  if (!fill.id.empty()) value["id"] = fill.id;
  value["order_number"] = fill.order_number;
  value["side"] = fill.side;
  value["quantity"] = fill.quantity;
  value["price"] = fill.price;
  if (!fill.time.empty()) value["time"] = fill.time;
  steps_.push_back({{"fill", value}});
  return *this;
}

Steps& Steps::TradeAccount(const std::string& account) {
  steps_.push_back({{"chart", {{"trade_account", account}}}});
  return *this;
}

Steps& Steps::Position(double quantity, double average_price) {
  steps_.push_back({{"position", {{"quantity", quantity}, {"average_price", average_price}}}});
  return *this;
}

Steps& Steps::Call(int times) {
  steps_.push_back({{"call", times}});
  return *this;
}

Steps& Steps::Run(int64_t ms, int64_t every_ms) {
  steps_.push_back({{"run", {{"ms", ms}, {"every_ms", every_ms}}}});
  return *this;
}

Steps& Steps::UntilIdle(int64_t max_ms, int64_t every_ms) {
  steps_.push_back({{"until_idle", {{"max_ms", max_ms}, {"every_ms", every_ms}}}});
  return *this;
}

Steps& Steps::State() {
  steps_.push_back({{"state", true}});
  return *this;
}

Steps Listed(const std::vector<ChartFill>& fills) {
  Steps steps;
  for (const ChartFill& fill : fills) steps.Fill(fill);
  return steps;
}

OrderedJson LiveScenario(const std::string& local_app_data, const std::string& account,
                         const std::string& symbol, double time_scale, const OrderedJson& inputs,
                         const Steps& steps) {
  OrderedJson scenario;
  scenario["http"] = "live";
  scenario["time_scale"] = time_scale;
  scenario["start_time"] = kStartTime;
  scenario["utc_offset_minutes"] = kUtcOffsetMinutes;
  scenario["localappdata"] = local_app_data;
  scenario["chart"] = {{"trade_account", account}, {"chart_symbol", symbol}};
  // A null value becomes an empty object, so the scenario holds an object under "inputs" even when
  // the caller sets none.
  scenario["inputs"] = inputs.is_null() ? OrderedJson::object() : inputs;
  scenario["steps"] = steps.json();
  return scenario;
}

std::string HostTimeAfterStart(int64_t ms) {
  // Host times count microseconds, hence the factor 1000: 1500 ms after the start is 09:30:01.500.
  return testing::HostTimeText(StartHostTime() + ms * 1000);
}

std::string UtcTimestampAfterStart(int64_t ms) {
  // The offset is what host time is ahead of UTC, so it is subtracted: with -240 minutes, 09:30
  // becomes 13:30. The product is 14,400,000,000 microseconds, too large for a 32-bit int, so
  // int64_t must come first.
  const vantle_date_time utc =
      StartHostTime() + ms * 1000 - int64_t{kUtcOffsetMinutes} * 60 * 1000 * 1000;
  return testing::HostTimeText(utc) + "Z";
}

std::string PriceText(double price) {
  char text[64];
  // This format drops trailing zeros and keeps ten significant digits: 18250.0 gives "18250" and
  // 1.08765 stays as it is.
  std::snprintf(text, sizeof text, "%.10g", price);
  return text;
}

std::string ExpectedFillId(const ChartFill& fill, int index) {
  if (!fill.id.empty()) return fill.id;
  // The index tells apart two fills of one order: order 3005 on Sim1 at 4 and 5 gives
  // SC:Sim1:3005:4 and SC:Sim1:3005:5.
  return "SC:" + fill.account + ":" + std::to_string(fill.order_number) + ":" +
         std::to_string(index);
}

std::string ExpectedResumeRecord(const std::string& binding, const ChartFill& fill, int index,
                                 bool settled) {
  // The description takes the fill's own id, which may be empty, while the record beside it
  // carries the composed fill_id. The time must parse, as the result is dereferenced unchecked.
  const FillDescription description{fill.id,
                                    fill.account,
                                    fill.order_number,
                                    *testing::ParseHostTime(fill.time),
                                    fill.side,
                                    std::string(ExactNumber(fill.quantity).text()),
                                    std::string(ExactNumber(fill.price).text())};
  return FormatResumeRecord({binding, index, ExpectedFillId(fill, index), settled, description, 0});
}

std::string ExpectedFillBody(const ChartFill& fill, int index, const std::string& instrument) {
  const std::string fill_id = ExpectedFillId(fill, index);
  // Needs a fill with a time that parses; the scenario step may leave the time out, but this
  // function cannot.
  const vantle_date_time host = *testing::ParseHostTime(fill.time);
  const std::string timestamp =
      testing::HostTimeText(host - int64_t{kUtcOffsetMinutes} * 60 * 1000 * 1000) + "Z";
  // Joined by hand so that member order and number spelling are fixed for an exact comparison.
  // Nothing is escaped, so ids, accounts and instruments must hold no quotes or backslashes.
  // Adding 0.5 before the cast rounds a positive quantity to the nearest whole number, so 2.6 is
  // written as 3.
  return R"({"fill_id":")" + fill_id + R"(","instrument":")" + instrument + R"(","account":")" +
         fill.account + R"(","side":")" + (fill.side == 1 ? "buy" : "sell") + R"(","size":)" +
         std::to_string(static_cast<long long>(fill.quantity + 0.5)) + R"(,"price":)" +
         PriceText(fill.price) + R"(,"timestamp":")" + timestamp + R"("})";
}

std::vector<OrderedJson> SimResult::Named(const std::string& name) const {
  std::vector<OrderedJson> found;
  for (const OrderedJson& event : events) {
    // The is_object() test has to come first, because value() throws on a discarded line.
    if (event.is_object() && event.value("event", "") == name) found.push_back(event);
  }
  return found;
}

std::vector<std::string> SimResult::MessageLog() const {
  std::vector<std::string> texts;
  for (const OrderedJson& event : Named("message_log")) texts.push_back(event.value("text", ""));
  return texts;
}

std::vector<std::string> SimResult::PostedBodies(const std::string& path) const {
  std::vector<std::string> bodies;
  for (const OrderedJson& event : Named("post")) {
    const std::string url = event.value("url", "");
    // Comparing only the end of the URL leaves out the host and port, which can change from run to
    // run.
    if (event.value("started", false) && url.ends_with(path))
      bodies.push_back(event.value("body", ""));
  }
  return bodies;
}

std::vector<std::string> SimResult::AuthorizationValues() const {
  std::vector<std::string> values;
  for (const OrderedJson& event : Named("post")) {
    for (const OrderedJson& header : event["headers"]) {
      // A header is an array of name and value, and the name must match in exact case.
      if (header.size() == 2 && header[0] == "Authorization")
        values.push_back(header[1].get<std::string>());
    }
  }
  return values;
}

const OrderedJson& SimResult::EndFields() const {
  // Static, so that the reference returned when there is no end event stays valid. Otherwise the
  // reference points into events and lasts only as long as this result does.
  static const OrderedJson kNone;
  // Searches from the back, so the last end event wins.
  for (auto event = events.rbegin(); event != events.rend(); ++event) {
    if (event->is_object() && event->value("event", "") == "end") return (*event)["fields"];
  }
  return kNone;
}

std::string SimResult::Summary() const {
  return "vantle-sim exit code " + std::to_string(exit_code) + ", " +
         std::to_string(events.size()) + " transcript lines; stderr:\n" + error_output;
}

namespace {

testing::ChildOptions SimStart(const std::string& scenario_path, const std::string& transcript_path,
                               const std::vector<std::string>& extra_arguments) {
  testing::ChildOptions options;
  options.arguments = {VANTLE_SIM_PATH, "run", scenario_path, "--transcript", transcript_path};
  options.arguments.insert(options.arguments.end(), extra_arguments.begin(), extra_arguments.end());
  // Must stay the same path as stderr_path_ in the SimProcess constructor, which is where the
  // output is read from.
  options.stderr_path = transcript_path + ".stderr";
  return options;
}

}  // namespace

// process_ is declared last, so the child starts once both paths are set and is destroyed before
// them.
SimProcess::SimProcess(const std::string& scenario_path, const std::string& transcript_path,
                       const std::vector<std::string>& extra_arguments)
    : transcript_path_(transcript_path),
      stderr_path_(transcript_path + ".stderr"),
      process_(SimStart(scenario_path, transcript_path, extra_arguments)) {}

SimProcess::~SimProcess() = default;

SimResult SimProcess::Wait(std::chrono::milliseconds deadline) {
  SimResult result;
  // After a time-out the lines below still read what has been written so far, which gives a
  // failure message something to show.
  result.exit_code = process_.Wait(deadline);  // one still running is killed by the destructor
  KeepTranscriptCopy(transcript_path_);
  ReadOutput(stderr_path_, transcript_path_, &result);
  return result;
}

// Each poll reads the transcript again from its start. Events written before the call therefore
// count too, and found may see the same event many times, so it should not count or collect.
bool SimProcess::WaitForEvent(const std::function<bool(const OrderedJson&)>& found,
                              std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    for (const std::string& line : Lines(ReadWholeFile(transcript_path_))) {
      // A line the child is still writing parses as discarded and is skipped; a later poll sees it
      // whole.
      const OrderedJson event = OrderedJson::parse(line, nullptr, false);
      if (event.is_object() && found(event)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

SimResult SimProcess::Kill() {
  SimResult result;
  // Killed before reading, so the transcript can no longer grow. The exit code stays -1, and no
  // copy of the transcript is kept.
  process_.Kill();
  ReadOutput(stderr_path_, transcript_path_, &result);
  return result;
}

std::string WriteScenario(const OrderedJson& scenario, const std::string& folder,
                          const std::string& name) {
  const std::string path = folder + "/" + name + ".json";
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // child opens it.
  std::ofstream(path, std::ios::binary) << scenario.dump(1) << "\n";
  return path;
}

SimResult RunSim(const OrderedJson& scenario, const std::string& folder, const std::string& name,
                 const std::vector<std::string>& extra_arguments,
                 std::chrono::milliseconds deadline) {
  const std::string path = WriteScenario(scenario, folder, name);
  // The process is local to this call: one that outlasts the deadline is killed on return, after
  // Wait has read its output.
  SimProcess sim(path, folder + "/" + name + ".transcript.jsonl", extra_arguments);
  return sim.Wait(deadline);
}

std::string LogFilePath(const std::string& local_app_data) {
  return local_app_data + "/Vantle/logs/sidecar-sierrachart.log";
}

std::optional<std::string> ResumeRecordText(const std::string& local_app_data,
                                            const std::string& file_name) {
  // Unlike the log reader below, this keeps a missing file (nothing) distinct from an empty one
  // (an empty string).
  return testing::ReadFileBytes(local_app_data + "/Vantle/resume/" + file_name);
}

std::vector<std::string> LogFileLines(const std::string& local_app_data) {
  return Lines(ReadWholeFile(LogFilePath(local_app_data)));
}

std::optional<std::string> LogLineMessage(const std::string& line) {
  // "2026-03-16T13:30:00Z  " : digits at every place but the separators.
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ  ";
  // A line of exactly the prefix's 22 characters passes and yields an empty message, which is not
  // the same as nothing.
  if (line.size() < kShape.size()) return std::nullopt;
  for (size_t i = 0; i < kShape.size(); ++i) {
    // In the shape, 'd' stands for any digit and every other character for itself. Only the form
    // is checked, so a month of 99 would pass.
    if (kShape[i] == 'd' ? !IsDigit(line[i]) : line[i] != kShape[i]) return std::nullopt;
  }
  return line.substr(kShape.size());
}

}  // namespace vantle::e2e
