#include "input/frame_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/errors.h"
#include "common/number_format.h"
#include "common/run_parameters.h"
#include "input/frame_text.h"
#include "input/usual_records.h"

namespace msd {
namespace {

// Marks cells that no record has written yet; unwrapped positions are
// finite, so it can never be a stored value.
constexpr double Unwritten = std::numeric_limits<double>::quiet_NaN();

class HeaderReader {
 public:
  HeaderReader(FrameText& text, std::string& echo) : text_(text), echo_(echo) {}

  void readLine() {
    if (!text_.readLine(line_)) eof();
  }
  void echoLine() {
    echo_ += line_;
    echo_ += '\n';
  }
  std::int64_t readInteger() {
    if (!text_.skipSpace()) eof();
    return text_.readInteger();
  }
  double readReal() {
    if (!text_.skipSpace()) eof();
    return text_.readReal();
  }

  // "L lo hi" and "<label> hi - lo"; returns the box length.
  double readBounds(const char* label) {
    const double lo = readReal();
    const double hi = readReal();
    const double length = hi - lo;
    if (!std::isfinite(length)) text_.fail("box length " + std::string(label) + " is not finite");
    echo_ += "L ";
    appendReal(echo_, lo);
    echo_ += ' ';
    appendReal(echo_, hi);
    echo_ += '\n';
    echo_ += label;
    echo_ += ' ';
    appendReal(echo_, length);
    echo_ += '\n';
    return length;
  }

 private:
  [[noreturn]] void eof() const { text_.fail("unexpected end of file in the header"); }

  FrameText& text_;
  std::string& echo_;
  std::string_view line_;
};

}  // namespace

void readFrame(std::string_view text, std::string_view fileName, std::int64_t firstLine,
               std::int32_t k,
               std::int32_t DeltaT, FrameRow row, std::string& echo) {
  FrameText frame(text, fileName, firstLine);
  HeaderReader header(frame, echo);

  header.readLine();
  header.echoLine();

  header.readInteger();  // the file's own time step; the frame index rules
  const auto t = static_cast<std::int64_t>(static_cast<double>(std::int64_t{DeltaT} * k) * dt);
  echo += "time ";
  appendInteger(echo, t);
  echo += '\n';
  header.readLine();
  header.echoLine();

  header.readLine();
  header.echoLine();

  const std::int64_t Ntot = header.readInteger();
  if (Ntot < 0) frame.fail("negative record count " + std::to_string(Ntot));
  echo += "Ntot ";
  appendInteger(echo, Ntot);
  echo += '\n';
  header.readLine();
  header.echoLine();

  header.readLine();
  header.echoLine();

  const double Lx = header.readBounds("Lx");
  header.readLine();
  header.echoLine();
  const double Ly = header.readBounds("Ly");
  header.readLine();
  header.echoLine();
  const double Lz = header.readBounds("Lz");
  header.echoLine();  // no line read since Ly: the rest of line 7 again

  header.readLine();
  header.echoLine();
  header.readLine();
  header.echoLine();

  std::fill(row.posx, row.posx + row.beads, Unwritten);
  const RecordTarget target{row, Lx, Ly, Lz};
  for (std::int64_t j = 0; j < Ntot; ++j) {
    const char* start = frame.position();
    std::int64_t startLine = frame.line();
    j += readUsualRecords(text.data(), start, frame.end(), startLine, Ntot - j, target);
    frame.moveTo(start, startLine);
    if (j == Ntot) break;
    // The careful path reads this record and gives the verdict.
    std::int64_t recordLine = 0;
    std::int64_t id = 0;
    double field[6];  // x y z ix iy iz
    for (int f = 0; f < 8; ++f) {
      if (!frame.skipSpace()) {
        frame.fail("unexpected end of file after " + std::to_string(j) + " of " +
                   std::to_string(Ntot) + " records");
      }
      if (f == 0) {
        recordLine = frame.line();
        id = frame.readInteger();
      } else if (f == 1) {
        frame.readInteger();  // bead type, not analysed
      } else {
        field[f - 2] = frame.readReal();
      }
    }
    if (id < 1) frame.fail(recordLine, "bead id " + std::to_string(id) + " is below 1");
    if (id <= row.beads && !storeUnwrapped(target, id, field)) {
      frame.fail(recordLine, "unwrapped position of bead " + std::to_string(id) + " is not finite");
    }
  }

  const double* missing =
      std::find_if(row.posx, row.posx + row.beads, [](double v) { return std::isnan(v); });
  if (missing != row.posx + row.beads) {
    throw MsdError(ExitFailure, std::string(fileName) + ": no record for bead " +
                                    std::to_string(missing - row.posx + 1));
  }
}

}  // namespace msd
