#include "payload/number_text.h"

#include <charconv>
#include <system_error>

namespace vantle {

// std::to_chars with the general format is specified as printf's %g in the
// C locale, so its separator is always '.'. The longest text, such as
// -1.797693135e+308, has 17 characters.
std::string NumberText(double value) {
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

std::string_view JsonNumberText(std::string_view number_text) noexcept {
  // Infinities and NaN are written as words, and every such word holds an
  // 'n' that no number text holds. Ten digits round the largest doubles up
  // to 1.797693135e+308, past the largest double: JSON readers reject that
  // number or read an infinity, so it is written like an infinity.
  if (number_text.find('n') != std::string_view::npos || number_text == "1.797693135e+308" ||
      number_text == "-1.797693135e+308") {
    return "null";
  }
  return number_text;
}

}  // namespace vantle
