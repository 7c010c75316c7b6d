#include "mpi/frame_group.h"

#include <exception>

#include "common/errors.h"
#include "common/parallel_for.h"
#include "input/frame_file.h"
#include "input/frame_name.h"
#include "input/frame_reader.h"

namespace msd {
namespace {

void readOne(const RunParameters& p, std::int32_t k, std::string& text, FrameRowCells& row,
             FrameOutcome& outcome) {
  const std::string name = frameFileName(p.framePrefix, k, p.DeltaT);
  outcome = FrameOutcome{};
  outcome.console = name + '\n';
  try {
    if (!loadFrameFile(name, text)) {
      outcome.kind = FrameOutcome::Missing;
      outcome.console += "file " + name + " is not there\n";
      return;
    }
    const auto beads = static_cast<std::size_t>(p.Nbeads);
    row.resize(3 * beads);
    readFrame(text, name, 1, k, p.DeltaT,
              FrameRow{row.data(), row.data() + beads, row.data() + 2 * beads, p.Nbeads},
              outcome.console);
  } catch (const MsdError& error) {
    // A rejected frame shows its name but none of its echo.
    outcome.console.resize(name.size() + 1);
    outcome.kind = FrameOutcome::Failed;
    outcome.status = error.status();
    outcome.message = error.what();
  } catch (const std::exception& error) {
    outcome.console.clear();
    outcome.kind = FrameOutcome::Failed;
    outcome.status = ExitFailure;
    outcome.message = error.what();
  }
}

}  // namespace

void readFrameGroup(const RunParameters& p, std::int32_t first, unsigned threads,
                    std::vector<FrameRowCells>& rows, std::vector<FrameOutcome>& outcomes,
                    std::vector<std::string>& texts) {
  const std::size_t count = rows.size();
  outcomes.resize(count);
  if (texts.size() < workersFor(count, threads)) texts.resize(workersFor(count, threads));
  parallelFor(count, threads, [&](std::size_t i, unsigned worker) {
    readOne(p, first + static_cast<std::int32_t>(i), texts[worker], rows[i], outcomes[i]);
  });
}

}  // namespace msd
