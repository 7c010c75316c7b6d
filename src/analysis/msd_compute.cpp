#include "analysis/msd_compute.h"

#include "analysis/msd_reference.h"

namespace msd {

void computeMsd(const Trajectory& trajectory, MsdStore& store) {
  computeMsdReference(trajectory, store);
}

}  // namespace msd
