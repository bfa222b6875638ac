// A call that sends a fill with texts far longer than usual, with the
// discovery file and the log file in use and without them.
#include <gtest/gtest.h>

#include <optional>

#include "study/inputs.h"
#include "support/forwarder_fixture.h"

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

  std::optional<ScopedLocalAppData> no_files_;
};

TEST_P(BusyCallTest, LongTextsStillGoOutWhole) {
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
