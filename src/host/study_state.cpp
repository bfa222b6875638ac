#include "host/study_state.h"

#include <cmath>
#include <limits>

namespace vantle {

int64_t SaturatedInt64(double whole) noexcept {
  if (std::isnan(whole)) return 0;
  // 2^63 is exact as a double; anything at or above it does not fit.
  if (whole >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (whole < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(whole);
}

int64_t HostDateTimeFromDayCount(double day_count) noexcept {
  constexpr auto kMicrosPerDay = static_cast<double>(kMicrosecondsPerDay);
  const double product = day_count * kMicrosPerDay;
  if (std::isnan(product)) return 0;
  if (!(std::fabs(product) < 9223372036854775808.0)) return SaturatedInt64(product);
  // The product of two doubles is rounded once more than the stored day
  // count itself; its exact value is product + error. Rounding that exact
  // value to the nearest microsecond, halves away from zero, gives back the
  // microsecond that was divided into the day count for every date up to
  // 2079, where a day count still resolves a third of a microsecond.
  const double error = std::fma(day_count, kMicrosPerDay, -product);
  double micros = std::round(product);             // halves away from zero
  const double rest = (product - micros) + error;  // exact part left over, |rest| <= ~0.5
  if (rest > 0.5 || (rest == 0.5 && micros >= 0.0)) micros += 1.0;
  if (rest < -0.5 || (rest == -0.5 && micros <= 0.0)) micros -= 1.0;
  return SaturatedInt64(micros);
}

}  // namespace vantle
