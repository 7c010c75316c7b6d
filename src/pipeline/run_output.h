#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/run_parameters.h"
#include "common/trajectory.h"
#include "report/block_fit.h"

namespace msd {

// One table of an analysis as values, row-major.
struct HandedArray {
  std::vector<std::int64_t> shape;
  std::vector<double> values;
};

// Where a run hands its results when a caller (the Python module) takes
// them instead of files: what the console and standard error would say,
// and what each analysis would write, as values. The run fills it; the
// caller owns it.
struct RunOutput {
  RunParameters parameters;  // as the run ended: the frames may have given the time of a step
  std::string log;           // the console log, as standard output would have it
  std::vector<std::string> messages;  // what standard error would say, each without "msd: "
  std::optional<MsdStore> msd;        // every bead's MSD (mean-only: the sums over beads)
  Trajectory kinds{0, 0};             // every column's type and molecule, the frames' boxes
  std::vector<double> blockSums;      // --fit-method blocks: [block x lag]
  std::optional<BlockPlan> blockPlan;
  std::map<std::string, HandedArray> arrays;  // each analysis's other tables, by name

  void put(const std::string& name, std::vector<std::int64_t> shape, std::vector<double> values) {
    arrays[name] = HandedArray{std::move(shape), std::move(values)};
  }
};

}  // namespace msd
