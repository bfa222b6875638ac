/*
 * Checks what the study leaves behind after a call that should do no forwarding work: the defaults
 * call, which describes the study and its inputs, and calls while Enabled is No. Every test builds
 * its own temporary folder, redirected application data folder, counting platform and in-memory
 * host, in that order, so nothing carries over between tests. The host is then examined for
 * inputs, stored values and messages, and the platform's counters show whether the environment or
 * a file was touched.
 */
#include <gtest/gtest.h>

#include "study/inputs.h"
#include "support/test_support.h"

namespace vantle::testing {
namespace {

// One input as the host should show it after the defaults call. The yes_no value is compared just
// for kind 5; the entries of kind 26 are checked for an absent text instead, so their 0 is a
// filler.
struct ExpectedInput {
  const char* label;
  int32_t kind;
  int32_t yes_no;
};

// The position in this table is the input's index: entry i is compared with Input(i), so entries
// cannot be reordered on their own.
constexpr ExpectedInput kExpected[] = {
    {"Enabled", 5, 1},
    {"Base URL override (blank = use sidecar.json)", 26, 0},
    {"Token override (blank = use sidecar.json)", 26, 0},
    {"Forward fills that already existed at startup", 5, 0},
    {"Forward only these accounts (comma-separated; blank = all)", 26, 0},
    {"Normalize futures symbol (NQM26 -> NQ 06-26)", 5, 1},
    {"Verbose logging (diagnostics in Message Log)", 5, 1},
};

TEST(DefaultsCall, RegistersNameDescriptionSettingsAndSevenInputs) {
  TempDir dir;
  ScopedLocalAppData env(dir.path());
  CountingPlatform os;
  StudyHost host(os);

  // The test makes no call itself, so constructing the host must already have run the defaults
  // call.
  EXPECT_EQ(host.study_name, "Vantle Fill Forwarder");
  EXPECT_EQ(host.study_description,
            "Forwards Sierra Chart order fills to the local Vantle app (POST /v1/fills). "
            "Add it to each chart whose fills you trade.");
  EXPECT_EQ(host.update_flags, 0);
  EXPECT_EQ(host.call_per_bar, 0);
  EXPECT_EQ(host.call_on_every_update, 1);
  // The 7 here and the index 7 checked after the loop both follow the length of kExpected; a new
  // input needs all three changed.
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(host.InputLabel(i), kExpected[i].label);
    EXPECT_EQ(host.Input(i).kind, kExpected[i].kind);
    if (kExpected[i].kind == 5) {
      EXPECT_EQ(host.Input(i).yes_no, kExpected[i].yes_no);
    } else {
      EXPECT_EQ(host.Input(i).text, nullptr) << "a text input starts without text";
    }
  }
  EXPECT_TRUE(host.InputLabel(7).empty()) << "no eighth input";
}

TEST(DefaultsCall, ReleasesEarlierTextsAndTouchesNothingElse) {
  TempDir dir;
  ScopedLocalAppData env(dir.path());
  CountingPlatform os;
  StudyHost host(os);
  host.SetText(kInputTokenOverride, "secret");
  host.Int(2) = 42;
  host.Double(6) = 1.5;

  // A second defaults call on a host that already holds a text and stored values, as if the study
  // were in use. The text must go, while the stored values must survive.
  host.DefaultsCall();

  EXPECT_EQ(host.Input(kInputTokenOverride).text, nullptr);
  EXPECT_EQ(host.Int(2), 42);
  EXPECT_EQ(host.Double(6), 1.5);
  EXPECT_TRUE(host.message_log.empty());
  EXPECT_EQ(os.appends, 0);
  EXPECT_EQ(os.environment_reads, 0);
  EXPECT_EQ(os.file_reads, 0);
  EXPECT_FALSE(ReadFileBytes(LogFileIn(dir.path())).has_value());
}

// A disabled call reads, writes and reports nothing; a host that shows the
// study's state gets the one line that says so, set once, and the stores
// hold only the key of the line shown.
TEST(DisabledCall, ReadsWritesAndReportsNothing) {
  for (const bool shows_state : {false, true}) {
    SCOPED_TRACE(shows_state ? "2.1 record with set_status_text" : "2.0 record");
    TempDir dir;
    ScopedLocalAppData env(dir.path());
    CountingPlatform os;
    StudyHost host(os);
    host.OfferStatusText(shows_state);
    host.SetYesNo(kInputEnabled, false);
    // A fill is waiting, so that a call which ignored the switch would have something to send.
    host.AddFill({.symbol = "NQM26", .account = "Sim1", .side = 1, .quantity = 1, .price = 1});

    host.Call(3);

    // Key 38 is skipped in both stores. Every other slot must still be zero after three calls.
    constexpr int kShownKey = 38;  // the key of the state line shown last
    for (int key = 0; key < MemoryHost::kPersistentSlots; ++key) {
      if (shows_state && key == kShownKey) continue;
      EXPECT_EQ(host.Int(key), 0) << key;
      EXPECT_EQ(host.Double(key), 0.0) << key;
    }
    EXPECT_TRUE(host.message_log.empty());
    EXPECT_TRUE(host.posts.empty());
    EXPECT_EQ(os.environment_reads + os.file_reads + os.appends, 0);
    // Three calls were made but one line is expected, so the text is set when it changes and not
    // on each call.
    EXPECT_EQ(host.status_lines, shows_state
                                     ? std::vector<std::string>{"Vantle: off (Enabled is No)"}
                                     : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vantle::testing
