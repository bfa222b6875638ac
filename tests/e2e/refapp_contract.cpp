// The app's answers: the token check, the validation of the two bodies,
// accepted and reconciled fills, and requests that are plainly wrong.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "refapp_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

// The app is started with this token and the helpers send it. Several of the refused headers below
// are built from it by adding or dropping characters.
constexpr const char* kToken = "contract-token";

// Each test gets its own folder and its own app process, since gtest builds a new fixture object
// per test. Counts and journals therefore start empty, and tests can check exact totals.
class RefAppContract : public ::testing::Test {
 protected:
  // Must stay declared before app_: members are built in this order and destroyed in reverse, so
  // the folder exists when the app starts and outlives the app object.
  testing::TempDir folder_;
  RefAppProcess app_{folder_.path(), {"--token", kToken}};

  // The start is checked here because a constructor cannot use ASSERT_TRUE. A fatal failure in
  // SetUp makes gtest skip the test body, so no test talks to an app that did not start.
  void SetUp() override { ASSERT_TRUE(app_.ready()) << app_.StderrText(); }

  // Sends the right token, so the answer depends on the body alone.
  Reply PostFill(const std::string& body) {
    return Post(app_.base_url(), "/v1/fills", Bearer(kToken), body);
  }
  Reply PostPosition(const std::string& body) {
    return Post(app_.base_url(), "/v1/position", Bearer(kToken), body);
  }
  // Parses without the no-throw flag: an answer that is not JSON throws and so fails the test.
  json List(const char* path) {
    return json::parse(Get(app_.base_url(), path, Bearer(kToken)).body);
  }
};

// Sends each bad header to both post paths and both lists, then uses the right token to see that
// nothing was recorded.
TEST_F(RefAppContract, RejectsEveryRequestWithoutTheRightBearerToken) {
  // nullopt sends no header at all, while "" sends one with an empty value. The others vary one
  // thing each: no token, a wrong one, one character too many or too few, another scheme, no
  // space, no scheme.
  const std::vector<std::optional<std::string>> authorizations{
      std::nullopt,
      "",
      "Bearer",
      "Bearer ",
      "Bearer wrong",
      std::string("Bearer ") + kToken + "x",
      std::string("Bearer ") + std::string(kToken).substr(1),
      std::string("Basic ") + kToken,
      std::string("Bearer") + kToken,
      kToken,
  };
  for (const auto& authorization : authorizations) {
    SCOPED_TRACE(authorization.value_or("(no header)"));
    // The four requests are all sent before the first check. Both bodies are valid, so the header
    // is the one thing wrong with them.
    for (const Reply& reply :
         {Post(app_.base_url(), "/v1/fills", authorization, FillBody("A1")),
          Post(app_.base_url(), "/v1/position", authorization, PositionBody(1)),
          Get(app_.base_url(), "/v1/fills", authorization),
          Get(app_.base_url(), "/v1/positions", authorization)}) {
      EXPECT_EQ(reply.status, 401);
      EXPECT_EQ(reply.body, R"({"error":"unauthorized"})");
    }
  }
  // A refused request must leave no trace either, in the lists or in the journal file.
  EXPECT_EQ(List("/v1/fills")["count"], 0);
  EXPECT_EQ(List("/v1/positions")["count"], 0);
  EXPECT_TRUE(JournalLines(folder_.path()).empty());
}

// A body made from a valid one with one member set (or, with nullopt,
// removed); a member path "excursion.x" reaches into the excursion.
struct BodyCase {
  std::string member;
  // Being JSON text, a string carries its own quotes: R"("2")" is the string 2, and "2.0" is a
  // number.
  std::optional<std::string> value;  // JSON text
  bool valid;
};

// The value goes in as text, so that it can be one that a JSON library
// would not write (1e400).
std::string Apply(json body, const BodyCase& change) {
  // Stands in for the value while the body is written out. With size and 1e400, the dump holds
  // "size":"@value@", which then becomes "size":1e400. The marker must not occur elsewhere in the
  // body, since the first match is replaced.
  constexpr const char* kMarker = "@value@";
  json* target = &body;
  std::string member = change.member;
  // Splits at the first dot: "excursion.low_ts" moves target to the excursion object and leaves
  // "low_ts" as the member. The body is a copy, so the caller's template stays as it was.
  if (const std::size_t dot = member.find('.'); dot != std::string::npos) {
    target = &body[member.substr(0, dot)];
    member = member.substr(dot + 1);
  }
  // Returns early, as there is no marker to replace after a removal.
  if (!change.value) {
    target->erase(member);
    return body.dump();
  }
  (*target)[member] = kMarker;
  std::string text = body.dump();
  const std::string quoted = std::string("\"") + kMarker + "\"";
  // The quotes around the marker go too, so the value decides its own JSON type.
  return text.replace(text.find(quoted), quoted.size(), *change.value);
}

// An invalid body must get a 422 with the word and a detail, and no word
// that would make a sender read the answer as another verdict.
void ExpectVerdict(const Reply& reply, bool valid, const char* invalid_word) {
  // The exact comparison also rules out "reconciled", so a valid fill passed here must have an id
  // that the app has not seen.
  if (valid) {
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"status":"accepted"})");
    return;
  }
  EXPECT_EQ(reply.status, 422);
  // With false as the last argument, a parse error gives a discarded value instead of an
  // exception, and the next check reports it. That ASSERT leaves only this function; the caller's
  // loop goes on.
  const json answer = json::parse(reply.body, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << reply.body;
  EXPECT_EQ(answer.value("status", ""), invalid_word);
  EXPECT_FALSE(answer.value("detail", "").empty()) << reply.body;
  // Searches the raw text, detail included, so an answer that quotes a sent value such as
  // "accepted" is caught.
  for (const char* word : {"accepted", "reconciled", "unauthorized"}) {
    EXPECT_EQ(reply.body.find(word), std::string::npos) << reply.body;
  }
}

// Changes one member of a valid fill at a time, so a wrong verdict points at that member.
TEST_F(RefAppContract, ValidatesFillBodies) {
  // Timestamps need exactly three decimals, a capital T and Z and a real date: 29 February is
  // refused for 2026 but accepted for the leap year 2028. Size must be written as a positive
  // integer, so 2.0 is refused; 9007199254740993 is 2^53 + 1, which a double cannot hold exactly.
  // Price may be zero or negative, but 1e400 is beyond a double.
  const std::vector<BodyCase> cases{
      {"fill_id", std::nullopt, false},
      {"fill_id", R"("")", false},
      {"fill_id", "7", false},
      {"fill_id", "null", false},
      {"instrument", std::nullopt, false},
      {"instrument", "5", false},
      {"account", std::nullopt, false},
      {"account", "true", false},
      {"side", std::nullopt, false},
      {"side", R"("BUY")", false},
      {"side", R"("accepted")", false},  // must not be echoed into the answer
      {"size", std::nullopt, false},
      {"size", "0", false},
      {"size", "-1", false},
      {"size", "1.5", false},
      {"size", "2.0", false},
      {"size", R"("2")", false},
      {"price", std::nullopt, false},
      {"price", R"("21543.25")", false},
      {"price", "null", false},
      {"price", "1e400", false},
      {"timestamp", std::nullopt, false},
      {"timestamp", R"("2026-03-15T14:30:05Z")", false},
      {"timestamp", R"("2026-03-15T14:30:05.12Z")", false},
      {"timestamp", R"("2026-03-15T14:30:05.1234Z")", false},
      {"timestamp", R"("2026-03-15T14:30:05.123+00:00")", false},
      {"timestamp", R"("2026-03-15T14:30:05.123")", false},
      {"timestamp", R"("2026-03-15 14:30:05.123Z")", false},
      {"timestamp", R"("2026-03-15t14:30:05.123z")", false},
      {"timestamp", R"("2026-02-29T14:30:05.123Z")", false},
      {"timestamp", R"("2026-13-01T00:00:00.000Z")", false},
      {"timestamp", R"("2026-03-15T24:00:00.000Z")", false},
      {"timestamp", R"("2026-03-15T14:60:00.000Z")", false},
      {"timestamp", "1773585005123", false},
      {"side", R"("sell")", true},
      {"size", "9007199254740993", true},
      {"price", "-1.5", true},
      {"price", "0", true},
      {"price", "21543", true},
      {"instrument", R"("")", true},
      {"account", R"("Sim\u00e9 \"1\"\\2")", true},
      {"timestamp", R"("2028-02-29T23:59:59.999Z")", true},
      {"comment", R"("members it does not know are ignored")", true},
  };
  int accepted = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const BodyCase& change = cases[i];
    SCOPED_TRACE(change.member + " = " + change.value.value_or("(removed)"));
    // Appended, not "V" + std::to_string(i): GCC 12 at -O3 reports a false
    // -Wrestrict for a text inserted at the front of a temporary string.
    const json body = FillJson(std::string("V").append(std::to_string(i)));
    // Each case has its own id, V0, V1 and so on. A shared id would turn the second valid case
    // into "reconciled" and fail it.
    ExpectVerdict(PostFill(Apply(body, change)), change.valid, "invalid_fill");
    accepted += change.valid ? 1 : 0;
  }
  // Bodies that are no JSON object: empty, an array, a string, an object cut off and plain text.
  // They must get the same kind of answer as a wrong member.
  for (const std::string& body : {std::string(), std::string("[]"), std::string(R"("a fill")"),
                                  std::string(R"({"fill_id":)"), std::string("not json")}) {
    SCOPED_TRACE(body);
    ExpectVerdict(PostFill(body), false, "invalid_fill");
  }
  // Nine cases of the table are valid, so both the list and the journal must hold nine fills; one
  // more would mean that a refused body was stored.
  EXPECT_EQ(List("/v1/fills")["count"], accepted);
  EXPECT_EQ(JournalLines(folder_.path()).size(), static_cast<std::size_t>(accepted));
}

TEST_F(RefAppContract, ValidatesPositionBodies) {
  // A flat position with a full excursion, partial flag included, so that every member path in the
  // table has something to change or remove.
  const json flat = json::parse(
      R"({"instrument":"NQ 06-26","account":"Sim1","net_position":0,"average_price":0,)"
      R"("excursion":{"high_price":21560.5,"high_ts":"2026-03-15T14:40:12.250Z","low_price":21530,)"
      R"("low_ts":"2026-03-15T14:35:01.004Z","partial":true},"timestamp":"2026-03-15T14:45:00.000Z"})");
  // The excursion may be left out but not be null or an array. Its partial flag is either true or
  // absent: false, 1 and "true" are refused. Unlike a fill's size, net_position may be zero or
  // negative.
  const std::vector<BodyCase> cases{
      {"instrument", std::nullopt, false},
      {"account", "1", false},
      {"net_position", std::nullopt, false},
      {"net_position", "1.5", false},
      {"net_position", R"("2")", false},
      {"net_position", "null", false},
      {"average_price", std::nullopt, false},
      {"average_price", R"("x")", false},
      {"average_price", "1e400", false},
      {"timestamp", std::nullopt, false},
      {"timestamp", R"("2026-03-15T14:45:00Z")", false},
      {"excursion", "null", false},
      {"excursion", "[]", false},
      {"excursion", R"("accepted")", false},
      {"excursion.high_price", std::nullopt, false},
      {"excursion.high_price", R"("1")", false},
      {"excursion.high_ts", R"("2026-03-15T14:40:12Z")", false},
      {"excursion.low_price", std::nullopt, false},
      {"excursion.low_ts", std::nullopt, false},
      {"excursion.partial", "false", false},
      {"excursion.partial", R"("true")", false},
      {"excursion.partial", "1", false},
      {"excursion", std::nullopt, true},
      {"excursion.partial", std::nullopt, true},
      {"net_position", "-1", true},
      {"net_position", "2", true},
      {"average_price", "21543.25", true},
  };
  int accepted = 0;
  for (const BodyCase& change : cases) {
    SCOPED_TRACE(change.member + " = " + change.value.value_or("(removed)"));
    // The same template can be sent again and again: positions have no id and are not reconciled.
    ExpectVerdict(PostPosition(Apply(flat, change)), change.valid, "invalid_position");
    accepted += change.valid ? 1 : 0;
  }
  // "{}" is sound JSON and fails only for its missing members; the others are not objects or do
  // not parse.
  for (const std::string& body :
       {std::string(), std::string("{}"), std::string("[1]"), std::string("{")}) {
    SCOPED_TRACE(body);
    ExpectVerdict(PostPosition(body), false, "invalid_position");
  }
  EXPECT_EQ(List("/v1/positions")["count"], accepted);
}

// Six posts leave four records: the two repeats of the first fill are answered but not stored.
TEST_F(RefAppContract, JournalsAFillOnceAndReconcilesItsRepeats) {
  const std::string first = FillBody("SC:Sim1:1234:7");
  json changed = FillJson("SC:Sim1:1234:7");
  // The same id with another price, to show that the id alone decides what counts as a repeat.
  changed["price"] = 1.0;
  EXPECT_EQ(PostFill(first).body, R"({"status":"accepted"})");
  EXPECT_EQ(PostFill(first).body, R"({"status":"reconciled"})");
  EXPECT_EQ(PostFill(changed.dump()).body, R"({"status":"reconciled"})");
  EXPECT_EQ(PostFill(FillBody("SC:Sim1:1234:8")).body, R"({"status":"accepted"})");
  // Positions are journaled every time: each one is a new snapshot.
  EXPECT_EQ(PostPosition(PositionBody(2)).body, R"({"status":"accepted"})");
  EXPECT_EQ(PostPosition(PositionBody(2)).body, R"({"status":"accepted"})");

  const json fills = List("/v1/fills");
  // Must be fatal: the list is const, and reading past the end of a const JSON array is undefined.
  ASSERT_EQ(fills["count"], 2);
  // raw must be the sent text byte for byte, and still the first one, not the later body with
  // price 1.0. The next check compares body as parsed JSON.
  EXPECT_EQ(fills["fills"][0]["raw"], first);
  EXPECT_EQ(fills["fills"][0]["body"], FillJson("SC:Sim1:1234:7"));
  EXPECT_EQ(fills["fills"][1]["body"]["fill_id"], "SC:Sim1:1234:8");
  const json positions = List("/v1/positions");
  ASSERT_EQ(positions["count"], 2);
  EXPECT_EQ(positions["positions"][1]["raw"], PositionBody(2));

  const std::vector<json> lines = JournalLines(folder_.path());
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> kinds;
  for (const json& line : lines) kinds.push_back(line.value("kind", ""));
  EXPECT_EQ(kinds, (std::vector<std::string>{"fill", "fill", "position", "position"}));
  EXPECT_EQ(lines[0]["raw"], first);
  // One sequence runs over both kinds, from 1 to 4. The reconciled posts took no number, or the
  // last line would have 6.
  EXPECT_EQ(lines[0]["seq"], 1);
  EXPECT_EQ(lines[3]["seq"], 4);
}

TEST_F(RefAppContract, AcceptsAFillOnceWhenItsCopiesArriveTogether) {
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 8; ++i) {
    // The async policy gives each post a thread of its own, so that the copies can overlap.
    // PostFill builds a new client per call, so the threads share no connection.
    replies.push_back(std::async(std::launch::async, [&] { return PostFill(FillBody("SAME")); }));
  }
  int accepted = 0;
  int reconciled = 0;
  // A reply with any other body adds to neither count, so a lost or refused copy shows up as a sum
  // below eight.
  for (auto& reply : replies) {
    const std::string body = reply.get().body;
    accepted += body == R"({"status":"accepted"})" ? 1 : 0;
    reconciled += body == R"({"status":"reconciled"})" ? 1 : 0;
  }
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(reconciled, 7);
  EXPECT_EQ(JournalLines(folder_.path()).size(), 1u);
}

TEST_F(RefAppContract, RecordsTheSenderHeaderAndTheTimeOfArrival) {
  EXPECT_EQ(PostAsStudy(app_.base_url(), "/v1/fills", kToken, FillBody("S1")).body,
            R"({"status":"accepted"})");
  EXPECT_EQ(PostFill(FillBody("S2")).status, 200);
  const json fills = List("/v1/fills")["fills"];
  ASSERT_EQ(fills.size(), 2u);
  // PostAsStudy sends this text in X-Vantle-Sidecar. PostFill sends no such header, which is
  // recorded as an empty sender rather than left out.
  EXPECT_EQ(fills[0]["sender"], "sierra/1.5.0");
  EXPECT_EQ(fills[1]["sender"], "");
  for (const json& fill : fills) {
    // regex_match must cover the whole text, so extra digits or a zone offset would fail.
    EXPECT_TRUE(std::regex_match(fill["received_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << fill["received_at"];
  }
}

TEST_F(RefAppContract, AnswersBadRequestsClearlyAndKeepsRunning) {
  const std::string url = app_.base_url();
  struct Case {
    const char* name;
    // Filled while the table is built, so all the requests are sent before the first check.
    Reply reply;
    int status;
    const char* error;
  };
  // Each request has the right token and the fills are valid, so only the named fault can refuse
  // them. The huge body is 1048576 spaces before a valid fill, which JSON would allow; its size is
  // the reason for the 413.
  const std::vector<Case> cases{
      {"text content type", Post(url, "/v1/fills", Bearer(kToken), FillBody("B1"), "text/plain"),
       415, "unsupported_media_type"},
      {"no content type", Post(url, "/v1/fills", Bearer(kToken), FillBody("B2"), ""), 415,
       "unsupported_media_type"},
      {"huge body",
       Post(url, "/v1/fills", Bearer(kToken), std::string(1 << 20, ' ') + FillBody("B3")), 413,
       "payload_too_large"},
      {"unknown path", Post(url, "/v1/fill", Bearer(kToken), FillBody("B4")), 404, "not_found"},
      {"wrong method", Send(url, "DELETE", "/v1/fills", Bearer(kToken)), 405, "method_not_allowed"},
      {"put", Send(url, "PUT", "/v1/position", Bearer(kToken)), 405, "method_not_allowed"},
      {"get of a post path", Send(url, "GET", "/v1/position", Bearer(kToken)), 405,
       "method_not_allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reply.status, c.status);
    const json body = json::parse(c.reply.body, nullptr, false);
    // An answer that is not a JSON object counts as an empty error word, which matches no case.
    EXPECT_EQ(body.is_object() ? body.value("error", "") : "", c.error) << c.reply.body;
    EXPECT_FALSE(HasVerdictWords(c.reply.body)) << c.reply.body;
  }
  // Twelve characters cover the version and the status code but not the reason phrase.
  EXPECT_EQ(SendRawBytes(url, "NONSENSE\r\n\r\n").substr(0, 12), "HTTP/1.1 400");
  // A body announced but never sent, and a request line of 100000 bytes
  // (each waits out the app's read time-out, so they go side by side):
  // whatever the answers, the app survives them.
  auto announced = std::async(std::launch::async, [&] {
    // The length has twenty digits and is above the largest 64-bit number, 18446744073709551615.
    return SendRawBytes(url,
                        "POST /v1/fills HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n");
  });
  auto long_line =
      std::async(std::launch::async, [&] { return SendRawBytes(url, std::string(100000, 'A')); });
  EXPECT_EQ(announced.get().substr(0, 12), "HTTP/1.1 413");
  long_line.wait();

  EXPECT_EQ(PostFill(FillBody("B5")).body, R"({"status":"accepted"})");
  // Only B5 is there: the fills B1 to B4 in the refused requests were not stored.
  EXPECT_EQ(List("/v1/fills")["count"], 1);
}

}  // namespace
}  // namespace vantle::e2e
