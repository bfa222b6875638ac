// Futures symbols in the app's form.
#pragma once

#include <string>
#include <string_view>

namespace vantle {

// The symbol with blanks (space, tab, CR, LF) trimmed from both ends, its
// dot-separated segments tried from the last to the first: the first
// segment in the compact contract form, root + month code + year digits
// (NQM26), rewritten as root, a space, the two-digit month, '-' and the
// year digits (NQ 06-26), the rest dropped; or else the symbol unchanged,
// blanks included. The month code may be lowercase; root and year digits
// are kept as they are.
std::string NormalizeFuturesSymbol(std::string_view symbol);

}  // namespace vantle
