// Extinction-factor table (chuk1) and its interpolation (chuk).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "cryst/chuk.hpp"

namespace {

class Extinction : public ::testing::Test {
protected:
    void SetUp() override {
        zelka::chuk1(ytab);
    }
    float y(float x, float theta) const { return zelka::chuk(ytab, x, theta); }
    float t(int row, int col) const { return ytab[row - 1][col - 1]; }  // 1-based
    zelka::extinction_table ytab = {};
};

// y(x) at theta = 0: the Laue-case integrated reflectivity of a sphere summed
// over the chords along the beam,
//   y = int_0^1 s * 1/2 int_0^{4 x s} J0 / int_0^1 s * 2 x s ds,
// computed here from a cumulative table of int_0^z J0(t) dt.
class Laue {
public:
    Laue() : cum_(kN + 1, 0.0) {
        // Simpson's rule on each step of kH.
        for (int i = 0; i < kN; ++i) {
            const double a = i * kH, b = a + kH;
            cum_[i + 1] = cum_[i] + kH / 6 *
                                        (std::cyl_bessel_j(0.0, a) + 4 * std::cyl_bessel_j(0.0, 0.5 * (a + b)) +
                                         std::cyl_bessel_j(0.0, b));
        }
    }
    double operator()(double x) const {
        if (x == 0) return 1;
        const int n = 2000;
        double sum = 0;
        for (int i = 0; i <= n; ++i) {
            const double sv = double(i) / n;
            const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
            sum += w * sv * 0.5 * int_j0(4 * x * sv);
        }
        sum /= 3.0 * n;
        return sum / (2 * x / 3);
    }

private:
    static constexpr double kH = 0.002;
    static constexpr int kN = 60500;  // up to z = 121
    double int_j0(double z) const {
        const double p = z / kH;
        const int i = static_cast<int>(p);
        if (i >= kN) return cum_[kN];
        return cum_[i] + (cum_[i + 1] - cum_[i]) * (p - i);
    }
    std::vector<double> cum_;
};

}  // namespace

TEST_F(Extinction, PublishedRows) {
    const float theta[] = {0, 15, 30, 45, 60, 75, 90};
    struct Row {
        float x;
        float v[7];
    };
    const Row rows[] = {
        {0.0f, {1, 1, 1, 1, 1, 1, 1}},
        {0.1f, {0.992f, 0.992f, 0.991f, 0.989f, 0.988f, 0.987f, 0.986f}},
        {0.5f, {0.82f, 0.813f, 0.793f, 0.763f, 0.734f, 0.713f, 0.706f}},
        {1.0f, {0.47f, 0.46f, 0.438f, 0.424f, 0.421f, 0.421f, 0.421f}},
        {2.0f, {0.183f, 0.192f, 0.217f, 0.23f, 0.241f, 0.25f, 0.253f}},
        {3.0f, {0.125f, 0.129f, 0.142f, 0.16f, 0.172f, 0.182f, 0.185f}},
        {5.0f, {0.074f, 0.079f, 0.09f, 0.101f, 0.112f, 0.12f, 0.123f}},
        {10.0f, {0.038f, 0.04f, 0.046f, 0.054f, 0.061f, 0.067f, 0.07f}},
        {20.0f, {0.019f, 0.02f, 0.024f, 0.029f, 0.034f, 0.037f, 0.039f}},
        {30.0f, {0.012f, 0.014f, 0.016f, 0.02f, 0.023f, 0.026f, 0.028f}},
    };
    for (const Row& r : rows)
        for (int j = 0; j < 7; ++j) EXPECT_FLOAT_EQ(y(r.x, theta[j]), r.v[j]) << r.x << " " << theta[j];
    const float row1[19] = {0.47f,  0.469f, 0.465f, 0.46f,  0.453f, 0.445f, 0.438f,
                            0.431f, 0.427f, 0.424f, 0.422f, 0.421f, 0.421f, 0.421f,
                            0.421f, 0.421f, 0.421f, 0.421f, 0.421f};
    for (int c = 0; c < 19; ++c) EXPECT_FLOAT_EQ(t(11, c + 1), row1[c]) << "theta " << 5 * c;
    EXPECT_FLOAT_EQ(t(12, 1), 0.409f);
}

TEST_F(Extinction, Interpolation) {
    struct Case {
        float x, theta, expect;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f},
        {0.0f, 37.3f, 1.0f},
        {0.0f, 90.0f, 1.0f},
        {1.0f, 45.0f, 0.424f},
        {1.0f, 47.5f, 0.423f},                 // halfway between 0.424 and 0.422
        {1.05f, 0.0f, 0.5f * (0.47f + 0.409f)},  // halfway to the row x = 1.1
        {1.0f, 90.0f, 0.421f},
        {29.95f, 90.0f, 0.5f * (t(300, 19) + 0.028f)},
        {2.55f, 2.5f, 0.25f * (t(26, 1) + t(26, 2) + t(27, 1) + t(27, 2))},
        {2.5f, 2.5f, 0.5f * (t(26, 1) + t(26, 2))},
    };
    for (const Case& c : cases) EXPECT_NEAR(y(c.x, c.theta), c.expect, 2e-6f) << c.x << " " << c.theta;
}

// The theta = 0 column against the Laue formula, row by row, to the three
// decimals of the table.
TEST_F(Extinction, ThetaZeroColumnIsTheLaueFormula) {
    const Laue laue;
    for (int r = 1; r <= 301; r += 3) {
        const double x = 0.1 * (r - 1);
        EXPECT_NEAR(t(r, 1), laue(x), 0.0005 + 2e-5) << "x " << x;
    }
}

// Over the whole table: 0 < y <= 1, y = 1 at x = 0, every column falling with
// x (by at least one unit of the third decimal over every 3.0 in x), rows up
// to x = 1 falling with theta, rows from x = 2 on rising with theta.
TEST_F(Extinction, WholeTableProperties) {
    for (int c = 1; c <= 19; ++c) {
        EXPECT_EQ(t(1, c), 1.0f);
        for (int r = 1; r <= 301; ++r) {
            EXPECT_GT(t(r, c), 0.0f);
            EXPECT_LE(t(r, c), 1.0f);
            if (r > 1) {
                EXPECT_LE(t(r, c), t(r - 1, c)) << "row " << r << " column " << c;
            }
            if (r > 30) {
                EXPECT_LT(t(r, c), t(r - 30, c)) << "row " << r << " column " << c;
            }
        }
    }
    for (int r = 1; r <= 301; ++r) {
        const double x = 0.1 * (r - 1);
        for (int c = 2; c <= 19; ++c) {
            if (x <= 1.0 + 1e-6) {
                EXPECT_LE(t(r, c), t(r, c - 1)) << "x " << x << " column " << c;
            }
            if (x >= 2.0 - 1e-6) {
                EXPECT_GE(t(r, c), t(r, c - 1)) << "x " << x << " column " << c;
            }
        }
    }
    // The reversal itself.
    EXPECT_GT(t(11, 1), t(11, 19));
    EXPECT_LT(t(21, 1), t(21, 19));
}

// x >= 30: beyond the table y falls like 1/x from the last row; outside
// 0..90 degrees theta is held to the edge; no x gives NaN or a value outside
// [0, 1].
TEST_F(Extinction, BeyondTheTable) {
    for (float th : {0.0f, 30.0f, 67.5f, 90.0f}) {
        EXPECT_NEAR(y(30.0f, th), y(29.9999f, th), 2e-6f) << th;
        EXPECT_FLOAT_EQ(y(60.0f, th), 0.5f * y(30.0f, th)) << th;
        EXPECT_LT(y(31.0f, th), y(30.0f, th));
        EXPECT_GT(y(1e6f, th), 0.0f);
    }
    EXPECT_EQ(y(-1.0f, 30), 1.0f);
    EXPECT_EQ(y(std::numeric_limits<float>::quiet_NaN(), 30), 1.0f);
    const float inf = y(std::numeric_limits<float>::infinity(), 30);
    EXPECT_TRUE(inf >= 0 && inf < 1e-6f);
    EXPECT_EQ(y(3.0f, 95), y(3.0f, 90));
    EXPECT_EQ(y(3.0f, -4), y(3.0f, 0));
    const float nan_theta = y(3.0f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(nan_theta > 0 && nan_theta <= 1);
}

// Along x and theta between the grid points the interpolated factor keeps
// the order of the table.
TEST_F(Extinction, InterpolationIsMonotonicInX) {
    for (float th = 0; th <= 90; th += 3.7f)
        for (float x = 0; x < 35; x += 0.037f) EXPECT_LE(y(x + 0.011f, th), y(x, th)) << x << " " << th;
}
