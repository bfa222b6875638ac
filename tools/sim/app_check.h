// The app check of a live session ("check_app": true): judges the answers
// of the app under test, as the session reports the requests it started and
// the answers it delivered. Its expectations:
//   - the app's discovery file, when the run uses the app's own folder,
//     gives the study a token and a base_url as the study reads the file;
//   - every answer is valid against docs/api/answer.schema.json (built into
//     the program), as an answer to its request's path; a transport failure
//     (no answer within the transfer limit, no connection) is none;
//   - a fill whose fill_id the app has answered accepted or reconciled
//     before is answered reconciled when it comes again, also after the app
//     was killed and started again, and every such fill comes again;
//   - a fill whose fill_id the app was never sent before is not answered
//     reconciled, whatever other fill it resembles;
//   - a request sent with a token other than the discovery file's is
//     answered unauthorized, and one with the file's token is not;
//   - a fill with "price":null is answered invalid_fill, and no price is
//     refused for its decimals or for being at or below 0;
//   - after a mark that lists answers, the answers up to the next mark are
//     those, in order, each to a request of its path;
//   - every until_idle step ends with the study idle, not by its time limit;
//   - every request goes to this machine's loopback address (the session
//     sends none that does not).
// Failures() gives one line per expectation that failed; a line that can
// tell which mistake of the app it points to names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
  // A request that the study started, with its URL and body, and whether
  // it carried the token that the app's discovery file held then.
  void Post(const std::string& url, const std::string& body, bool apps_token);
  // The answer to the request started last: the HTTP status (0 for a
  // transport failure), the text as delivered, and the text as it may be
  // shown (known tokens hidden). call is the study call that took it.
  void Answer(int call, long status, const std::string& text, const std::string& shown);
  // A request that was not sent because its URL leaves this machine.
  void NotSentBeyondLoopback(int call, const std::string& url);
  // An until_idle step (index in "steps") that ended idle, or by its limit.
  void UntilIdle(size_t step, int64_t max_ms, bool idle);
  // The discovery file of the app's folder (path for people, its bytes or
  // none), when the app has written it. False when the study cannot use it:
  // the check ends there.
  bool DiscoveryFile(const std::string& path, const std::optional<std::string>& bytes);
  // The app that vantle-sim runs could not be made ready (at the step, or
  // before the first step): the problem. The check ends there.
  void AppNotReady(std::optional<size_t> step, const std::string& problem);
  // The app was killed hard at the step and started again.
  void AppRestarted(size_t step);

  // Closes the last mark and returns one line per failed expectation.
  std::vector<std::string> Failures();
  int expectations() const { return expectations_; }

 private:
  struct Request {
    std::string path;     // "/v1/fills", "/v1/position", or the whole URL
    std::string subject;  // "SC:Sim1:3002:1", "net 2": what it carried
    std::string fill_id;  // fills only
    nlohmann::json body;  // parsed; discarded when it is not JSON
    bool apps_token = true;
  };
  struct Answered {
    Request request;
    std::string word;    // its "status" (or "error") text, or empty
    std::string shown;   // the text as it may be shown, shortened
    bool named = false;  // a failure that names the app's mistake is about it
  };
  // A fill that the app has taken (answered accepted or reconciled).
  struct Taken {
    nlohmann::json body;
    int app_life = 0;         // the app's start in which it was taken
    int64_t last_answer = 0;  // the number of the fill answer that last came to it
  };
  // The lines that name the mistake behind the answer, for the rules that
  // tell one; each counts as an expectation.
  std::vector<std::string> Mistakes(const Request& request, const std::string& word,
                                    const std::string& shown);
  std::optional<std::string> RepeatMistake(const Request& request, const std::string& word,
                                           const std::string& shown);
  void CloseMark();
  void Fail(std::string line) { failures_.push_back(std::move(line)); }

  std::unique_ptr<AnswerSchema> schema_;
  std::optional<Request> last_request_;
  // The fills that the app has taken, by fill_id, and in the order taken.
  std::map<std::string, Taken> taken_;
  std::vector<std::string> taken_order_;
  // How many times each fill_id was sent, the current one included.
  std::map<std::string, int> sent_;
  // The fill_ids whose repeat the app did not recognise while it ran on.
  std::set<std::string> missed_repeats_;
  int64_t fill_answers_ = 0;  // answers to fills so far
  // The app has answered reconciled to a fill sent again: it recognises
  // some repeats, if not all.
  bool recognised_repeat_ = false;
  int app_life_ = 0;  // starts of the app that vantle-sim made, after the first
  std::optional<size_t> restart_step_;
  // Fills taken before the last restart of the app that have not come again.
  std::set<std::string> awaited_;
  // The mark whose answers are being gathered.
  std::optional<std::string> mark_;
  std::vector<ExpectedAnswer> expected_;
  std::vector<Answered> answered_;
  bool left_machine_ = false;
  bool ended_ = false;  // the check ended before the scenario did
  int expectations_ = 0;
  std::vector<std::string> failures_;
};

}  // namespace vantle::sim
