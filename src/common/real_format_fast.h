#pragma once

namespace msd {

// formatReal's fast path: writes x as printf("%g", x) does, from an exact
// integer computation of x * 10^(5 - exponent) (128 bits), so the rounding,
// ties to even included, is that of the exact value. Handles finite x from
// 1e-17 to 1e21 in magnitude and zeros; returns nullptr (writing nothing)
// for anything else, which the caller formats the general way.
// Needs room for 16 characters at first.
char* formatRealFastPath(char* first, double x);

}  // namespace msd
