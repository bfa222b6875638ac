/*
 * Judges what the app under test answers by pairing each request the study sends with the answer
 * that follows. Post keeps one request, and Answer takes it away again, holds the text against the
 * schema, asks Mistakes for lines that name an error, and only then records the fill as taken.
 * While a mark is open the answers also pile up, and CloseMark compares them with the listed ones.
 * Failures collect as text lines beside a count of expectations, and a call of Failures at the end
 * closes the last mark and returns them. A problem that ends the check early sets ended_, which
 * drops the closing question about restarted apps.
 */
#include "app_check.h"

#include <cstdio>
#include <map>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include "answer_schema_text.h"
#include "localfiles/discovery_file.h"
#include "transcript.h"

namespace vantle::sim {

namespace {

constexpr const char* kFillsPath = "/v1/fills";
constexpr const char* kPositionPath = "/v1/position";
constexpr size_t kShownBytes = 200;

// The text on one line, at most kShownBytes of it: line breaks and other
// control bytes written out.
std::string Shown(std::string_view text) {
  std::string line;
  // The limit counts bytes of the input, not of the result: 200 control bytes come out as four
  // characters each when written as \x01. The cut can fall inside a multi-byte character, which is
  // why the finished line still goes through ValidUtf8.
  for (size_t i = 0; i < text.size() && i < kShownBytes; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      line += "\\n";
    } else if (byte == '\r') {
      line += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      line += escape;
    } else {
      line += static_cast<char>(byte);
    }
  }
  // Gives the full size of the text, not the size of what was left out: 250 bytes end in "... (250
  // bytes)".
  if (text.size() > kShownBytes) line += "... (" + std::to_string(text.size()) + " bytes)";
  return ValidUtf8(line);
}

// The word of an answer: its "status" text, else its "error" text.
std::string AnswerWord(const nlohmann::json& answer) {
  // An empty word stands for an answer that has none: not an object, or neither member is a
  // string. A "status" that is not a string does not stop the search, so "error" can still supply
  // the word.
  if (!answer.is_object()) return {};
  for (const char* member : {"status", "error"}) {
    const auto found = answer.find(member);
    if (found != answer.end() && found->is_string()) return found->get<std::string>();
  }
  return {};
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// How an answer is named in a line: its word, else its text.
std::string AnsweredAs(const std::string& word, const std::string& shown) {
  return word.empty() ? Shown(shown) : word;
}

// The order of a composed fill_id, "SC:<account>:<order number>:<index>":
// all but its index. Nothing for another fill_id.
std::optional<std::string> ComposedOrder(const std::string& fill_id) {
  if (!fill_id.starts_with("SC:")) return std::nullopt;
  const size_t last = fill_id.rfind(':');
  // The last colon must lie beyond the one that ends "SC:". "SC:Sim1:3002:1" gives "SC:Sim1:3002",
  // while in "SC:7" the last colon is at index 2, so there is no order to compare.
  if (last == std::string::npos || last < 3) return std::nullopt;
  return fill_id.substr(0, last);
}

// Whether two fill bodies hold the same members but for the fill_id.
bool SameMembers(nlohmann::json a, nlohmann::json b) {
  // Both bodies are taken by value, so erasing the fill_id leaves the caller's copies whole. The
  // order of the members does not matter to the comparison.
  if (!a.is_object() || !b.is_object()) return false;
  a.erase("fill_id");
  b.erase("fill_id");
  return a == b;
}

// The decimals of a number as the shortest text that reads back as it.
int Decimals(double value) {
  // Works on the text because a double has no decimals of its own. "1.08455" gives 5. "1.5e-07"
  // has 1 decimal in its mantissa, and subtracting the exponent of -7 makes 8. A large number such
  // as "1e+20" would fall to -20 and is returned as 0.
  const std::string text = nlohmann::json(value).dump();
  const size_t exponent = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, exponent);
  const size_t point = mantissa.find('.');
  int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  if (exponent != std::string::npos) decimals -= std::stoi(text.substr(exponent + 1));
  return decimals < 0 ? 0 : decimals;
}

// Why a price that the app refused as invalid is a price all the same, or
// nothing for a price that is not out of the common.
std::optional<std::string> PriceNote(double price) {
  // The order picks the wording: a price of -0.125 is explained by its sign, not by its three
  // decimals. A price such as 2345.25 gets no note, since an app may have refused that fill for
  // another reason.
  if (price <= 0) return "prices at or below 0 are real (spreads trade there)";
  if (Decimals(price) > 2) {
    return "a price has as many decimals as its instrument's tick needs (currencies have 5)";
  }
  return std::nullopt;
}

// What a discovery file lacks for the study, or nothing when the study can
// use it.
std::optional<std::string> DiscoveryProblem(const std::string& bytes) {
  // The checks run from the bytes up to the members, so that the first thing wrong is the one
  // reported. A file in UTF-16 would also fail the search for a token, but that message would send
  // the reader looking for a member that is plainly there.
  if (bytes.empty()) return "is empty";
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 &&
      ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    char head[64];
    std::snprintf(head, sizeof head, "is written in UTF-16 (it begins with the bytes %02X %02X)",
                  byte(0), byte(1));
    return std::string(head);
  }
  // Catches UTF-16 written without its leading mark: plain ASCII text then has a zero byte in each
  // pair.
  if (bytes.find('\0') != std::string::npos) return "holds NUL bytes, as a file in UTF-16 does";
  if (ExtractJsonString(bytes, "token").empty()) {
    return "gives no token as the study reads it (a \"token\" member with a string value)";
  }
  if (ExtractJsonString(bytes, "base_url").empty()) {
    return "gives no base_url as the study reads it (a \"base_url\" member with a string "
           "value), so the study sends to http://127.0.0.1:8765";
  }
  return std::nullopt;
}

}  // namespace

// answer.schema.json, parsed once: the answers to each path and the kinds
// of answer, each as a schema of its own.
class AnswerSchema {
 public:
  AnswerSchema() : document_(nlohmann::json::parse(kAnswerSchemaText)) {
    for (const char* name :
         {"fill_answer", "position_answer", "done", "invalid_fill", "invalid_position", "error"}) {
      Parse(name);
    }
  }

  // Why the answer is not valid as an answer to a request of the path, in
  // one line; nothing when it is valid.
  std::optional<std::string> Problem(const nlohmann::json& answer, const std::string& path) const {
    const bool fill = path == kFillsPath;
    // The first pass only decides validity, so it collects no results. When it fails, a second
    // pass against one narrower definition supplies a reason that fits the answer. A path other
    // than kFillsPath is judged as a position answer.
    if (Valid(fill ? "fill_answer" : "position_answer", answer, nullptr)) return std::nullopt;
    // The reason from the kind of answer that it looks like.
    const std::string word = AnswerWord(answer);
    const char* kind = "done";
    // An "error" member decides before the word does, even when the answer has a "status" too. An
    // answer {"status":"invalid_fill"} to the fills path is explained by $defs/invalid_fill, and
    // the same answer to the position path by $defs/invalid_position.
    if (answer.is_object() && answer.contains("error")) {
      kind = "error";
    } else if (word.starts_with("invalid")) {
      kind = fill ? "invalid_fill" : "invalid_position";
    }
    std::string reason = std::string("not valid against answer.schema.json, $defs/") +
                         (fill ? "fill_answer" : "position_answer");
    valijson::ValidationResults results;
    // The answer can be valid as the kind it resembles and still not be allowed for its path. The
    // reason then stays without the part in brackets.
    if (!Valid(kind, answer, &results)) {
      valijson::ValidationResults::Error error;
      if (results.popError(error)) {
        std::string where;
        // Element 0 of the context is the validator's name for the document root, so the place
        // shown starts after it. An error at the root itself leaves the place empty.
        for (size_t i = 1; i < error.context.size(); ++i) where += error.context[i];
        reason += std::string(" (as $defs/") + kind + ": " + (where.empty() ? "" : where + " ") +
                  error.description + ")";
      }
    }
    return reason;
  }

 private:
  void Parse(const std::string& name) {
    // Each schema is a small document of its own: a $ref to one definition, with all the $defs
    // copied beside it so that references between definitions still resolve.
    nlohmann::json root = {{"$defs", document_["$defs"]}, {"$ref", "#/$defs/" + name}};
    documents_[name] = std::move(root);
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    valijson::adapters::NlohmannJsonAdapter adapter(documents_[name]);
    parser.populateSchema(adapter, schemas_[name]);
  }

  bool Valid(const std::string& name, const nlohmann::json& answer,
             valijson::ValidationResults* results) const {
    valijson::Validator validator;
    valijson::adapters::NlohmannJsonAdapter target(answer);
    // Only the names parsed in the constructor exist here; at() throws for another one. A new kind
    // of answer must therefore be added to that list before Problem may use it.
    return validator.validate(schemas_.at(name), target, results);
  }

  nlohmann::json document_;
  std::map<std::string, nlohmann::json> documents_;
  std::map<std::string, valijson::Schema> schemas_;
};

AppCheck::AppCheck() : schema_(std::make_unique<AnswerSchema>()) {}

// Defined here, where AnswerSchema is complete. The header only declares that class, and the
// unique_ptr cannot delete an incomplete type.
AppCheck::~AppCheck() = default;

void AppCheck::Mark(size_t step, const std::string& text,
                    const std::optional<std::vector<ExpectedAnswer>>& answers) {
  // A mark ends the one before it even when it lists no answers itself; gathering then stops until
  // a mark that does. An empty list is different from none: it opens a mark under which any answer
  // is one too many.
  CloseMark();
  if (!answers) return;
  // The text's first words, enough to find the mark in the scenario.
  std::string shown = text;
  if (shown.size() > 40) {
    const size_t space = shown.rfind(' ', 40);
    shown = shown.substr(0, space == std::string::npos ? 40 : space) + " ...";
  }
  mark_ = "mark at step " + std::to_string(step) + " (" + Shown(shown) + ")";
  expected_ = *answers;
}

void AppCheck::Post(const std::string& url, const std::string& body, bool apps_token) {
  Request request;
  request.path = url;
  request.apps_token = apps_token;
  // Parsing without exceptions turns a body that is not JSON into a discarded value. That value is
  // not an object, so the request goes on with no fill_id and no subject.
  request.body = nlohmann::json::parse(body, nullptr, false);
  const nlohmann::json& value = request.body;
  for (const char* path : {kFillsPath, kPositionPath}) {
    // Matching the end of the URL drops host and port, so the path can be compared with those that
    // a scenario lists. A URL with neither ending keeps its whole text as the path.
    if (!std::string_view(url).ends_with(path)) continue;
    request.path = path;
    if (!value.is_object()) break;
    if (path == std::string_view(kFillsPath) && value.contains("fill_id") &&
        value["fill_id"].is_string()) {
      request.fill_id = value["fill_id"].get<std::string>();
      request.subject = request.fill_id;
      // Counted when sent, not when answered, so that RepeatMistake already finds the current
      // request in the number: 1 means that this is the first time.
      ++sent_[request.fill_id];
    } else if (path == std::string_view(kPositionPath) && value.contains("net_position")) {
      request.subject = "net " + value["net_position"].dump();
    }
  }
  last_request_ = std::move(request);
}

void AppCheck::Answer(int call, long status, const std::string& text, const std::string& shown) {
  if (!last_request_) return;
  // Taking the request out pairs it with exactly one answer. A further call without a new Post
  // finds nothing and returns.
  const Request request = std::move(*last_request_);
  last_request_.reset();
  const std::string where = "call " + std::to_string(call) + ": the answer to POST " +
                            request.path +
                            (request.subject.empty() ? "" : " (" + request.subject + ")");
  // Transfer, JSON and schema count together as one expectation, and the branches below report at
  // most one failure of it.
  ++expectations_;
  std::string word;
  if (status == 0) {
    Fail(where + " is none, the transfer failed: " + Shown(shown));
  } else {
    const nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
    const std::string head = where + ", HTTP " + std::to_string(status) + ", ";
    if (answer.is_discarded()) {
      Fail(head + "is not JSON: " + Shown(shown));
    } else {
      word = AnswerWord(answer);
      if (const auto problem = schema_->Problem(answer, request.path)) {
        Fail(head + "is " + *problem + ": " + Shown(shown));
      }
    }
  }
  bool named = false;
  if (status != 0) {
    // Must come before the bookkeeping below. Mistakes asks whether the fill was taken earlier; if
    // this answer were recorded first, a correct first "accepted" would look like a repeat that
    // the app failed to recognise.
    for (std::string& line : Mistakes(request, word, shown)) {
      Fail("call " + std::to_string(call) + ": " + line);
      named = true;
    }
  }
  if (!request.fill_id.empty()) {
    const int64_t number = ++fill_answers_;
    const auto taken = taken_.find(request.fill_id);
    if (taken != taken_.end()) {
      taken->second.last_answer = number;
      // The fill has come again after the restart, whatever the answer to it was.
      awaited_.erase(request.fill_id);
    }
    // A fill counts as taken only through a request with the app's own token. "reconciled" counts
    // too, since the app thereby claims to know the fill, and a later repeat must be reconciled
    // again.
    if (request.apps_token && (word == "accepted" || word == "reconciled")) {
      if (taken == taken_.end()) {
        taken_[request.fill_id] = {request.body, app_life_, number};
        taken_order_.push_back(request.fill_id);
      } else if (word == "accepted") {
        // Moves the fill into the present life of the app, so that a later miss is not put down to
        // the restart again.
        taken->second.app_life = app_life_;  // taken anew
      }
    }
  }
  if (mark_) answered_.push_back({request, word, Shown(shown), named});
}

std::vector<std::string> AppCheck::Mistakes(const Request& request, const std::string& word,
                                            const std::string& shown) {
  std::vector<std::string> lines;
  const bool fill = request.path == kFillsPath;
  const std::string name =
      fill ? "fill " + request.subject : "the position snapshot (" + request.subject + ")";
  const std::string answered = AnsweredAs(word, shown);
  // With a foreign token nothing but the refusal is judged, so the rules on prices and repeats are
  // left out.
  if (!request.apps_token) {
    ++expectations_;
    if (word != "unauthorized") {
      lines.push_back("POST " + request.path + " (" + request.subject +
                      "), sent with a token that is not the one in sidecar.json, was answered " +
                      answered +
                      ": the app answers 401 {\"error\":\"unauthorized\"} to every token but "
                      "its own");
    }
    return lines;
  }
  if (word == "unauthorized") {
    ++expectations_;
    lines.push_back("POST " + request.path + " (" + request.subject +
                    "), sent with the token of sidecar.json, was answered unauthorized: the app "
                    "accepts the token that it wrote there");
    return lines;
  }
  // The remaining rules read members, which a body that is not a JSON object does not have.
  if (!request.body.is_object()) return lines;
  const char* price_member = fill ? "price" : "average_price";
  const auto price = request.body.find(price_member);
  if (fill && price != request.body.end() && price->is_null()) {
    ++expectations_;
    if (word != "invalid_fill") {
      lines.push_back(name + ", with \"price\":null, was answered " + answered +
                      ": a fill without a price is invalid, answered 422 "
                      "{\"status\":\"invalid_fill\"}");
    }
  } else if (price != request.body.end() && price->is_number()) {
    // Applies to prices that have a note, and objects only to words that begin with "invalid". A
    // fill at 1.08455 may thus be answered accepted or reconciled, but not invalid_fill.
    if (const auto note = PriceNote(price->get<double>())) {
      ++expectations_;
      if (word.starts_with("invalid")) {
        lines.push_back(name + ", " + price_member + " " + price->dump() + ", was answered " +
                        answered + ": " + *note);
      }
    }
  }
  if (fill && !request.fill_id.empty()) {
    if (auto line = RepeatMistake(request, word, shown)) lines.push_back(std::move(*line));
  }
  return lines;
}

std::optional<std::string> AppCheck::RepeatMistake(const Request& request, const std::string& word,
                                                   const std::string& shown) {
  const std::string& id = request.fill_id;
  const std::string answered = AnsweredAs(word, shown);
  const auto taken = taken_.find(id);
  if (taken != taken_.end()) {
    ++expectations_;
    if (word == "reconciled") {
      recognised_repeat_ = true;
      return std::nullopt;
    }
    // The restart is blamed only when the fill was taken in an earlier life and the app had not
    // already missed its repeat while running. An app that never recognised this fill has a
    // different problem than a lost journal.
    if (taken->second.app_life < app_life_ && !missed_repeats_.contains(id)) {
      return "fill " + id + ", taken before the app was killed, was answered " + answered +
             " after it started again: the app lost it; journal each fill before answering "
             "accepted, and read the journal back when the app starts";
    }
    missed_repeats_.insert(id);
    // The current answer is not yet in fill_answers_. If fill A got answer 1 and two other fills
    // got 2 and 3, a repeat of A finds 3 - 1 = 2 answers in between; sent again at once, it finds
    // 0.
    const int64_t others = fill_answers_ - taken->second.last_answer;
    // Pointing to an app that remembers just the last fill needs both signs: other answers came in
    // between, and some repeat was recognised before. Without them the general line below is used.
    if (others > 0 && recognised_repeat_) {
      return "fill " + id + ", sent again after " + std::to_string(others) + " answer" +
             (others == 1 ? "" : "s") + " to other fills, was answered " + answered +
             ": the app recognises every fill_id that it has taken, not only the last one";
    }
    return "the answer to POST /v1/fills (" + id +
           "): the app had taken this fill before, so it answers reconciled, not " +
           (word.empty() ? Shown(shown) : Quoted(word));
  }
  if (word == "reconciled" && sent_[id] > 1) recognised_repeat_ = true;
  // A fill sent before but not known as taken may be reconciled rightly: the app can have taken it
  // although its answer was lost on the way. Only a fill_id sent for the first time is held
  // against the app.
  if (word != "reconciled" || sent_[id] > 1) return std::nullopt;
  ++expectations_;
  // The taken fill that it resembles most, latest first.
  const std::optional<std::string> order = ComposedOrder(id);
  std::string relation;
  // Stops at the latest taken fill that shares the order or the members. After SC:Sim1:3002:1 was
  // taken, a first SC:Sim1:3002:2 answered reconciled is reported as another fill_id of the same
  // order.
  for (auto it = taken_order_.rbegin(); it != taken_order_.rend() && relation.empty(); ++it) {
    const bool same_order = order && ComposedOrder(*it) == order;
    const bool same_members = SameMembers(taken_.at(*it).body, request.body);
    if (same_order && same_members) {
      relation = "another fill_id of the same order as fill " + *it + ", with the same members";
    } else if (same_order) {
      relation = "another fill_id of the same order as fill " + *it;
    } else if (same_members) {
      relation = "with the same members as fill " + *it + " but another fill_id";
    }
  }
  if (relation.empty()) {
    return "fill " + id +
           ", a fill_id that the app was never sent before, was answered reconciled: repeats "
           "are recognised by fill_id alone (an app that keeps the fills of an earlier run "
           "answers so: run the check on a fresh folder)";
  }
  return "fill " + id + ", " + relation +
         ", was answered reconciled: repeats are recognised by fill_id alone";
}

void AppCheck::NotSentBeyondLoopback(int call, const std::string& url) {
  if (left_machine_) return;  // the study tries again every 3 seconds: said once
  left_machine_ = true;
  ++expectations_;
  Fail("call " + std::to_string(call) + ": POST " + Shown(url) +
       " not sent: its host is not this machine's loopback address, beyond which the app check "
       "sends nothing (base_url http://127.0.0.1:PORT, localhost or [::1])");
}

void AppCheck::UntilIdle(size_t step, int64_t max_ms, bool idle) {
  ++expectations_;
  if (idle) return;
  // Closing the mark first puts its lines ahead of the one that ends the check, and reports listed
  // answers that never came.
  CloseMark();  // the check ends here
  ended_ = true;
  Fail("step " + std::to_string(step) + " (until_idle): after " + std::to_string(max_ms) +
       " ms the study is not done (a request still out, a fill or the position not sent yet): "
       "no answer let it go on; the check ends here");
}

bool AppCheck::DiscoveryFile(const std::string& path, const std::optional<std::string>& bytes) {
  ++expectations_;
  std::optional<std::string> problem;
  // No bytes at all means that the file does not exist, while an empty file goes to
  // DiscoveryProblem and is reported as empty. The two need different advice.
  if (!bytes) {
    problem = "there is no " + path +
              ": start the app so that it writes the file there, or give --app-command so that "
              "vantle-sim starts it";
  } else if (auto lack = DiscoveryProblem(*bytes)) {
    problem = path + " " + *lack +
              ": write it as UTF-8 without a byte-order mark, "
              "{\"base_url\":\"http://127.0.0.1:PORT\",\"token\":\"...\"} "
              "(api/sidecar.schema.json)";
  }
  if (!problem) return true;
  CloseMark();
  ended_ = true;
  Fail(*problem + "; the check ends here");
  return false;
}

void AppCheck::AppNotReady(std::optional<size_t> step, const std::string& problem) {
  ++expectations_;
  CloseMark();
  ended_ = true;
  Fail((step ? "step " + std::to_string(*step) + " (restart_app): " : std::string()) + problem +
       "; the check ends here");
}

void AppCheck::AppRestarted(size_t step) {
  ++app_life_;
  restart_step_ = step;
  awaited_.clear();
  // Starts over from all taken fills, including those that came again after an earlier restart,
  // because each new start of the app has to read them back anew.
  for (const auto& [fill_id, taken] : taken_) awaited_.insert(fill_id);
}

void AppCheck::CloseMark() {
  if (!mark_) return;
  const std::string count = std::to_string(expected_.size());
  // After an answer whose mistake a line names, the study goes on as that
  // answer made it: the answers listed after it are not compared.
  size_t compared = answered_.size();
  // Finds the first answer that a line has already explained. With three answers listed and the
  // second one named, compared becomes 1: the first is still checked, and the second and third add
  // no lines that merely follow from the same mistake.
  for (size_t i = 0; i < answered_.size(); ++i) {
    if (answered_[i].named) {
      compared = i;
      break;
    }
  }
  const bool cut = compared < answered_.size();
  for (size_t i = 0; i < expected_.size() && !(cut && i >= compared); ++i) {
    ++expectations_;
    const ExpectedAnswer& expected = expected_[i];
    const std::string head = *mark_ + ": answer " + std::to_string(i + 1) + " of " + count +
                             ": expected POST " + expected.path + " answered " +
                             Quoted(expected.word) + ", got ";
    if (i >= answered_.size()) {
      Fail(head + "no answer");
      continue;
    }
    const Answered& got = answered_[i];
    if (got.request.path == expected.path && got.word == expected.word) continue;
    Fail(head + "POST " + got.request.path +
         (got.request.subject.empty() ? "" : " (" + got.request.subject + ")") + " answered " +
         got.shown);
  }
  ++expectations_;  // no answer beyond those listed
  // Surplus answers are not reported after a cut either, since the study may have sent more
  // because of the named mistake.
  if (!cut && answered_.size() > expected_.size()) {
    const Answered& first = answered_[expected_.size()];
    Fail(*mark_ + ": " + std::to_string(answered_.size() - expected_.size()) +
         " answers more than the " + count + " listed, the first to POST " + first.request.path +
         (first.request.subject.empty() ? "" : " (" + first.request.subject + ")") + ": " +
         first.shown);
  }
  // Without a mark a further CloseMark does nothing, so a mark closed by the end of the check is
  // not reported again by Failures.
  mark_.reset();
  expected_.clear();
  answered_.clear();
}

std::vector<std::string> AppCheck::Failures() {
  CloseMark();
  // A check that ended early may have stopped before the scenario could send the fills again, so
  // their absence proves nothing. Call this once, when the session is over: after a restart, each
  // call counts the expectation and can add its line anew.
  if (restart_step_ && !ended_) {
    ++expectations_;
    if (!awaited_.empty()) {
      Fail("step " + std::to_string(*restart_step_) +
           " (restart_app): " + std::to_string(awaited_.size()) +
           " of the fills that the app had taken before it was killed never came again, so "
           "the check could not see whether the app kept them (the first: " +
           *awaited_.begin() +
           "); a scenario sends them again after the restart, e.g. with \"Forward fills that "
           "already existed at startup\" and a restart of the platform");
    }
  }
  return failures_;
}

}  // namespace vantle::sim
