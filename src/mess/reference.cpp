// Shared parts of the measured-scan readers.
#include "mess/reference.hpp"

#include <cmath>
#include <limits>

#include "cryst/angles.hpp"
#include "cryst/chuk.hpp"
#include "cryst/fcalc1.hpp"
#include "cryst/mue.hpp"
#include "fortran/format.hpp"
#include "fortran/input.hpp"

namespace zelka::mess {

namespace {
// Gives the measured-scan readers their line input, grid index, reference evaluation and listing
// text. Lines come through LineReader, whose fixed-column conversions throw a Stop naming the
// line; read_measured catches it and adds what was listed so far. A reference record becomes a
// Reference in evaluate_reference, where each factor feeds the next up to the reflecting power and
// I0, and the line functions then print that struct. Infinity marks a quantity that has no finite
// value, so one finiteness test near the end catches these cases.
constexpr float kInf = std::numeric_limits<float>::infinity();
}  // namespace

// The count rises only after a successful read, blank lines included, so it is the 1-based number
// of the line last handed out.
bool LineReader::next(std::string& line) {
    if (!std::getline(in_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++n_;
    return true;
}

void LineReader::need(std::string& line, const char* what) {
    if (!next(line)) fail_at(n_ + 1, std::string(what) + "; the file ends inside a record");
}

void LineReader::fail(std::string_view what) const { fail_at(n_, what); }

void LineReader::fail_at(int line_number, std::string_view what) const {
    throw Stop{{"", "", "read-error in line " + std::to_string(line_number) + " of the measured file",
                fio::X(5) + fio::pad(name_, 72), " expected: " + std::string(what)}};
}

float LineReader::real(std::string_view line, int col, int w, int d, const char* what) const {
    float v = 0;
    // The message gives the field's inclusive range: col 11 with w 8 reads "columns 11-18".
    if (!fio::read_fixed(line, col, w, d, v))
        fail(std::string(what) + " in columns " + std::to_string(col) + "-" + std::to_string(col + w - 1));
    return v;
}

int LineReader::integer(std::string_view line, int col, int w, const char* what) const {
    int v = 0;
    if (!fio::read_fixed(line, col, w, v))
        fail(std::string(what) + " in columns " + std::to_string(col) + "-" + std::to_string(col + w - 1));
    return v;
}

int step_index(const intensity_data& s, float psi) {
    // With psia 10 and zsw 2, psi 12.3 gives 4.6 and so step 5.
    const float x = (psi - s.scan.psia) * s.scan.zsw;
    long j = fio::nint(x);
    const long last = s.scan.nstep;
    // Reading::store indexes points without a bounds check, and points holds nstep + 1 values, so
    // both ends must be clamped here.
    if (j > last) j = last;
    if (j < 0) j = 0;
    return static_cast<int>(j);
}

Reference evaluate_reference(const intensity_data& s, fcalc1_work& w, int h, int k, int l, float theta, float sum,
                             Source source, float p) {
    Reference r;
    r.h = h;
    r.k = k;
    r.l = l;
    r.theta = theta;
    r.sum = sum;

    // Geometry: Lorentz and polarisation factors.
    const float th = theta * kPiOver180;
    const float s2t = std::sin(2.0f * th);
    const float c2t = std::cos(2.0f * th);
    const float c2 = c2t * c2t;
    // The infinite factor carries into q, which then fails the finiteness test below.
    r.alor = s2t > 0.0f ? 1.0f / s2t : kInf;
    if (source == Source::tube)
        r.polr = (c2 + s.radiation.cmon) / (1.0f + s.radiation.cmon);
    else
        r.polr = ((1.0f - p) * c2 + (1.0f + p)) * 0.5f;
    r.sinthl = std::sin(th) / s.radiation.alam;

    r.fc = fcalc1(s.sf, w, h, k, l, r.sinthl).f;
    r.astar = s.sample.amur < 31.5f ? absor1(s.sample.amur, theta) : 1.0f;

    // Extinction in the mosaic blocks (radius r, path R = 4/3 r).
    const float rb = s.sample.rblk * 1.0e-4f;
    const float R = 4.0f / 3.0f * rb;
    const float x1 = rb * s.radiation.relv * r.fc;
    float y1 = chuk(s.ytab, x1, theta);
    const float cap1 = s.radiation.relv * r.fc * R;
    // Keeps y1 * cap1 at or below 0.9: a cap1 of 3 limits y1 to 0.3. The guard avoids dividing by
    // zero when fc is 0.
    if (cap1 > 0.0f) y1 = std::fmin(y1, 0.9f / cap1);
    const float ac = std::fabs(c2t);
    // The second polarisation component sees the structure factor reduced by |cos 2theta|, hence
    // its own argument and its own limit.
    const float x2 = x1 * ac;
    float y2 = chuk(s.ytab, x2, theta);
    const float cap2 = ac * s.radiation.relv * r.fc * R;
    if (cap2 > 0.0f) y2 = std::fmin(y2, 0.9f / cap2);
    if (source == Source::tube) {
        // A mean of y1 and y2 weighted by the polarisation components: when both equal y, the
        // result is y. The synchrotron branch has the same property, since its weights add up to
        // polr.
        r.ypsil = (s.radiation.cmon * y1 + c2 * y2) / (c2 + s.radiation.cmon);
    } else {
        r.ypsil = r.polr > 0.0f ? (0.5f * (1.0f + p) * y1 + 0.5f * (1.0f - p) * c2 * y2) / r.polr : 0.0f;
    }

    // Extinction length and depth (micrometres).
    const float ad = s.radiation.relv * r.fc * std::sqrt(std::fmax(r.polr, 0.0f));
    r.lext = ad > 0.0f ? 1.0e4f * (1.0f / ad) : kInf;
    r.text = 1.0e4f * R * r.ypsil;

    // Mosaic factor.
    if (R > 0.0f) {
        // The factor 1.0e-8 turns angstroms into centimetres, the unit of R, so u is an angle in
        // radians like eta. A wavelength of 1.5 and R of 1.5e-4 give u = 1.0e-4.
        const float u = s.radiation.alam * 1.0e-8f / R;
        const float eta = s.sample.amos * kPiOver180;
        // With eta 0 this is (2/3) * rk / rb; a wider mosaic spread lowers it, down to the floor
        // of 1.
        r.an = u * ((2.0f / 3.0f) * s.sample.rk / rb) / (eta + u);
        if (r.an < 1.0f) r.an = 1.0f;
    } else {
        r.an = kInf;
    }

    // Reflecting power and the incident intensity it implies.
    const float rf = s.radiation.relv * r.fc;
    r.q = s.radiation.alam * 1.0e-8f * r.alor * (rf * rf) * r.polr * R * r.ypsil;
    // A structure factor below 0.001 counts as zero (a systematic absence
    // computes to a few 1e-6, not exactly 0): no I0 from such a reflection.
    const bool divisible = std::isfinite(r.q) && r.q > 0.0f && std::isfinite(r.an) && std::isfinite(r.astar);
    // Reading::count adds i0 and raises nref without looking at this flag, so counting an unusable
    // reflection would pull the mean I0 down.
    r.usable = r.fc >= 0.001f && divisible && s.sample.qcs > 0.0f;
    if (source == Source::tube && divisible) {
        // the tube beam lists I0*q of every reflection; only those with
        // fc >= 2 are counted by the reader
        r.i0q = r.astar * sum / (1.5f * r.q * r.an * kRadDeg);
        // i0q can be finite while i0 is 0, as for a tiny fc or a qcs of 0. The divisor 1.5 belongs
        // to the tube branch alone, so the two branches can't be merged.
        r.i0 = r.usable ? r.i0q / s.sample.qcs : 0.0f;
    } else if (!r.usable) {
        r.i0q = kInf;  // listed as asterisks
        r.i0 = 0;
    } else {
        r.i0q = r.astar * sum * kPiOver180 / (r.q * r.an);
        r.i0 = r.astar * sum / (r.an * kRadDeg * r.q * s.sample.qcs);
    }
    return r;
}

std::string cad4_header() {
    return "   h  k  l" + fio::X(3) + "theta" + fio::X(2) + "sinthl" + fio::X(5) + "sum" + fio::X(7) + "   fc" +
           fio::X(4) + "abs*" + fio::X(4) + "alor" + fio::X(5) + "pol" + fio::X(2) + "lext  " + fio::X(4) + "ypsil" +
           fio::X(5) + "  text" + fio::X(4) + "an   " + fio::X(5) + "I0*q";
}

std::string cad4_line(const Reference& r) {
    // One blank and a field of three put the last digit of h in column 4, under the h of
    // cad4_header. Fields must keep the order of the header.
    std::string t = " ";
    t.reserve(128);
    t += fio::I(r.h, 3);
    t += fio::I(r.k, 3);
    t += fio::I(r.l, 3);
    t += fio::F(r.theta, 8, 3);
    t += fio::F(r.sinthl, 8, 3);
    t += fio::F(r.sum, 10, 2);
    t += fio::F(r.fc, 10, 2);
    // Prints the reciprocal of A*, so stronger absorption shows as a smaller number.
    t += fio::F(1.0f / r.astar, 8, 4);
    t += fio::F(r.alor, 8, 2);
    t += fio::F(r.polr, 8, 2);
    t += fio::F(r.lext, 8, 2);
    t += fio::F(r.ypsil, 10, 4);
    t += fio::F(r.text, 10, 2);
    t += fio::F(r.an, 10, 2);
    t += fio::E(r.i0q, 10, 2);
    return t;
}

std::string hasyl4_header(bool list_layout) {
    std::string t = "   h  k  l" + fio::X(3) + "theta" + fio::X(2) + "sinthl" + fio::X(7);
    if (!list_layout) t += "sum1" + fio::X(7);
    t += "sum" + fio::X(6) + "   fc" + fio::X(3) + "abs*" + fio::X(3) + "alor" + fio::X(4) + "pol" + fio::X(4) +
         "lext" + fio::X(1) + "ypsil" + fio::X(1) + (list_layout ? "text  " : "  text") + fio::X(3) + "an" +
         fio::X(6) + "I0*q";
    return t;
}

// Needs the same list_layout as hasyl4_header, because the flag decides whether both have the
// extra sum column.
std::string hasyl4_line(const Reference& r, bool list_layout) {
    std::string t = " ";
    t.reserve(128);
    t += fio::I(r.h, 3);
    t += fio::I(r.k, 3);
    t += fio::I(r.l, 3);
    t += fio::F(r.theta, 8, 3);
    t += fio::F(r.sinthl, 8, 3);
    t += "  ";
    if (!list_layout) t += fio::F(r.sum, 10, 0);
    t += fio::F(r.sum, 10, 0);
    t += fio::F(r.fc, 10, 2);
    t += fio::F(1.0f / r.astar, 7, 3);
    t += fio::F(r.alor, 7, 3);
    t += fio::F(r.polr, 7, 2);
    t += fio::F(r.lext, 8, 2);
    t += fio::F(r.ypsil, 6, 3);
    t += fio::F(r.text, 7, 2);
    t += fio::F(r.an, 6, 0);
    t += fio::E(r.i0q, 10, 2);
    return t;
}

}  // namespace zelka::mess
