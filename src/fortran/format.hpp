// Fortran-style formatted output and input.
//
// The listing follows fixed column layouts, so every number is written
// through one of these edit descriptors:
//   F(w,d)  fixed point, rounded to nearest, right-aligned; d = 0 still
//           writes the point ("  12."); too wide: w asterisks.
//   E(w,d)  0.ddddE+xx mantissa form (2.0e7 in E10.4 is "0.2000E+08").
//   I(w)    integer, right-aligned; too wide: w asterisks.
//   A(w)    text, blank-padded or cut to w characters.
//   X(n)    n blanks.
#pragma once

#include <string>
#include <string_view>

namespace zelka::fio {

std::string F(float v, int w, int d);
// The field F(v, w, d) written into out[0..w) (no terminator).
void F_into(char* out, float v, int w, int d);
std::string E(float v, int w, int d);
std::string I(long long v, int w);
std::string A(std::string_view s, int w);
inline std::string X(int n) { return std::string(n > 0 ? n : 0, ' '); }

// Blank-pad or cut s to exactly n characters.
std::string pad(std::string_view s, std::size_t n);
// s without its trailing blanks.
std::string_view rtrim(std::string_view s);

// NINT: the nearest integer, halves away from zero.  Values beyond the
// integer range are clamped to +-2e9 (a NaN to -2e9): such indices lie
// outside every scan.
int nint(float x);

}  // namespace zelka::fio
