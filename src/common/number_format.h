#pragma once

#include <cstdint>
#include <string>

namespace msd {

// Room that formatReal and formatInteger may need.
inline constexpr int MaxNumberChars = 32;

// Writes x exactly as printf("%g", x) does in the C locale (six significant
// digits, exponent form below 1e-4 or from 1e6 on, trailing zeros dropped),
// whatever the process locale. Returns the end of the text; no terminator.
char* formatReal(char* first, double x);

char* formatInteger(char* first, std::int64_t value);

void appendReal(std::string& out, double x);

// x as appendReal writes it.
std::string realText(double x);

// x with 17 significant digits, as printf("%.17g", x) in the C locale: the
// text reads back as the same double, whatever the process locale.
std::string exactRealText(double x);
void appendInteger(std::string& out, std::int64_t value);

}  // namespace msd
