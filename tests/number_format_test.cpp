#include "common/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

std::string real(double x) {
  std::string out;
  msd::appendReal(out, x);
  return out;
}

TEST(NumberFormat, RealsUseSixSignificantDigits) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {1.5, "1.5"},
      {0.000015, "1.5e-05"},
      {0.0001, "0.0001"},
      {0.00009999996, "0.0001"},
      {1e6, "1e+06"},
      {999999.4, "999999"},
      {999999.5, "1e+06"},
      {123456.5, "123456"},  // exact tie: rounds to even
      {6.7183847655300291, "6.71838"},
      {-15.5, "-15.5"},
      {1e-300, "1e-300"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
      {std::numeric_limits<double>::max(), "1.79769e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(real(c.value), c.text) << std::hexfloat << c.value;
}

TEST(NumberFormat, RealsMatchPrintfOnRandomDoubles) {
  std::mt19937_64 random(20261222);
  char expected[64];
  for (int n = 0; n < 200000; ++n) {
    double x = std::bit_cast<double>(random());
    if (std::isnan(x)) continue;
    if (n % 2) x = std::ldexp(static_cast<double>(random() % 2000000) - 1e6, static_cast<int>(random() % 60) - 40);
    std::snprintf(expected, sizeof expected, "%g", x);
    ASSERT_EQ(real(x), expected) << std::hexfloat << x;
  }
}

TEST(NumberFormat, DecimalPointIgnoresTheLocale) {
  const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  const char* found = nullptr;
  for (const char* name : commaLocales) {
    if (std::setlocale(LC_ALL, name)) {
      found = name;
      break;
    }
  }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(real(0.5), "0.5");
  EXPECT_EQ(real(1.5e-05), "1.5e-05");
  std::setlocale(LC_ALL, "C");
}

TEST(NumberFormat, IntegersArePlainDecimal) {
  std::string out;
  msd::appendInteger(out, 0);
  out += ' ';
  msd::appendInteger(out, -37);
  out += ' ';
  msd::appendInteger(out, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(out, "0 -37 -9223372036854775808");
}

}  // namespace
