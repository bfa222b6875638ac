// Every message that the study tells once: told once per episode, however
// often its cause comes back within it, and told again in the next episode.
// One table over all of them, each driven through the study's own code.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "host/notice.h"
#include "host/study_state.h"
#include "study/driver.h"
#include "study/inputs.h"
#include "study/stopped_call.h"
#include "support/forwarder_fixture.h"

namespace vantle::testing {
namespace {

using namespace std::string_literals;

class NoticeTest;

struct NoticeCase {
  const char* name;
  const char* told;  // the start of the message told
  bool log_file;     // counted in the log file (a refused record) rather than the message log
  std::function<void(NoticeTest&)> setup;
  std::function<void(NoticeTest&)> cause;  // the notice's cause arises once
  std::function<void(NoticeTest&)> end;    // the episode ends
};

void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.name; }

class NoticeTest : public ForwarderTest, public ::testing::WithParamInterface<NoticeCase> {
 public:
  using ForwarderTest::AddFill;
  using ForwarderTest::CountInMessageLog;
  using ForwarderTest::host_;
  using ForwarderTest::os_;
  using ForwarderTest::StartSession;
  using ForwarderTest::WriteDiscovery;

  int Told() const {
    const std::string start = GetParam().told;
    int count = 0;
    if (GetParam().log_file) {
      for (const std::string& message : LogMessages()) count += message.starts_with(start);
    } else {
      for (const std::string& message : host_.message_log) count += message.starts_with(start);
    }
    return count;
  }

  void SendFill() {
    AddFill();
    host_.Call(2);  // sent, answered
  }

  void StopACall() {
    try {
      throw std::runtime_error("a test's error");
    } catch (...) {
      ReportStoppedCall(HostView(host_.Record()), os_);
    }
  }

  // A record that lacks an operation, handed to the study.
  void CallWithRefusedRecord() {
    vantle_host record = *host_.Record();
    record.get_fill = nullptr;
    RunStudy(&record, os_, refusals_said_);
  }

  alignas(4) uint32_t refusals_said_ = 0;
};

TEST_P(NoticeTest, ToldOncePerEpisodeAndAgainInTheNext) {
  const NoticeCase& c = GetParam();
  c.setup(*this);
  ASSERT_EQ(Told(), 0);
  c.cause(*this);
  EXPECT_EQ(Told(), 1) << "told";
  c.cause(*this);
  c.cause(*this);
  EXPECT_EQ(Told(), 1) << "told once in the episode";
  c.end(*this);
  c.cause(*this);
  EXPECT_EQ(Told(), 2) << "told again in the next episode";
  c.cause(*this);
  EXPECT_EQ(Told(), 2);
}

const NoticeCase kNotices[] = {
    {"transient_problem", "Vantle: transient error sending fill #", false,
     [](NoticeTest& t) {
       t.StartSession();
       t.AddFill();
       t.host_.Call();  // fill 0 in flight
     },
     [](NoticeTest& t) {
       t.host_.Answer("<html>503</html>");
       t.host_.Call();
       t.host_.AdvanceMs(3001);
       t.host_.Call();  // sent again
     },
     [](NoticeTest& t) {
       t.host_.Answer(kAccepted);
       t.host_.Call();
       EXPECT_EQ(t.CountInMessageLog("Vantle: connection restored."), 1);
       t.AddFill();
       t.host_.Call();  // the next fill in flight
     }},
    {"filter_skip", "Vantle: account filter ('", false,
     [](NoticeTest& t) {
       t.host_.SetText(kInputAccountFilter, "Sim1");
       t.StartSession();
       t.host_.auto_answer = kAccepted;
     },
     [](NoticeTest& t) {
       t.host_.AddFill({.symbol = "NQM26", .account = "Sim2", .order_number = 7, .price = 1.0});
       t.host_.Call(3);  // skipped, whatever the position snapshot does
     },
     [](NoticeTest& t) {
       t.host_.SetText(kInputAccountFilter, "Sim1, Sim3");
       t.host_.Call();
     }},
    {"symbol_mismatch", "Vantle: ERROR - fill symbol '", false,
     [](NoticeTest& t) {
       t.StartSession();
       t.host_.auto_answer = kAccepted;
     },
     [](NoticeTest& t) {
       t.host_.AddFill({.symbol = "ESU25", .account = "Sim1", .order_number = 7, .price = 1.0});
       t.host_.Call(2);
     },
     [](NoticeTest& t) {
       t.host_.trade_account = t.host_.trade_account == "Sim1" ? "Sim2" : "Sim1";
       t.host_.Call();  // the binding changed
     }},
    {"resume_record_problem", "Vantle: could not write the resume record ", false,
     [](NoticeTest& t) {
       t.StartSession();
       t.os_.fail_replacements = true;
       t.AddFill();
     },
     [](NoticeTest& t) {
       t.host_.AdvanceMs(3001);
       t.host_.Call();  // the record of the fill in flight is not written
     },
     [](NoticeTest& t) {
       t.os_.fail_replacements = false;
       t.host_.AdvanceMs(3001);
       t.host_.Call();
       EXPECT_EQ(t.CountInMessageLog(
                     "Vantle: the resume record sierrachart-7ef3dd06ff0b6a8d.json is up to date "
                     "again."),
                 1);
       t.host_.Answer(kAccepted);
       t.host_.Call();
       t.os_.fail_replacements = true;
       t.AddFill();
     }},
    {"stopped_call", "Vantle: a study call was stopped by an error (", false,
     [](NoticeTest& t) { t.StartSession(); }, [](NoticeTest& t) { t.StopACall(); },
     [](NoticeTest& t) {
       t.host_.ResetPersistent();  // a new instance
     }},
    {"clear_text_address", "Vantle: the token goes unencrypted to ", false,
     [](NoticeTest& t) {
       t.WriteDiscovery("http://192.0.2.10", kToken);
       t.host_.Call();
       t.host_.auto_answer = kAccepted;
     },
     [](NoticeTest& t) { t.SendFill(); },
     [](NoticeTest& t) {
       // Its djb2 hash differs from that of the first address only in the
       // lowest bit.
       t.WriteDiscovery("http://192.0.2.11", kToken);
     }},
    {"refused_record", "Vantle: called by a host whose vantle_host record has no get_fill", true,
     [](NoticeTest& t) { t.StartSession(); }, [](NoticeTest& t) { t.CallWithRefusedRecord(); },
     [](NoticeTest& t) {
       t.refusals_said_ = 0;  // a new process
     }},
};

INSTANTIATE_TEST_SUITE_P(Notices, NoticeTest, ::testing::ValuesIn(kNotices),
                         [](const ::testing::TestParamInfo<NoticeCase>& param) {
                           return std::string(param.param.name);
                         });

// The notices of one instance are separate bits: telling or ending one
// leaves the others as they were.
TEST(Notice, TheNoticesOfAnInstanceAreIndependent) {
  MemoryHost host([](vantle_host*) {});
  const NoticeState notices{HostView(host.Record())};
  const std::function<Notice()> all[] = {
      [&] { return notices.problem(); },
      [&] { return notices.filter_skip(); },
      [&] { return notices.symbol_mismatch(); },
      [&] { return notices.stopped_call(); },
      [&] { return notices.resume_record_problem(); },
  };
  for (size_t i = 0; i < std::size(all); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(all[i]().Tell([] {}));
    EXPECT_FALSE(all[i]().Tell([] {}));
    for (size_t j = 0; j < std::size(all); ++j) EXPECT_EQ(all[j]().told(), j == i) << j;
    EXPECT_TRUE(all[i]().End());
    EXPECT_FALSE(all[i]().End());
    for (size_t j = 0; j < std::size(all); ++j) EXPECT_FALSE(all[j]().told()) << j;
  }
  // The flags of the first release keep their values: 1 told, 0 not.
  notices.problem().Tell([] {});
  notices.filter_skip().Tell([] {});
  notices.symbol_mismatch().Tell([] {});
  EXPECT_EQ(host.Int(23), 1);
  EXPECT_EQ(host.Int(25), 1);
  EXPECT_EQ(host.Int(20), 1);
}

// A message counts as told only once its telling has returned: a telling
// that throws (the text's allocation failed) leaves it untold, and the
// next cause tells it; one that returns leaves it told.
TEST(Notice, ATellingStoppedByAnExceptionLeavesItUntold) {
  MemoryHost host([](vantle_host*) {});
  const NoticeState notices{HostView(host.Record())};
  const auto stopped = [] { throw std::bad_alloc(); };
  int told = 0;
  const auto tell = [&] { ++told; };

  const Notice notice = notices.symbol_mismatch();
  EXPECT_THROW(notice.Tell(stopped), std::bad_alloc);
  EXPECT_FALSE(notice.told());
  EXPECT_TRUE(notice.Tell(tell));
  EXPECT_FALSE(notice.Tell(tell));
  EXPECT_EQ(told, 1);

  const AddressNotice address = notices.clear_text();
  EXPECT_THROW(address.Tell("http://192.0.2.10", stopped), std::bad_alloc);
  EXPECT_TRUE(address.Tell("http://192.0.2.10", tell));
  EXPECT_FALSE(address.Tell("http://192.0.2.10", tell));
  EXPECT_EQ(told, 2);
  // A stopped telling of another address leaves the last one told of.
  EXPECT_THROW(address.Tell("http://192.0.2.11", stopped), std::bad_alloc);
  EXPECT_FALSE(address.Tell("http://192.0.2.10", tell));
  EXPECT_EQ(told, 2);
}

// An address is remembered byte for byte as far as the values hold it,
// and by its length and hash beyond: any other address, of any length, is
// told of, and the one told of last is not, however long (a base URL of
// 89 bytes or more was told of at every request).
TEST(Notice, AnAddressIsToldOfUnlessItIsTheOneToldOfLast) {
  MemoryHost host([](vantle_host*) {});
  const AddressNotice notice = NoticeState(HostView(host.Record())).clear_text();
  const std::string fits(notice.kept_bytes(), 'a');
  const std::string longer = "http://192.0.2.10/" + std::string(200, 'p');
  const std::string addresses[] = {
      "http://192.0.2.10",
      "http://192.0.2.11",
      "http://192.0.2.1",
      "http://192.0.2.1\0"s,
      "",
      "x",
      fits,
      fits.substr(1) + "b",
      fits + "a",
      fits + "b",
      longer,
      longer + "p",
      longer.substr(0, longer.size() - 1) + "q",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    for (const std::string& other : addresses) {
      if (other == address) continue;
      notice.Tell(address, [] {});
      EXPECT_FALSE(notice.Tell(address, [] {})) << "told of last";
      EXPECT_TRUE(notice.Tell(other, [] {})) << other;
    }
  }
}

}  // namespace
}  // namespace vantle::testing
