// Black-box tests of vantle-sim: each test writes a scenario, runs the built
// program on it as a separate process and reads its exit status, its
// standard error and its transcript. Most use the probe study, which reports
// everything the host hands it; the rest drive the real study library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "study/inputs.h"
#include "support/child_process.h"
#include "support/test_support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <httplib.h>
#endif

namespace vantle::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The library that RunProbe names with --library. RunSim given no library leaves that option out,
// and the program then looks for the study by itself.
const std::string kProbe = VANTLE_SIM_PROBE_PATH;

// One finished run, held wholly in memory: RunSim copies the files' contents here before their
// folder goes out of scope, so a test can look at several runs side by side.
struct SimRun {
  int exit_code = -1;
  std::string error_output;  // standard error
  std::string transcript;    // the transcript file's bytes
  // One entry per transcript line, in the order written. A line that is not JSON is kept as a
  // discarded value, so the count still matches the number of lines.
  std::vector<Json> events;

  // Returns copies in transcript order, so an index such as Named("post")[0] means the first post
  // of the run.
  std::vector<Json> Named(const std::string& name) const {
    std::vector<Json> found;
    for (const Json& event : events) {
      if (event["event"] == name) found.push_back(event);
    }
    return found;
  }
  // The probe's reports of what it saw, one per call.
  std::vector<Json> Seen() const {
    std::vector<Json> seen;
    for (const Json& event : Named("message_log")) {
      // The probe also logs texts that are no call reports, such as the "bad:" text or a report
      // with "took_answer". Parsing without exceptions turns plain text into a discarded value,
      // which is_object() rejects, and the current_time member tells a call report from the
      // probe's other JSON.
      const Json text = Json::parse(event["text"].get<std::string>(), nullptr, false);
      if (text.is_object() && text.contains("current_time")) seen.push_back(text);
    }
    return seen;
  }
  // Lets the error tests check that a failure takes exactly one line, besides what that line says.
  std::vector<std::string> ErrorLines() const { return SplitLines(error_output); }
};

// Runs the program to its end, its output and error to the files; its exit
// code, -1 when it could not start or did not exit normally.
int RunToEnd(const std::vector<std::string>& arguments, const NativeString& output,
             const NativeString& error) {
  ChildProcess program({arguments, output, error});
  return program.Wait(std::chrono::hours(1));
}

// Runs "vantle-sim run" on the scenario text with the given library (none:
// the program's default) and further arguments.
SimRun RunSim(const std::string& scenario, const std::optional<std::string>& library,
              std::vector<std::string> extra = {}) {
  // A new folder for every run keeps the scenario, transcript and output of one run apart from
  // those of the next. It is separate from the LOCALAPPDATA folder that the scenario or
  // --localappdata may name.
  TempDir dir;
  const NativeString scenario_file = dir.Child("scenario.json");
  const NativeString transcript_file = dir.Child("transcript.jsonl");
  WriteFileBytes(scenario_file, scenario);
  std::vector<std::string> arguments = {VANTLE_SIM_PATH, "run", Utf8FromNative(scenario_file),
                                        "--transcript", Utf8FromNative(transcript_file)};
  // Without a value the option is left out altogether, which is the case the real study's tests
  // need: an empty path would still count as a given library.
  if (library) {
    arguments.push_back("--library");
    arguments.push_back(*library);
  }
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  SimRun run;
  run.exit_code = RunToEnd(arguments, dir.Child("stdout.txt"), dir.Child("stderr.txt"));
  // A file that was not written reads as empty. A run refused before it opens its transcript
  // therefore ends up with no events instead of failing here, and the error tests rely on that.
  run.error_output = ReadFileBytes(dir.Child("stderr.txt")).value_or("");
  run.transcript = ReadFileBytes(transcript_file).value_or("");
  for (const std::string& line : SplitLines(run.transcript)) {
    // The third argument turns parse exceptions off, so a malformed line shows up as a failed
    // comparison in the test and does not end it with an exception.
    run.events.push_back(Json::parse(line, nullptr, false));
  }
  return run;
}

SimRun RunProbe(const std::string& scenario, std::vector<std::string> extra = {}) {
  return RunSim(scenario, kProbe, std::move(extra));
}

// Host times count microseconds while scenarios speak of milliseconds: Ms(250) is 250000. Results
// of HostTime may be added to or compared with it directly.
int64_t Ms(int64_t ms) { return ms * 1000; }

// ---- the real study, found beside the program ----

TEST(SimStudy, FindsTheStudyBesideItselfAndRecordsItsDefaults) {
  // An empty scenario has no steps, so no call is made and the transcript holds just the two
  // events "defaults" and "end".
  const SimRun run = RunSim("{}", std::nullopt);
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_NE(run.error_output.find("VantleSidecar, version 2911"), std::string::npos)
      << run.error_output;
  // The transcript must have plain line feeds on Windows too, or the expected transcripts kept
  // beside the scenarios would differ from platform to platform.
  EXPECT_EQ(run.transcript.find('\r'), std::string::npos);
  ASSERT_EQ(run.events.size(), 2u) << run.transcript;
  for (const Json& event : run.events) {
    // Without a call the counter stays at 0 and the clock stays at the start time used when a
    // scenario sets none. CountsCallsAndMovesTheClockStepByStep builds on the same default.
    EXPECT_EQ(event["call"], 0);
    EXPECT_EQ(event["time"], "2026-03-15T09:30:00.000");
  }

  const Json& defaults = run.events[0];
  EXPECT_EQ(defaults["event"], "defaults");
  EXPECT_EQ(defaults["name"], "Vantle Fill Forwarder");
  EXPECT_EQ(defaults["description"], kStudyDescription);
  EXPECT_EQ(defaults["update_flags"], 0);
  EXPECT_EQ(defaults["call_per_bar"], 0);
  EXPECT_EQ(defaults["call_on_every_update"], 1);
  // This has to be fatal: the loop below reads kInputCount entries by index and must not run past
  // a shorter array.
  ASSERT_EQ(defaults["inputs"].size(), static_cast<size_t>(kInputCount));
  for (int i = 0; i < kInputCount; ++i) {
    const Json& input = defaults["inputs"][static_cast<size_t>(i)];
    const InputDefinition& expected = kInputs[i];
    EXPECT_EQ(input["index"], i);
    EXPECT_EQ(input["label"], expected.label);
    // The definition stores a yes/no default as a number and the transcript shows a JSON boolean,
    // hence the comparison with 0. A text input is expected to start empty, whatever its label.
    if (expected.kind == VANTLE_INPUT_YES_NO) {
      EXPECT_EQ(input["kind"], "yes_no");
      EXPECT_EQ(input["default"], expected.default_yes_no != 0) << expected.label;
    } else {
      EXPECT_EQ(input["kind"], "text");
      EXPECT_EQ(input["default"], "") << expected.label;
    }
  }

  const Json& end = run.events[1];
  EXPECT_EQ(end["event"], "end");
  EXPECT_EQ(end["calls"], 0);
  EXPECT_EQ(end["log_file"], nullptr);
  // The count is fixed here on purpose of the check: a field added to or dropped from the "end"
  // event has to be changed here as well. All values are 0 because the study was not called, so
  // nothing was stored.
  ASSERT_EQ(end["fields"].size(), 25u);
  for (const auto& [name, value] : end["fields"].items()) EXPECT_EQ(value, 0) << name;
}

// ---- what the host hands the study ----

TEST(SimHost, HandsTheStudyTheChartTheScenarioSets) {
  // The probe is called three times, with the steps between the calls changing one thing each. The
  // first report shows the top-level members, the second the changes made by steps, and the third
  // what remains after a partial change or a clear.
  const SimRun run = RunProbe(R"({
    "start_time": "2026-01-02T03:04:05.678", "utc_offset_minutes": 60,
    "chart": {"trade_account": "Sim1", "trade_symbol": "NQM26", "chart_symbol": "NQM26-CME"},
    "inputs": {"URL": "http://example.invalid"},
    "steps": [
      {"call": 1},
      {"fill": {"symbol": "ESU25", "account": "A", "id": "F-1", "order_number": 7, "side": 2,
                "quantity": "inf", "price": "nan"}},
      {"advance_ms": 250},
      {"fill": {"time": "2026-01-02T03:00:00.000", "price": -1.5}},
      {"position": {"quantity": -2.5, "average_price": 101.25}},
      {"price": {"last_trade_price": 0, "bars": [1.5, 2.25]}},
      {"input": {"Note": "hello"}},
      {"chart": {"trade_account": "Sim2"}},
      {"call": 1},
      {"clear_fills": true},
      {"position": {"quantity": 1}},
      {"price": {"last_trade_price": 99.5}},
      {"call": 1},
      {"state": true}
    ]})");
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::vector<Json> seen = run.Seen();
  ASSERT_EQ(seen.size(), 3u) << run.transcript;
  const int64_t start = HostTime(2026, 1, 2, 3, 4, 5, 678);

  // The size is compared with this test's own sizeof, so the check also fails when program and
  // test were built with different layouts of vantle_host.
  EXPECT_EQ(seen[0]["record"], (Json{{"magic", "54534f484c544e56"},
                                     {"version", VANTLE_HOST_VERSION},
                                     {"struct_size", sizeof(vantle_host)}}));
  EXPECT_EQ(seen[0]["current_time"], start);
  // The scenario's start time is local time, and UTC is local time minus the offset: 03:04:05.678
  // with 60 minutes gives 02:04:05.678, which is 3,600,000 ms less.
  EXPECT_EQ(seen[0]["utc_time"], start - Ms(3'600'000));
  EXPECT_EQ(seen[0]["trade_account"], "Sim1");
  EXPECT_EQ(seen[0]["trade_symbol"], "NQM26");
  EXPECT_EQ(seen[0]["chart_symbol"], "NQM26-CME");
  EXPECT_EQ(seen[0]["fills"], Json::array());
  // The probe reports floating-point values as text. JSON has no number for infinity or NaN, and
  // the next call's fill uses both, so text lets every value be compared in the same way.
  EXPECT_EQ(seen[0]["position"], Json::parse(R"(["0", "0"])"));
  EXPECT_EQ(seen[0]["inputs"]["URL"], "http://example.invalid");

  const Json& second = seen[1];
  EXPECT_EQ(second["current_time"], start + Ms(250));
  // The first fill names no time and gets the clock at its own step, which is still the start
  // because the 250 ms pass only afterwards. The second gives just a time and a price, so it shows
  // the defaults of the rest: empty texts, order number 0, side 1 and quantity 1.
  EXPECT_EQ(second["fills"], Json::parse(R"([
      {"symbol": "ESU25", "account": "A", "id": "F-1", "order_number": 7, "side": 2,
       "time": )" + std::to_string(start) +
                                         R"(, "quantity": "inf", "price": "nan"},
      {"symbol": "", "account": "", "id": "", "order_number": 0, "side": 1,
       "time": )" + std::to_string(HostTime(2026, 1, 2, 3, 0, 0)) +
                                         R"(, "quantity": "1", "price": "-1.5"}])"));
  EXPECT_EQ(second["beyond"], "prepared");
  EXPECT_EQ(second["position"], Json::parse(R"(["-2.5", "101.25"])"));
  EXPECT_EQ(second["last_trade_price"], "0");
  EXPECT_EQ(second["bars"], Json::parse(R"(["1.5", "2.25"])"));
  EXPECT_EQ(second["inputs"]["Note"], "hello");
  // The chart step named the account alone, so the symbol checked next must still be the one from
  // the top-level chart.
  EXPECT_EQ(second["trade_account"], "Sim2");
  EXPECT_EQ(second["trade_symbol"], "NQM26");

  // clear_fills empties the list. The position step before this call gave only a quantity, and the
  // price step only a last price, so the average of 101.25 and the two bars must have survived
  // from the earlier steps.
  EXPECT_EQ(seen[2]["fills"], Json::array());
  EXPECT_EQ(seen[2]["position"], Json::parse(R"(["1", "101.25"])"));
  EXPECT_EQ(seen[2]["last_trade_price"], "99.5");
  EXPECT_EQ(seen[2]["bars"].size(), 2u);

  // The state event reads the persistent values by their keys.
  const std::vector<Json> state = run.Named("state");
  // The field names belong to the real study. With the probe loaded they merely label whatever it
  // stored under the same keys, which is why "initialized" can be 3 here, one for each call made.
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(state[0]["fields"]["initialized"], 3);        // the probe's call counter, integer 1
  EXPECT_EQ(state[0]["fields"]["request_sent_at"], 1.5);  // floating 5
  EXPECT_EQ(state[0]["fields"]["fill_cursor"], 0);
  EXPECT_EQ(state[0]["fields"]["binding_hash"], 4294967295u);  // all ones, shown unsigned
}

TEST(SimHost, CountsCallsAndMovesTheClockStepByStep) {
  // Calls alone do not move the clock; the stepping comes from advance_ms, run and until_idle. The
  // run of 300 ms starts at 1000 and calls at 1000, 1100 and 1200, then leaves the clock at 1300
  // without a call there. The last step asks for 0 calls and must leave no trace in the
  // transcript.
  const SimRun run = RunProbe(R"({"steps": [
      {"mark": "before"},
      {"call": 2},
      {"advance_ms": 1000},
      {"run": {"ms": 300, "every_ms": 100}},
      {"mark": "after run"},
      {"until_idle": {"max_ms": 500, "every_ms": 200}},
      {"fill": {}},
      {"until_idle": {"max_ms": 500, "every_ms": 200}},
      {"call": 0}
    ]})");
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const int64_t start = HostTime(2026, 3, 15, 9, 30, 0);
  // One expected transcript event, its time given in milliseconds after the start. The second
  // until_idle begins at 1300 and has room for two whole intervals of 200 ms within its 500 ms:
  // calls 7 and 8 fall at 1300 and 1500, and the timeout is recorded at 1700 with the counter
  // still at 8.
  struct Expected {
    std::string event;
    int call;
    int64_t at_ms;
  };
  // The probe counts as idle at once while it lists no fills (its fill
  // cursor, integer 2, stays 0); with one fill it never is.
  const std::vector<Expected> expected = {
      {"defaults", 0, 0},       {"mark", 0, 0},           {"message_log", 1, 0},
      {"message_log", 2, 0},    {"message_log", 3, 1000}, {"message_log", 4, 1100},
      {"message_log", 5, 1200}, {"mark", 5, 1300},        {"message_log", 6, 1300},
      {"message_log", 7, 1300}, {"message_log", 8, 1500}, {"timeout", 8, 1700},
      {"end", 8, 1700},
  };
  // A fatal check, because the loop indexes run.events by the length of the expected list.
  ASSERT_EQ(run.events.size(), expected.size()) << run.transcript;
  for (size_t i = 0; i < expected.size(); ++i) {
    const Json& event = run.events[i];
    EXPECT_EQ(event["event"], expected[i].event) << "event " << i;
    EXPECT_EQ(event["call"], expected[i].call) << "event " << i;
    EXPECT_EQ(event["time"], HostTimeText(start + Ms(expected[i].at_ms))) << "event " << i;
  }
  for (const Json& seen : run.Seen()) EXPECT_GE(seen["current_time"].get<int64_t>(), start);
  EXPECT_EQ(run.Named("mark")[1]["text"], "after run");
  EXPECT_EQ(run.Named("timeout")[0]["max_ms"], 500);
  EXPECT_EQ(run.Named("end")[0]["calls"], 8);
}

TEST(SimHost, ScriptedAnswersAppearOnlyFromTheNextCall) {
  // The probe posts when its Post input is true and no earlier request is open. auto_answer
  // answers every request started after it until it is set to null, while answer puts in a single
  // text at once. The same scenario is used twice below, without and with --show-token.
  const char* scenario = R"({"inputs": {"Post": true}, "steps": [
      {"auto_answer": "A1"},
      {"call": 2},
      {"auto_answer": null},
      {"call": 2},
      {"answer": "late"},
      {"call": 1},
      {"refuse_starts": true},
      {"call": 1},
      {"refuse_starts": false},
      {"input": {"Post": false}},
      {"call": 1}
    ]})";
  const SimRun run = RunProbe(scenario);
  ASSERT_EQ(run.exit_code, 0) << run.error_output;

  // What the probe found in http_response_text at the start of each call.
  std::vector<std::string> answers;
  for (const Json& seen : run.Seen()) answers.push_back(seen["answer"].get<std::string>());
  // Call 1 starts a post, so its answer A1 is first found by call 2 and is still there when call 3
  // begins. Call 3 starts another post, which empties the text, and with auto_answer off call 4
  // finds nothing. "late" then stays from call 5 on, since the refused start in call 6 does not
  // empty it.
  const std::vector<std::string> expected_answers = {"", "A1", "A1", "", "late", "late", "late"};
  EXPECT_EQ(answers, expected_answers);

  std::vector<std::pair<int, bool>> posts;
  for (const Json& post : run.Named("post")) {
    posts.emplace_back(post["call"].get<int>(), post["started"].get<bool>());
  }
  // Calls 2, 4 and 5 make no attempt, as they take or await an answer. Call 6 tries and is
  // refused, which is still recorded as a post with started false. Call 7 has Post switched off.
  const std::vector<std::pair<int, bool>> expected_posts = {{1, true}, {3, true}, {6, false}};
  EXPECT_EQ(posts, expected_posts);
  // In the call that started it, the answer to the new request is not there yet.
  for (const Json& event : run.Named("message_log")) {
    const Json step = Json::parse(event["text"].get<std::string>());
    if (step.contains("started") && step["started"] == true) {
      EXPECT_EQ(step["answer_after"], "");
    }
  }

  const Json post = run.Named("post")[0];
  EXPECT_EQ(post["url"], "http://127.0.0.1:9/probe");
  EXPECT_EQ(post["body"], R"({"call":1})");
  // Headers are recorded as pairs in the order the probe set them, and one with an empty value is
  // kept. Just the token itself is replaced; the word "Bearer" stays readable.
  EXPECT_EQ(post["headers"], Json::parse(R"([["Authorization", "Bearer <redacted>"],
      ["Content-Type", "application/json"], ["X-Probe-Note", ""]])"));
  // This searches the whole transcript, so a token that slipped into a message, a body or an
  // answer would be found as well as one in a header.
  EXPECT_EQ(run.transcript.find("probe-secret"), std::string::npos);

  // The control for the check above: the same scenario with --show-token has the real header,
  // which proves that the token was sent and that hiding it is the program's work.
  const SimRun shown = RunProbe(scenario, {"--show-token"});
  ASSERT_EQ(shown.exit_code, 0) << shown.error_output;
  EXPECT_EQ(shown.Named("post")[0]["headers"][0],
            Json::parse(R"(["Authorization", "Bearer probe-secret"])"));
}

TEST(SimHost, ReplacesEachBadByteOfATextWithOneReplacementCharacter) {
  const SimRun run = RunProbe(R"({"inputs": {"Note": "bad-bytes"}, "steps": [{"call": 1}]})");
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::vector<Json> messages = run.Named("message_log");
  // The Note value makes the probe log a second text after its normal report, and that text holds
  // the invalid bytes.
  ASSERT_EQ(messages.size(), 2u) << run.transcript;
  // EF BF BD is the UTF-8 form of the replacement character U+FFFD. The groups between the bars
  // stand for one, two, two and three bad bytes, each byte replaced by itself rather than a run of
  // them by one character. The valid two-byte and four-byte characters that follow must pass
  // unchanged.
  EXPECT_EQ(messages[1]["text"],
            "bad:\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|"
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xC3\xA9|\xF0\x9F\x98\x80|end");
}

// ---- the LOCALAPPDATA folder ----

TEST(SimFolder, WritesTheStudysFilesIntoTheGivenFolder) {
  TempDir dir;
  // The folder does not exist yet, lies two levels deep and has a space and accented letters in
  // its name, so the program must create the parents and carry the path as UTF-8 all the way to
  // the study's environment.
  const std::string folder = Utf8FromNative(dir.Child("new folder/d\xC3\xA9j\xC3\xA0"));
  // The paths go through Json(...).dump() because a native Windows path holds backslashes, which
  // must be escaped inside the scenario's text.
  const SimRun run = RunProbe(R"({
      "localappdata": )" + Json(folder).dump() +
                              R"(,
      "discovery": "raw \u00e9 {",
      "log_file": "line 1\r\nline 2\nlast",
      "steps": [
        {"call": 1},
        {"discovery": {"z": 1, "a": "b"}},
        {"call": 1},
        {"discovery": null},
        {"call": 1}
      ]})");
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::vector<Json> seen = run.Seen();
  ASSERT_EQ(seen.size(), 3u);
  for (const Json& call : seen) EXPECT_EQ(call["localappdata"], folder);
  EXPECT_EQ(seen[0]["discovery"], "raw \xC3\xA9 {");
  // An object is written as compact JSON with its members in the scenario's order: "z" stays ahead
  // of "a". The null in the later step removes the file, and the probe then reports null.
  EXPECT_EQ(seen[1]["discovery"], R"({"z":1,"a":"b"})");
  EXPECT_EQ(seen[2]["discovery"], nullptr);
  // The log is split at line feeds alone, so a carriage return remains part of its line. The last
  // line counts although no line feed ends it.
  EXPECT_EQ(run.Named("end")[0]["log_file"], Json::parse(R"(["line 1\r", "line 2", "last"])"));
  EXPECT_TRUE(fs::is_directory(fs::path(NativeFromUtf8(folder))));  // a given folder stays
}

TEST(SimFolder, AFolderAtTheLogFilesPathEndsTheRunWithoutALogFile) {
  TempDir dir;
  std::error_code error;
  // A directory is created at the very path where the log file belongs. It can neither be written
  // by the study nor read as a file when the run ends.
  fs::create_directories(fs::path(dir.Child("Vantle/logs/sidecar-sierrachart.log")), error);
  ASSERT_FALSE(error);
  const SimRun run = RunSim(R"({"localappdata": )" + Json(Utf8FromNative(dir.path())).dump() +
                                R"(, "steps": [{"call": 2}]})",
                            std::nullopt);
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  ASSERT_EQ(run.Named("end").size(), 1u) << run.transcript;
  // An unreadable log is not an error of the run: the exit status stays 0, the "end" event still
  // appears, and the reason is given on standard error.
  EXPECT_EQ(run.Named("end")[0]["log_file"], nullptr);
  EXPECT_NE(run.error_output.find(
                "vantle-sim: the diagnostic log file's path is not a file; log_file is null"),
            std::string::npos)
      << run.error_output;
}

TEST(SimFolder, TheFolderOnTheCommandLineIsUsedAndNeverWrittenByTheScenario) {
  TempDir dir;
  const std::string folder = Utf8FromNative(dir.path());
  WriteFileBytes(dir.Child("Vantle/sidecar.json"), R"({"token":"app"})");
  // The scenario asks for the variable to be unset, but the command line wins and the probe must
  // see the given folder together with the file already in it.
  const SimRun run =
      RunProbe(R"({"localappdata": null, "steps": [{"call": 1}]})", {"--localappdata", folder});
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  ASSERT_EQ(run.Seen().size(), 1u);
  EXPECT_EQ(run.Seen()[0]["localappdata"], folder);
  EXPECT_EQ(run.Seen()[0]["discovery"], R"({"token":"app"})");

  // Three ways in which a scenario would change the folder: a discovery file, a log file, and a
  // later step that deletes the discovery file. Deleting counts as writing. All three must be
  // refused with status 2, and the read at the end confirms that the file kept its content.
  for (const char* writes : {R"({"discovery": {"token": "x"}})", R"({"log_file": "x"})",
                             R"({"steps": [{"call": 1}, {"discovery": null}]})"}) {
    const SimRun refused = RunProbe(writes, {"--localappdata", folder});
    EXPECT_EQ(refused.exit_code, 2) << writes;
    EXPECT_NE(refused.error_output.find("which --localappdata never does"), std::string::npos)
        << refused.error_output;
  }
  EXPECT_EQ(ReadFileBytes(dir.Child("Vantle/sidecar.json")), R"({"token":"app"})");
}

TEST(SimFolder, UnsetsTheVariableForNull) {
  const SimRun run = RunProbe(R"({"localappdata": null, "steps": [{"call": 1}]})");
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  ASSERT_EQ(run.Seen().size(), 1u);
  // The variable has to be absent and not merely empty; the probe reports null for an absent one.
  // Without a folder there is also no log file to read, hence the null in the "end" event.
  EXPECT_EQ(run.Seen()[0]["localappdata"], nullptr);
  EXPECT_EQ(run.Named("end")[0]["log_file"], nullptr);
}

TEST(SimFolder, RemovesTheTemporaryFolderUnlessKept) {
  const char* scenario = R"({"discovery": {"token": "t"}, "steps": [{"call": 1}]})";
  const SimRun removed = RunProbe(scenario);
  ASSERT_EQ(removed.exit_code, 0) << removed.error_output;
  // The temporary path is chosen by the program, so the test learns it from what the probe saw in
  // its environment.
  const std::string temporary = removed.Seen().at(0)["localappdata"].get<std::string>();
  EXPECT_FALSE(temporary.empty());
  EXPECT_EQ(removed.Seen()[0]["discovery"], R"({"token":"t"})");
  // The folder held a discovery file, so this also shows that its contents go with it.
  EXPECT_FALSE(fs::exists(fs::path(NativeFromUtf8(temporary))));

  const SimRun kept = RunProbe(scenario, {"--keep"});
  ASSERT_EQ(kept.exit_code, 0) << kept.error_output;
  const std::string folder = kept.Seen().at(0)["localappdata"].get<std::string>();
  EXPECT_NE(folder, temporary);
  // With --keep the path is printed on standard error, since the user could not find the folder
  // otherwise.
  EXPECT_NE(kept.error_output.find(folder), std::string::npos) << kept.error_output;
  EXPECT_TRUE(fs::exists(fs::path(NativeFromUtf8(folder))));
  std::error_code error;
  // The program leaves a kept folder behind, so the test clears it away. The error code overload
  // keeps a failure to delete from throwing out of the test.
  fs::remove_all(fs::path(NativeFromUtf8(folder)), error);
}

// ---- scenarios and libraries that cannot be used ----

TEST(SimErrors, RejectsABadScenarioWithOneLineNamingTheStepAndKey) {
  // A bad scenario and a piece of the error line it must produce. Only a piece is compared, so the
  // rest of the wording may change without touching the table.
  struct Case {
    const char* scenario;
    const char* expected;  // part of the error line
  };
  // Steps are numbered from 0, so a bad step after {"call": 1} is "step 1". Nested members are
  // named by a dotted path such as fill.price, array entries by an index, and input labels in
  // brackets because they may hold spaces and punctuation.
  const Case cases[] = {
      {R"({"bogus": 1})", "key bogus: unknown member"},
      {R"([1, 2])", "expected one JSON object"},
      {R"({"steps": [)", "not JSON"},
      {R"({"start_time": "2026-02-30T00:00:00.000"})", "key start_time:"},
      {R"({"utc_offset_minutes": 1.5})", "key utc_offset_minutes: expected an integer"},
      {R"({"localappdata": null, "log_file": ""})", "key log_file:"},
      {R"({"inputs": {"Enabled": "yes"}})", R"(key inputs["Enabled"]: a yes/no input)"},
      {R"({"inputs": {"Enabld": true}})", R"(key inputs["Enabld"]: unknown input label)"},
      {R"({"steps": [{"call": 1}, {"input": {"Token": "x"}}]})",
       R"(step 1, key input["Token"]: unknown input label)"},
      {R"({"steps": [{"call": 1}, {"fill": {"price": "abc"}}]})",
       "step 1, key fill.price: expected a number"},
      {R"({"steps": [{"fill": {"sides": 2}}]})", "step 0, key fill.sides: unknown member"},
      {R"({"steps": [{"call": 1, "mark": "x"}]})", "step 0: a step has exactly one key"},
      {R"({"steps": [{"call": 1}, {"jump": 1}]})", "step 1, key jump: unknown step"},
      {R"({"steps": [{"run": {"ms": 100}}]})", "step 0, key run.every_ms: missing"},
      {R"({"steps": [{"advance_ms": -5}]})", "step 0, key advance_ms:"},
      {R"({"steps": [{"auto_answer": 5}]})", "step 0, key auto_answer:"},
      {R"({"localappdata": null, "steps": [{"discovery": {}}]})", "step 0, key discovery:"},
      {R"({"steps": [{"local_file": {"path": "Vantle/../x", "bytes": ""}}]})",
       "step 0, key local_file.path: expected a relative path"},
      {R"({"steps": [{"local_file": {"path": "/etc/x", "bytes": ""}}]})",
       "step 0, key local_file.path:"},
      {R"({"steps": [{"local_file": {"path": "Vantle/x"}}]})",
       "step 0, key local_file.bytes: missing"},
#ifdef _WIN32
      {R"({"http": "live"})", "key http: live mode is not available"},
#else
      {R"({"http": "live", "steps": [{"answer": "x"}]})",
       "step 0, key answer: works in scripted mode only"},
      {R"({"check_app": true})", "key check_app: needs \"http\": \"live\""},
      {R"({"http": "live", "steps": [{"mark": {"text": "1", "answers": []}}]})",
       "step 0, key mark.answers: needs \"check_app\": true"},
      {R"({"http": "live", "check_app": true, "steps": [{"mark": {"answers": []}}]})",
       "step 0, key mark.text: missing"},
      {R"({"http": "live", "check_app": true,
           "steps": [{"mark": {"text": "1", "answers": [{"path": "/v1/fill", "answer": "accepted"}]}}]})",
       "step 0, key mark.answers[0].path: expected \"/v1/fills\" or \"/v1/position\""},
      {R"({"http": "live", "check_app": true,
           "steps": [{"mark": {"text": "1", "answers": [{"path": "/v1/fills", "answer": "ok"}]}}]})",
       "step 0, key mark.answers[0].answer: expected accepted, reconciled"},
      {R"({"http": "live", "steps": [{"restart_app": true}]})",
       "step 0, key restart_app: needs \"check_app\": true"},
#endif
  };
  for (const Case& c : cases) {
    const SimRun run = RunSim(c.scenario, std::nullopt);
    EXPECT_EQ(run.exit_code, 2) << c.scenario;
    ASSERT_EQ(run.ErrorLines().size(), 1u) << c.scenario << "\n" << run.error_output;
    EXPECT_NE(run.ErrorLines()[0].find(c.expected), std::string::npos) << c.scenario << "\n"
                                                                       << run.error_output;
    // Even cases whose first step is a good call must leave no event at all, which shows that the
    // whole scenario is checked before the study is called for the first time.
    EXPECT_TRUE(run.events.empty()) << c.scenario;
  }
}

#ifndef _WIN32
TEST(SimErrors, TheAppCommandNeedsTheAppsFolderAndAnAppCheck) {
  TempDir dir;
  const std::string folder = Utf8FromNative(dir.path());
  // A scenario, the options given with it, and the message. Each case lacks one thing that
  // --app-command needs: the folder, the command text, or a scenario with check_app. The cases
  // that do give a folder pass the same one, as no app is run in them.
  struct Case {
    std::string scenario;
    std::vector<std::string> extra;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"http": "live", "check_app": true})",
       {"--app-command", "true"},
       "vantle-sim: --app-command needs --localappdata DIR, the app's folder"},
      {R"({"http": "live", "check_app": true})",
       {"--localappdata", folder, "--app-command", ""},
       "vantle-sim: --app-command needs a command, not the empty text"},
      {R"({"http": "live"})",
       {"--localappdata", folder, "--app-command", "true"},
       "--app-command runs the app for an app check, and this scenario has no \"check_app\""},
  };
  for (const Case& c : cases) {
    const SimRun run = RunSim(c.scenario, std::nullopt, c.extra);
    EXPECT_EQ(run.exit_code, 2) << c.expected;
    // Unlike the scenario errors, these may print more than one line. Only the first must carry
    // the message.
    ASSERT_FALSE(run.ErrorLines().empty()) << c.expected;
    EXPECT_NE(run.ErrorLines()[0].find(c.expected), std::string::npos) << run.error_output;
  }
}

// An app that ends, or that writes no discovery file the study can use (in
// time: 20 s), ends the app check at once, with a line that says what went
// wrong.
TEST(SimErrors, AnAppThatIsNotReadyEndsTheCheckWithALineThatSaysWhy) {
  struct Case {
    const char* command;  // nothing: the app is the test's, and it wrote nothing
    const char* expected;
  };
  // "exit 3" ends at once, while "sleep 60" outlives the 20 s limit, so that case takes about as
  // long as the limit. The last command does write a file but gives the token as a number, and its
  // sleep keeps it running so that the file alone is the reason for the failure.
  const Case cases[] = {
      {nullptr, "there is no "},
      {"exit 3", "the app command ended (exit status 3) before it wrote "},
      {"sleep 60", "the app wrote no new "},
      {"mkdir -p \"$LOCALAPPDATA/Vantle\" && printf '{\"token\":1}' > "
       "\"$LOCALAPPDATA/Vantle/sidecar.json\" && sleep 60",
       "/Vantle/sidecar.json gives no token as the study reads it"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> extra = {"--localappdata", Utf8FromNative(dir.path())};
    // Without a command the option is left out, and the check looks at the folder as it stands,
    // which is empty.
    if (c.command != nullptr) extra.insert(extra.end(), {"--app-command", c.command});
    const SimRun run = RunSim(R"({"http": "live", "check_app": true,
                                  "steps": [{"until_idle": {"max_ms": 60000, "every_ms": 100}}]})",
                              std::nullopt, extra);
    // Status 4 stands for a failed app check, apart from 2 for a scenario or option that is
    // refused and 3 for a library that cannot be used.
    EXPECT_EQ(run.exit_code, 4) << run.error_output;
    ASSERT_EQ(run.Named("app_check").size(), 1u) << run.error_output;
    const Json failed = run.Named("app_check")[0]["failed"];
    // One entry exactly: once the app is found not ready, no further failures may pile up that
    // merely follow from it.
    ASSERT_EQ(failed.size(), 1u) << run.transcript;
    EXPECT_NE(failed[0].get<std::string>().find(c.expected), std::string::npos) << failed[0];
    EXPECT_NE(failed[0].get<std::string>().find("; the check ends here"), std::string::npos);
    EXPECT_TRUE(run.Named("timeout").empty());  // no step was made
  }
}
#endif

TEST(SimErrors, ReportsAMissingScenarioFile) {
  TempDir dir;
  const std::string missing = Utf8FromNative(dir.Child("missing.json"));
  // This calls RunToEnd directly because RunSim first writes a scenario file, and here the file
  // must not exist.
  const int code =
      RunToEnd({VANTLE_SIM_PATH, "run", missing}, dir.Child("out.txt"), dir.Child("err.txt"));
  EXPECT_EQ(code, 2);
  const std::string error = ReadFileBytes(dir.Child("err.txt")).value_or("");
  EXPECT_EQ(SplitLines(error).size(), 1u) << error;
  EXPECT_NE(error.find("missing.json: cannot read the scenario file"), std::string::npos) << error;
}

TEST(SimErrors, ReportsALibraryThatCannotBeUsed) {
  TempDir dir;
  const std::string missing = Utf8FromNative(dir.Child("no-such-library"));
  const SimRun absent = RunSim("{}", missing);
  EXPECT_EQ(absent.exit_code, 3);
  ASSERT_EQ(absent.ErrorLines().size(), 1u) << absent.error_output;
  EXPECT_NE(absent.error_output.find("no-such-library"), std::string::npos) << absent.error_output;

  // This library loads but has none of the study's functions. The message must name the three that
  // are needed in one line, so that a user sees them all at once.
  const SimRun bare = RunSim("{}", VANTLE_SIM_NO_EXPORTS_PATH);
  EXPECT_EQ(bare.exit_code, 3);
  ASSERT_EQ(bare.ErrorLines().size(), 1u) << bare.error_output;
  EXPECT_NE(bare.error_output.find(
                "does not export scdll_DLLName, scdll_DLLVersion, scsf_VantleFillForwarder"),
            std::string::npos)
      << bare.error_output;
  EXPECT_TRUE(bare.events.empty());
}

// ---- scenarios beside their expected transcripts ----
//
// tests/sim/scenarios/NAME.json runs the real study; its transcript must
// equal NAME.expected.jsonl but for the time column of the log file's lines.
// After a deliberate change, write the expected transcript anew with
//   build/linux/vantle-sim run tests/sim/scenarios/NAME.json --transcript tests/sim/scenarios/NAME.expected.jsonl

std::vector<std::string> ScenarioNames() {
  // The list is made while the tests are registered, before any of them runs. A folder that cannot
  // be opened gives an empty list instead of an exception at that point.
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(fs::path(NativeFromUtf8(VANTLE_SIM_SCENARIOS_DIR)), error)) {
    const fs::path file = entry.path();
    // The comparison is with the whole extension: "NAME.expected.jsonl" ends in ".jsonl" and is
    // passed over, so each scenario is listed once by its stem.
    if (file.extension() == ".json") names.push_back(Utf8FromNative(file.stem().native()));
  }
  // Directory order is unspecified; sorting gives the tests the same order on every machine.
  std::sort(names.begin(), names.end());
  return names;
}

// The event with the log file's time column ("YYYY-MM-DDTHH:MM:SSZ" and two
// spaces in front of each line the study wrote) blanked out.
Json WithoutLogTimes(Json event) {
  // Works on its own copy, so the caller's event keeps the real times. Other events, and an "end"
  // whose log_file is null, pass through as they are.
  if (event["event"] != "end" || !event["log_file"].is_array()) return event;
  for (Json& line : event["log_file"]) {
    std::string text = line.get<std::string>();
    // In "2026-03-15T09:30:00Z  text" the T is at index 10, the Z at 19 and the two spaces at 20
    // and 21, so a line needs at least 22 characters before these may be read. A line without this
    // shape is left alone and compared in full.
    if (text.size() >= 22 && text[10] == 'T' && text[19] == 'Z' && text.compare(20, 2, "  ") == 0) {
      text.replace(0, 20, "<time>");
    }
    line = text;
  }
  return event;
}

class SimScenario : public ::testing::TestWithParam<std::string> {};

// The real time is needed only in the log file, because the study stamps those lines itself. Event
// times come from the scenario's clock, so they repeat exactly and are compared.
TEST_P(SimScenario, MatchesItsExpectedTranscript) {
  const fs::path folder(NativeFromUtf8(VANTLE_SIM_SCENARIOS_DIR));
  const auto scenario = ReadFileBytes((folder / NativeFromUtf8(GetParam() + ".json")).native());
  const auto expected =
      ReadFileBytes((folder / NativeFromUtf8(GetParam() + ".expected.jsonl")).native());
  ASSERT_TRUE(scenario && expected) << "scenario or expected transcript missing for " << GetParam();
  const SimRun run = RunSim(*scenario, std::nullopt);
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::vector<std::string> lines = SplitLines(*expected);
  // The loop runs to the longer of the two lists. Past the end of the shorter one a null value
  // stands in, so a line too many or too few fails at its own place and shows its content.
  for (size_t i = 0; i < std::max(lines.size(), run.events.size()); ++i) {
    const Json want = i < lines.size() ? WithoutLogTimes(Json::parse(lines[i])) : Json();
    const Json got = i < run.events.size() ? WithoutLogTimes(run.events[i]) : Json();
    EXPECT_EQ(got, want) << "transcript line " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SimScenario, ::testing::ValuesIn(ScenarioNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           // GoogleTest accepts only letters, digits and underscores in such
                           // names, so a file called "two-fills" becomes "two_fills". Names must
                           // also stay distinct, so two scenario files may not differ in
                           // punctuation alone.
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(SimExamples, ScriptedSessionRunsToItsEnd) {
  const auto scenario =
      ReadFileBytes(NativeFromUtf8(VANTLE_SIM_EXAMPLES_DIR "/scripted-session.json"));
  ASSERT_TRUE(scenario);
  const SimRun run = RunSim(*scenario, std::nullopt);
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_TRUE(run.Named("timeout").empty()) << run.transcript;
  // This and the field values below belong to the example's script. A change to its steps has to
  // be followed here.
  EXPECT_EQ(run.Named("post").size(), 5u) << run.transcript;
  const Json& fields = run.events.back()["fields"];
  EXPECT_EQ(fields["fill_cursor"], 2);
  EXPECT_EQ(fields["snapshot_answered"], 1);
  EXPECT_EQ(fields["last_answered_net"], 0);
}

// ---- restarts on one LOCALAPPDATA folder ----
//
// Each case is a row of runs of the real study on one folder; a run, or a
// "restart" step inside one, is the platform closing and starting again.
// After the last restart the fill that Vantle had not confirmed is sent
// exactly once, and accepted.

// A run of a chart on account Sim1 and symbol NQM26 in the folder, with the
// given extra top-level members and steps.
std::string RestartRun(const NativeString& folder, const std::string& members,
                       const std::string& steps) {
  // The members text lands inside "inputs", right behind the logging input, so it must be empty or
  // start with a comma. The delimiter j is needed because the input's label ends in a parenthesis
  // followed by a quote, which would close a plain raw string. No "http" is given, so answers are
  // scripted and nothing is sent over the network.
  return R"({"localappdata": )" + Json(Utf8FromNative(folder)).dump() +
         R"j(, "discovery": {"base_url": "http://127.0.0.1:7465", "token": "restart-token"},
            "chart": {"trade_account": "Sim1", "chart_symbol": "NQM26"},
            "inputs": {"Verbose logging (diagnostics in Message Log)": false)j" +
         members + R"(}, "steps": [)" + steps + "]}";
}

// Fills 0 and 1 of Sim1, listed when the study starts, and fill 2 of the
// given account after that: fill 2 is sent and still in flight at the end.
std::string FillTwoInFlight(const std::string& account) {
  // The first two fills are in the list before the first call, and the third is added after it. No
  // answer is scripted, so the request for it stays open however often the study is called, which
  // leaves the run with one unconfirmed fill.
  return R"({"fill": {"symbol": "NQM26", "account": "Sim1", "order_number": 700}},
            {"fill": {"symbol": "NQM26", "account": "Sim1", "order_number": 701}},
            {"call": 2},
            {"fill": {"symbol": "NQM26", "account": ")" +
         account + R"(", "order_number": 702}},
            {"call": 2})";
}

// The three fills listed again, and calls until the study is idle.
constexpr const char* kRestartWithFillsListed =
    R"({"fill": {"symbol": "NQM26", "account": "Sim1", "order_number": 700}},
       {"fill": {"symbol": "NQM26", "account": "Sim1", "order_number": 701}},
       {"fill": {"symbol": "NQM26", "account": "Sim2", "order_number": 702}},
       {"auto_answer": "{\"status\":\"accepted\"}"},
       {"until_idle": {"max_ms": 5000, "every_ms": 100}},
       {"call": 3})";

// The fill_ids of the fill requests started after the last restart.
std::vector<std::string> FillsSentAfterRestart(const SimRun& run) {
  std::vector<std::string> sent;
  for (const Json& event : run.events) {
    // Starting again at every restart leaves just what was sent after the last one. A run without
    // a restart step is counted from its beginning, which suits the cases that restart by starting
    // a new process.
    if (event["event"] == "restart") sent.clear();
    // A refused start reached no one and is not counted. Position requests are left out by the
    // path. The body is recorded as text, so it has to be parsed again to get at its fill_id.
    if (event["event"] != "post" || !event["started"].get<bool>()) continue;
    if (!event["url"].get<std::string>().ends_with("/v1/fills")) continue;
    sent.push_back(Json::parse(event["body"].get<std::string>())["fill_id"].get<std::string>());
  }
  return sent;
}

std::vector<std::string> MessageLog(const SimRun& run) {
  std::vector<std::string> texts;
  for (const Json& event : run.Named("message_log")) texts.push_back(event["text"]);
  return texts;
}

// Only the start is compared because the messages go on with details such as a fill's number,
// which vary from case to case.
bool AnyStartsWith(const std::vector<std::string>& texts, const std::string& start) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.starts_with(start); });
}

TEST(SimRestart, TheFillThatVantleHadNotConfirmedIsSentOnceAfterTheRestart) {
  struct Case {
    const char* what;
    // A function and not a finished list, because each case gets its own folder and the scenarios
    // must contain its path. The lambdas capture nothing, which is what lets them convert to this
    // plain pointer.
    std::vector<std::string> (*runs)(const NativeString& folder);
    const char* fill_id;  // sent once after the restart, in the last run
  };
  const Case cases[] = {
      {"the account arrives after the first call",
       [](const NativeString& folder) {
         // The restart step keeps the fills listed: none is added again, yet fill 2 must be sent.
         // The first call after the restart has no account, so the study cannot yet know which
         // record is its own and has to wait for the account set in the next step. The expected id
         // is made of account, order number and index: SC:Sim2:702:2.
         return std::vector<std::string>{RestartRun(folder, "", FillTwoInFlight("Sim2") + R"(,
               {"restart": true},
               {"chart": {"trade_account": ""}},
               {"call": 1},
               {"chart": {"trade_account": "Sim1"}},
               {"auto_answer": "{\"status\":\"accepted\"}"},
               {"until_idle": {"max_ms": 5000, "every_ms": 100}})")};
       },
       "SC:Sim2:702:2"},
      {"the record could not be written for a while",
       [](const NativeString& folder) {
         // A plain file named Vantle/resume blocks the folder in which the record is kept, so
         // writing fails while the fill is answered by an error page. After 7 s the null removes
         // the file, and the further 4 s give the study time to write the record before the
         // restart depends on it.
         return std::vector<std::string>{RestartRun(folder, "", R"(
               {"local_file": {"path": "Vantle/resume", "bytes": "a file in the folder's place"}},
               {"call": 1},
               {"fill": {"symbol": "NQM26", "account": "Sim1", "order_number": 700}},
               {"auto_answer": "<html>503 Service Unavailable</html>"},
               {"run": {"ms": 7000, "every_ms": 100}},
               {"local_file": {"path": "Vantle/resume", "bytes": null}},
               {"run": {"ms": 4000, "every_ms": 100}},
               {"restart": true},
               {"auto_answer": "{\"status\":\"accepted\"}"},
               {"until_idle": {"max_ms": 5000, "every_ms": 100}})")};
       },
       "SC:Sim1:700:0"},
      {"a chart of the same binding with an account filter starts in between",
       [](const NativeString& folder) {
         // The chart in the middle forwards Sim1 alone, so the open fill of Sim2 is not its to
         // send. It goes idle with accepted answers, and yet it must leave the record such that
         // the third run, without a filter, still sends fill 2.
         return std::vector<std::string>{
             RestartRun(folder, "", FillTwoInFlight("Sim2")),
             RestartRun(
                 folder,
                 R"j(, "Forward only these accounts (comma-separated; blank = all)": "Sim1")j",
                 kRestartWithFillsListed),
             RestartRun(folder, "", kRestartWithFillsListed)};
       },
       "SC:Sim2:702:2"},
      {"a chart whose binding has the same short hash starts in between",
       [](const NativeString& folder) {
         // The account SjL1 is chosen so that its binding shares a short hash with that of Sim1.
         // Another name would leave the case testing nothing. The chart step comes ahead of the
         // first call, so the middle run never acts as Sim1, and it must not take over or replace
         // the other chart's record.
         return std::vector<std::string>{RestartRun(folder, "", FillTwoInFlight("Sim2")),
                                         RestartRun(folder, "",
                                                    R"({"chart": {"trade_account": "SjL1"}},)" +
                                                        std::string(kRestartWithFillsListed)),
                                         RestartRun(folder, "", kRestartWithFillsListed)};
       },
       "SC:Sim2:702:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    SimRun run;
    // Every scenario is a process of its own, so the folder is all that carries over from one to
    // the next. After the loop, run holds the last one, and that is the run whose fills are
    // checked.
    for (const std::string& scenario : c.runs(folder.path())) {
      run = RunSim(scenario, std::nullopt);
      ASSERT_EQ(run.exit_code, 0) << run.error_output;
      EXPECT_TRUE(run.Named("timeout").empty()) << run.transcript;
    }
    // Comparing the whole list proves both halves at once: the right fill was sent, and neither it
    // nor another was sent a second time.
    EXPECT_EQ(FillsSentAfterRestart(run), std::vector<std::string>{c.fill_id}) << run.transcript;
    EXPECT_TRUE(AnyStartsWith(MessageLog(run), "Vantle: resuming at fill #")) << run.transcript;
  }
}

TEST(SimRestart, TheTraderIsToldOnceWhileTheRecordCannotBeWrittenAndWhenItCanAgain) {
  TempDir folder;
  // The fill keeps failing for the whole 20 s, and so gives the study repeated cause to write. The
  // record's folder is blocked for the first 10 s and free for the rest, which should give one
  // message for the trouble and one for its end.
  const SimRun run = RunSim(RestartRun(folder.path(), "", R"(
      {"local_file": {"path": "Vantle/resume", "bytes": "a file in the folder's place"}},
      {"call": 1},
      {"fill": {"symbol": "NQM26", "account": "Sim1", "order_number": 700}},
      {"auto_answer": "<html>503 Service Unavailable</html>"},
      {"run": {"ms": 10000, "every_ms": 100}},
      {"local_file": {"path": "Vantle/resume", "bytes": null}},
      {"run": {"ms": 10000, "every_ms": 100}})"),
                            std::nullopt);
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::vector<std::string> texts = MessageLog(run);
  // Counts by prefix. The two prefixes below differ right after "Vantle: ", so no message can be
  // counted under both.
  const auto count = [&](const std::string& start) {
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& text) { return text.starts_with(start); });
  };
  EXPECT_EQ(count("Vantle: could not write the resume record "), 1) << run.transcript;
  EXPECT_EQ(count("Vantle: the resume record "), 1) << run.transcript;
  for (const std::string& text : texts) {
    if (text.starts_with("Vantle: could not write the resume record ")) {
      // The message has to tell the trader what a restart would cost, so it must name the fill by
      // its index and its id.
      EXPECT_NE(text.find("a restart now would not resume at fill #0 (SC:Sim1:700:0)"),
                std::string::npos)
          << text;
    }
  }
}

// ---- tokens that hold the bytes at which a "Bearer" value ends ----

TEST(SimTokens, NoPieceOfATokenWithASeparatorInsideReachesTheLogsOrTheTranscript) {
  for (const char separator : {' ', ',', ';', '<', '\'', '"'}) {
    // The token is made of two distinctive pieces around the separator. Hiding that stops at the
    // separator would leave the second piece in the open, and a search for the whole token would
    // miss that.
    const std::string first = "alpha7Kq";
    const std::string second = "bravo9Zx";
    const std::string token = first + separator + second;
    SCOPED_TRACE(token);
    // The page holds the token twice, once after "Bearer" and once on its own, as these may be
    // found in different ways.
    const std::string page = "<html>503; request had Authorization: Bearer " + token +
                             " and the token " + token + " was refused</html>";
    // The first answer is an error page and the second just the header value, each left in place
    // for 4 s so that the study meets and reports it. Json(...).dump() escapes the token, which
    // matters for the double quote among the separators.
    const SimRun run = RunSim(R"j({
        "discovery": {"base_url": "http://127.0.0.1:7465"},
        "chart": {"trade_account": "Sim1", "chart_symbol": "NQM26"},
        "inputs": {"Token override (blank = use sidecar.json)": )j" +
                                  Json(token).dump() + R"(},
        "steps": [
          {"call": 1},
          {"fill": {"symbol": "NQM26", "account": "Sim1", "order_number": 700}},
          {"auto_answer": )" + Json(page).dump() +
                                  R"(},
          {"run": {"ms": 4000, "every_ms": 100}},
          {"auto_answer": )" + Json("Bearer " + token).dump() +
                                  R"(},
          {"run": {"ms": 4000, "every_ms": 100}}
        ]})",
                              std::nullopt);
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
    // These checks guard against an empty success: without messages, a log and a report of the
    // failed fill there would be no text in which the token could have appeared.
    ASSERT_FALSE(run.Named("message_log").empty());
    ASSERT_TRUE(run.Named("end").at(0)["log_file"].is_array());
    EXPECT_TRUE(AnyStartsWith(MessageLog(run), "Vantle: transient error sending fill #0"))
        << run.transcript;
    for (const std::string& piece : {first, second}) {
      EXPECT_EQ(run.transcript.find(piece), std::string::npos) << run.transcript;
    }
  }
}

#ifndef _WIN32

// ---- live mode, against a local HTTP server ----

class LiveServer {
 public:
  // Each handler keeps its request before it builds the response. Once a client has its answer,
  // the request is therefore already in the list that the tests read.
  LiveServer() {
    server_.Post("/ok", [this](const httplib::Request& request, httplib::Response& response) {
      Keep(request);
      response.set_content(R"({"status":"accepted"})", "application/json");
    });
    server_.Post(R"(/v1/(fills|position))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   Keep(request);
                   response.set_content(R"({"status":"accepted"})", "application/json");
                 });
    // An error page that repeats the request's Authorization header.
    server_.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
      Keep(request);
      response.status = 503;
      response.set_content("<html>503; request had Authorization: " +
                               request.get_header_value("Authorization") + " (probe-secret)</html>",
                           "text/html");
    });
    // The pause is long against the 20 ms between calls in LiveScenario, so several calls are due
    // while this transfer is still running.
    server_.Post("/slow", [this](const httplib::Request& request, httplib::Response& response) {
      Keep(request);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      response.status = 503;
      response.set_content("busy", "text/plain");
    });
    server_.Post("/empty", [this](const httplib::Request& request, httplib::Response& response) {
      Keep(request);
      response.status = 204;
    });
    // The system picks a free port, so tests running side by side do not collide. The constructor
    // then waits until the server runs, and a test can send as soon as it has the object.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LiveServer() {
    // Stopping makes listen_after_bind return, so the join can finish. The join is required, since
    // destroying a thread that is still joinable ends the program.
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy made under the lock, because handlers on the server's threads may be adding
  // requests at the same time.
  std::vector<httplib::Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Keep(const httplib::Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards requests_, which the server's threads write and the test's thread reads.
  std::mutex mutex_;
  std::vector<httplib::Request> requests_;
};

// The note becomes the X-Probe-Note header and can also switch the probe's behaviour, as
// "every-call" does. It is escaped by dump(), so it may hold line breaks. The step ends as soon as
// the probe is idle, and 20 s is just the upper limit.
std::string LiveScenario(const std::string& url, const std::string& note = "") {
  return R"({"http": "live", "inputs": {"Post": true, "URL": )" + Json(url).dump() +
         R"(, "Note": )" + Json(note).dump() +
         R"(}, "steps": [{"until_idle": {"max_ms": 20000, "every_ms": 20}}]})";
}

// The probe's report of the call in which it took an answer.
std::optional<Json> TookAnswer(const SimRun& run, int* call) {
  // Finds the first such report. The call number is written only when there is one, so callers
  // check the result before they use it.
  for (const Json& event : run.Named("message_log")) {
    const Json step = Json::parse(event["text"].get<std::string>());
    if (step.contains("took_answer")) {
      *call = event["call"].get<int>();
      return step;
    }
  }
  return std::nullopt;
}

TEST(SimLive, MakesThePostForRealAndDeliversTheBodyOnALaterCall) {
  LiveServer server;
  const SimRun run = RunProbe(LiveScenario(server.Url("/ok"), "n1"), {"--show-token"});
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  ASSERT_TRUE(run.Named("timeout").empty()) << run.transcript;

  const std::vector<httplib::Request> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"call":1})");
  EXPECT_EQ(requests[0].get_header_value("Authorization"), "Bearer probe-secret");
  EXPECT_EQ(requests[0].get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].get_header_value("X-Probe-Note"), "n1");

  const std::vector<Json> answers = run.Named("http_answer");
  ASSERT_EQ(answers.size(), 1u) << run.transcript;
  EXPECT_EQ(answers[0]["status"], 200);
  EXPECT_EQ(answers[0]["text"], R"({"status":"accepted"})");
  int call = 0;
  const auto took = TookAnswer(run, &call);
  ASSERT_TRUE(took) << run.transcript;
  EXPECT_EQ((*took)["took_answer"], R"({"status":"accepted"})");
  // The answer event must carry the same call number as the probe's own report: the body is
  // recorded when it is handed over, not when it came in from the network.
  EXPECT_EQ(call, answers[0]["call"]);
  EXPECT_GT(call, 1);  // never in the call that started the request
}

TEST(SimLive, AnAnswerThatEchoesTheTokenIsRecordedWithoutItUnlessAskedFor) {
  LiveServer server;
  const SimRun run = RunProbe(LiveScenario(server.Url("/echo")));
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::vector<Json> answers = run.Named("http_answer");
  ASSERT_FALSE(answers.empty()) << run.transcript;
  // The page holds the token once behind "Bearer" and once alone in parentheses. Both must be
  // replaced, and the rest of the text must stay as the server sent it.
  EXPECT_EQ(answers[0]["text"],
            "<html>503; request had Authorization: Bearer <redacted> (<redacted>)</html>");
  for (const Json& answer : answers) {
    EXPECT_EQ(answer["text"].get<std::string>().find("probe-secret"), std::string::npos) << answer;
  }

  const SimRun shown = RunProbe(LiveScenario(server.Url("/echo")), {"--show-token"});
  ASSERT_EQ(shown.exit_code, 0) << shown.error_output;
  ASSERT_FALSE(shown.Named("http_answer").empty()) << shown.transcript;
  EXPECT_EQ(shown.Named("http_answer")[0]["text"],
            "<html>503; request had Authorization: Bearer probe-secret (probe-secret)</html>");
}

TEST(SimLive, RefusesAStartWhileTheTransferRunsAndDeliversAnyStatusBody) {
  LiveServer server;
  // With this note the probe tries to post in every call. The second attempt comes while the
  // server is still pausing, so it has to be refused by the host, and the single request on the
  // server shows that it was not merely held back.
  const SimRun run = RunProbe(LiveScenario(server.Url("/slow"), "every-call"));
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::vector<Json> posts = run.Named("post");
  ASSERT_GE(posts.size(), 2u) << run.transcript;
  EXPECT_TRUE(posts[0]["started"]);
  EXPECT_FALSE(posts[1]["started"]);
  EXPECT_EQ(server.Requests().size(), 1u);
  const std::vector<Json> answers = run.Named("http_answer");
  ASSERT_EQ(answers.size(), 1u) << run.transcript;
  // An error status is handed over like any other: the study gets the body, and the status appears
  // in the transcript.
  EXPECT_EQ(answers[0]["status"], 503);
  EXPECT_EQ(answers[0]["text"], "busy");
}

TEST(SimLive, DeliversAnEmptyBodyAsATextThatNamesTheStatus) {
  LiveServer server;
  const SimRun run = RunProbe(LiveScenario(server.Url("/empty")));
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::vector<Json> answers = run.Named("http_answer");
  ASSERT_FALSE(answers.empty()) << run.transcript;
  EXPECT_EQ(answers[0]["status"], 204);
  // An empty text is what the study finds while no answer has arrived, so an empty body handed on
  // as it is would look like a request still open. The substitute text prevents that.
  EXPECT_EQ(answers[0]["text"], "HTTP 204 with an empty body");
  int call = 0;
  const auto took = TookAnswer(run, &call);
  ASSERT_TRUE(took) << run.transcript;
  EXPECT_EQ((*took)["took_answer"], "HTTP 204 with an empty body");
}

TEST(SimLive, DeliversATransportFailureAsATextWithoutTheAnswerWords) {
  // Nothing listens on the server's port once it has stopped.
  std::string url;
  {
    // The server lives only inside this block, so its destructor has closed the port by the time
    // the run begins, while the address remains well formed.
    LiveServer server;
    url = server.Url("/ok");
  }
  const SimRun run = RunProbe(LiveScenario(url));
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::vector<Json> answers = run.Named("http_answer");
  ASSERT_EQ(answers.size(), 1u) << run.transcript;
  // 0 marks that no HTTP status was received at all.
  EXPECT_EQ(answers[0]["status"], 0);
  const std::string text = answers[0]["text"].get<std::string>();
  EXPECT_EQ(text.rfind("transfer failed: ", 0), 0u) << text;
  // These words occur in the app's real answers. The failure text may hold none of them, or a
  // study that searches for them could take a broken transfer for an answer.
  for (const char* word : {"\"status\"", "accepted", "reconciled", "unauthorized", "invalid_fill",
                           "invalid_position"}) {
    EXPECT_EQ(text.find(word), std::string::npos) << text;
  }
}

// An HTTP server on 127.0.0.1 that answers the first request of each
// connection with a kept-alive 200 and closes the connection, unanswered,
// when a second request comes over it: a kept-alive connection that the
// server has closed while the client sent its next request. It counts every
// request it reads. One connection at a time, which is all the host makes.
class ClosingServer {
 public:
  // The address is zeroed, so the port is 0 and the system picks one, which getsockname then reads
  // back. If a step fails, the constructor reports it and returns without a thread, which is why
  // the destructor asks whether there is one to join.
  ClosingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ClosingServer() {
    // The flag comes first, then the join, then the close. The thread looks at the flag at least
    // every 100 ms, and the listener may be closed only when nothing polls it any more.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ok"; }
  int requests() const { return requests_; }

 private:
  // Waits up to 100 ms for the socket to be readable.
  static bool Readable(int fd) {
    // A closed connection counts as readable too. The read that follows then returns 0, and
    // ReadRequest ends.
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 100) > 0;
  }
  // Reads one request (its head and its Content-Length body); false when
  // the connection ends first.
  bool ReadRequest(int connection, std::string* buffer) {
    // The buffer belongs to the caller and lives as long as the connection, so bytes of a
    // following request that arrived early are kept for the next round. Besides the end of the
    // connection, a stop request also gives false.
    for (;;) {
      const size_t head = buffer->find("\r\n\r\n");
      if (head != std::string::npos) {
        // The name with its colon and space is 16 characters long, so the number starts there. A
        // match behind the head belongs to a body or a later request and counts as no length. For
        // the body {"call":1} the length is 10, and the request is complete at head + 4 + 10
        // bytes, the 4 being the blank line.
        const size_t field = buffer->find("Content-Length: ");
        const size_t body =
            field == std::string::npos || field > head ? 0 : std::stoul(buffer->substr(field + 16));
        if (buffer->size() >= head + 4 + body) {
          buffer->erase(0, head + 4 + body);
          return true;
        }
      }
      // Waiting in short turns keeps an idle kept-alive connection from blocking the destructor,
      // which a plain read would do.
      while (!Readable(connection)) {
        if (stop_) return false;
      }
      char bytes[4096];
      const ssize_t got = ::read(connection, bytes, sizeof bytes);
      if (got <= 0) return false;
      buffer->append(bytes, static_cast<size_t>(got));
    }
  }
  void Serve() {
    while (!stop_) {
      if (!Readable(listener_)) continue;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      std::string buffer;
      // The counter is 0 for the first request of a connection, which is answered. The second is
      // read and counted but gets no answer, because the loop ends before the write.
      for (int on_this_connection = 0; ReadRequest(connection, &buffer); ++on_this_connection) {
        ++requests_;
        if (on_this_connection > 0) break;  // closed while the next request came
        // The length of 21 must match the JSON text exactly. If it were larger the client would
        // wait for more bytes, and if smaller the rest would be taken for the start of the next
        // answer.
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 21\r\n\r\n"
            "{\"status\":\"accepted\"}";
        if (::write(connection, answer.data(), answer.size()) < 0) break;
      }
      ::close(connection);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  // Both values are shared between the test's thread and the serving thread without a lock, hence
  // the atomics.
  std::atomic<bool> stop_ = false;
  std::atomic<int> requests_ = 0;
  std::thread thread_;
};

TEST(SimLive, EveryRequestTheAppSeesIsOneThatTheTranscriptShows) {
  ClosingServer server;
  // The probe posts for 1000 ms and then has Post switched off. The further 500 ms let the last
  // request finish, so that every started post can have its answer in the transcript.
  const SimRun run =
      RunProbe(R"({"http": "live", "inputs": {"Post": true, "URL": )" + Json(server.Url()).dump() +
               R"(}, "steps": [{"run": {"ms": 1000, "every_ms": 20}},
                                  {"input": {"Post": false}}, {"run": {"ms": 500, "every_ms": 20}}]})");
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  int started = 0;
  for (const Json& post : run.Named("post")) started += post["started"] ? 1 : 0;
  // With fewer posts there would be little chance for a second request over a kept connection,
  // which is the situation under test.
  ASSERT_GE(started, 3) << run.transcript;
  EXPECT_EQ(run.Named("http_answer").size(), static_cast<size_t>(started)) << run.transcript;
  for (const Json& answer : run.Named("http_answer")) EXPECT_EQ(answer["status"], 200) << answer;
  // A client that reused a connection and quietly repeated the request after the close would make
  // the server count one more than the transcript shows. Equal numbers rule that out.
  EXPECT_EQ(server.requests(), started) << run.transcript;
}

TEST(SimLive, AnAppCheckSendsNothingBeyondTheLoopbackAddress) {
  LiveServer server;
  // Addresses that are not loopback but stay on this machine, should the
  // check let them through.
  for (const std::string url : {"http://0.0.0.0:9/ok", "http://[::]:9/ok"}) {
    const SimRun run =
        RunProbe(R"({"http": "live", "check_app": true, "inputs": {"Post": true, "URL": )" +
                 Json(url).dump() + R"(}, "steps": [{"run": {"ms": 200, "every_ms": 20}}]})");
    EXPECT_EQ(run.exit_code, 4) << url << "\n" << run.error_output;
    ASSERT_FALSE(run.Named("post").empty()) << url;
    // The refusal is recorded as a post that did not start, and the check as a whole fails with
    // status 4. However many posts the 200 ms brought, the list of failures must hold one entry.
    for (const Json& post : run.Named("post")) EXPECT_FALSE(post["started"]) << url;
    ASSERT_EQ(run.Named("app_check").size(), 1u) << url << "\n" << run.transcript;
    const Json failed = run.Named("app_check")[0]["failed"];
    ASSERT_EQ(failed.size(), 1u) << url << "\n" << run.transcript;
    EXPECT_NE(failed[0].get<std::string>().find(
                  "POST " + url + " not sent: its host is not this machine's loopback address"),
              std::string::npos)
        << failed[0];
  }
  for (const std::string& url :
       {server.Url("/ok"), "http://localhost:" + server.Url("/ok").substr(17)}) {
    const SimRun run = RunProbe(
        R"({"http": "live", "check_app": true, "inputs": {"Post": true, "URL": )" +
        Json(url).dump() + R"(}, "steps": [{"call": 1}, {"advance_ms": 300}, {"call": 1}]})");
    EXPECT_EQ(run.exit_code, 0) << url << "\n" << run.error_output;
    ASSERT_FALSE(run.Named("post").empty()) << url;
    EXPECT_TRUE(run.Named("post")[0]["started"]) << url << "\n" << run.transcript;
  }
  // One request for each of the two allowed addresses. The refused ones named another port and
  // could not have been counted here.
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(SimLive, RefusesAHeaderWithALineBreak) {
  LiveServer server;
  // The note goes into a header, where the line break would begin a second header of its own. The
  // host must not start such a request at all, and the server's empty list confirms that nothing
  // went out in part.
  const SimRun run = RunProbe(LiveScenario(server.Url("/ok"), "x\r\nInjected: yes"));
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  ASSERT_FALSE(run.Named("post").empty());
  for (const Json& post : run.Named("post")) EXPECT_FALSE(post["started"]);
  EXPECT_TRUE(server.Requests().empty());
}

TEST(SimLive, CarriesAFillOfTheRealStudyToTheApp) {
  LiveServer server;
  // The fill is added after a first call, as in FillTwoInFlight, so the study sees it as new. The
  // base URL has no path because the study adds "/v1/fills" and "/v1/position" itself. The
  // delimiter json is needed as the input labels contain a parenthesis followed by a quote.
  const std::string scenario = R"json({"http": "live",
      "chart": {"trade_account": "Sim1", "chart_symbol": "NQM26"},
      "inputs": {"Base URL override (blank = use sidecar.json)": )json" +
                               Json(server.Url("")).dump() + R"json(,
                 "Token override (blank = use sidecar.json)": "live-token"},
      "steps": [
        {"price": {"last_trade_price": 18250}},
        {"call": 1},
        {"fill": {"symbol": "NQM26", "account": "Sim1", "id": "L-1", "quantity": 1, "price": 18250.25}},
        {"position": {"quantity": 1, "average_price": 18250.25}},
        {"until_idle": {"max_ms": 20000, "every_ms": 20}},
        {"call": 1},
        {"until_idle": {"max_ms": 20000, "every_ms": 20}}
      ]})json";
  const SimRun run = RunSim(scenario, std::nullopt);
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_TRUE(run.Named("timeout").empty()) << run.transcript;

  const std::vector<httplib::Request> requests = server.Requests();
  // Both orders of events are fixed here: the fill is sent before the position that results from
  // it, and each of them exactly once.
  ASSERT_EQ(requests.size(), 2u) << run.transcript;
  EXPECT_EQ(requests[0].path, "/v1/fills");
  EXPECT_EQ(requests[0].get_header_value("Authorization"), "Bearer live-token");
  const Json fill = Json::parse(requests[0].body);
  // The fill has an id of its own, and that is sent as it is. The form "SC:account:order:index"
  // appears in the restart tests, whose fills have none.
  EXPECT_EQ(fill["fill_id"], "L-1");
  // NQM26 is rewritten for the app: M is the futures month code for June, so the contract becomes
  // "NQ 06-26".
  EXPECT_EQ(fill["instrument"], "NQ 06-26");
  EXPECT_EQ(requests[1].path, "/v1/position");
  EXPECT_EQ(Json::parse(requests[1].body)["net_position"], 1);

  EXPECT_EQ(run.Named("http_answer").size(), 2u);
  const std::vector<Json> fields = run.Named("end");
  ASSERT_EQ(fields.size(), 1u);
  // One fill handled, the position answered, and its net quantity of 1 remembered, in agreement
  // with the body of the second request.
  EXPECT_EQ(fields[0]["fields"]["fill_cursor"], 1);
  EXPECT_EQ(fields[0]["fields"]["snapshot_answered"], 1);
  EXPECT_EQ(fields[0]["fields"]["last_answered_net"], 1);
  // The server did receive the token, as checked above, so its absence here shows that the
  // transcript hides it for the real study and in live mode too.
  EXPECT_EQ(run.transcript.find("live-token"), std::string::npos);
}

#endif

}  // namespace
}  // namespace vantle::testing
