// The exact fast paths for reading and writing reals against the standard
// conversions they shortcut.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "common/number_format.h"
#include "input/decimal_fast_path.h"
#include "input/frame_text.h"

namespace msd {
namespace {

std::uint64_t bitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Whenever the fast path takes a text, it must give from_chars' value and
// stop where from_chars stops.
void expectAgreesWithFromChars(const std::string& text) {
  double fast = -1;
  const char* first = text.data();
  const char* last = first + text.size();
  const char* stop = parseDecimalFastPath(first, last, fast);
  if (stop == nullptr) return;
  double want = -1;
  const auto result = std::from_chars(first, last, want, std::chars_format::general);
  ASSERT_EQ(result.ec, std::errc()) << text;
  EXPECT_EQ(stop, result.ptr) << text;
  EXPECT_EQ(bitsOf(fast), bitsOf(want))
      << text << ": " << std::hexfloat << fast << " instead of " << want;
}

TEST(DecimalFastPath, CorpusThroughTheReaderGivesTheNearestDouble) {
  std::ifstream cases(std::string(MSD_TEST_DATA) + "/decimal-to-double/cases.txt");
  ASSERT_TRUE(cases) << "missing corpus";
  std::string hex, text;
  int count = 0, fast = 0;
  while (cases >> hex >> text) {
    ++count;
    const std::uint64_t want = std::stoull(hex, nullptr, 16);
    FrameText reader(text, "cases.txt");
    ASSERT_TRUE(reader.skipSpace());
    const double got = reader.readReal();
    EXPECT_EQ(bitsOf(got), want) << text << ": " << std::hexfloat << got;
    double ignored;
    if (parseDecimalFastPath(text.data(), text.data() + text.size(), ignored)) ++fast;
    expectAgreesWithFromChars(text);
  }
  EXPECT_GT(count, 16000);
  EXPECT_GT(fast, 1000);  // the corpus does exercise the fast path
}

TEST(DecimalFastPath, RandomTextsAgreeWithFromChars) {
  std::mt19937_64 random(42);
  const std::string alphabet = "0123456789000..eE+-5 x";
  for (int n = 0; n < 300000; ++n) {
    std::string text;
    const auto length = 1 + random() % 24;
    for (std::size_t c = 0; c < length; ++c) text += alphabet[random() % alphabet.size()];
    expectAgreesWithFromChars(text);
  }
  // %g and %.16e fields as frame files hold them.
  std::uniform_real_distribution<double> value(-50, 50);
  for (int n = 0; n < 300000; ++n) {
    char text[64];
    const double x = value(random) * std::pow(10.0, static_cast<int>(random() % 20) - 10);
    std::snprintf(text, sizeof text, n % 2 ? "%g" : "%.16e", std::fabs(x));
    expectAgreesWithFromChars(text);
  }
}

TEST(DecimalFastPath, LeavesHardAndInvalidTextsToTheGeneralPath) {
  double value;
  for (const char* text : {"", ".", "e5", "1e", "1e+", "1x", "12345678901234567890",
                           "9007199254740993", "1e23", "1e-23", "-1", "+1", "1,5"}) {
    const std::string s = text;
    EXPECT_EQ(parseDecimalFastPath(s.data(), s.data() + s.size(), value), nullptr) << text;
  }
  const std::string tab = "2.5\t";
  EXPECT_EQ(parseDecimalFastPath(tab.data(), tab.data() + tab.size(), value), tab.data() + 3);
  EXPECT_EQ(value, 2.5);
}

std::string formatted(double x) {
  char text[MaxNumberChars];
  return std::string(text, formatReal(text, x));
}

std::string printfG(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

TEST(RealFormat, EqualsPrintfOnEdgesAndTies) {
  for (const double x : {0.0, -0.0, 0.5, 1e6, 999999.0, 999999.5, 9999995.0, 1234565.0,
                         1234575.0, 123456.5, 123457.5, 0.000015, 1e-4, 9.999995e-5, 1e-5,
                         1e21, 1e-17, 5e-324, 1.7976931348623157e308, 0.1, 100.0, -2.5e-7}) {
    EXPECT_EQ(formatted(x), printfG(x)) << std::hexfloat << x;
  }
}

TEST(RealFormat, EqualsPrintfOnRandomDoubles) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(-20, 22);
  int mismatches = 0;
  for (int n = 0; n < 400000 && mismatches < 10; ++n) {
    const std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    // Any bit pattern; a wide log-uniform range; short decimals, which sit
    // on or next to rounding ties.
    const double samples[] = {
        any, std::pow(10.0, exponent(random)),
        static_cast<double>(random() % 100000000) * std::pow(10.0, static_cast<int>(random() % 30) - 18)};
    for (const double x : samples) {
      if (formatted(x) != printfG(x)) {
        ++mismatches;
        ADD_FAILURE() << std::hexfloat << x << ": " << formatted(x) << " instead of " << printfG(x);
      }
    }
  }
}

}  // namespace
}  // namespace msd
