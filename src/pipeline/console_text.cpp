/*
 * Builds the fixed console text and the box-change warning as plain strings; nothing here prints,
 * so the caller picks the stream and the moment. The warning depends on three things: how the box
 * moves, whether the positions were read from already unwrapped columns, and whether --unwrap
 * jumps is on. An empty string means there is nothing to say.
 */
#include "pipeline/console_text.h"

#include "common/number_format.h"

namespace msd {

// The three labels announce values they never print, and the line is
// completed by the first frame's name: kept as users' logs show it.
const char* const BannerLine =
    "Write argv[1]: datain; argv[2] = dataout; argv[3]=Tmax; argv[4]:Nbeads; argv[5]=DeltaT\n";
const char* const LabelLine = "Num of files to convert:Number of beads:DeltaT:";

std::string lagLines(const std::vector<std::int32_t>& lags) {
  std::string console;
  for (const std::int32_t L : lags) {
    console += "Tlag ";
    appendInteger(console, L);
    console += '\n';
  }
  return console;
}

std::string boxChangeWarning(const BoxChange& change, bool unwrapJumps) {
  // Unwrapped columns are told apart because --unwrap jumps leaves them as they are: for them the
  // option alone is no cure, so the advice names other columns to dump.
  const bool unwrapped = change.read == PositionsRead::Unwrapped;
  if (change.motion == BoxMotion::Fluctuates) {
    if (unwrapped) {
      return "the box changes between frames: the engine's unwrapped columns (xu yu zu) carry its "
             "fluctuations into the MSD, and --unwrap jumps keeps them as they are; to remove that "
             "bias, dump x y z ix iy iz (or wrapped x y z) and give --unwrap jumps";
    }
    // Jumps already remove the fluctuation bias from positions that were not read unwrapped, so no
    // advice is left.
    if (unwrapJumps) return "";
    return "the box changes between frames: positions unwrapped with image counts carry its "
           "fluctuations into the MSD; --unwrap jumps removes that bias";
  }
  // With fluctuation handled above and a fixed box returning here, whatever is left is worded as a
  // deformation.
  if (change.motion == BoxMotion::Fixed) return "";
  // A deformation is no bias of either scheme: each follows a different
  // path, and the user chooses.
  const std::string deforms =
      "the box deforms between frames (its tilt alone, or steadily, as fix deform makes it), "
      "which biases neither way of unwrapping: ";
  const std::string counts = "place each image with the box of its frame, following the deformation";
  const std::string jumps =
      "adds each move in the box of the frame it ends in, keeping the flow at the height the bead "
      "was wrapped at";
  const std::string choose = "; choose the one your analysis needs";
  if (unwrapped) {
    return deforms + "the engine's unwrapped columns (xu yu zu), used here as they are, " + counts +
           "; --unwrap jumps on x y z ix iy iz instead " + jumps + choose;
  }
  if (!unwrapJumps) {
    return deforms + "image counts, used here, " + counts + "; --unwrap jumps instead " + jumps +
           choose;
  }
  return deforms + "--unwrap jumps, used here, " + jumps + "; image counts (x y z ix iy iz without "
         "--unwrap jumps) instead " + counts + choose;
}

}  // namespace msd
