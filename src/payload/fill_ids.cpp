#include "payload/fill_ids.h"

#include "payload/integer_text.h"

namespace vantle {

std::string MakeFillId(std::string_view host_identifier, std::string_view account,
                       int32_t order_number, int32_t index) {
  if (!host_identifier.empty()) return std::string(host_identifier);
  // Account "A1", order 7, index 3 give "SC:A1:7:3".
  std::string id = "SC:";
  id += account;
  id += ':';
  id += IntegerText(order_number);
  id += ':';
  id += IntegerText(index);
  return id;
}

}  // namespace vantle
