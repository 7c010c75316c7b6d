#pragma once

#include <cstdint>
#include <string>

namespace msd::test {

// The text of a frame header, today's by default; records follow it.
struct FrameHeaderText {
  std::int64_t count = 0;
  std::string columns = "id type x y z ix iy iz";  // after "ITEM: ATOMS "
  std::string box = "pp pp pp";                    // after "ITEM: BOX BOUNDS "
  std::string bounds = "-5 5\n-5 5\n0 20\n";
  std::int64_t step = 0;
  std::string leading;  // items before ITEM: TIMESTEP, e.g. "ITEM: UNITS\nlj\n"

  std::string text() const {
    return leading + "ITEM: TIMESTEP\n" + std::to_string(step) + "\nITEM: NUMBER OF ATOMS\n" +
           std::to_string(count) + "\nITEM: BOX BOUNDS " + box + "\n" + bounds + "ITEM: ATOMS " +
           columns + "\n";
  }
};

}  // namespace msd::test
