// Futures symbols in the app's form, and the identifier of each forwarded
// fill.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payload/inline_buffer.h"

namespace vantle {

// One dot-free segment of a symbol in the compact contract form, root +
// month code + year digits (NQM26), rewritten as root, a space, the
// two-digit month, '-' and the year digits (NQ 06-26); the empty text when
// the segment is not in that form. The month code may be lowercase; root
// and year digits are kept as they are.
std::string ContractCodeText(std::string_view segment);

// The symbol with blanks (space, tab, CR, LF) trimmed from both ends, its
// dot-separated segments tried from the last to the first: the rewrite of
// the first segment that is a contract code (only that segment, the rest
// dropped), or else the symbol unchanged, blanks included.
std::string NormalizeFuturesSymbol(std::string_view symbol);

// The same without a copy: symbol itself when it stays unchanged, else the
// rewrite, written into *out (in place for usual symbols).
using SymbolText = InlineBuffer<char, 64>;
std::string_view NormalizeFuturesSymbol(std::string_view symbol, SymbolText* out);

// The host's identifier of the fill when it has one, unchanged; otherwise
// "SC:<account>:<order number>:<index>".
std::string MakeFillId(std::string_view host_identifier, std::string_view account,
                       int32_t order_number, int32_t index);

// The same without a copy: host_identifier itself when it is not empty,
// else the composed identifier, written into *out.
using FillIdText = InlineBuffer<char, 128>;
std::string_view MakeFillId(std::string_view host_identifier, std::string_view account,
                            int32_t order_number, int32_t index, FillIdText* out);

}  // namespace vantle
