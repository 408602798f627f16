#pragma once
// printf's "%.<decimals>f" for the numbers formatted by the thousand (fix
// lines, coordinates), without printf's cost: the same characters, also in
// the last digit, where the exact binary value is rounded half to even.

#include <cstddef>

namespace qf {

// Room FormatFixed needs at most: a double in fixed notation has up to 309
// integer digits, then the point and the decimals.
inline constexpr std::size_t kFixedTextMax = 330;

// Writes "%.<decimals>f" of value (decimals 0 ... 15) at out, which has room
// for kFixedTextMax characters, and returns the end (no terminator).
char* FormatFixed(char* out, double value, int decimals);

}  // namespace qf
