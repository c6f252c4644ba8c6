// Extinction-factor table y(x, theta) of a mosaic block and its interpolation.
#pragma once
namespace zelka {
// The table: x = 0, 0.1, ... 30 in the rows, theta = 0, 5, ... 90 degrees
// in the columns.
using extinction_table = float[301][19];
// Fills ytab from the constant data.
void chuk1(extinction_table& ytab);
// Extinction factor for parameter xe (0 <= xe < 30; beyond, y falls like
// 1/x) and Bragg angle theta in degrees.
float chuk(const extinction_table& ytab, float xe, float theta);
}  // namespace zelka
