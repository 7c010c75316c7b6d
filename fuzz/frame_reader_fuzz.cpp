// Fuzz target for readFrame. The first bytes of an input choose the run's
// shape, the rest is the frame file's text:
//   bytes 0-1  bead count, little-endian, taken modulo 1025
//   bytes 2-5  frame index k, little-endian, top bit cleared
//   bytes 6-9  DeltaT, little-endian, top bit cleared, 0 read as 1
// Beyond the sanitizers' checks it asserts what callers rely on: a rejected
// frame gives one MsdError of status 1 naming the file and a line that
// exists; an accepted one has every analysed cell finite, an echo of 18
// lines, and reads the same for a smaller bead count. The record fast path,
// tried on the text as if it began with a record, must read whatever it
// takes exactly as the careful path does.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "input/frame_reader.h"
#include "input/frame_text.h"
#include "input/record_scan.h"
#include "input/record_scan_avx2.h"

namespace {

constexpr std::size_t ShapeBytes = 10;
constexpr std::string_view FileName = "traj.fuzz";

std::uint32_t little(const std::uint8_t* p, int bytes) {
  std::uint32_t value = 0;
  for (int b = bytes - 1; b >= 0; --b) value = value << 8 | p[b];
  return value;
}

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Rows of exactly `beads` cells, so that the sanitizer sees any write past one.
struct Row {
  explicit Row(std::int32_t count)
      : x(static_cast<std::size_t>(count)), y(x.size()), z(x.size()), beads(count) {}
  msd::FrameRow view() { return {x.data(), y.data(), z.data(), beads}; }
  std::vector<double> x, y, z;
  std::int32_t beads;
};

// "traj.fuzz:LINE: ..." with LINE a line of the text (or the one after its
// last newline), or "traj.fuzz: no record for bead N" with N analysed.
void checkMessage(const std::string& message, std::string_view text, std::int32_t beads) {
  const std::string prefix = std::string(FileName) + ":";
  if (message.rfind(prefix, 0) != 0) broken("message does not name the file", message);
  const char* rest = message.c_str() + prefix.size();
  constexpr std::string_view noRecord = " no record for bead ";
  if (std::string_view(rest).substr(0, noRecord.size()) == noRecord) {
    const long long id = std::atoll(rest + noRecord.size());
    if (id < 1 || id > beads) broken("missing bead is not analysed", message);
    return;
  }
  char* end = nullptr;
  const long long line = std::strtoll(rest, &end, 10);
  const auto lines = static_cast<long long>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (end == rest || *end != ':' || end[1] != ' ' || end[2] == '\0') {
    broken("message is not file:line: text", message);
  }
  if (line < 1 || line > lines) broken("message names a line the file does not have", message);
}

// Whenever a record fast path takes the record at p, it must read what the
// careful path reads there. The AVX2 path may look back into the bytes
// before p, which are not part of the record.
void checkRecordFastPath(std::string_view text, std::size_t lead, bool avx2) {
  if (text.size() < lead) return;
  const char* first = text.data();
  const char* p = first + lead;
  const char* last = first + text.size();
  std::int64_t id = 0, line = 1;
  double field[6];
#if defined(__x86_64__)
  const char* stop = avx2 ? msd::record_scan_avx2::record(first, p, last, line, id, field)
                          : msd::record_scan::record(p, last, line, id, field);
#else
  (void)avx2;
  const char* stop = msd::record_scan::record(p, last, line, id, field);
#endif
  if (stop == nullptr) return;
  msd::FrameText careful(text.substr(lead), FileName);
  std::int64_t carefulId = 0;
  double carefulField[6];
  try {
    for (int f = 0; f < 8; ++f) {
      if (!careful.skipSpace()) broken("fast path read past the careful path's end", "");
      if (f == 0) {
        carefulId = careful.readInteger();
      } else if (f == 1) {
        careful.readInteger();
      } else {
        carefulField[f - 2] = careful.readReal();
      }
    }
  } catch (const msd::MsdError& error) {
    broken("fast path took a record the careful path rejects", error.what());
  }
  if (id != carefulId || stop != careful.position() || line != careful.line() ||
      std::memcmp(field, carefulField, sizeof field) != 0) {
    broken("fast path reads a record differently", std::string(text.substr(lead, 80)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < ShapeBytes) return 0;
  const auto beads = static_cast<std::int32_t>(little(data, 2) % 1025);
  const auto k = static_cast<std::int32_t>(little(data + 2, 4) & 0x7fffffffu);
  auto DeltaT = static_cast<std::int32_t>(little(data + 6, 4) & 0x7fffffffu);
  if (DeltaT == 0) DeltaT = 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + ShapeBytes, size - ShapeBytes);
  checkRecordFastPath(text, 0, false);
#if defined(__x86_64__)
  static const bool avx2 = msd::record_scan_avx2::supported();
  if (avx2) {
    // Records start at line starts; the path needs room before them.
    const auto room = static_cast<std::size_t>(msd::record_scan_avx2::RoomBefore);
    int tried = 0;
    for (std::size_t at = room; at < text.size() && tried < 32; ++at) {
      if (at == room || text[at - 1] == '\n') {
        checkRecordFastPath(text, at, true);
        ++tried;
      }
    }
  }
#endif

  Row row(beads);
  std::string echo;
  try {
    msd::readFrame(text, FileName, 1, k, DeltaT, row.view(), echo);
  } catch (const msd::MsdError& error) {
    if (error.status() != msd::ExitFailure) broken("status is not 1", error.what());
    checkMessage(error.what(), text, beads);
    return 0;
  }

  for (std::int32_t i = 0; i < beads; ++i) {
    const auto c = static_cast<std::size_t>(i);
    if (!std::isfinite(row.x[c]) || !std::isfinite(row.y[c]) || !std::isfinite(row.z[c])) {
      broken("analysed cell is not finite", "bead " + std::to_string(i + 1));
    }
  }
  if (std::count(echo.begin(), echo.end(), '\n') != 18) broken("echo is not 18 lines", echo);

  // Beads beyond a smaller count are ignored records, never a reason to fail.
  Row fewer(beads / 2);
  std::string fewerEcho;
  try {
    msd::readFrame(text, FileName, 1, k, DeltaT, fewer.view(), fewerEcho);
  } catch (const msd::MsdError& error) {
    broken("frame rejected for fewer beads", error.what());
  }
  if (fewerEcho != echo) broken("echo depends on the bead count", fewerEcho);
  const std::size_t bytes = fewer.x.size() * sizeof(double);
  if (bytes && (std::memcmp(fewer.x.data(), row.x.data(), bytes) != 0 ||
                std::memcmp(fewer.y.data(), row.y.data(), bytes) != 0 ||
                std::memcmp(fewer.z.data(), row.z.data(), bytes) != 0)) {
    broken("positions depend on the bead count", std::to_string(beads));
  }
  return 0;
}
