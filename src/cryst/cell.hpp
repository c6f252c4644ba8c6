// Trigonometry of the cell angles.
#pragma once
#include <array>
#include <cmath>
#include <optional>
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

// The cell of a run: the lattice constants, the volume and the reciprocal
// cell, computed once from the six constants (single precision, in the
// order of operations the listing's digits depend on).
class Cell {
public:
    Cell() = default;
    // The cell of lengths a, b, c (Angstrom) and angles alpha, beta, gamma
    // (degrees); none where they describe no cell with a volume (a length
    // not positive, angles that do not close).
    static std::optional<Cell> from_constants(float a, float b, float c, float alpha, float beta, float gamma);

    float a() const { return a_; }
    float b() const { return b_; }
    float c() const { return c_; }
    float alpha() const { return alpha_; }  // degrees
    float beta() const { return beta_; }
    float gamma() const { return gamma_; }
    float volume() const { return vol_; }   // Angstrom^3
    float ast() const { return ast_; }      // a*, b*, c* (1/Angstrom)
    float bst() const { return bst_; }
    float cst() const { return cst_; }
    float cos_alpha_star() const { return cosals_; }
    float cos_beta_star() const { return cosbes_; }
    float cos_gamma_star() const { return cosgas_; }
    float alpha_star() const { return alst_; }  // degrees
    float beta_star() const { return best_; }
    float gamma_star() const { return gast_; }

    // The reciprocal metric G* = a*^2, b*^2, c*^2, a* b* cos gamma*,
    // a* c* cos beta*, b* c* cos alpha* (1/Angstrom^2).
    struct Metric {
        float aa = 0, bb = 0, cc = 0, ab = 0, ac = 0, bc = 0;
    };
    Metric reciprocal_metric() const;
    // G* (h k l) with every product evaluated left to right as written
    // (k a* b* cos gamma* is ((k a*) b*) cos gamma*), as the primary
    // reflection's d-spacing is computed.
    std::array<float, 3> reciprocal_metric_times(int h, int k, int l) const;

private:
    float a_ = 0, b_ = 0, c_ = 0, alpha_ = 0, beta_ = 0, gamma_ = 0;
    float vol_ = 0, ast_ = 0, bst_ = 0, cst_ = 0;
    float cosals_ = 0, cosbes_ = 0, cosgas_ = 0, alst_ = 0, best_ = 0, gast_ = 0;
};

}  // namespace zelka
