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
#include <string_view>
#include <vector>

#include "common/number_format.h"
#include "input/decimal_fast_path.h"
#include "input/frame_text.h"
#include "input/record_scan.h"
#include "input/record_scan_avx2.h"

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

namespace msd {
namespace {

// One record read the careful way: id, the six reals, where it stops, lines.
struct CarefulRecord {
  std::int64_t id;
  double field[6];
  const char* stop;
  std::int64_t line;
};

CarefulRecord readCarefully(const char* first, const char* last) {
  FrameText reader(std::string_view(first, static_cast<std::size_t>(last - first)), "r");
  CarefulRecord r{};
  for (int f = 0; f < 8; ++f) {
    EXPECT_TRUE(reader.skipSpace());
    if (f == 0) {
      r.id = reader.readInteger();
    } else if (f == 1) {
      reader.readInteger();
    } else {
      r.field[f - 2] = reader.readReal();
    }
  }
  r.stop = reader.position();
  r.line = reader.line();
  return r;
}

// The record fast paths, from the fastest; each takes the text from p to
// last and may read the bytes before p from first on.
struct RecordPath {
  const char* name;
  const char* (*read)(const char* first, const char* p, const char* last, std::int64_t& line,
                      std::int64_t& id, double field[6]);
};

const char* readPortable(const char*, const char* p, const char* last, std::int64_t& line,
                         std::int64_t& id, double field[6]) {
  return record_scan::record(p, last, line, id, field);
}

std::vector<RecordPath> recordPaths() {
  std::vector<RecordPath> paths{{"portable", readPortable}};
#if defined(__x86_64__)
  if (record_scan_avx2::supported()) paths.push_back({"avx2", record_scan_avx2::record});
#endif
  return paths;
}

// Bytes before the record, which a path may look back into but must never
// read as part of it; and the room a path needs after it (the last bytes of
// a file go to the careful path).
const std::string Lead = "xxxxxxxxxxxxxxx\n";
const std::string Tail(96, ' ');

// Whenever a record fast path takes a record, it must read what the careful
// path reads, stop where it stops and count the same line ends.
bool expectRecordAgrees(const RecordPath& path, const std::string& record, bool mustTake = false) {
  const std::string text = Lead + record;
  const char* first = text.data();
  const char* p = first + Lead.size();
  const char* last = first + text.size();
  std::int64_t id = 0, line = 1;
  double field[6];
  const char* stop = path.read(first, p, last, line, id, field);
  if (mustTake) {
    EXPECT_NE(stop, nullptr) << path.name << ": " << record;
  }
  if (stop == nullptr) return false;
  const CarefulRecord want = readCarefully(p, last);
  EXPECT_EQ(id, want.id) << path.name << ": " << record;
  EXPECT_EQ(stop - p, want.stop - p) << path.name << ": " << record;
  EXPECT_EQ(line, want.line) << path.name << ": " << record;
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(bitsOf(field[f]), bitsOf(want.field[f]))
        << path.name << ": " << record << " field " << f << ": " << std::hexfloat << field[f]
        << " instead of " << want.field[f];
  }
  return true;
}

bool taken(const RecordPath& path, const std::string& record) {
  const std::string text = Lead + record;
  std::int64_t id = 0, line = 1;
  double field[6];
  return path.read(text.data(), text.data() + Lead.size(), text.data() + text.size(), line, id,
                   field) != nullptr;
}

TEST(RecordFastPath, ReadsUsualRecordsLikeTheCarefulPath) {
  // What every path takes: the usual writer's form, with the white space
  // other writers use.
  const char* usual[] = {
      "2068 1 22.8759 12.2871 3.12251 0 0 0\n",
      "\n\n7 2 -0.839798 0 12345678 -1 1 -0\n",
      "1234567 -3 0.0056809 1234.5678 -0.000123 2 -2 10\n",
      "1\t1\r\n0.000015  9999999.9 -12345.67   0 0 0\r\n",
      "1 1 -0 -0.0 0.0000000 1 -0 7\n",
      "\v\f 99 1 5 5 5 5 5 5\n",
  };
  // What the portable path also takes: up to 15 digits, exponents, image
  // counts with a point.
  const char* wide[] = {
      "5 1 0.5 0.5 0.5 1.0 -0.5 2.\n",
      "1234567 -3 5. 1.5e-05 -3.5E-05 2 -2 10\n",
      "3 1 0.00568099 12345678.1234567 -0.000123457 123456789012345 0 0\n",
      "1 1 -0 -0.0 0.0000000 3e22 3e-22 7\n",
  };
  for (const RecordPath& path : recordPaths()) {
    for (const char* r : usual) expectRecordAgrees(path, r + Tail, true);
    for (const char* r : wide) expectRecordAgrees(path, r + Tail, path.read == readPortable);
  }
}

TEST(RecordFastPath, LeavesUnusualFormsToTheCarefulPath) {
  const char* unusual[] = {
      "+1 1 0 0 0 0 0 0", "123456789012345678 1 0 0 0 0 0 0", "1 1 +5 0 0 0 0 0",
      "18446744073709551616 1 0 0 0 0 0 0", "1 1 1-2 0 0 0 0 0",
      "1 1 --5 0 0 0 0 0", "1 1 - 0 0 0 0 0", "1 1 . 0 0 0 0 0", "1 1.0 0 0 0 0 0 0",
      "1 1 12345678.12345678 0 0 0 0 0", "1 1 0.1234567890123456 0 0 0 0 0", "1 1 1e23 0 0 0 0 0",
      "1 1 1e-400 0 0 0 0 0", "1 1 1e 0 0 0 0 0", "1 1 nan 0 0 0 0 0", "1 1 0x10 0 0 0 0 0",
      "1 1 5,0 0 0 0 0 0", "1 1 1.5.3 0 0 0 0 0", "1 1 0 0 0 0 0 1.2.", "1 1 2 3\x01 0 0 0 0",
      "1 1 2 3\x7f 0 0 0 0", "1 1 2 3\xa0 0 0 0 0", "1 1 0 0 0 0 0",
  };
  const std::string withNul("1 1 2\0 3 0 0 0 0", 17);
  for (const RecordPath& path : recordPaths()) {
    for (const char* r : unusual) EXPECT_FALSE(taken(path, r + Tail)) << path.name << ": " << r;
    EXPECT_FALSE(taken(path, withNul + Tail)) << path.name << ": NUL in a field";
    EXPECT_FALSE(taken(path, "1 1 0.25 0 0 0 0 0")) << path.name << ": too near the end";
  }
}

// Half the records in the usual writer's shape, half in the wide forms.
std::string randomRecord(std::mt19937_64& random) {
  const char* formats[] = {"%.6g", "%.3g", "%.10g", "%.14g", "%.17g", "%e", "%.0f", "%f", "%g"};
  const bool usual = random() % 2;
  std::string text = std::to_string(random() % 20000000) + " " +
                     std::to_string(static_cast<int>(random() % 12) - 2);
  for (int f = 0; f < 6; ++f) {
    char number[64];
    if (usual) {
      const double x = static_cast<double>(random() % 2000001) / 1e4 - 100;
      const int image = static_cast<int>(random() % 7) - 3;
      if (f < 3) {
        std::snprintf(number, sizeof number, f == 0 ? "%g" : "%.5f", x);
      } else {
        std::snprintf(number, sizeof number, "%d", image);
      }
    } else {
      const double magnitude = std::ldexp(static_cast<double>(random() % 1000000),
                                          static_cast<int>(random() % 60) - 50);
      std::snprintf(number, sizeof number, formats[random() % 9],
                    random() % 2 ? -magnitude : magnitude);
    }
    text += (random() % 5 ? " " : "\n ");
    text += number;
  }
  return text;
}

TEST(RecordFastPath, AgreesOnRandomRecords) {
  for (const RecordPath& path : recordPaths()) {
    std::mt19937_64 random(7);
    int agreed = 0;
    for (int n = 0; n < 100000; ++n) {
      agreed += expectRecordAgrees(path, randomRecord(random) + Tail);
      if (HasFailure()) return;
    }
    EXPECT_GT(agreed, 20000) << path.name;
  }
}

}  // namespace
}  // namespace msd
