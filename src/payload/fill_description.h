// What a fill is, as the host gives it, apart from where its list puts it:
// its identifier (which may be empty), account, order number, date-time,
// side, quantity and price. Fills whose descriptions are equal are alike;
// which of several alike fills one is, is the number of alike fills listed
// before it. A list that is trimmed, cleared or started anew moves fills
// to other indices, but leaves each fill's description as it was.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantle {

// The shortest decimal text that reads back as exactly this double ("1",
// "18268.5", "0.1", "1e+20"), or "nan", "-nan", "inf", "-inf": two values
// have the same text exactly when they are the same number.
struct ExactNumber {
  explicit ExactNumber(double value) noexcept;
  std::string_view text() const noexcept { return {chars.data(), length}; }

  std::array<char, 32> chars{};
  std::size_t length = 0;
};

struct FillDescription {
  std::string identifier;
  std::string account;
  int32_t order_number = 0;
  int64_t date_time = 0;  // host date-time, microseconds
  int32_t side = 0;
  std::string quantity;  // ExactNumber text
  std::string price;     // ExactNumber text
  bool operator==(const FillDescription&) const = default;
};

// The description's fields as views, for hashing a listed fill without
// copying its texts.
struct FillDescriptionView {
  std::string_view identifier;
  std::string_view account;
  int32_t order_number = 0;
  int64_t date_time = 0;
  int32_t side = 0;
  std::string_view quantity;
  std::string_view price;
};

FillDescriptionView ViewOf(const FillDescription& description) noexcept;

// A 32-bit hash of the description (FNV-1a of every field, folded): equal
// descriptions give equal hashes.
uint32_t DescriptionHash(const FillDescriptionView& description) noexcept;

// A 32-bit hash of a description's hash and which of its alike fills it
// is: what the study keeps of a fill to know it again.
uint32_t IdentityHash(uint32_t description_hash, int32_t alike) noexcept;

}  // namespace vantle
