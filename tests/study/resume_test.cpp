// Going on across a restart of the platform: the resume record names the
// first listed fill that Vantle has not confirmed, or the last settled one
// when nothing waits; a study that starts again begins at the first, or
// right after the second, and every other start is the usual one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "localfiles/paths.h"
#include "localfiles/resume_file.h"
#include "study/inputs.h"
#include "support/forwarder_fixture.h"

namespace vantle::testing {
namespace {

// The name that records had before they named the account filter too.
constexpr const char* kLegacyName = "sierrachart-3338889551.json";  // djb2 of Sim1|NQM26

// The records of an earlier version, which named the fill by index and
// fill_id only.
std::string Record(int index, const std::string& binding = "Sim1|NQM26") {
  // The fill_id says Sim1 whatever binding is passed, so Record(1, "Sim2|NQM26") is a record of
  // another binding that names the fill "SC:Sim1:101:1". No settled flag and no description are
  // given, which leaves a start nothing but the index and the fill_id to find the fill by.
  return FormatResumeRecord(
      {binding, index, "SC:Sim1:" + std::to_string(100 + index) + ":" + std::to_string(index)});
}

// Holds for fills whose order number is 100 plus their index, as the tests here add them: index 2
// gives "SC:Sim1:102:2". A fill added with another number, such as the 900 of the new day below,
// needs its id written out.
std::string FillIdOf(int index) {
  return "SC:Sim1:" + std::to_string(100 + index) + ":" + std::to_string(index);
}

// The fourth member marks the fill as settled, so a start goes on after it rather than at it. Like
// Record, it carries no description of the fill.
std::string Settled(int index, const std::string& binding = "Sim1|NQM26") {
  return FormatResumeRecord({binding, index, FillIdOf(index), true});
}

// The second argument is a count of fills, not an index: ResumingAfter(1, 2) says that fill 1 was
// settled and that the 2 fills after it are forwarded. A count of 1 takes the singular wording.
std::string ResumingAfter(int index, int after) {
  return "Vantle: resuming after fill #" + std::to_string(index) + " (" + FillIdOf(index) +
         "), the last fill that Vantle had confirmed or the study had skipped when it last ran; " +
         (after == 1 ? std::string("the fill listed after it is")
                     : "the " + std::to_string(after) + " fills listed after it are") +
         " forwarded (Vantle recognises any that it already has).";
}

// Unlike ResumingAfter, the fill named here is itself sent again, because its answer was never
// seen; the cursor stands on it and not behind it.
std::string Resuming(int index) {
  return "Vantle: resuming at fill #" + std::to_string(index) +
         " (SC:Sim1:" + std::to_string(100 + index) + ":" + std::to_string(index) +
         "), the first fill that Vantle had not confirmed when the study last ran; it and every later fill are "
         "forwarded (Vantle recognises any that it already has).";
}

// The file name in this and the following messages belongs to the binding Sim1|NQM26 with an empty
// account filter. A test with another binding or filter cannot compare against these texts, since
// both go into the name.
constexpr const char* kForeign =
    "Vantle: left the resume record sierrachart-7ef3dd06ff0b6a8d.json alone: it is the record of Sim2|NQM26, "
    "not of Sim1|NQM26; the fills listed now are not forwarded, and this chart keeps no resume record until "
    "its account, symbol or account filter changes.";
constexpr const char* kUpToDate =
    "Vantle: the resume record sierrachart-7ef3dd06ff0b6a8d.json is up to date again.";

// The text for a fill that still waits. It is compared whole, so the index has to be that of the
// first unconfirmed fill and its order number 100 plus that index.
std::string NotWritten(int index) {
  return "Vantle: could not write the resume record sierrachart-7ef3dd06ff0b6a8d.json; a restart now would "
         "not resume at fill #" +
         std::to_string(index) + " (SC:Sim1:" + std::to_string(100 + index) + ":" +
         std::to_string(index) +
         "), which Vantle has not confirmed yet. Trying again every 3 seconds.";
}

// The text for the case that nothing waits. What a restart would lose differs here: not the named
// fill, which is settled, but the fills made while the platform is closed.
std::string NotWrittenSettled(int index) {
  return "Vantle: could not write the resume record sierrachart-7ef3dd06ff0b6a8d.json; a restart now would "
         "not resume after fill #" +
         std::to_string(index) + " (" + FillIdOf(index) +
         "), the last fill that Vantle has confirmed or the study has skipped, and would not forward the "
         "fills made while the platform is closed. Trying again every 3 seconds.";
}

// The cursor is the index of the first fill that will be forwarded, so Initialized(3, 3) means
// that none of the three listed fills goes out, and Initialized(3, 1) that fills 1 and 2 do.
std::string Initialized(int fills, int cursor, bool forward_existing = false) {
  return "Vantle: initialized on NQM26. Existing fills=" + std::to_string(fills) +
         "; forwarding from index " + std::to_string(cursor) +
         " (forward-existing=" + (forward_existing ? "Yes" : "No") + "). Endpoint=" + kBaseUrl;
}

// What the study writes for the fill at index of a host's list.
std::string RecordOf(const StudyHost& host, int index, bool settled = false,
                     const std::string& binding = "Sim1|NQM26") {
  // The index must be that of a listed fill, as nothing checks it. The expected record is built
  // from the host's own list, so a test has to call this while the fill is still there.
  const Fill& fill = host.fills[static_cast<size_t>(index)];
  // Quantity and price go in as the exact text of the number, not as a double, so that the bytes
  // compared with the file do not depend on how a double is printed.
  const FillDescription description{fill.id,
                                    fill.account,
                                    fill.order_number,
                                    fill.time,
                                    fill.side,
                                    std::string(ExactNumber(fill.quantity).text()),
                                    std::string(ExactNumber(fill.price).text())};
  // A fill that has an identifier of its own is named by it. Otherwise the name is made of
  // account, order number and index, and therefore changes when the fill moves in the list.
  const std::string fill_id = fill.id.empty()
                                  ? "SC:" + fill.account + ":" + std::to_string(fill.order_number) +
                                        ":" + std::to_string(index)
                                  : fill.id;
  return FormatResumeRecord({binding, index, fill_id, settled, description, 0});
}

// The same record with another index, as if the fill had stood there.
std::string MovedRecord(const StudyHost& host, int from, int to, bool settled = false) {
  // Going through the parser keeps the fill's description as it was and changes only where the
  // record says it stood. It relies on RecordOf giving bytes that parse and that hold a
  // description.
  std::optional<ResumeRecord> record = ParseResumeRecord(RecordOf(host, from, settled));
  record->index = to;
  // A made-up fill_id contains the index, so it has to move along with it: moving fill 2 to index
  // 1 turns "SC:Sim1:102:2" into "SC:Sim1:102:1". An identifier given by the platform stays the
  // same at any index.
  if (record->fill->identifier.empty()) {
    record->fill_id = "SC:" + record->fill->account + ":" +
                      std::to_string(record->fill->order_number) + ":" + std::to_string(to);
  }
  return FormatResumeRecord(*record);
}

// Ends in the verb, "is" or "are", because the callers go on with "forwarded".
std::string ListedFills(int listed) {
  return listed == 1 ? std::string("the fill listed now is")
                     : "the " + std::to_string(listed) + " fills listed now are";
}

// A damaged file still proves that the study ran before, so all listed fills are forwarded rather
// than none; the tests expect cursor 0 with this message.
std::string Damaged(int listed) {
  return "Vantle: the resume record sierrachart-7ef3dd06ff0b6a8d.json is damaged: the study ran before on "
         "Sim1|NQM26, but where it stood cannot be read; " +
         ListedFills(listed) + " forwarded (Vantle recognises any that it already has).";
}

// Without the time of the missing fill there is nothing to compare the listed fills with, so the
// message announces all of them, where NotListed can give the number from a point in time on.
std::string EarlierNotFound(const std::string& fill_id, int index, int listed) {
  return "Vantle: could not find fill " + fill_id + " (#" + std::to_string(index) +
         "), the first fill that Vantle had not confirmed when the study last ran, and the resume record, "
         "written by an earlier version, does not say when it was made; " +
         ListedFills(listed) + " forwarded (Vantle recognises any that it already has).";
}

// A fill of the record that is not listed: fill 100 + index of Sim1, a buy
// of 1 at price 0 made at time (host time, also UTC in these tests).
std::string NotListed(int index, bool settled, const std::string& time, int listed, int later) {
  // The boundary depends on the state of the missing fill. A settled one is done with, so only
  // fills strictly later count; one that waits may share its time with others that wait, so fills
  // of the same time count too.
  const std::string after = settled ? "later than it" : "from its time on";
  // The argument later is the number of listed fills past that boundary, and it picks one of three
  // wordings: none, one, or several. The caller works it out; it is not derived from listed.
  const std::string forwarded =
      later == 0 ? "no fill listed is " + after + "."
                 : (later == 1 ? std::string("the fill listed ")
                               : "the " + std::to_string(later) + " fills listed ") +
                       after + (later == 1 ? " is" : " are") +
                       " forwarded (Vantle recognises any that it already has).";
  return "Vantle: could not find fill #" + std::to_string(index) + " (" + FillIdOf(index) +
         ": Sim1 buy 1 @ 0 at " + time + "), " +
         (settled
              ? "the last fill that Vantle had confirmed or the study had skipped when it last ran"
              : "the first fill that Vantle had not confirmed when the study last ran") +
         ", in the list as it is now (" + std::to_string(listed) +
         (listed == 1 ? " fill" : " fills") + "; a new day, or a list trimmed or cleared); " +
         forwarded;
}

// The hosts made here share os_ and the folder of the records, while each has its own log, cursor
// and other persistent values. That is what makes a second StudyHost a restart: all it can know of
// the first is what was written to disk.
class ResumeTest : public ForwarderTest {
 protected:
  // The name is worked out with ResumeFileName from binding and filter, so a test that sets an
  // account filter must pass the same text here, or it looks at another chart's record.
  NativeString RecordPath(const std::string& binding = "Sim1|NQM26",
                          const std::string& filter = "") const {
    return ResumeFilePath(dir_.path(), ResumeFileName(binding, filter));
  }
  // Holds no value when there is no such file, which lets a test tell a missing record from an
  // empty one.
  std::optional<std::string> RecordBytes(const std::string& binding = "Sim1|NQM26",
                                         const std::string& filter = "") const {
    return ReadFileBytes(RecordPath(binding, filter));
  }
  // In the same folder as the current records, so a start could find it there if it still looked
  // for the earlier name.
  NativeString LegacyPath() const { return ResumeFilePath(dir_.path(), kLegacyName); }

  // Three fills of Sim1 listed, and a chart that starts on them.
  std::unique_ptr<StudyHost> ChartWithThreeFills(const std::string& account = "Sim1") {
    // The host is returned before its first call, so a test can still set inputs or answers that
    // the start is to see. An empty account stands for a platform whose trade service has not
    // connected yet.
    auto host = std::make_unique<StudyHost>(os_);
    host->trade_account = account;
    host->chart_symbol = "NQM26";
    host->now = host_.now;
    host->SetYesNo(kInputVerboseLogging, false);
    for (int i = 0; i < 3; ++i) {
      host->AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 100 + i});
    }
    return host;
  }
  // Counts whole messages that are equal to the text; CountStartingWith is for messages whose end
  // a test does not spell out.
  static int Count(const StudyHost& host, const std::string& text) {
    return static_cast<int>(std::count(host.message_log.begin(), host.message_log.end(), text));
  }
  static int CountStartingWith(const StudyHost& host, const std::string& start) {
    return static_cast<int>(
        std::count_if(host.message_log.begin(), host.message_log.end(),
                      [&start](const std::string& text) { return text.starts_with(start); }));
  }
  // Deletes the whole folder that holds the records. The error is ignored so that the first pass
  // of a loop, when there may be no such folder yet, does not throw.
  void RemoveRecords() const {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(FolderOf(RecordPath())), error);
  }

  // The platform closed and started again: a new instance of the study on
  // the same chart, which lists the same fills.
  std::unique_ptr<StudyHost> Restart(const StudyHost& before) {
    // Takes over what the platform would show again: account, symbol, clock and fills. Inputs,
    // automatic answers and any request in flight are left behind, so a test that needs an account
    // filter or answers sets them on the new host.
    auto host = std::make_unique<StudyHost>(os_);
    host->trade_account = before.trade_account;
    host->chart_symbol = before.chart_symbol;
    host->now = before.now;
    host->fills = before.fills;
    return host;
  }

  // The fill_id of every fill request started, in order.
  static std::vector<std::string> SentFillIds(const StudyHost& host) {
    std::vector<std::string> ids;
    for (const Post& post : host.Started()) {
      // Other requests are passed over, so the result holds fills alone and can be compared with a
      // complete list.
      if (!post.url.ends_with("/v1/fills")) continue;
      // The 11 is the length of the searched text "fill_id":" with its quotes and colon, so start
      // is the first character of the id. This expects the field in the body of every fill
      // request, and an id without a quote in it.
      const size_t start = post.body.find("\"fill_id\":\"") + 11;
      ids.push_back(post.body.substr(start, post.body.find('"', start) - start));
    }
    return ids;
  }
};

// The record is written when a fill starts, not when it is answered. Here fill 0 is answered and
// fill 1 is not, so the second start has cursor 1 and sends fills 1 and 2; after that the record
// names fill 2 as settled, and the third start has cursor 3 and sends nothing.
TEST_F(ResumeTest, ARestartGoesOnFromTheFillInFlightAndAThirdStartSendsNothingAgain) {
  StartSession();
  for (int i = 0; i < 3; ++i) AddFill();
  host_.Call();  // fill 0 starts
  EXPECT_EQ(RecordBytes(), RecordOf(host_, 0));
  host_.Answer(kAccepted);
  // One call takes the answer and the following one starts the next fill, so two calls are needed
  // before fill 1 is in flight.
  host_.Call();
  host_.Call();  // fill 1 starts; the platform goes before its answer comes
  // The restart below shows something only if a request is still open at this point; had fill 1
  // been answered, the record would name it as settled or name a later fill.
  ASSERT_EQ(host_.Int(kRequestInFlight), 1);
  ASSERT_EQ(host_.Int(kInFlightFillIndex), 1);
  EXPECT_EQ(RecordBytes(), RecordOf(host_, 1)) << "the fill in flight is not settled";

  auto second = Restart(host_);
  second->Call();
  EXPECT_EQ(second->Int(kFillCursor), 1);
  // The whole log is compared, so this also shows that the restart says nothing beyond these two
  // messages.
  EXPECT_EQ(second->message_log, (std::vector<std::string>{Initialized(3, 1), Resuming(1)}));
  second->auto_answer = kAccepted;
  second->Call(6);
  EXPECT_EQ(SentFillIds(*second), (std::vector<std::string>{"SC:Sim1:101:1", "SC:Sim1:102:2"}));
  EXPECT_EQ(RecordBytes(), RecordOf(*second, 2, true))
      << "every listed fill settled: the last of them";

  auto third = Restart(*second);
  third->auto_answer = kAccepted;
  third->Call(6);
  EXPECT_EQ(third->Int(kFillCursor), 3);
  EXPECT_EQ(third->message_log.front(), Initialized(3, 3));
  EXPECT_EQ(CountStartingWith(*third, "Vantle: resuming"), 0)
      << "nothing listed after the last settled fill: the usual start, said as usual";
  EXPECT_TRUE(SentFillIds(*third).empty());
}

// The counterpart of a restart with a fill in flight: the record names fill 1 as settled, and that
// alone tells the fills made during the break from those already sent. Four fills are then listed,
// the cursor becomes 2, and fills 2 and 3 go out.
TEST_F(ResumeTest, FillsMadeWhileThePlatformWasClosedAreForwardedAtTheNextStart) {
  StartSession();
  for (int i = 0; i < 2; ++i) AddFill();
  host_.auto_answer = kAccepted;
  host_.Call(6);
  ASSERT_EQ(host_.Int(kFillCursor), 2);
  EXPECT_EQ(RecordBytes(), RecordOf(host_, 1, true));

  // Closed with nothing waiting; two orders fill while it is closed.
  auto next = Restart(host_);
  // The new order numbers, 102 and 103, go on from the fixture's, which keeps FillIdOf right for
  // these fills.
  for (int i = 2; i < 4; ++i) {
    next->AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 100 + i});
  }
  next->auto_answer = kAccepted;
  next->Call();
  EXPECT_EQ(next->Int(kFillCursor), 2);
  EXPECT_EQ(next->message_log, (std::vector<std::string>{Initialized(4, 2), ResumingAfter(1, 2)}));
  next->Call(8);
  EXPECT_EQ(SentFillIds(*next), (std::vector<std::string>{FillIdOf(2), FillIdOf(3)}))
      << "each once, and no confirmed fill again";
  EXPECT_EQ(RecordBytes(), RecordOf(*next, 3, true));

  // One more; and a new day whose list begins anew with a fill made while
  // the platform was closed: it is later than the last settled fill, so
  // it goes.
  auto one = Restart(*next);
  one->AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 104});
  // Called once and no more: the start reads the record but does not yet replace it, so the file
  // still names fill 3 as settled when new_day starts from it below.
  one->Call();
  EXPECT_EQ(one->message_log, (std::vector<std::string>{Initialized(5, 4), ResumingAfter(3, 1)}));
  auto new_day = Restart(*next);
  new_day->fills.resize(1);
  new_day->fills[0].order_number = 900;
  // Times are in microseconds, so this is one hour after fill 3. It has to be strictly later: with
  // the same time as a settled fill that is no longer listed, the new fill would not be forwarded.
  new_day->fills[0].time = next->fills[3].time + 3600'000'000;
  new_day->auto_answer = kAccepted;
  new_day->Call(4);
  EXPECT_EQ(new_day->message_log.front(), Initialized(1, 0));
  EXPECT_EQ(CountStartingWith(*new_day, "Vantle: resuming"), 0);
  // Compared by its start only, as the rest gives the time of the fill. It names fill 3, the last
  // one that the list had settled before the new day.
  EXPECT_EQ(CountStartingWith(*new_day, "Vantle: could not find fill #3 (SC:Sim1:103:3: "), 1);
  EXPECT_EQ(SentFillIds(*new_day), std::vector<std::string>{"SC:Sim1:900:0"});
  EXPECT_EQ(RecordBytes(), RecordOf(*new_day, 0, true));
}

// The record of Sim1 keeps fill 0 as settled while the chart shows Sim2, so the return finds fill
// 1 after it and sets the cursor to 1. The usual start would have set it to 2, past that fill.
TEST_F(ResumeTest, FillsListedWhileTheChartShowedAnotherAccountAreForwardedOnItsReturn) {
  StartSession();
  AddFill();
  host_.auto_answer = kAccepted;
  host_.Call(4);
  ASSERT_EQ(RecordBytes(), RecordOf(host_, 0, true));
  host_.trade_account = "Sim2";
  host_.Call(2);
  AddFill();  // listed while the chart shows Sim2
  host_.Call(2);
  host_.trade_account = "Sim1";
  const size_t before = host_.message_log.size();
  host_.Call();
  EXPECT_EQ(host_.Int(kFillCursor), 1);
  ASSERT_GE(host_.message_log.size(), before + 2);
  // The entry before this one is the message that the binding changed, which comes first at every
  // change.
  EXPECT_EQ(host_.message_log[before + 1], ResumingAfter(0, 1));
  host_.Call(4);
  EXPECT_EQ(SentFillIds(host_).back(), FillIdOf(1));
}

// Counts the file replacements, since a write at each call or each retry would cost the platform a
// disk access many times a second. The total of 3 is made up of fill 0 waiting, fill 1 waiting,
// and fill 1 settled.
TEST_F(ResumeTest, WritesOnlyWhenWhatTheRecordNamesChanges) {
  host_.Call();  // Vantle is not running: no discovery file
  EXPECT_EQ(os_.replacements, 0);
  AddFill();
  // 300 steps of 100 ms pass the 3-second retry delay about ten times, yet the record names fill 0
  // throughout, so one write is enough.
  for (int i = 0; i < 300; ++i) {  // 30 seconds: the fill is tried every 3 seconds
    host_.AdvanceMs(100);
    host_.Call();
  }
  EXPECT_EQ(os_.replacements, 1);
  // The record names the first fill that waits, and that is still fill 0, so a second fill in the
  // list changes nothing.
  AddFill();  // behind the unsettled one: the record stays
  host_.Call(20);
  EXPECT_EQ(os_.replacements, 1);
  EXPECT_EQ(RecordBytes(), RecordOf(host_, 0));
  EXPECT_TRUE(host_.Started().empty());

  WriteDiscovery(kBaseUrl, kToken);
  host_.auto_answer = kAccepted;
  // Lets the retry delay pass, so that fill 0 is tried again with the discovery file that is there
  // now.
  host_.AdvanceMs(3000);
  host_.Call(4);  // fill 0, its answer, fill 1, its answer
  ASSERT_EQ(host_.Int(kFillCursor), 2);
  host_.Call(20);
  EXPECT_EQ(os_.replacements, 3) << "once for fill 1, once when every fill was settled";
  EXPECT_EQ(RecordBytes(), RecordOf(host_, 1, true));
}

// Two fills are listed in each case, and the first gets the outcome under test. If that settles
// it, the record moves on to fill 1; if not, it stays at fill 0. The second fill is never settled,
// so the expected record is always that of a waiting fill.
TEST_F(ResumeTest, AFillIsSettledWhenAnsweredAcceptedOrInvalidOrSkipped) {
  struct Case {
    const char* what;
    bool settled;
  };
  const Case cases[] = {
      {"accepted", true},  {"reconciled", true}, {"invalid", true},    {"account filter", true},
      {"side", true},      {"quantity", true},   {"transient", false}, {"unauthorized", false},
      {"time-out", false}, {"no token", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A record left by the case before would make this case's start resume from it.
    RemoveRecords();
    WriteDiscovery(kBaseUrl, kToken);
    StudyHost host(os_);
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    host.now = host_.now;
    const std::string what = c.what;
    if (what == "account filter") host.SetText(kInputAccountFilter, "Sim1");
    // The start happens while no fill is listed, so the cursor is 0 and both fills added below
    // count as new.
    host.Call();
    // The three cases that the study skips differ from a normal fill in one value each: account
    // Sim2 under a filter for Sim1, side 0, or quantity 0.4. No answer is given for them, so it is
    // the skipping itself that settles the fill.
    host.AddFill({.symbol = "NQM26",
                  .account = what == "account filter" ? "Sim2" : "Sim1",
                  .order_number = 100,
                  .side = what == "side" ? 0 : 1,
                  .quantity = what == "quantity" ? 0.4 : 1.0});
    host.AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 101});
    // A discovery file without a token keeps the request from being sent, so the fill waits
    // although nothing was refused.
    if (what == "no token") WriteDiscoveryBytes("{}");
    host.Call();
    if (what == "accepted") host.Answer(kAccepted);
    if (what == "reconciled") host.Answer(R"({"status":"reconciled"})");
    if (what == "invalid") host.Answer(R"({"status":"invalid_fill","detail":"size"})");
    if (what == "transient") host.Answer("<html>503</html>");
    if (what == "unauthorized") host.Answer(R"({"error":"unauthorized"})");
    if (what == "time-out") host.AdvanceMs(16000);
    host.Call(2);
    // The account filter is part of the file name, so the case that sets one has its record
    // elsewhere.
    EXPECT_EQ(RecordBytes("Sim1|NQM26", what == "account filter" ? "Sim1" : ""),
              RecordOf(host, c.settled ? 1 : 0));
  }
}

// Runs the start against each kind of record and checks four things: the cursor, the complete log,
// what the record is after the next call, and that the message is not repeated later.
TEST_F(ResumeTest, StartsWhereTheRecordSays) {
  // The chart of every case: three fills of Sim1, made at one time.
  StudyHost listing(os_);
  listing.now = host_.now;
  for (int i = 0; i < 3; ++i) {
    listing.AddFill(
        {.symbol = "NQM26", .account = "Sim1", .order_number = 100 + i, .side = 1, .quantity = 1});
  }
  // Lists of six fills, made with the listed ones and a minute before: the
  // cases' fill 5 is not listed.
  StudyHost with(os_);
  // Same clock as the listed fills, so its fill 5 is missing from the list but has exactly their
  // time; this is the case in which settled and waiting fills part ways.
  with.now = host_.now;
  StudyHost before(os_);
  // 60,000,000 microseconds are one minute, which makes these fills older than all listed ones.
  before.now = host_.now - 60'000'000;
  for (int i = 0; i < 6; ++i) {
    with.AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 100 + i});
    before.AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 100 + i});
  }
  const std::string zero = "2026-03-15T14:30:00.000Z";
  const std::string minute_before = "2026-03-15T14:29:00.000Z";
  // The fill_id alone is 5,000 bytes, more than the 4,096 that a restart reads, so the record
  // counts as damaged although it is well formed.
  const std::string huge = FormatResumeRecord({"Sim1|NQM26", 1, std::string(5000, 'x')});
  struct Case {
    const char* what;
    std::optional<std::string> record;  // nothing: no file
    int cursor;
    std::optional<std::string> message;
    bool kept;  // the record is still there after the next call; else the start's record
  };
  // Fills are found by what they are, not by where they stood: fill 2 recorded at index 1 gives
  // cursor 2. For a missing fill made at the same time as the listed ones, a waiting one gives
  // cursor 0 and a settled one cursor 3, since none is later. The index 4294967297 is 2^32 + 1;
  // cut to 32 bits it would be 1 and point at a listed fill, so it must count as damage.
  const Case cases[] = {
      {"a listed fill", RecordOf(listing, 1), 1, Resuming(1), true},
      {"the last settled fill, listed", RecordOf(listing, 1, true), 2, ResumingAfter(1, 1), false},
      {"the last settled fill, the last listed", RecordOf(listing, 2, true), 3, std::nullopt, true},
      {"no record", std::nullopt, 3, std::nullopt, false},
      {"a fill listed at another index", MovedRecord(listing, 2, 1), 2, Resuming(2), false},
      {"a settled fill listed at another index", MovedRecord(listing, 1, 0, true), 2,
       ResumingAfter(1, 1), false},
      {"a fill no longer listed, made before the listed ones", RecordOf(before, 5), 0,
       NotListed(5, false, minute_before, 3, 3), false},
      {"a settled fill no longer listed, made before the listed ones", RecordOf(before, 5, true), 0,
       NotListed(5, true, minute_before, 3, 3), false},
      {"a fill no longer listed, made with them", RecordOf(with, 5), 0,
       NotListed(5, false, zero, 3, 3), false},
      {"a settled fill no longer listed, made with them", RecordOf(with, 5, true), 3,
       NotListed(5, true, zero, 3, 0), false},
      {"a fill of an earlier version", Record(1), 1, Resuming(1), false},
      {"a settled fill of an earlier version", Settled(1), 2, ResumingAfter(1, 1), false},
      {"a fill of an earlier version listed at another index",
       FormatResumeRecord({"Sim1|NQM26", 1, "SC:Sim1:102:2"}), 2, Resuming(2), false},
      {"a fill of an earlier version no longer listed", Record(5), 0,
       EarlierNotFound("SC:Sim1:105:5", 5, 3), false},
      {"another binding's record, left alone", Record(1, "Sim2|NQM26"), 3, kForeign, true},
      {"another binding's settled record, left alone", RecordOf(listing, 0, true, "Sim2|NQM26"), 3,
       kForeign, true},
      {"an empty record", "", 0, Damaged(3), false},
      {"binary",
       std::string("\x7F"
                   "ELF\0\0\x01\xFF",
                   8),
       0, Damaged(3), false},
      {"truncated", RecordOf(listing, 1).substr(0, 25), 0, Damaged(3), false},
      {"cut inside the fill", RecordOf(listing, 1).substr(0, 120), 0, Damaged(3), false},
      {"huge", huge, 0, Damaged(3), false},
      {"an index beyond 32 bits",
       "{\"binding\":\"Sim1|NQM26\",\"index\":4294967297,\"fill_id\":\"SC:Sim1:101:1\"}\n", 0,
       Damaged(3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveRecords();
    if (c.record) {
      ASSERT_TRUE(WriteFileBytes(RecordPath(), *c.record));
    }
    WriteDiscovery(kBaseUrl, kToken);
    StudyHost host(os_);
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    host.SetYesNo(kInputVerboseLogging, false);
    // Copied from listing and not added anew, so that times and descriptions agree with the
    // records built from that list.
    host.fills = listing.fills;
    host.Call();
    EXPECT_EQ(host.Int(kFillCursor), c.cursor);
    std::vector<std::string> expected{Initialized(3, c.cursor)};
    if (c.message) expected.push_back(*c.message);
    EXPECT_EQ(host.message_log, expected);
    host.Call();
    // Kept applies where the record already says what the study would write, and where it belongs
    // to another binding and must not be replaced. The comparison is byte for byte.
    if (c.kept) {
      EXPECT_EQ(RecordBytes(), c.record) << "left as it was";
    } else {
      // With cursor 0 the record becomes that of fill 0, still waiting. With cursor 3 nothing
      // waits, so it names fill 2 as settled; this holds even where there was no record, so the
      // next restart has one to go on from.
      EXPECT_EQ(RecordBytes(), c.cursor < 3 ? RecordOf(host, c.cursor) : RecordOf(host, 2, true))
          << "what the start leaves: the fill at the cursor, or the last listed one settled";
    }
    host.Call(3);
    if (c.message) {
      EXPECT_EQ(std::count(host.message_log.begin(), host.message_log.end(), *c.message), 1)
          << "said once";
    }
  }
}

// The record names fill 1 and would give cursor 1 if it were read. Neither start may use it: with
// no fills listed there is nothing to place the cursor in, and with forward-existing on, the
// cursor is 0 anyway.
TEST_F(ResumeTest, ForwardExistingYesAndAStartWithoutFillsReadNoRecord) {
  ASSERT_TRUE(WriteFileBytes(RecordPath(), Record(1)));
  WriteDiscovery(kBaseUrl, kToken);
  {
    StudyHost host(os_);
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    host.Call();  // no fills listed: every fill to come is forwarded anyway
    EXPECT_EQ(host.message_log, std::vector<std::string>{Initialized(0, 0)});
    // A start without fills does not replace the record either, so a list that is still empty does
    // not cost the chart its place.
    EXPECT_EQ(RecordBytes(), Record(1));
  }
  StudyHost host(os_);
  host.trade_account = "Sim1";
  host.chart_symbol = "NQM26";
  host.SetYesNo(kInputForwardExisting, true);
  for (int i = 0; i < 3; ++i)
    host.AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 100 + i});
  host.Call();
  EXPECT_EQ(host.Int(kFillCursor), 0);
  EXPECT_EQ(host.message_log, std::vector<std::string>{Initialized(3, 0, true)});
  // The record is written with the call after the start, and replaces the one that named fill 1.
  host.Call();
  EXPECT_EQ(RecordBytes(), RecordOf(host, 0)) << "names the fill at the cursor";
}

// Two separate reasons to write nothing. In the block the study forwards a fill as usual but has
// no folder for a record; after it the folder is there again, but the study is disabled and leaves
// the waiting fill alone.
TEST_F(ResumeTest, NothingIsWrittenWithoutLocalAppDataOrWhileDisabled) {
  {
    const ScopedLocalAppData unset(std::nullopt);
    // Without the folder there is no discovery file to read, so address and token come from the
    // inputs; otherwise the fill would not be sent and the cursor would not reach 1.
    host_.SetText(kInputBaseUrlOverride, kBaseUrl);
    host_.SetText(kInputTokenOverride, kToken);
    host_.Call();
    AddFill();
    host_.auto_answer = kAccepted;
    host_.Call(4);
    ASSERT_EQ(host_.Int(kFillCursor), 1);
    EXPECT_EQ(os_.replacements, 0);
  }
  host_.SetYesNo(kInputEnabled, false);
  AddFill();
  host_.Call(5);
  EXPECT_EQ(os_.replacements, 0);
  EXPECT_FALSE(RecordBytes().has_value());
}

// The change to Sim2 finds no record and takes the usual start, cursor 2. The change back first
// announces the same cursor 2 and then, from Sim1's record, goes back to fill 0, whose answer had
// not come.
TEST_F(ResumeTest, EachBindingHasItsOwnRecordAndAChangeBackResumesThere) {
  StartSession();
  for (int i = 0; i < 2; ++i) AddFill();
  host_.Call();  // fill 0 of Sim1 in flight
  ASSERT_EQ(RecordBytes(), RecordOf(host_, 0));

  host_.trade_account = "Sim2";
  size_t before = host_.message_log.size();
  host_.Call();
  EXPECT_EQ(host_.Int(kFillCursor), 2);
  ASSERT_GT(host_.message_log.size(), before);
  EXPECT_EQ(
      host_.message_log[before],
      "Vantle: account/symbol binding changed to Sim2|NQM26; re-baselining fill cursor to FillCount=2.");
  // If the change of binding wrote to Sim1's file, fill 0 would be lost for the return below.
  EXPECT_EQ(RecordBytes(), RecordOf(host_, 0)) << "Sim1's record stays as it was";

  host_.trade_account = "Sim1";
  before = host_.message_log.size();
  host_.Call();
  EXPECT_EQ(host_.Int(kFillCursor), 0);
  ASSERT_GE(host_.message_log.size(), before + 2);
  EXPECT_EQ(
      host_.message_log[before],
      "Vantle: account/symbol binding changed to Sim1|NQM26; re-baselining fill cursor to FillCount=2.");
  EXPECT_EQ(host_.message_log[before + 1], Resuming(0));
}

// Runs through a whole problem for both kinds of record: one failure that is told, silence within
// the retry delay, a second failure that is not told, then a success that is told once.
TEST_F(ResumeTest, AFailedWriteIsTriedAgainAtTheRetryPaceAndTheTraderIsToldOnce) {
  struct Case {
    const char* what;
    bool settled;  // the fill is settled, so the record is to name it so
    std::string told;
  };
  const Case cases[] = {{"a waiting fill", false, NotWritten(0)},
                        {"the last settled fill", true, NotWrittenSettled(0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveRecords();
    StudyHost host(os_);
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    host.now = host_.now;
    WriteDiscovery(kBaseUrl, kToken);
    host.Call();
    host.AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 100});
    // For a waiting fill the very first write has to fail. For a settled one that write must
    // succeed, so the failure is switched on only after the record of the waiting fill is on disk.
    if (!c.settled) os_.fail_replacements = true;
    host.Call();  // the record of fill 0, and fill 0 sent
    if (c.settled) {
      ASSERT_EQ(RecordBytes(), RecordOf(host, 0));
      os_.fail_replacements = true;
      host.Answer(kAccepted);
      host.Call();  // fill 0 settled
      host.Call();  // the record is to name it so
    }
    EXPECT_EQ(Count(host, c.told), 1);
    // Both counters are taken after the first failure, so the checks below measure differences and
    // do not depend on what the start read or on the case before, which uses the same os_.
    const int tries = os_.replacements;
    const int reads = os_.environment_reads + os_.file_reads;
    // The clock stands still for these 20 calls, so the retry delay does not pass; the reads are
    // counted too, because looking up the folder on every call would also be work for nothing.
    host.Call(20);  // within the retry delay: no try, no system call
    EXPECT_EQ(os_.replacements, tries);
    EXPECT_EQ(os_.environment_reads + os_.file_reads, reads);
    host.AdvanceMs(3000);
    host.Call();
    EXPECT_EQ(os_.replacements, tries + 1) << "tried again";
    EXPECT_EQ(Count(host, c.told), 1) << "told once";
    EXPECT_EQ(CountInLog(c.told), 1);

    os_.fail_replacements = false;
    host.AdvanceMs(3000);
    host.Call();
    EXPECT_EQ(RecordBytes(), RecordOf(host, 0, c.settled));
    EXPECT_EQ(Count(host, kUpToDate), 1);
    host.AdvanceMs(3000);
    host.Call(5);
    EXPECT_EQ(Count(host, kUpToDate), 1);
    // The two are the retry that failed and the retry that succeeded. Another 3 seconds bring no
    // further write, as the file now says what it should.
    EXPECT_EQ(os_.replacements, tries + 2) << "nothing to do after that";
  }
}

// A write that failed can become needless: the fill it was to name leaves
// the list before the next try, and the record that is there is again the
// one wanted. The trader is told so, and a later failure is told again.
TEST_F(ResumeTest, AFailedWriteThatBecameNeedlessEndsTheProblemToo) {
  // The problem ends here without any write: the failing replacements stay switched on to the end,
  // so the message that the record is up to date can only come from comparing what is wanted with
  // what is already there.
  WriteDiscovery(kBaseUrl, kToken);
  host_.SetYesNo(kInputVerboseLogging, false);
  host_.Call();
  host_.AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 100});
  host_.auto_answer = kAccepted;
  host_.Call(4);
  host_.auto_answer.reset();
  ASSERT_EQ(RecordBytes(), RecordOf(host_, 0, true));

  os_.fail_replacements = true;
  // Without a token fill 1 is not sent, so it stays the first waiting fill and the record would
  // have to name it.
  WriteDiscoveryBytes("{}");  // no token: fill 1 waits
  host_.AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 101});
  host_.Call();  // the record of fill 1 is not written
  EXPECT_EQ(Count(host_, NotWritten(1)), 1);
  host_.fills.pop_back();  // the platform no longer lists fill 1
  // The clock has not moved since the failure, so this does not wait for the next retry. With fill
  // 1 gone, the wanted record is again fill 0 as settled, which is what the file holds.
  host_.Call();
  EXPECT_EQ(Count(host_, kUpToDate), 1);
  EXPECT_EQ(RecordBytes(), RecordOf(host_, 0, true));

  host_.AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 101});
  // Lets the retry delay of the earlier failure pass. The same text is then told a second time,
  // which shows that the first problem was closed and not merely silent.
  host_.AdvanceMs(3000);
  host_.Call();
  EXPECT_EQ(Count(host_, NotWritten(1)), 2) << "a new problem is told";
}

// A record that a restart would refuse as too long is worth no more than none, so the study does
// not write it and says so. With 4,000 bytes of account in both binding and fill_id, it is over
// 8,000 bytes, about twice the 4,096 allowed.
TEST_F(ResumeTest, ARecordLongerThanARestartReadsIsNotWrittenAndTheTraderIsTold) {
  StartSession();
  // An account name of 4,000 bytes: the binding and the fill_id each hold it.
  const std::string account(4000, 'A');
  host_.trade_account = account;
  host_.message_log.clear();
  host_.AddFill({.symbol = "NQM26", .account = account, .order_number = 100});
  const int replacements = os_.replacements;
  host_.Call();
  EXPECT_EQ(os_.replacements, replacements) << "not even tried";
  ASSERT_FALSE(host_.message_log.empty());
  const std::string& told = host_.message_log.front();
  EXPECT_TRUE(told.starts_with("Vantle: did not write the resume record sierrachart-")) << told;
  // Taken from the formatter instead of a fixed number, so the expected size follows the format of
  // the record.
  const size_t size = RecordOf(host_, 0, false, account + "|NQM26").size();
  EXPECT_NE(told.find(": it would be " + std::to_string(size) +
                      " bytes, more than the 4096 that a restart reads; a restart now "
                      "would not resume at fill #0 (SC:" +
                      account + ":100:0), which Vantle has not confirmed yet."),
            std::string::npos)
      << told;
  // Time cannot make the record shorter, so passing the retry delay must not bring the message
  // again.
  host_.AdvanceMs(3000);
  host_.Call(3);
  EXPECT_EQ(Count(host_, told), 1);
}

// Two charts with the same account and symbol but different filters settle different fills. With
// one shared file, the filtered chart would record fill 3 as settled and the other chart would
// never resume at it.
TEST_F(ResumeTest, ChartsOfOneBindingWithOtherFiltersKeepRecordsOfTheirOwn) {
  WriteDiscovery(kBaseUrl, kToken);
  auto all = ChartWithThreeFills();
  all->Call();  // starts after fills 0 to 2
  // A fill of Sim2: the chart without a filter forwards it, the chart that takes Sim1 only does
  // not.
  all->AddFill({.symbol = "NQM26", .account = "Sim2", .order_number = 103});
  all->Call(2);  // fill 3 in flight
  ASSERT_EQ(RecordBytes(), RecordOf(*all, 3));

  // The chart that forwards Sim1 only starts in between: it does not take
  // up the other chart's record, and leaves it as it is.
  auto sim1_only = Restart(*all);
  sim1_only->SetText(kInputAccountFilter, "Sim1");
  sim1_only->SetYesNo(kInputVerboseLogging, false);
  sim1_only->auto_answer = kAccepted;
  sim1_only->Call(6);
  EXPECT_EQ(sim1_only->Int(kFillCursor), 4);
  EXPECT_EQ(sim1_only->message_log.size(), 2u) << "the filter and the start";
  EXPECT_EQ(RecordBytes(), RecordOf(*all, 3));
  EXPECT_EQ(RecordBytes("Sim1|NQM26", "Sim1"), RecordOf(*all, 3, true))
      << "its own: fill 3, which its filter skipped, is its last settled fill";

  auto again = Restart(*all);
  again->Call();
  // Still 3 after the other chart has run to cursor 4 on the same list, which is what separate
  // files are for.
  EXPECT_EQ(again->Int(kFillCursor), 3) << "the first chart resumes at its fill";

  // A change of the filter while the chart runs: the record under the new
  // name is written with the next call.
  again->SetText(kInputAccountFilter, "Sim1, Sim2");
  again->Call();
  EXPECT_EQ(RecordBytes("Sim1|NQM26", "Sim1, Sim2"), RecordOf(*all, 3));
}

// The old file names fill 1, so reading it would give cursor 1 and a resuming message. Cursor 3
// and a log with nothing but the start show that it was not read, and the last line that it was
// not changed.
TEST_F(ResumeTest, ARecordUnderTheEarlierNameIsNeitherReadNorTouched) {
  WriteDiscovery(kBaseUrl, kToken);
  ASSERT_TRUE(WriteFileBytes(LegacyPath(), Record(1)));
  auto host = ChartWithThreeFills();
  host->auto_answer = kAccepted;
  host->Call(4);
  EXPECT_EQ(host->Int(kFillCursor), 3);
  EXPECT_EQ(host->message_log, std::vector<std::string>{Initialized(3, 3)});
  EXPECT_EQ(ReadFileBytes(LegacyPath()), Record(1));
}

// Leaving the file alone does not stop the forwarding: fill 3, listed after the start, is still
// sent and the cursor reaches 4. Neither that fill nor its answer may lead to a write over the
// other binding's record.
TEST_F(ResumeTest, AForeignRecordUnderTheNameIsLeftAloneWhileTheChartRuns) {
  WriteDiscovery(kBaseUrl, kToken);
  ASSERT_TRUE(WriteFileBytes(RecordPath(), Record(1, "Sim2|NQM26")));
  auto host = ChartWithThreeFills();
  host->auto_answer = kAccepted;
  host->Call();
  host->AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 103});
  host->Call(6);
  EXPECT_EQ(host->Int(kFillCursor), 4);
  EXPECT_EQ(Count(*host, kForeign), 1);
  EXPECT_EQ(RecordBytes(), Record(1, "Sim2|NQM26"));
}

// At the first call the account is empty, so no record can be looked up and the cursor goes to 3.
// Once the account is there, its record is applied late and may move the cursor back, to 1 for a
// listed fill or to 0 for one made before the list.
TEST_F(ResumeTest, TheAccountArrivingAfterTheFirstCallTakesUpItsRecord) {
  const auto listing = ChartWithThreeFills();
  StudyHost before(os_);  // fill 5 made a minute before the listed ones
  before.now = host_.now - 60'000'000;
  for (int i = 0; i < 6; ++i) {
    before.AddFill({.symbol = "NQM26", .account = "Sim1", .order_number = 100 + i});
  }
  struct Case {
    const char* what;
    std::optional<std::string> record;
    int cursor;
    std::vector<std::string> told;  // after the start's message
  };
  const Case cases[] = {
      {"a record of the account", RecordOf(*listing, 1), 1, {Resuming(1)}},
      {"a record of an earlier version", Record(1), 1, {Resuming(1)}},
      {"no record: the usual start, nothing said", std::nullopt, 3, {}},
      {"a record of a fill no longer listed, made before them",
       RecordOf(before, 5),
       0,
       {NotListed(5, false, "2026-03-15T14:29:00.000Z", 3, 3)}},
      {"a record of an earlier version whose fill is no longer listed",
       Record(5),
       0,
       {EarlierNotFound("SC:Sim1:105:5", 5, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveRecords();
    WriteDiscovery(kBaseUrl, kToken);
    if (c.record) {
      ASSERT_TRUE(WriteFileBytes(RecordPath(), *c.record));
    }
    auto host = ChartWithThreeFills("");
    host->Call();  // the trade service has not connected yet
    // Makes sure that the usual start has already happened, so that a lower cursor below can come
    // only from the record.
    ASSERT_EQ(host->Int(kFillCursor), 3);
    host->trade_account = "Sim1";
    host->Call();
    EXPECT_EQ(host->Int(kFillCursor), c.cursor);
    std::vector<std::string> expected{
        "Vantle: initialized on NQM26. Existing fills=3; forwarding from index 3 "
        "(forward-existing=No). Endpoint=" +
        std::string(kBaseUrl)};
    // The log has to match completely, so an account that arrives late must not be announced as a
    // change of binding, and without a record it passes in silence.
    expected.insert(expected.end(), c.told.begin(), c.told.end());
    EXPECT_EQ(host->message_log, expected);
  }
}

}  // namespace
}  // namespace vantle::testing
