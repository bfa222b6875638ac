// Doubles as decimal text: the single text form of every price that the
// request bodies and the messages show, and its JSON form. Nothing here
// depends on the process locale.
#pragma once

#include <string>
#include <string_view>

namespace vantle {

// The text of "%.10g" in the C locale: ten significant digits, trailing
// zeros removed, exponent form below 1e-4 and from 1e10 on (1e-05,
// 1.23456789e+10), '.' as the decimal separator, -0 for negative zero.
// Infinities and NaN give the words inf, -inf, nan and -nan (as the GNU C
// formatter writes them), which are no JSON: such a text is for messages.
std::string NumberText(double value);

// The JSON form of a text of NumberText: the text itself for a finite
// value; the JSON literal null for an infinity or a NaN, which have no JSON
// form, and for the largest doubles (magnitude from 1.7976931345e308 on),
// whose ten-digit text 1.797693135e+308 lies beyond the double range, so
// that a body stays valid JSON that any reader can hold and the app can
// reject it as invalid instead of failing to read it.
std::string_view JsonNumberText(std::string_view number_text) noexcept;

}  // namespace vantle
