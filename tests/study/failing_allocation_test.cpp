// A call of the study in which an allocation fails: the exported study
// function ends normally, says so once, and the fill still reaches the app
// exactly once (a fill sent again is one the app recognises), also across a
// restart of the platform right after, and also when a new fill comes
// before the call that does the stopped call's work again. The test program replaces the
// global operator new (support/allocation_counter.cpp) and links the
// study's code with its exported functions, so the n-th allocation of the
// study's own code (the host's work left out) can be made to fail, for
// every n that the call under test makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/vantle_host.h"
#include "support/allocation_counter.h"
#include "support/host_share.h"
#include "support/test_support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

extern "C" void scsf_VantleFillForwarder(vantle_host* host) noexcept;

namespace vantle::testing {
namespace {

constexpr const char* kStoppedMessage =
    "Vantle: a study call was stopped by an error (std::bad_alloc); what it had not finished is "
    "done again on a later call.";

// How the app takes the requests that reach it.
enum class App {
  away,     // the request is lost on its way; no answer
  accepts,  // the fill is journaled (once, whatever comes again) and accepted
  fails,    // an error page from a proxy in between
};

// A trading session of one chart on the in-memory host, whose calls enter
// through the exported study function, with an app behind the host.
class Session {
 public:
  Session() : env_(dir_.path()), host_([this](vantle_host* record) { Enter(record); }) {
    host_.DefaultsCall();
    host_.trade_account = "Sim1";
    host_.chart_symbol = "NQM26";
    host_.now = HostTime(2026, 3, 15, 14, 30, 0);
    host_.transport = [this](const Post& post) { return Receive(post); };
    EXPECT_TRUE(WriteFileBytes(DiscoveryFileIn(dir_.path()),
                               R"({"base_url":"http://127.0.0.1:8765","token":"tok-4f9a"})"));
  }

  void AddFill(const std::string& id, const std::string& symbol = "NQM26") {
    host_.AddFill({.symbol = symbol, .account = host_.trade_account, .id = id, .price = 21543.25});
  }

  // The discovery file holds json from now on.
  void UseDiscovery(const std::string& json) {
    EXPECT_TRUE(WriteFileBytes(DiscoveryFileIn(dir_.path()), json));
  }

  // One call of the study, its n-th allocation failing when n is above 0;
  // gives whether that allocation came.
  bool Call(int64_t fail_at = 0) {
    fail_at_ = fail_at;
    host_.AdvanceMs(100);
    host_.Call();
    fail_at_ = 0;
    return failed_;
  }

  // The allocations that one call makes.
  int64_t CountAllocationsOfCall() {
    count_ = true;
    Call();
    count_ = false;
    return counted_;
  }

  // A later call, a restart of the platform, and calls until everything
  // has been answered by an app that accepts.
  void Finish() {
    app = App::away;
    Call();
    host_.Restart();
    app = App::accepts;
    for (int i = 0; i < 12; ++i) {
      host_.AdvanceMs(4000);
      Call();
    }
  }

  App app = App::away;
  std::set<std::string> journal;     // the fills that the app has
  std::set<std::string> sent_fills;  // every fill_id sent
  MemoryHost& host() { return host_; }

 private:
  void Enter(vantle_host* record) {
    failed_ = false;
    if (fail_at_ == 0 && !count_) {
      scsf_VantleFillForwarder(record);
      return;
    }
    const HostShareExcluded host_share(record);
    const AllocationCounter counter;
    const AllocationFailure failure(fail_at_);
    scsf_VantleFillForwarder(record);
    failed_ = failure.failed();
    counted_ = counter.count();
  }

  bool Receive(const Post& post) {
    const bool is_fill = post.url.ends_with("/v1/fills");
    const std::string fill_id =
        is_fill ? nlohmann::json::parse(post.body).value("fill_id", "") : std::string();
    if (is_fill) sent_fills.insert(fill_id);
    switch (app) {
      case App::away: break;
      case App::accepts:
        if (is_fill) journal.insert(fill_id);
        host_.Deliver(R"({"status":"accepted"})");
        break;
      case App::fails: host_.Deliver("<html><body>502 Bad Gateway\r\n</body></html>"); break;
    }
    return true;
  }

  TempDir dir_;
  ScopedLocalAppData env_;
  MemoryHost host_;
  int64_t fail_at_ = 0;
  bool count_ = false;
  bool failed_ = false;
  int64_t counted_ = 0;
};

struct Stage {
  const char* name;
  std::function<void(Session&)> before;  // everything up to the call under test
  std::set<std::string> journal;         // what the app must have at the end
  std::function<void(Session&)> after;   // what comes right after the call under test
};

const Stage kStages[] = {
    {"initialisation that resumes at a fill",
     [](Session& s) {
       s.Call();
       s.AddFill("F-0");
       s.Call();  // sent, lost on its way
       s.host().Restart();
     },
     {"F-0"}},
    {"send of a fill",
     [](Session& s) {
       s.Call();
       s.AddFill("F-0");
       s.app = App::fails;
       s.Call();  // sent, answered with an error page
       s.Call();  // the answer: a retry in 3 seconds
       s.host().AdvanceMs(3500);
       s.app = App::accepts;
     },
     {"F-0"}},
    {"accepting answer",
     [](Session& s) {
       s.Call();
       s.AddFill("F-0");
       s.app = App::accepts;
       s.Call();  // sent and journaled; the answer comes next
     },
     {"F-0"}},
    {"error answer",
     [](Session& s) {
       s.Call();
       s.AddFill("F-0");
       s.app = App::fails;
       s.Call();
     },
     {"F-0"}},
    {"binding change that resumes at a fill",
     [](Session& s) {
       // Sim2's record names F-1, which the study sent but Vantle did not
       // confirm; the platform starts again on Sim1, then the chart turns
       // to Sim2.
       s.host().trade_account = "Sim2";
       s.Call();
       s.AddFill("F-1");
       s.Call();
       s.host().Restart();
       s.host().trade_account = "Sim1";
       s.Call();
       s.Call();
       s.host().trade_account = "Sim2";
     },
     {"F-1"}},
    {"first binding check that takes up the late account's record",
     [](Session& s) {
       // Sim1's record names F-0, which the study sent but Vantle did not
       // confirm; the platform starts again before the account is known.
       s.Call();
       s.AddFill("F-0");
       s.Call();  // sent, lost on its way
       s.host().Restart();
       s.host().trade_account = "";
       s.Call();  // the initialisation, without an account
       s.host().trade_account = "Sim1";
     },
     {"F-0"}},
    {"resume record write",
     [](Session& s) {
       s.Call();
       s.AddFill("F-0");
     },
     {"F-0"}},
    {"first call, with a new fill before the next call",
     // The platform lists E-0 at the start (not forwarded); F-1 comes
     // before the call after the first one, and is forwarded.
     [](Session& s) { s.AddFill("E-0"); },
     {"F-1"},
     [](Session& s) {
       s.AddFill("F-1");
       s.Call();
     }},
    {"binding change, with a new fill before the next call",
     // E-0 is listed at the start (not forwarded); the chart turns to Sim2,
     // and F-1 comes before the call after the change.
     [](Session& s) {
       s.AddFill("E-0");
       s.Call();
       s.Call();
       s.host().trade_account = "Sim2";
     },
     {"F-1"},
     [](Session& s) {
       s.AddFill("F-1");
       s.Call();
     }},
    {"first call without fills, with a new fill before the next call",
     [](Session&) {},
     {"F-0"},
     [](Session& s) {
       s.AddFill("F-0");
       s.Call();
     }},
};

// The files, folders and other kernel objects that the process holds open.
int64_t OpenHandleCount() {
#ifdef _WIN32
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
#else
  int64_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
#endif
}

int Count(const std::vector<std::string>& texts, const std::string& text) {
  int count = 0;
  for (const std::string& t : texts) count += t == text ? 1 : 0;
  return count;
}

TEST(FailingAllocation, EveryAllocationOfACallMayFailWithoutLosingOrDoublingAFill) {
  for (const Stage& stage : kStages) {
    SCOPED_TRACE(stage.name);
    int64_t allocations = 0;
    {
      Session session;
      stage.before(session);
      allocations = session.CountAllocationsOfCall();
      if (stage.after) stage.after(session);
      session.Finish();
      EXPECT_EQ(session.journal, stage.journal) << "without a failure";
    }
    EXPECT_GT(allocations, 0);
    for (int64_t n = 1; n <= allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
      const int64_t handles = OpenHandleCount();
      {
        Session session;
        stage.before(session);
        const bool failed = session.Call(n);
        EXPECT_TRUE(failed);
        if (stage.after) stage.after(session);
        session.Finish();
        EXPECT_EQ(session.journal, stage.journal);
        EXPECT_EQ(session.sent_fills, stage.journal) << "no other fill was sent";
        EXPECT_EQ(Count(session.host().message_log, kStoppedMessage), failed ? 1 : 0);
      }
      EXPECT_EQ(OpenHandleCount(), handles) << "no file is left open";
      if (::testing::Test::HasFailure()) return;  // one case shown, not hundreds
    }
  }
}

// A warning told once whose telling an allocation stops (its text is built
// with memory) is told on a later call: it counts as told only once it is
// out, so that the token never goes over plain http unwarned.
struct Warning {
  const char* name;
  const char* discovery;
  const char* fill_symbol;
  const char* text;  // a part of the warning
};

const Warning kWarnings[] = {
    {"token in clear text", R"({"base_url":"http://10.0.0.5:8765","token":"tok-4f9a"})", "NQM26",
     "the token goes unencrypted"},
    {"fill symbol not the chart's", R"({"base_url":"http://127.0.0.1:8765","token":"tok-4f9a"})",
     "ESM26", "Vantle: ERROR - fill symbol 'ES 06-26'"},
};

bool Told(const std::vector<std::string>& log, const std::string& text) {
  for (const std::string& t : log) {
    if (t.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(FailingAllocation, AWarningStoppedWhileItIsToldIsToldOnALaterCall) {
  for (const Warning& warning : kWarnings) {
    SCOPED_TRACE(warning.name);
    const auto start = [&](Session& s) {
      s.UseDiscovery(warning.discovery);
      s.Call();
      s.AddFill("F-0", warning.fill_symbol);
    };
    int64_t allocations = 0;
    {
      Session session;
      start(session);
      allocations = session.CountAllocationsOfCall();
      EXPECT_TRUE(Told(session.host().message_log, warning.text)) << "told by the call";
    }
    for (int64_t n = 1; n <= allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
      Session session;
      start(session);
      session.Call(n);
      session.app = App::accepts;
      for (int i = 0; i < 5; ++i) session.Call();
      EXPECT_EQ(session.journal, std::set<std::string>{"F-0"});
      EXPECT_TRUE(Told(session.host().message_log, warning.text));
      if (::testing::Test::HasFailure()) return;  // one case shown, not dozens
    }
  }
}

}  // namespace
}  // namespace vantle::testing
