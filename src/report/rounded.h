#pragma once

#include <string>

namespace msd {

// For people, not for reading back: "0.0634 ± 0.0074", the half-width to
// two significant digits and the value to the same decimal place. Without
// a finite positive half-width, the value alone in %g form.
std::string withUncertainty(double value, double half);

// x with a fixed number of decimals, whatever the locale.
std::string fixedDecimals(double x, int decimals);

}  // namespace msd
