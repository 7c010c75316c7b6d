/*
 * The null default sits here, where Displacement is complete for unique_ptr's deleter.
 */
#include "pipeline/placement.h"

#include "pipeline/displacement.h"

namespace msd {

std::unique_ptr<Displacement> Placement::givenDisplacement(const RunParameters&) { return nullptr; }

}  // namespace msd
