/*
 * Collects the app's answers and turns each unmet expectation into one line of text. Post keeps
 * what the next Answer needs to know of its request; Answer consumes that, checks the text against
 * the schema, follows which fills the app has taken and, while a mark is open, queues the answer
 * for it. Mark closes the mark before it, and CloseMark compares the queue with the listed answers
 * by position. Calls therefore have to come in the order of the session, with Failures at its end.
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
#include "transcript.h"

namespace vantle::sim {

namespace {

constexpr const char* kFillsPath = "/v1/fills";
constexpr const char* kPositionPath = "/v1/position";
// Counts bytes of the input, not of the result: 200 line feeds are written out as 400 characters.
constexpr size_t kShownBytes = 200;

// The text on one line, at most kShownBytes of it: line breaks and other
// control bytes written out.
std::string Shown(std::string_view text) {
  std::string line;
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
  if (text.size() > kShownBytes) line += "... (" + std::to_string(text.size()) + " bytes)";
  // The cut can fall inside a multi-byte character, so ValidUtf8 comes after it.
  return ValidUtf8(line);
}

// The word of an answer: its "status" text, else its "error" text.
std::string AnswerWord(const nlohmann::json& answer) {
  if (!answer.is_object()) return {};
  // A member that is not text is passed over: {"status": 1, "error": "x"} gives x.
  for (const char* member : {"status", "error"}) {
    const auto found = answer.find(member);
    if (found != answer.end() && found->is_string()) return found->get<std::string>();
  }
  return {};
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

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
    // Every path other than kFillsPath is judged as a position, including a whole URL that Post
    // could not match.
    const bool fill = path == kFillsPath;
    // This validation alone decides. The second one below, against a single kind of answer, only
    // finds a more telling reason.
    if (Valid(fill ? "fill_answer" : "position_answer", answer, nullptr)) return std::nullopt;
    // The reason from the kind of answer that it looks like.
    const std::string word = AnswerWord(answer);
    const char* kind = "done";
    if (answer.is_object() && answer.contains("error")) {
      kind = "error";
    } else if (word.starts_with("invalid")) {
      // The kind follows the request, not the word: "invalid_position" in answer to a fill is
      // tested as invalid_fill, so that the reason shows the mismatch.
      kind = fill ? "invalid_fill" : "invalid_position";
    }
    std::string reason = std::string("not valid against answer.schema.json, $defs/") +
                         (fill ? "fill_answer" : "position_answer");
    valijson::ValidationResults results;
    // An answer can be valid as its kind and still be wrong for the path; the reason then ends
    // without a detail in brackets.
    if (!Valid(kind, answer, &results)) {
      valijson::ValidationResults::Error error;
      if (results.popError(error)) {
        std::string where;
        // Entry 0 of the context stands for the root and is left out, so an error at the top level
        // has no location.
        for (size_t i = 1; i < error.context.size(); ++i) where += error.context[i];
        reason += std::string(" (as $defs/") + kind + ": " + (where.empty() ? "" : where + " ") +
                  error.description + ")";
      }
    }
    return reason;
  }

 private:
  void Parse(const std::string& name) {
    // A small schema that points at one definition but carries all of $defs, so that references
    // between definitions still resolve.
    nlohmann::json root = {{"$defs", document_["$defs"]}, {"$ref", "#/$defs/" + name}};
    documents_[name] = std::move(root);
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    // The adapter refers to the document instead of copying it, so it is built on the entry in
    // documents_, which stays at its address as the map grows; root has been moved from.
    valijson::adapters::NlohmannJsonAdapter adapter(documents_[name]);
    parser.populateSchema(adapter, schemas_[name]);
  }

  bool Valid(const std::string& name, const nlohmann::json& answer,
             valijson::ValidationResults* results) const {
    valijson::Validator validator;
    valijson::adapters::NlohmannJsonAdapter target(answer);
    // at() throws for a name that the constructor has not parsed, so a new kind of answer must be
    // added to its list too.
    return validator.validate(schemas_.at(name), target, results);
  }

  nlohmann::json document_;
  std::map<std::string, nlohmann::json> documents_;
  std::map<std::string, valijson::Schema> schemas_;
};

AppCheck::AppCheck() : schema_(std::make_unique<AnswerSchema>()) {}

// Defined here because unique_ptr needs the complete AnswerSchema to delete it, and the header
// only declares it.
AppCheck::~AppCheck() = default;

void AppCheck::Mark(size_t step, const std::string& text,
                    const std::optional<std::vector<ExpectedAnswer>>& answers) {
  // Comes before the fields are replaced, since the previous mark is judged from them.
  CloseMark();
  // No list leaves no mark open, whereas an empty list opens one that expects no answers at all.
  if (!answers) return;
  // The text's first words, enough to find the mark in the scenario.
  std::string shown = text;
  if (shown.size() > 40) {
    // A space at index 40 still counts, so words that end exactly there keep all 40 characters; a
    // text without a space is cut at 40.
    const size_t space = shown.rfind(' ', 40);
    shown = shown.substr(0, space == std::string::npos ? 40 : space) + " ...";
  }
  mark_ = "mark at step " + std::to_string(step) + " (" + Shown(shown) + ")";
  expected_ = *answers;
}

void AppCheck::Post(const std::string& url, const std::string& body) {
  Request request;
  request.path = url;
  // With exceptions off, a malformed body gives a discarded value, which is no object; the request
  // then keeps its path but no subject or fill_id.
  const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  for (const char* path : {kFillsPath, kPositionPath}) {
    if (!std::string_view(url).ends_with(path)) continue;
    request.path = path;
    if (!value.is_object()) break;
    if (path == std::string_view(kFillsPath) && value.contains("fill_id") &&
        value["fill_id"].is_string()) {
      request.fill_id = value["fill_id"].get<std::string>();
      request.subject = request.fill_id;
    } else if (path == std::string_view(kPositionPath) && value.contains("net_position")) {
      request.subject = "net " + value["net_position"].dump();
    }
  }
  // One request is held at a time: another Post before the Answer replaces it.
  last_request_ = std::move(request);
}

void AppCheck::Answer(int call, long status, const std::string& text, const std::string& shown) {
  if (!last_request_) return;
  const Request request = std::move(*last_request_);
  // Moving from an optional leaves it engaged; the reset makes a second Answer without a Post
  // return at the top.
  last_request_.reset();
  const std::string where = "call " + std::to_string(call) + ": the answer to POST " +
                            request.path +
                            (request.subject.empty() ? "" : " (" + request.subject + ")");
  ++expectations_;
  // Stays empty after a failed transfer or a text that is not JSON, so neither can mark a fill as
  // taken.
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
  if (!request.fill_id.empty()) {
    // Looked up before the insert below, or a fill's first accepted answer would be judged as a
    // repeat.
    if (taken_.contains(request.fill_id)) {
      ++expectations_;
      if (word != "reconciled") {
        Fail(where + ": the app had taken this fill before, so it answers reconciled, not " +
             (word.empty() ? Shown(shown) : Quoted(word)));
      }
    }
    if (word == "accepted" || word == "reconciled") taken_.insert(request.fill_id);
  }
  if (mark_) answered_.push_back({request, word, Shown(shown)});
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
  // Closed first, so that the mark's own failures are listed ahead of this one.
  CloseMark();  // the check ends here
  Fail("step " + std::to_string(step) + " (until_idle): after " + std::to_string(max_ms) +
       " ms the study is not done (a request still out, or a fill not sent yet): no answer let it "
       "go on; the check ends here");
}

void AppCheck::CloseMark() {
  // Makes a second call harmless: Failures can be asked again without repeating lines or counts.
  if (!mark_) return;
  const std::string count = std::to_string(expected_.size());
  // Compared strictly by position, so one missing answer shifts the rest. If accepted and
  // reconciled are listed and only reconciled came, answer 1 fails on its word and answer 2 as "no
  // answer"; with the check for extra answers, that mark adds 3 expectations.
  for (size_t i = 0; i < expected_.size(); ++i) {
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
  if (answered_.size() > expected_.size()) {
    const Answered& first = answered_[expected_.size()];
    Fail(*mark_ + ": " + std::to_string(answered_.size() - expected_.size()) +
         " answers more than the " + count + " listed, the first to POST " + first.request.path +
         (first.request.subject.empty() ? "" : " (" + first.request.subject + ")") + ": " +
         first.shown);
  }
  mark_.reset();
  expected_.clear();
  answered_.clear();
}

std::vector<std::string> AppCheck::Failures() {
  CloseMark();
  return failures_;
}

}  // namespace vantle::sim
