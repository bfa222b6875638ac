// A call that has nothing to do allocates nothing.
#include <gtest/gtest.h>

#include "study/inputs.h"
#include "support/allocation_counter.h"
#include "support/forwarder_fixture.h"

namespace vantle::testing {
namespace {

class IdleCallTest : public ForwarderTest {
 protected:
  // The counter is created inside, so the set-up that a test does beforehand, which may allocate,
  // is not counted. Twenty calls move the clock by 200 ms, which stays within the waits used here.
  void ExpectNoAllocationIn(int calls) {
    AllocationCounter counter;
    for (int i = 0; i < calls; ++i) {
      host_.AdvanceMs(10);
      host_.Call();
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(host_.starts_in_last_call(), 0);
  }
};

TEST_F(IdleCallTest, Disabled) {
  StartSession();
  host_.SetYesNo(kInputEnabled, false);
  host_.Call();  // the state line turns to "off": the host copies it
  AddFill();
  ExpectNoAllocationIn(20);
}

TEST_F(IdleCallTest, NoFillsWhileThePositionIsHeld) {
  host_.SetText(kInputAccountFilter, "Sim1, Live");
  StartSession();
  host_.position = {2.0, 100.0};
  host_.last_trade_price = 101.0f;
  ExpectNoAllocationIn(20);
  EXPECT_EQ(host_.Int(kHoldTracked), 1) << "the tracker still reads";
}

TEST_F(IdleCallTest, RequestInFlightWithoutAnswer) {
  StartSession();
  AddFill();
  host_.Call();
  ASSERT_EQ(host_.Int(kRequestInFlight), 1);
  ExpectNoAllocationIn(20);
}

TEST_F(IdleCallTest, RetryGateClosed) {
  StartSession();
  AddFill();
  host_.Call();
  // An answer that is not the app's JSON counts as transient and closes the gate until the time in
  // kRetryNotBefore.
  host_.Answer("<html>503</html>");
  host_.Call();
  ASSERT_GT(host_.Double(kRetryNotBefore), 0.0);
  ExpectNoAllocationIn(20);  // 200 ms of the 3-second wait
}

TEST_F(IdleCallTest, AResumeRecordThatCouldNotBeWrittenWaitsForItsRetry) {
  StartSession();
  os_.fail_replacements = true;
  AddFill();
  host_.Call();  // the write fails; the fill goes out
  ASSERT_EQ(host_.Int(kRequestInFlight), 1);
  // Taken after the failed try, so equality afterwards shows that no further write was attempted
  // during the wait.
  const int tries = os_.replacements;
  ExpectNoAllocationIn(20);  // 200 ms of the 3-second wait
  EXPECT_EQ(os_.replacements, tries);
}

TEST_F(IdleCallTest, EverythingSentAndAnswered) {
  StartSession();
  AddFill();
  host_.auto_answer = kAccepted;
  host_.Call(4);  // fill, answer, snapshot, answer
  ASSERT_EQ(host_.Int(kSnapshotAnswered), 1);
  ExpectNoAllocationIn(20);
}

}  // namespace
}  // namespace vantle::testing
