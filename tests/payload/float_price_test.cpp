#include "payload/float_price.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "payload/number_text.h"

namespace vantle::testing {
namespace {

// A float price is the decimal that it stands for, not the binary value
// widened: 1.08875f is 1.0887500047683716 as a double.
TEST(FloatPriceValue, IsTheShortestDecimalOfTheFloat) {
  const struct {
    float price;
    const char* text;  // NumberText of the value
  } cases[] = {
      {1.08875f, "1.08875"},
      {1.08635f, "1.08635"},
      {0.01f, "0.01"},
      {0.3f, "0.3"},
      {1.1f, "1.1"},
      {4500.25f, "4500.25"},
      {21543.25f, "21543.25"},
      {18262.5f, "18262.5"},
      {1e-05f, "1e-05"},
      {16777217.0f, "16777216"},
      {3.4028235e38f, "3.4028235e+38"},
      {-2.5f, "-2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(FloatPriceValue(c.price)), c.text) << c.price;
  EXPECT_TRUE(std::isinf(FloatPriceValue(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(FloatPriceValue(std::numeric_limits<float>::quiet_NaN())));
}

// High and low keep their order: a higher float never gives a value below
// or equal to a lower one's.
TEST(FloatPriceValue, KeepsTheOrderOfFloats) {
  const std::pair<float, float> ranges[] = {{1.0858f, 1.0892f},
                                            {0.0099f, 0.0101f},
                                            {21540.0f, 21560.0f},
                                            {1e-45f, 2e-43f},
                                            {1.1754e-38f, 1.1755e-38f}};
  for (const auto& [first, last] : ranges) {
    double previous = FloatPriceValue(first);
    for (float price = std::nextafter(first, last); price <= last;
         price = std::nextafter(price, last + 1.0f)) {
      const double value = FloatPriceValue(price);
      ASSERT_GT(value, previous) << price;
      ASSERT_EQ(static_cast<float>(value), price) << "reads back as the same float";
      previous = value;
    }
  }
}

// The comparisons give exactly what comparing the converted value gives,
// for bounds on and around every place where the float alone cannot tell:
// the value itself, the float widened, the floats next to it, the half
// steps between them (where a decimal may lie), and the doubles next to
// each of those.
TEST(FloatPriceComparisons, AgreeWithTheConvertedValue) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float prices[] = {1.08875f,  1.08635f,        0.3f,          0.1f,        100.25f, 4500.25f,
                          21543.25f, 18262.5f,        1e-05f,        16777216.0f, 2.0f,    1.0f,
                          1e-45f,    1.17549435e-38f, 3.4028235e38f, 0.0f,        -2.5f};
  const double kDoubleInf = std::numeric_limits<double>::infinity();
  for (const float price : prices) {
    const double value = FloatPriceValue(price);
    const double below = std::nextafter(price, -kInf);
    const double above = std::nextafter(price, kInf);
    std::vector<double> centres = {value,
                                   price,
                                   below,
                                   above,
                                   (below + price) / 2.0,
                                   (price + above) / 2.0,
                                   FloatPriceValue(std::nextafter(price, -kInf)),
                                   FloatPriceValue(std::nextafter(price, kInf))};
    std::vector<double> bounds = {0.0, -kDoubleInf, kDoubleInf, std::nan("")};
    for (const double centre : centres) {
      bounds.push_back(centre);
      bounds.push_back(std::nextafter(centre, -kDoubleInf));
      bounds.push_back(std::nextafter(centre, kDoubleInf));
    }
    for (const double bound : bounds) {
      EXPECT_EQ(FloatPriceAbove(price, bound), value > bound) << price << " vs " << bound;
      EXPECT_EQ(FloatPriceBelow(price, bound), value < bound) << price << " vs " << bound;
    }
  }
}

// The same for random floats, with bounds a few doubles from the value or
// from the float widened, or anywhere within a step and a half of it.
TEST(FloatPriceComparisons, AgreeWithTheConvertedValueNearRandomFloats) {
  std::mt19937 random(36);
  std::uniform_real_distribution<float> prices(0.0001f, 100000.0f);
  std::uniform_int_distribution<int> kinds(0, 2);
  std::uniform_int_distribution<int> doubles(-3, 3);
  std::uniform_real_distribution<double> fractions(-1.5, 1.5);
  for (int i = 0; i < 20000; ++i) {
    const float price = prices(random);
    const double value = FloatPriceValue(price);
    const double step = std::nextafter(price, 1e30f) - static_cast<double>(price);
    const int kind = kinds(random);
    double bound = kind == 0 ? value : price;
    if (kind == 2) bound += fractions(random) * step;
    for (int n = kind == 2 ? 0 : doubles(random); n != 0; n += n > 0 ? -1 : 1) {
      bound = std::nextafter(bound, n > 0 ? 1e300 : -1e300);
    }
    ASSERT_EQ(FloatPriceAbove(price, bound), value > bound) << price << " vs " << bound;
    ASSERT_EQ(FloatPriceBelow(price, bound), value < bound) << price << " vs " << bound;
  }
}

}  // namespace
}  // namespace vantle::testing
