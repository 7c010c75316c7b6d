#pragma once

namespace msd {

// White space in frame text, for every reader of it (the AVX2 path tests the
// same six bytes with a table): " \t\n\v\f\r".
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space within a line: all of it but the newline.
constexpr bool isBlank(char c) { return isSpace(c) && c != '\n'; }

}  // namespace msd
