#include "study/status_line.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vantle {

namespace {

enum class LineKind : int32_t { kOff = 1, kWaiting = 2, kFilteredOut = 3, kUpToDate = 4 };

// What the line shows: equal keys give equal lines.
struct LineKey {
  int32_t word;   // the kind, and the facts above it
  int32_t count;  // waiting fills
  double time;    // the second of the day shown (the oldest waiting fill, or the last
                  // confirmed one); below 0: no time shown
};

// The second of the day that the line shows for whole seconds of host time,
// so that two times of one clock reading make one key. A value no host time
// gives (a store that lost it) reads as midnight.
double SecondOfDay(double seconds) noexcept {
  constexpr double kSecondsPerDay = 86400.0;
  constexpr double kLargestSeconds = 1e15;
  if (!(seconds > -kLargestSeconds && seconds < kLargestSeconds)) return 0.0;
  const double of_day = std::fmod(std::floor(seconds), kSecondsPerDay);
  return of_day < 0.0 ? of_day + kSecondsPerDay : of_day;
}

constexpr int32_t Word(LineKind kind, int32_t facts) noexcept {
  return static_cast<int32_t>(kind) | (facts << 4);
}

// A line built in place, cut at its capacity; no allocation.
class LineText {
 public:
  void Append(std::string_view piece) noexcept {
    const std::size_t room = sizeof text_ - 1 - size_;
    const std::size_t take = piece.size() < room ? piece.size() : room;
    for (std::size_t i = 0; i < take; ++i) text_[size_ + i] = piece[i];
    size_ += take;
    text_[size_] = '\0';
  }
  void AppendNumber(int64_t value) noexcept {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  // HH:MM:SS of a second of the day (0 to 86399).
  void AppendClock(double second_of_day) noexcept {
    const auto of_day = static_cast<int64_t>(second_of_day);
    const int64_t parts[3] = {of_day / 3600, of_day / 60 % 60, of_day % 60};
    for (int i = 0; i < 3; ++i) {
      if (i > 0) Append(":");
      const char two[2] = {static_cast<char>('0' + parts[i] / 10),
                           static_cast<char>('0' + parts[i] % 10)};
      Append(std::string_view(two, 2));
    }
  }
  const char* c_str() const noexcept { return text_; }

 private:
  char text_[256] = {};
  std::size_t size_ = 0;
};

constexpr std::string_view kSeparator = " \xC2\xB7 ";  // " · "

WaitReason ReasonOf(int32_t facts) noexcept {
  return static_cast<WaitReason>(facts & kReasonFacts);
}

void AppendClearText(LineText& line, int32_t facts) noexcept {
  if ((facts & kClearTextFact) == 0) return;
  line.Append(kSeparator);
  line.Append("token sent unencrypted");
}

void FormatLine(LineText& line, LineKind kind, const LineKey& key, int32_t facts) noexcept {
  line.Append("Vantle: ");
  switch (kind) {
    case LineKind::kOff: line.Append("off (Enabled is No)"); return;
    case LineKind::kFilteredOut:
      line.Append("not forwarding this chart's account (account filter)");
      return;
    case LineKind::kWaiting: {
      line.AppendNumber(key.count);
      line.Append(key.count == 1 ? " fill waiting since " : " fills waiting since ");
      line.AppendClock(key.time);
      line.Append(kSeparator);
      const std::string_view reason = StatusReasonText(ReasonOf(facts));
      line.Append(reason.empty() ? std::string_view("sending") : reason);
      break;
    }
    case LineKind::kUpToDate: {
      line.Append("up to date");
      if (key.time >= 0.0) {
        line.Append(kSeparator);
        line.Append("last fill ");
        line.AppendClock(key.time);
      }
      const std::string_view reason = StatusReasonText(ReasonOf(facts));
      if (!reason.empty()) {
        line.Append(kSeparator);
        line.Append(reason);
      }
      break;
    }
  }
  AppendClearText(line, facts);
}

// Whether key is the key of the line shown last. The word alone decides
// for the lines that show no count and no time.
bool ShownLast(const StatusState& status, LineKind kind, const LineKey& key) noexcept {
  if (status.Int<"status_shown">() != key.word) return false;
  if (kind == LineKind::kOff || kind == LineKind::kFilteredOut) return true;
  return status.Int<"status_shown_count">() == key.count &&
         status.Double<"status_shown_time">() == key.time;
}

// Shows the line of key unless it is the one shown last.
void ShowIfChanged(HostView host, const StatusState& status, LineKind kind, const LineKey& key,
                   int32_t facts) noexcept {
  if (ShownLast(status, kind, key)) return;
  LineText line;
  FormatLine(line, kind, key, facts);
  host.SetStatusText(line.c_str());
  status.Int<"status_shown">() = key.word;
  status.Int<"status_shown_count">() = key.count;
  status.Double<"status_shown_time">() = key.time;
}

}  // namespace

std::string_view StatusReasonText(WaitReason reason) noexcept {
  switch (reason) {
    case WaitReason::kNone: return {};
    case WaitReason::kNoToken: return "app not running, retrying";
    case WaitReason::kBadEndpoint: return "bad token or base URL, retrying";
    case WaitReason::kStartRefused: return "platform busy, retrying";
    case WaitReason::kTimedOut: return "no answer from app, retrying";
    case WaitReason::kTokenRejected: return "token rejected, retrying";
    case WaitReason::kUnreachable: return "app not reachable, retrying";
    case WaitReason::kAppError: return "app error, retrying";
  }
  return "retrying";
}

void ShowStatusLine(const CallContext& call) noexcept {
  const HostView host = call.host;
  if (!host.OffersStatusText()) return;
  const StatusState& status = call.state.status;
  const int32_t facts = status.Int<"status_facts">();
  const int32_t cursor = call.state.forwarding.Int<"fill_cursor">();
  int32_t& since_fill = status.Int<"status_since_fill">();
  if (cursor >= 0 && cursor < call.fill_count) {
    // The oldest waiting fill's time is read once per fill at the cursor.
    double& since = status.Double<"status_since">();
    if (since_fill != cursor + 1) {
      since = WholeSeconds(host.GetFill(cursor).date_time);
      since_fill = cursor + 1;
    }
    ShowIfChanged(host, status, LineKind::kWaiting,
                  {Word(LineKind::kWaiting, facts), call.fill_count - cursor, SecondOfDay(since)},
                  facts);
    return;
  }
  // Read again once fills wait again, whatever the cursor names by then.
  if (since_fill != 0) since_fill = 0;
  if (!call.chart.account_passes) {
    ShowIfChanged(host, status, LineKind::kFilteredOut, {Word(LineKind::kFilteredOut, 0), 0, 0.0},
                  0);
    return;
  }
  // The last confirmed fill's time is shown once there is one (0: none).
  const double last_fill = status.Double<"status_last_fill">();
  ShowIfChanged(host, status, LineKind::kUpToDate,
                {Word(LineKind::kUpToDate, facts), 0,
                 last_fill > 0.0 ? SecondOfDay(last_fill) : -1.0},
                facts);
}

void ShowDisabledStatusLine(HostView host) noexcept {
  if (!host.OffersStatusText()) return;
  ShowIfChanged(host, StatusState(host), LineKind::kOff, {Word(LineKind::kOff, 0), 0, 0.0}, 0);
}

}  // namespace vantle
