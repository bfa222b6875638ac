// The identifier of each forwarded fill.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantle {

// The host's identifier of the fill when it has one, unchanged; otherwise
// "SC:<account>:<order number>:<index>".
std::string MakeFillId(std::string_view host_identifier, std::string_view account,
                       int32_t order_number, int32_t index);

}  // namespace vantle
