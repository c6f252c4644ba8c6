// The cell of a run: volume and reciprocal cell from the lattice constants.
#include "cryst/cell.hpp"

#include "cryst/angles.hpp"

namespace zelka {

std::optional<Cell> Cell::from_constants(float a, float b, float c, float alpha, float beta, float gamma) {
    Cell z;
    z.a_ = a, z.b_ = b, z.c_ = c, z.alpha_ = alpha, z.beta_ = beta, z.gamma_ = gamma;
    const cell_trig<float> t = cell_trig_of(alpha * kDegRad, beta * kDegRad, gamma * kDegRad);
    const float ca = t.ca, cb = t.cb, cg = t.cg, sa = t.sa, sb = t.sb, sg = t.sg, w2 = t.w2;
    const float w = std::sqrt(w2);
    z.vol_ = a * b * c * w;
    // Each test is negated so that a NaN fails it too, such as the volume when w2 is negative.
    // Angles 30, 30, 90 give w2 = 1 - 0.75 - 0.75 = -0.5 and no cell. The divisions below rely on
    // these tests.
    if (!(w2 > 0.0f) || !(z.vol_ > 0.0f) || !std::isfinite(z.vol_) || !(sa > 0.0f) || !(sb > 0.0f) ||
        !(sg > 0.0f))
        return std::nullopt;
    // Reciprocal lengths carry no factor 2 pi: a right-angled cell of 4, 5, 10 has volume 200 and
    // a* about 50 / 200 = 0.25.
    z.ast_ = sa * c * b / z.vol_;
    z.bst_ = sb * c * a / z.vol_;
    z.cst_ = a * b * sg / z.vol_;
    z.cosals_ = (cb * cg - ca) / (sb * sg);
    z.cosbes_ = (ca * cg - cb) / (sa * sg);
    z.cosgas_ = (ca * cb - cg) / (sa * sb);
    z.alst_ = std::acos(z.cosals_) * kRadDeg;
    z.best_ = std::acos(z.cosbes_) * kRadDeg;
    z.gast_ = std::acos(z.cosgas_) * kRadDeg;
    return z;
}

// The mixed terms are stored once, so 1/d^2 must count ab, ac and bc twice.
Cell::Metric Cell::reciprocal_metric() const {
    return {ast_ * ast_, bst_ * bst_, cst_ * cst_, ast_ * bst_ * cosgas_, ast_ * cst_ * cosbes_,
            bst_ * cst_ * cosals_};
}

// The dot product of the result with (h, k, l) is 1/d^2; for 1 0 0 that leaves a*^2.
std::array<float, 3> Cell::reciprocal_metric_times(int h, int k, int l) const {
    const float fh = float(h), fk = float(k), fl = float(l);
    const float a2 = ast_ * ast_, b2 = bst_ * bst_, c2 = cst_ * cst_;
    return {fh * a2 + fk * ast_ * bst_ * cosgas_ + fl * ast_ * cst_ * cosbes_,
            fh * ast_ * bst_ * cosgas_ + fk * b2 + fl * bst_ * cst_ * cosals_,
            fh * ast_ * cst_ * cosbes_ + fk * bst_ * cst_ * cosals_ + fl * c2};
}

}  // namespace zelka
