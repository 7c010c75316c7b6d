#include "report/line_fit.h"

#include <cmath>

namespace msd {

LineFit fitLine(const double* x, const double* y, std::size_t n) {
  double sx = 0, sy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
  }
  const double count = static_cast<double>(n);
  const double mx = sx / count, my = sy / count;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  LineFit fit{sxy / sxx, 0, NAN};
  fit.intercept = my - fit.slope * mx;
  if (n > 2) {
    double ssr = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double r = y[i] - (fit.intercept + fit.slope * x[i]);
      ssr += r * r;
    }
    fit.slopeStderr = std::sqrt(ssr / (count - 2) / sxx);
  }
  return fit;
}

}  // namespace msd
