#include "run/run_driver.h"

#include <cstdio>
#include <string>

#include "analysis/msd_compute.h"
#include "analysis/msd_table.h"
#include "common/errors.h"
#include "common/number_format.h"
#include "common/thread_count.h"
#include "common/trajectory.h"
#include "input/frame_file.h"
#include "input/frame_name.h"
#include "input/frame_reader.h"

namespace msd {
namespace {

void writeConsole(const std::string& text) {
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

  std::string text;
  std::string console;
  for (std::int32_t k = 0; k < p.Kmax; ++k) {
    const std::string name = frameFileName(p.framePrefix, k, p.DeltaT);
    const bool opened = loadFrameFile(name, text);
    console = name;
    console += '\n';
    if (!opened) {
      console += "file " + name + " is not there\n";
      writeConsole(console);
      return ExitFailure;
    }
    const std::size_t row = trajectory.cell(k, 0);
    try {
      readFrame(text, name, k, p.DeltaT,
                FrameRow{trajectory.posx.get() + row, trajectory.posy.get() + row,
                         trajectory.posz.get() + row, p.Nbeads},
                console);
    } catch (const MsdError&) {
      // A rejected frame shows its name but none of its echo.
      console.resize(name.size() + 1);
      writeConsole(console);
      throw;
    }
    writeConsole(console);
  }

  console.clear();
  for (std::int32_t L = 0; L < p.Kmax; ++L) {
    console += "Tlag ";
    appendInteger(console, L);
    console += '\n';
  }
  writeConsole(console);
  computeMsd(trajectory, store, threads);

  std::string rows;
  for (std::int32_t L = 0; L < p.Kmax; ++L) {
    appendMsdRow(rows, store, L, p.DeltaT);
    if (rows.size() >= (1u << 20)) {
      table.write(rows);
      rows.clear();
    }
  }
  table.write(rows);
  table.commit();
  return ExitSuccess;
}

}  // namespace msd
