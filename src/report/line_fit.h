#pragma once

#include <cstddef>

namespace msd {

// The least-squares line y = slope x + intercept through n points, and the
// slope's standard error from the residuals (NaN below 3 points). That
// error treats the points as independent, which MSD values of neighbouring
// lags are not: it serves the log-log exponent and, for contrast, the
// validation program, never the interval on D.
struct LineFit {
  double slope;
  double intercept;
  double slopeStderr;
};

LineFit fitLine(const double* x, const double* y, std::size_t n);

}  // namespace msd
