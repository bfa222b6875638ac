// Checks that a request body is the valid, compact JSON document of its
// record: read by a real parser (json_bytes.h), members in their order,
// every text byte for byte, the numbers nearly equal (ten significant
// digits) or null where the value has no JSON form.
#pragma once

#include <string_view>

#include "support/body_records.h"

namespace vantle::fuzz {

void CheckFillBody(std::string_view body, const testing::FillRecord& fill);
void CheckPositionBody(std::string_view body, const testing::PositionRecord& snapshot);

}  // namespace vantle::fuzz
