#include "rules.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "host/vantle_host.h"

namespace vantle::bridge_check {

namespace {

std::string Decode(const std::string& field) {
  if (field == "~") return "~";
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '%' && i + 2 < field.size()) {
      text.push_back(static_cast<char>(std::strtol(field.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

std::vector<const TraceLine*> Lines(const std::vector<TraceLine>& trace, const std::string& kind) {
  std::vector<const TraceLine*> found;
  for (const TraceLine& line : trace) {
    if (line.kind == kind) found.push_back(&line);
  }
  return found;
}

const TraceLine* AnswerOf(const std::vector<TraceLine>& trace, int seq) {
  for (const TraceLine& line : trace) {
    if (line.kind == "answer" && line.Number("seq") == seq) return &line;
  }
  return nullptr;
}

bool Empty(const TraceLine& line, const std::string& key) {
  return line.IsNull(key) || line.Get(key).empty();
}

// The verdict of a rule: the first failure that check finds, or a pass.
Verdict Judge(const std::string& rule, const std::function<std::string()>& check) {
  const std::string why = check();
  return Verdict{rule, why.empty(), why};
}

}  // namespace

const std::string& TraceLine::Get(const std::string& key) const {
  static const std::string none;
  const auto found = fields.find(key);
  return found != fields.end() ? found->second : none;
}

long long TraceLine::Number(const std::string& key) const {
  return std::strtoll(Get(key).c_str(), nullptr, 10);
}

bool TraceLine::IsNull(const std::string& key) const { return Get(key) == "~"; }

std::vector<TraceLine> ParseTrace(const std::string& text) {
  std::vector<TraceLine> trace;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    TraceLine parsed;
    std::string word;
    if (!(words >> parsed.kind)) continue;
    while (words >> word) {
      const size_t equals = word.find('=');
      if (equals != std::string::npos) {
        parsed.fields[word.substr(0, equals)] = Decode(word.substr(equals + 1));
      }
    }
    trace.push_back(parsed);
  }
  return trace;
}

std::vector<Verdict> JudgeSession(const std::vector<TraceLine>& trace,
                                  const std::vector<ReceivedRequest>& received) {
  const auto defaults = Lines(trace, "defaults");
  const auto calls = Lines(trace, "call");
  std::vector<const TraceLine*> starts = Lines(trace, "start");
  for (const TraceLine* second : Lines(trace, "second")) starts.push_back(second);
  const bool noted = !defaults.empty() || !calls.empty();
  const std::string nothing =
      "the probe noted nothing: is VantleProbe loaded in place of the study, with LOCALAPPDATA "
      "the same as here?";

  std::vector<Verdict> verdicts;
  verdicts.push_back(
      Judge("record: magic, version 2.x and a size that holds its members", [&]() -> std::string {
        if (!noted) return nothing;
        for (const auto& group : {defaults, calls}) {
          for (const TraceLine* line : group) {
            if (line->Get("magic") != "54534f484c544e56") return "magic " + line->Get("magic");
            if ((line->Number("version") >> 16) != VANTLE_HOST_VERSION_MAJOR)
              return "version " + line->Get("version");
            if (line->Number("size") < static_cast<long long>(VANTLE_HOST_SIZE_2_0))
              return "struct_size " + line->Get("size");
          }
        }
        return std::string();
      }));
  verdicts.push_back(
      Judge("defaults call: name, description, labels and texts copied", [&]() -> std::string {
        if (defaults.empty()) return std::string("no defaults call");
        for (const TraceLine* line : defaults) {
          if (line->Get("copied") != "1")
            return std::string(
                "a text handed over in the defaults call changed with the study's "
                "buffer: the host kept the study's pointer");
        }
        return std::string();
      }));
  verdicts.push_back(
      Judge("inputs: the trader's values back after a defaults call", [&]() -> std::string {
        if (calls.empty()) return std::string("no call after the defaults call");
        for (const TraceLine* line : calls) {
          if (line->Number("post") == 0 || line->Get("note") != "check")
            return "call " + line->Get("n") + " read Post=" + line->Get("post") +
                   ", Note=" + line->Get("note") + " where the trader set Yes and check";
        }
        return std::string();
      }));
  verdicts.push_back(
      Judge("inputs: a blank text input reads as NULL or empty", [&]() -> std::string {
        if (calls.empty()) return std::string("no call");
        for (const TraceLine* line : calls) {
          if (!Empty(*line, "url"))
            return "the blank URL input read as \"" + line->Get("url") + "\"";
        }
        return std::string();
      }));
  verdicts.push_back(Judge("calls: one at a time per instance", [&]() -> std::string {
    for (const TraceLine* line : calls) {
      if (line->Get("overlap") != "0") return "call " + line->Get("n") + " began inside another";
    }
    return calls.empty() ? std::string("no call") : std::string();
  }));
  verdicts.push_back(Judge(
      "persistent values: 0 until written, kept per instance, never NULL, two separate stores",
      [&]() -> std::string {
        if (calls.empty()) return std::string("no call");
        std::map<std::string, long long> next;  // per instance: the count expected
        for (const TraceLine* line : calls) {
          const std::string instance = line->Get("inst");
          const bool first = next.count(instance) == 0;
          if (line->Get("never_null") != "1") return std::string("a key below 64 gave NULL");
          if (first && line->Get("zero_start") != "1")
            return "instance " + instance + " began with values that were not 0";
          if (!first && line->Get("kept") != "1")
            return "a value written on the call before was not kept (or the integer and "
                   "floating keys share a store)";
          if (line->Number("n") != (first ? 0 : next[instance]))
            return "instance " + instance + " counted " + line->Get("n") + " calls where " +
                   std::to_string(first ? 0 : next[instance]) +
                   " were made: a store is shared or reset";
          next[instance] = line->Number("n") + 1;
        }
        return std::string();
      }));
  verdicts.push_back(Judge("time: current_time moves on with the wall clock", [&]() -> std::string {
    if (calls.size() < 2) return std::string("fewer than two calls");
    const TraceLine& first = *calls.front();
    const TraceLine& last = *calls.back();
    long long previous = first.Number("host");
    for (const TraceLine* line : calls) {
      if (line->Number("host") < previous)
        return "current_time went back at call " + line->Get("n");
      previous = line->Number("host");
    }
    const long long wall = last.Number("t") - first.Number("t");
    const long long host = (last.Number("host") - first.Number("host")) / 1000;
    if (wall < 5000) return "the session lasted " + std::to_string(wall) + " ms, under 5 s";
    const long long allowed = std::max(1000LL, wall / 10);
    if (std::llabs(host - wall) > allowed)
      return "current_time moved " + std::to_string(host) + " ms while the wall clock moved " +
             std::to_string(wall) + " ms";
    return std::string();
  }));
  verdicts.push_back(Judge("time: convert_time gives UTC at a steady offset", [&]() -> std::string {
    if (calls.empty()) return std::string("no call");
    const long long offset = calls.front()->Number("utc") - calls.front()->Number("host");
    for (const TraceLine* line : calls) {
      if (std::llabs(line->Number("utc") - line->Number("host") - offset) > 1000)
        return "the offset changed at call " + line->Get("n");
    }
    return std::string();
  }));
  verdicts.push_back(
      Judge("fills: an index names the same fill on every call", [&]() -> std::string {
        std::map<std::string, std::string> seen;  // instance and index: the fill's print
        for (const TraceLine* line : calls) {
          for (long long i = 0; i < line->Number("fills") && i < 32; ++i) {
            const std::string key = line->Get("inst") + "/" + std::to_string(i);
            const std::string print = line->Get(std::string(1, 'f').append(std::to_string(i)));
            if (seen.count(key) != 0 && seen[key] != print)
              return "fill #" + std::to_string(i) + " changed at call " + line->Get("n");
            seen[key] = print;
          }
        }
        return seen.empty() ? std::string("no fill during the session: make one") : std::string();
      }));
  verdicts.push_back(
      Judge("fills: get_fill beyond the list leaves the record as prepared", [&]() -> std::string {
        for (const TraceLine* line : calls) {
          if (line->Get("beyond") != "1") return "get_fill at the fill count wrote into the record";
        }
        return calls.empty() ? std::string("no call") : std::string();
      }));
  verdicts.push_back(Judge("POST: start_http_post returns at once", [&]() -> std::string {
    if (starts.empty()) return std::string("no start");
    for (const TraceLine* line : starts) {
      if (line->Number("took") >= 1000)
        return "starting /check/" + line->Get("seq") + " took " + line->Get("took") +
               " ms: the transfer ran inside the call";
    }
    return std::string();
  }));
  verdicts.push_back(Judge("POST: no answer during the call that started it", [&]() -> std::string {
    if (starts.empty()) return std::string("no start");
    for (const TraceLine* line : starts) {
      if (!Empty(*line, "after"))
        return "right after /check/" + line->Get("seq") + " was started, the answer read \"" +
               line->Get("after") + "\"";
    }
    for (const TraceLine* line : Lines(trace, "call_end")) {
      if (!Empty(*line, "answer")) return "an answer appeared before the starting call ended";
    }
    return std::string();
  }));
  verdicts.push_back(
      Judge("POST: URL, headers and body copied before start returns", [&]() -> std::string {
        int checked = 0;
        for (const TraceLine* line : starts) {
          if (line->Get("started") != "1") continue;
          const std::string path = "/check/" + line->Get("seq");
          const ReceivedRequest* request = nullptr;
          for (const ReceivedRequest& r : received) {
            if (r.path == path) request = &r;
          }
          if (request == nullptr) return path + " never reached the checker (URL not copied?)";
          const std::map<std::string, std::string> expected = {{"authorization",
                                                                "Bearer probe-secret"},
                                                               {"content-type", "application/json"},
                                                               {"x-probe-note", "check"}};
          for (const auto& [name, value] : expected) {
            const auto found = request->headers.find(name);
            if (found == request->headers.end() || found->second != value)
              return path + " arrived without its header " + name + ": " + value;
          }
          if (request->method != "POST" || request->body != line->Get("body"))
            return path + " arrived with the body \"" + request->body + "\"";
          ++checked;
        }
        for (const ReceivedRequest& r : received) {
          if (r.path.rfind("/check/", 0) != 0) return "a request arrived for " + r.path;
        }
        return checked == 0 ? std::string("no request started") : std::string();
      }));
  verdicts.push_back(
      Judge("POST: one transfer at a time, the latest one's answer only", [&]() -> std::string {
        const TraceLine* answer = nullptr;
        for (const TraceLine& line : trace) {
          if (line.kind == "answer" && answer == nullptr) answer = &line;
        }
        if (answer == nullptr) return std::string("no answer to /check/1");
        const std::string latest = answer->Get("seq");
        if (answer->Get("text").find("\"seq\":" + latest) == std::string::npos)
          return "after /check/" + latest + " was started, the answer \"" + answer->Get("text") +
                 "\" of an earlier transfer was delivered";
        return std::string();
      }));
  verdicts.push_back(Judge("POST: an answer whatever its status; an empty body as a short text",
                           [&]() -> std::string {
                             const TraceLine* answer = AnswerOf(trace, 3);
                             if (answer == nullptr) return std::string("/check/3 never answered");
                             if (Empty(*answer, "text"))
                               return std::string(
                                   "the 204 without a body gave no text within 16 s: the study "
                                   "would wait out its 15 s");
                             return std::string();
                           }));
  verdicts.push_back(
      Judge("POST: a transfer without an answer ends within 15 s, as a text", [&]() -> std::string {
        const TraceLine* answer = AnswerOf(trace, 4);
        if (answer == nullptr) return std::string("/check/4 was never started or never ended");
        if (Empty(*answer, "text")) return std::string("no text within 16 s");
        if (answer->Number("wait") > 15000)
          return "the text came after " + answer->Get("wait") + " ms";
        return std::string();
      }));
  verdicts.push_back(
      Judge("POST: clear_http_response empties the answer at once", [&]() -> std::string {
        const auto cleared = Lines(trace, "cleared");
        if (cleared.empty()) return std::string("no answer was cleared");
        for (const TraceLine* line : cleared) {
          if (line->Get("ok") != "1") return std::string("the answer was still there");
        }
        return std::string();
      }));
  verdicts.push_back(Judge("session: ran to its end", [&]() -> std::string {
    return Lines(trace, "done").empty() ? std::string("the probe did not finish its session")
                                        : std::string();
  }));
  return verdicts;
}

}  // namespace vantle::bridge_check
