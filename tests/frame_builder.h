#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace msd::test {

// The bounds of a box 10 long on every axis, from 0.
inline const std::string BoxOf10 = "0 10\n0 10\n0 10\n";

// The text of a frame header, today's by default; records follow it.
struct FrameHeaderText {
  std::int64_t count = 0;
  std::string columns = "id type x y z ix iy iz";  // after "ITEM: ATOMS "
  std::string box = "pp pp pp";                    // after "ITEM: BOX BOUNDS "
  std::string bounds = "-5 5\n-5 5\n0 20\n";
  std::int64_t step = 0;
  // Items before ITEM: TIMESTEP, e.g. "ITEM: UNITS\nlj\n". Every member has
  // an initializer: GCC 12 warns of one left out of a designated initializer.
  std::string leading = "";

  std::string text() const {
    return leading + "ITEM: TIMESTEP\n" + std::to_string(step) + "\nITEM: NUMBER OF ATOMS\n" +
           std::to_string(count) + "\nITEM: BOX BOUNDS " + box + "\n" + bounds + "ITEM: ATOMS " +
           columns + "\n";
  }
};

// One bead's record line: id type x y z ix iy iz, or id type xu yu zu when
// it has no image counts.
struct RecordText {
  std::int64_t id = 1;
  std::int64_t type = 1;
  std::array<double, 3> position{};
  std::optional<std::array<std::int64_t, 3>> image = std::array<std::int64_t, 3>{};  // {{ix, iy, iz}}
  // Reals as %.<digits>g prints them, rounded as a writer rounds; 0 gives
  // the shortest text that reads back as the same double.
  int digits = 0;

  std::string text() const {
    std::string line = std::to_string(id) + ' ' + std::to_string(type);
    for (const double v : position) {
      char number[40];
      const int length = digits == 0
                             ? static_cast<int>(std::to_chars(number, number + sizeof number, v).ptr - number)
                             : std::snprintf(number, sizeof number, "%.*g", digits, v);
      line += ' ';
      line.append(number, static_cast<std::size_t>(length));
    }
    if (image) {
      for (const std::int64_t n : *image) line += ' ' + std::to_string(n);
    }
    return line + '\n';
  }
};

// A whole frame: the header, with the count of the records, then the records.
inline std::string frameText(FrameHeaderText header, const std::vector<RecordText>& records) {
  header.count = static_cast<std::int64_t>(records.size());
  std::string text = header.text();
  for (const RecordText& r : records) text += r.text();
  return text;
}

// Writes the frame files prefix0, prefix<DeltaT>, prefix<2 DeltaT>, ...:
// frame k is frameOf(k), asked for in order, once each.
void writeFrameSeries(const std::filesystem::path& prefix, std::int32_t frames, std::int64_t DeltaT,
                      const std::function<std::string(std::int32_t k)>& frameOf);

}  // namespace msd::test
