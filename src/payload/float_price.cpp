#include "payload/float_price.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vantle {

namespace {

// The floats next to price, widened. The value of price (FloatPriceValue)
// lies strictly between them: the shortest decimal lies within the half
// steps around price that read back as price, and their ends are doubles,
// so the double nearest to it does too.
double FloatBelow(float price) noexcept {
  return std::nextafter(price, -std::numeric_limits<float>::infinity());
}
double FloatAbove(float price) noexcept {
  return std::nextafter(price, std::numeric_limits<float>::infinity());
}

}  // namespace

double FloatPriceValue(float price) noexcept {
  double value = price;
  if (!std::isfinite(price)) return value;
  char text[32];  // at most 15 characters, such as -1.17549435e-38
  const auto written = std::to_chars(text, text + sizeof text, price);
  if (written.ec == std::errc()) std::from_chars(text, written.ptr, value);
  return value;
}

bool FloatPriceAbove(float price, double bound) noexcept {
  if (FloatBelow(price) >= bound) return true;
  if (FloatAbove(price) <= bound) return false;
  return FloatPriceValue(price) > bound;
}

bool FloatPriceBelow(float price, double bound) noexcept {
  if (FloatAbove(price) <= bound) return true;
  if (FloatBelow(price) >= bound) return false;
  return FloatPriceValue(price) < bound;
}

}  // namespace vantle
