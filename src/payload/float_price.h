// Prices that the host gives as 32-bit floats (the last trade price and the
// bars' prices): the decimal that such a float stands for, and comparisons
// with it that convert only where the float alone cannot tell.
#pragma once

namespace vantle {

// The value that a price given as a 32-bit float stands for: the shortest
// decimal that reads back as the same float (std::to_chars of the float),
// read as a double. 1.08875f widened is 1.0887500047683716 and gives
// 1.08875, whose NumberText is "1.08875". A higher float always gives a
// higher value; infinities and NaN stay as they are.
double FloatPriceValue(float price) noexcept;

// Whether FloatPriceValue(price) > bound, and whether FloatPriceValue(price)
// < bound, for a finite price and any bound: the same answers, but the
// conversion is made only when bound lies between the floats next to price
// (the value of a float always does). For a finite price only.
bool FloatPriceAbove(float price, double bound) noexcept;
bool FloatPriceBelow(float price, double bound) noexcept;

}  // namespace vantle
