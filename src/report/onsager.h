#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/axis_set.h"
#include "common/time_axis.h"
#include "report/block_fit.h"
#include "report/fit_window.h"

namespace msd {

// The all-origin mean of dP_i(tau) . dP_j(tau) over the chosen axes at each
// lag; p and q are [frame x axis], each origin's terms added in x, y, z
// order, the origins in frame order.
std::vector<double> crossDisplacement(const std::vector<double>& p, const std::vector<double>& q,
                                      std::int32_t frames, const std::vector<std::int32_t>& lags,
                                      const AxisSet& axes);

// The least-squares slope over each time block of the plan (the cross
// displacement within the block at the plan's lags), and the half-width of
// a 95% interval from their spread: t(0.975, blocks - 1) x their standard
// error; NaN below 2 blocks.
double blockSlopeHalfWidth(const std::vector<double>& p, const std::vector<double>& q,
                           const BlockPlan& plan, TimeAxis time, const AxisSet& axes);

}  // namespace msd
