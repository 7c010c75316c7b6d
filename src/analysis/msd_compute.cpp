#include "analysis/msd_compute.h"

#include <memory>
#include <vector>

#include "common/parallel_for.h"

namespace msd {

void computeMsd(const Trajectory& trajectory, MsdStore& store, unsigned threads,
                MsdKernel kernel) {
  const std::int32_t beads = trajectory.beads > 0 ? trajectory.beads : 0;
  const std::size_t blocks =
      static_cast<std::size_t>((beads + MsdBlockBeads - 1) / MsdBlockBeads);
  std::vector<std::unique_ptr<MsdScratch>> scratch(workersFor(blocks, threads));
  parallelFor(blocks, threads, [&](std::size_t block, unsigned worker) {
    if (!scratch[worker]) scratch[worker] = std::make_unique<MsdScratch>(trajectory.frames);
    computeMsdBlock(kernel, trajectory, static_cast<std::int32_t>(block), *scratch[worker], store);
  });

  const std::size_t lags = static_cast<std::size_t>(trajectory.frames > 0 ? trajectory.frames : 0);
  parallelFor(lags, threads, [&](std::size_t L, unsigned) {
    const double* msds = store.msds.get() + store.cell(static_cast<std::int32_t>(L), 0);
    double total = 0;
    for (std::int32_t i = 0; i < beads; ++i) total += msds[i];
    store.msd[L] = total;
  });
}

}  // namespace msd
