#include "run/run_driver.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "analysis/msd_compute.h"
#include "analysis/msd_table.h"
#include "analysis/msd_table_rows.h"
#include "common/time_axis.h"
#include "common/errors.h"
#include "common/number_format.h"
#include "common/phase_timer.h"
#include "common/thread_count.h"
#include "common/trajectory.h"
#include "input/frame_series.h"

namespace msd {
namespace {

void writeConsole(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int runMsd(const RunParameters& p) {
  const unsigned threads = threadCount();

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
  table.commit();
  timer.mark("sync");
  timer.report();
  return ExitSuccess;
}

}  // namespace msd
