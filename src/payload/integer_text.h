// Integers as decimal digits: the plain text of counts, sizes and
// indexes, and the zero-padded fields of the time texts.
#pragma once

#include <cstdint>
#include <string>

namespace vantle {

// Decimal digits, with '-' when negative; no plus sign, no leading zeros.
std::string IntegerText(int64_t value);

// value written as printf's "%0<width>d" writes it (the minus sign counts
// toward the width). out needs room for 11 characters or width, whichever
// is more; gives the end of what it wrote.
char* WritePadded(char* out, int32_t value, int width);

}  // namespace vantle
