#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/run_parameters.h"
#include "common/trajectory.h"
#include "output/atomic_file.h"

namespace msd {

struct BlockPlan;

// The outputs beside the table that --fit, --by-type and --plot ask for:
// MSD_<dataout>.json, .types and .svg. Each is an AtomicFile, created when
// the run starts (so that a folder that cannot take them fails before any
// frame is read) and renamed together with the table when it ends.
class RunReports {
 public:
  // Throws MsdError (status 1) when a file cannot be created.
  explicit RunReports(const RunParameters& parameters);

  bool any() const { return !files_.empty(); }

  // Computes and writes every report. Returns what goes to the end of the
  // console log (the fit's line) and sets warning to what goes to standard
  // error (empty if nothing). Throws what AtomicFile::write throws.
  // blockSums and blockPlan: what --fit-method blocks fits.
  std::string write(const Trajectory& trajectory, const MsdStore& store, unsigned threads,
                    std::string& warning, const std::vector<double>* blockSums = nullptr,
                    const BlockPlan* blockPlan = nullptr);

  // An object the JSON summary holds beside the fit's keys (its text).
  void addJsonObject(std::string key, std::string text) {
    jsonObjects_.emplace_back(std::move(key), std::move(text));
  }

  // The files to commit with the table.
  std::vector<AtomicFile*> files() const;

 private:
  const RunParameters& p_;
  std::unique_ptr<AtomicFile> json_, types_, svg_;
  std::vector<AtomicFile*> files_;
  std::vector<std::pair<std::string, std::string>> jsonObjects_;
};

}  // namespace msd
