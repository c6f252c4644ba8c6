// Trigonometry of the cell angles.
#pragma once
#include <cmath>
namespace zelka {

// Cosines and sines of the cell angles and w2 = 1 + 2 ca cb cg - ca^2 - cb^2
// - cg^2, the square of V / (a b c): a cell has a volume only where w2 > 0.
template <class T>
struct cell_trig {
    T ca, cb, cg, sa, sb, sg, w2;
};
// The angles in radians; T is float for the cell of the run, double for checks.
template <class T>
cell_trig<T> cell_trig_of(T alpha, T beta, T gamma) {
    cell_trig<T> t;
    t.ca = std::cos(alpha), t.cb = std::cos(beta), t.cg = std::cos(gamma);
    t.sa = std::sin(alpha), t.sb = std::sin(beta), t.sg = std::sin(gamma);
    t.w2 = T(1) + T(2) * t.ca * t.cb * t.cg - t.ca * t.ca - t.cb * t.cb - t.cg * t.cg;
    return t;
}
// The same from angles in degrees, in double precision.
inline cell_trig<double> cell_trig_degrees(double alpha, double beta, double gamma) {
    constexpr double d = 0.017453292519943295;  // pi / 180
    return cell_trig_of(alpha * d, beta * d, gamma * d);
}

}  // namespace zelka
