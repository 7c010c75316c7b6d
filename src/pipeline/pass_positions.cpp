/*
 * Gives positions in the store's layout: the store itself where there is one, else a copy of the
 * view, made on the first call and reused.
 */
#include "pipeline/pass_positions.h"

#include "common/parallel_for.h"

namespace msd {

const Trajectory& PassPositions::rows() const {
  if (rows_ != nullptr) return *rows_;
  if (!copy_) {
    Trajectory& t = copy_.emplace(view_.frames, view_.beads);
    // Each task writes only its own frame's cells, so no lock is needed.
    parallelFor(static_cast<std::size_t>(view_.frames), threads_, [&](std::size_t k, unsigned) {
      const auto frame = static_cast<std::int32_t>(k);
      double* to[3] = {t.posx.get(), t.posy.get(), t.posz.get()};
      for (std::int32_t i = 0; i < t.beads; ++i) {
        for (std::size_t a = 0; a < 3; ++a) to[a][t.cell(frame, i)] = view_.at(a, view_.cell(frame, i));
      }
    });
  }
  return *copy_;
}

}  // namespace msd
