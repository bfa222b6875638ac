// The app check of a live session ("check_app": true): judges the answers
// of the app under test, as the session reports the requests it started and
// the answers it delivered. Its expectations:
//   - every answer is valid against docs/api/answer.schema.json (built into
//     the program), as an answer to its request's path; a transport failure
//     (no answer within the transfer limit, no connection) is none;
//   - a fill whose fill_id the app has answered accepted or reconciled
//     before is answered reconciled when it comes again;
//   - after a mark that lists answers, the answers up to the next mark are
//     those, in order, each to a request of its path;
//   - every until_idle step ends with the study idle, not by its time limit;
//   - every request goes to this machine's loopback address (the session
//     sends none that does not).
// Failures() gives one line per expectation that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scenario.h"

namespace vantle::sim {

class AnswerSchema;

class AppCheck {
 public:
  AppCheck();
  ~AppCheck();
  AppCheck(const AppCheck&) = delete;
  AppCheck& operator=(const AppCheck&) = delete;

  // A mark step (index in "steps") and the answers it lists, if any.
  void Mark(size_t step, const std::string& text,
            const std::optional<std::vector<ExpectedAnswer>>& answers);
  // A request that the study started, with its URL and body.
  void Post(const std::string& url, const std::string& body);
  // The answer to the request started last: the HTTP status (0 for a
  // transport failure), the text as delivered, and the text as it may be
  // shown (known tokens hidden). call is the study call that took it.
  void Answer(int call, long status, const std::string& text, const std::string& shown);
  // A request that was not sent because its URL leaves this machine.
  void NotSentBeyondLoopback(int call, const std::string& url);
  // An until_idle step (index in "steps") that ended idle, or by its limit.
  void UntilIdle(size_t step, int64_t max_ms, bool idle);

  // Closes the last mark and returns one line per failed expectation.
  std::vector<std::string> Failures();
  int expectations() const { return expectations_; }

 private:
  struct Request {
    std::string path;     // "/v1/fills", "/v1/position", or the whole URL
    std::string subject;  // "SC:Sim1:3002:1", "net 2": what it carried
    std::string fill_id;  // fills only
  };
  struct Answered {
    Request request;
    std::string word;   // its "status" (or "error") text, or empty
    std::string shown;  // the text as it may be shown, shortened
  };
  void CloseMark();
  void Fail(std::string line) { failures_.push_back(std::move(line)); }

  std::unique_ptr<AnswerSchema> schema_;
  std::optional<Request> last_request_;
  // The fill_ids of the fills that the app has taken (accepted or
  // reconciled).
  std::set<std::string> taken_;
  // The mark whose answers are being gathered.
  std::optional<std::string> mark_;
  std::vector<ExpectedAnswer> expected_;
  std::vector<Answered> answered_;
  bool left_machine_ = false;
  int expectations_ = 0;
  std::vector<std::string> failures_;
};

}  // namespace vantle::sim
