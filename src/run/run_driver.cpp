#include "run/run_driver.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/msd_compute.h"
#include "analysis/msd_table.h"
#include "analysis/msd_table_rows.h"
#include "common/errors.h"
#include "common/number_format.h"
#include "common/phase_timer.h"
#include "common/simd_level.h"
#include "common/thread_count.h"
#include "common/time_axis.h"
#include "common/trajectory.h"
#include "input/first_frame_types.h"
#include "input/frame_series.h"
#include "output/atomic_file.h"
#include "report/run_reports.h"

namespace msd {
namespace {

void writeConsole(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int runMsd(const RunParameters& p) {
  const unsigned threads = threadCount();
  simdLevel();  // a bad MSD_SIMD stops the run before it writes anything

  // The three labels announce values they never print, and the line is
  // completed by the first frame's name: kept as users' logs show it.
  std::fputs("Write argv[1]: datain; argv[2] = dataout; argv[3]=Tmax; argv[4]:Nbeads; argv[5]=DeltaT\n",
             stdout);
  std::fflush(stdout);
  std::fputs("Num of files to convert:Number of beads:DeltaT:", stdout);

  checkStoresFit(p.Kmax, p.Nbeads);
  Trajectory trajectory(p.Kmax, p.Nbeads);
  MsdStore store(p.Kmax, p.Nbeads);
  MsdTable table(p.tableSuffix);
  RunReports reports(p);

  PhaseTimer timer;
  if (readFrameSeries(p, trajectory, threads, writeConsole) == SeriesEnd::MissingFrame) {
    return ExitFailure;
  }
  timer.mark("read");

  std::string console;
  for (std::int32_t L = 0; L < p.Kmax; ++L) {
    console += "Tlag ";
    appendInteger(console, L);
    console += '\n';
  }
  writeConsole(console);
  computeMsd(trajectory, store, threads);
  timer.mark("compute");

  writeMsdRows(table, store, TimeAxis{p.DeltaT, p.timestep}, threads);
  timer.mark("write");
  std::string fitLine, warning;
  if (reports.any()) {
    if (reports.needTypes() && trajectory.type.empty()) readFirstFrameTypes(p, trajectory);
    fitLine = reports.write(trajectory, store, threads, warning);
    timer.mark("report");
  }
  std::vector<AtomicFile*> outputs = reports.files();
  outputs.insert(outputs.begin(), &table.file());
  commitTogether(outputs);
  timer.mark("sync");
  timer.report();
  if (!warning.empty()) std::fprintf(stderr, "msd: %s\n", warning.c_str());
  writeConsole(fitLine);
  return ExitSuccess;
}

}  // namespace msd
