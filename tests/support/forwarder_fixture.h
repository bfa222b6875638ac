// A fixture for tests that drive the whole study call: a temporary
// LOCALAPPDATA, a platform with a fixed clock, the in-memory host after its
// defaults call, and helpers for the discovery file and the log file. Every
// test built on it also checks that the token never reached the message log
// or the log file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace vantle::testing {

// Persistent keys of the study's state, for assertions.
enum Key : int32_t {
  kInitialized = 1,
  kFillCursor = 2,
  kRequestInFlight = 3,
  kInFlightFillIndex = 4,
  kRequestSentAt = 5,   // floating
  kRetryNotBefore = 6,  // floating
  kLastAnsweredNet = 7,
  kSnapshotAnswered = 8,
  kBindingHash = 9,
  kInFlightIsPosition = 10,
  kInFlightNet = 11,
  kPositionSeen = 12,
  kPreviousNet = 13,
  kHoldTracked = 14,
  kExcursionPending = 15,
  kHoldHighPrice = 16,  // floating
  kHoldHighTime = 17,   // floating
  kHoldLowPrice = 18,   // floating
  kHoldLowTime = 19,    // floating
  kSymbolMismatchReported = 20,
  kHoldPartial = 21,
  kExcursionPartial = 22,
  kProblemShown = 23,
  kAccountFilterHash = 24,
  kFilterSkipShown = 25,
  kResumeRecord = 26,
  kResumeRetryNotBefore = 27,  // floating
  kInitialBindingHash = 28,
  kSentTokenHash = 30,
  kSentTokenLength = 31,
  kHoldHighFloat = 33,  // floating
  kHoldLowFloat = 34,   // floating
  kNoticesTold = 40,
  kClearTextAddress = 41,  // to 63
};

inline constexpr const char* kToken = "tok-SECRET-4f9a";
inline constexpr const char* kBaseUrl = "http://127.0.0.1:8765";
inline constexpr const char* kAccepted = R"({"status":"accepted"})";

class ForwarderTest : public ::testing::Test {
 protected:
  ForwarderTest() : env_(dir_.path()), host_(os_) {
    os_.fixed_utc_seconds = 1773585005;
    host_.trade_account = "Sim1";
    host_.chart_symbol = "NQM26";
    host_.now = HostTime(2026, 3, 15, 14, 30, 0);
  }

  void TearDown() override { ExpectTokenNeverReported(); }

  void WriteDiscovery(const std::string& base_url, const std::string& token) {
    WriteDiscoveryBytes(R"({"base_url":")" + base_url + R"(","token":")" + token + R"("})");
  }
  void WriteDiscoveryBytes(const std::string& bytes) {
    ASSERT_TRUE(WriteFileBytes(DiscoveryFileIn(dir_.path()), bytes));
  }

  std::string LogText() const { return ReadFileBytes(LogFileIn(dir_.path())).value_or(""); }

  // The log file's messages, without their time prefix.
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> messages;
    for (const std::string& line : SplitLines(LogText())) {
      messages.push_back(line.size() >= 22 ? line.substr(22) : line);
    }
    return messages;
  }

  int CountInLog(const std::string& text) const {
    int count = 0;
    for (const std::string& message : LogMessages()) count += message == text ? 1 : 0;
    return count;
  }
  int CountInMessageLog(const std::string& text) const {
    int count = 0;
    for (const std::string& message : host_.message_log) count += message == text ? 1 : 0;
    return count;
  }

  // A started session: discovery file present, study initialised with no
  // fills, so that every fill added later is forwarded.
  void StartSession() {
    WriteDiscovery(kBaseUrl, kToken);
    host_.Call();
    ASSERT_EQ(host_.Int(kInitialized), 1);
  }

  void AddFill(int32_t side = 1, double quantity = 1, double price = 21543.25) {
    host_.AddFill({.symbol = "NQM26",
                   .account = "Sim1",
                   .order_number = 100 + static_cast<int32_t>(host_.fills.size()),
                   .side = side,
                   .quantity = quantity,
                   .price = price});
  }

  void ExpectTokenNeverReported() const {
    for (const std::string& message : host_.message_log) {
      EXPECT_EQ(message.find(kToken), std::string::npos) << message;
    }
    EXPECT_EQ(LogText().find(kToken), std::string::npos);
  }

  TempDir dir_;
  ScopedLocalAppData env_;
  CountingPlatform os_;
  StudyHost host_;
};

}  // namespace vantle::testing
