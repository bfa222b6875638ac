// A call that sends a fill or a snapshot, or handles an accepted answer,
// allocates nothing of its own when the texts have their usual lengths,
// with the discovery file and the log file in use and without them. The
// host's own copies of what it is handed are not counted.
#include <gtest/gtest.h>

#include <optional>

#include "study/inputs.h"
#include "support/allocation_counter.h"
#include "support/forwarder_fixture.h"
#include "support/host_share.h"

namespace vantle::testing {
namespace {

enum class Files { used, none };

class BusyCallTest : public ForwarderTest, public ::testing::WithParamInterface<Files> {
 protected:
  void SetUp() override {
    if (GetParam() == Files::none) {
      no_files_.emplace(std::nullopt);
      host_.SetText(kInputBaseUrlOverride, kBaseUrl);
      host_.SetText(kInputTokenOverride, kToken);
      host_.Call();
    } else {
      StartSession();
      // The folders exist on every call but the very first that writes there.
      ASSERT_TRUE(WriteFileBytes(dir_.Child("Vantle/resume/folder-made"), ""));
    }
    host_.trade_symbol = "NQM26";
    host_.position = {0.0, 0.0};
  }

  // Allocations of the study in one call.
  int64_t AllocationsOfOneCall() {
    const HostShareExcluded share(host_.Record());
    const AllocationCounter counter;
    host_.Call();
    return counter.count();
  }

  std::optional<ScopedLocalAppData> no_files_;
};

TEST_P(BusyCallTest, SendingAFillAndHandlingItsAnswer) {
  AddFill();
  host_.fills.back().id = "F-20260315-000123";
  EXPECT_EQ(AllocationsOfOneCall(), 0) << "the send";
  ASSERT_EQ(host_.Started().size(), 1u);
  host_.Answer(R"({"status":"accepted","fill_id":"F-20260315-000123"})");
  EXPECT_EQ(AllocationsOfOneCall(), 0) << "the answer";
  EXPECT_EQ(host_.Int(kFillCursor), 1);
}

TEST_P(BusyCallTest, SendingASnapshotAndHandlingItsAnswer) {
  host_.position = {2.0, 21543.25};
  host_.last_trade_price = 21550.0f;
  host_.Call();
  host_.position = {0.0, 0.0};  // closed: the snapshot carries the hold excursion
  AddFill();
  host_.auto_answer = kAccepted;
  host_.Call(2);  // the fill and its answer
  host_.auto_answer.reset();
  ASSERT_EQ(host_.Int(kExcursionPending), 1);
  EXPECT_EQ(AllocationsOfOneCall(), 0) << "the send";
  ASSERT_EQ(host_.Started().size(), 2u);
  ASSERT_NE(host_.Started().back().body.find("excursion"), std::string::npos);
  host_.Answer(kAccepted);
  EXPECT_EQ(AllocationsOfOneCall(), 0) << "the answer";
  EXPECT_EQ(host_.Int(kSnapshotAnswered), 1);
}

// Answers that are quoted in the messages: an error page, an invalid fill,
// and a mebibyte of error page (of which only the start is quoted).
TEST_P(BusyCallTest, HandlingAnswersThatAreQuoted) {
  const std::string big_page =
      "<html><body>502 Bad Gateway" + std::string(1 << 20, 'x') + "</html>";
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"transient", "<html><body><h1>503 Service Unavailable</h1></body></html>"},
      {"invalid", R"({"status":"rejected","error":"invalid_fill","detail":"size must be > 0"})"},
      {"transient, 1 MiB", big_page},
  };
  AddFill();
  for (const auto& c : cases) {
    host_.Int(kRequestInFlight) = 0;
    host_.Int(kFillCursor) = 0;
    host_.Double(kRetryNotBefore) = 0.0;
    host_.Call();  // sends fill 0
    ASSERT_EQ(host_.Int(kRequestInFlight), 1) << c.name;
    host_.Answer(c.answer);
    EXPECT_EQ(AllocationsOfOneCall(), 0) << c.name;
    EXPECT_EQ(host_.Int(kRequestInFlight), 0) << c.name;
  }
  if (GetParam() == Files::used) {
    EXPECT_NE(LogText().find("Vantle: fill #0 rejected as invalid; skipping it. Response: "),
              std::string::npos);
  }
}

TEST_P(BusyCallTest, LongTextsStillGoOutWhole) {
  // Beyond the room in place the heap takes over: the same bytes go out.
  const std::string long_id(3000, 'i');
  AddFill();
  host_.fills.back().id = long_id;
  host_.Call();
  ASSERT_EQ(host_.Started().size(), 1u);
  EXPECT_NE(host_.Started()[0].body.find(R"({"fill_id":")" + long_id +
                                         R"(","instrument":"NQ 06-26")"),
            std::string::npos);
  if (GetParam() == Files::used) {
    EXPECT_NE(LogText().find("forwarding fill #0  NQ 06-26 buy 1 @ 21543.25  (ts="),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BusyCallTest, ::testing::Values(Files::used, Files::none),
                         [](const ::testing::TestParamInfo<Files>& param) {
                           return param.param == Files::used ? "DiscoveryAndLogFiles" : "NoFiles";
                         });

}  // namespace
}  // namespace vantle::testing
