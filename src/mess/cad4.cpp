// CAD-4 diffractometer scan file: the psi-scan of the primary reflection
// (one record per psi position) and the reference reflections measured on
// the same crystal; or, for a file whose name ends in "obs", a plain list
// h k l theta psi intensity per line.
//
// A record starts with a line that has "**" in columns 31-32:
//   line 1    h k l (3I5 from column 11), then for a psi-scan record psi
//             (F7.2, col 33), rate divisor n (I4, col 40) and three counts;
//             for a reference record the flag (col 27), n (I3, col 41),
//             background B1 (F6.0), peak C (F7.0), background B2 (F6.0)
//   line 2    theta (F8.3, col 11)
//   lines 3-10  96 step counts, 4 groups of 3 I4 per line (cols 12, 25, 38, 51)
#include <cmath>
#include <string>

#include "fortran/format.hpp"
#include "fortran/input.hpp"
#include "mess/readers.hpp"
#include "mess/reference.hpp"

namespace zelka {

namespace {

using mess::LineReader;

constexpr float kRate = 16.48f;  // counts per second of one rate unit
constexpr int kSteps = 96;       // steps of a profile

void require_theta(const LineReader& in, float theta, const char* where) {
    if (!(theta > 0.0f && theta < 90.0f))
        in.fail(std::string("a Bragg angle theta between 0 and 90 degrees ") + where);
}

// Passes over the unused lines of a record; the end of the file ends it.
void skip_lines(LineReader& in, int count, std::string& line) {
    for (int i = 0; i < count && in.next(line); ++i) {
    }
}

// First text line of the message when no psi-scan point of the primary was found.
constexpr const char* kFileMissing = " The scan file is missing, or";

// Rate factor of a record: 16.48 / n, attenuated records (n <= 0) times fatt.
float rate_factor(const intensity_data& s, const LineReader& in, int n, int line_number, const char* where) {
    if (n == 0) in.fail_at(line_number, std::string("a rate divisor other than 0 ") + where);
    return n > 0 ? kRate / static_cast<float>(n) : kRate * s.radiation.fatt / static_cast<float>(std::abs(n));
}

// A reference reflection counts for I0 when it is usable and its |F| is at
// least 2; every one is listed.
void evaluate_and_list(mess::Reading& r, int h, int k, int l, float theta, float sum) {
    const mess::Reference ref = mess::evaluate_reference(r.s, r.w, h, k, l, theta, sum, Source::tube);
    if (ref.usable && ref.fc >= 2.0f) r.count(ref);
    r.list(mess::cad4_line(ref));
}

void diffractometer_layout(mess::Reading& r, LineReader& in) {
    const intensity_data& s = r.s;
    float sa = 0, sb = 0;  // scaled first and last profile steps
    int m = 0;             // psi-scan points stored
    float c[kSteps];
    std::string line, line2, prof;
    while (in.next(line)) {
        if (line.size() < 32 || line[30] != '*' || line[31] != '*') continue;
        const int h = in.integer(line, 11, 5, "h (I5)");
        const int k = in.integer(line, 16, 5, "k (I5)");
        const int l = in.integer(line, 21, 5, "l (I5)");
        const int mark = in.number();
        if (h == s.primary.ihp && k == s.primary.ikp && l == s.primary.ilp) {
            // psi-scan record of the primary reflection
            const float psi = in.real(line, 33, 7, 2, "psi (F7.2) of a psi-scan record");
            const int n = in.integer(line, 40, 4, "the rate divisor n (I4) of a psi-scan record");
            in.need(line2, "line 2 of a psi-scan record");
            for (int row = 0; row < 8; ++row) {
                in.need(prof, "profile line of a psi-scan record (8 lines of 12 counts)");
                for (int g = 0; g < 4; ++g)
                    for (int i = 0; i < 3; ++i)
                        c[row * 12 + g * 3 + i] = in.real(prof, 12 + 13 * g + 4 * i, 4, 0, "a profile count (I4)");
            }
            if (psi < s.scan.psia || psi > s.scan.psie) continue;
            const int j = mess::step_index(s, psi);
            float sum = 0;
            for (int i = 0; i < kSteps; ++i) {
                c[i] = c[i] / 60.0f;
                sum += c[i];
            }
            const float f = rate_factor(s, in, n, mark, "in columns 40-43 of the psi-scan record");
            const float v = f * sum;
            r.store(j, v);
            sa += f * c[0];
            sb += f * c[kSteps - 1];
            ++m;
        } else {
            // reference record; only those flagged "I" are used.  The record
            // is read whole (line 2 and the 8 profile lines), so that nothing
            // in its unused profile is taken for a record mark.
            const bool used = line.size() >= 27 && line[26] == 'I';
            if (!used) {
                skip_lines(in, 9, prof);
                continue;
            }
            const int n = in.integer(line, 41, 3, "the rate divisor n (I3) of a reference record");
            const float b1 = in.real(line, 44, 6, 0, "background B1 (F6.0) of a reference record");
            const float cp = in.real(line, 50, 7, 0, "peak count C (F7.0) of a reference record");
            const float b2 = in.real(line, 57, 6, 0, "background B2 (F6.0) of a reference record");
            in.need(line2, "line 2 of a reference record");
            const float theta = in.real(line2, 11, 8, 3, "theta (F8.3) in line 2 of a reference record");
            require_theta(in, theta, "in columns 11-18");
            skip_lines(in, 8, prof);
            // (C - 2 (B1 + B2)) / 60 * 16.48 / n, evaluated from the left;
            // attenuated (n < 0): * fatt / |n|
            if (n == 0) in.fail_at(mark, "a rate divisor other than 0 in columns 41-43 of the reference record");
            float net = (cp - 2.0f * (b1 + b2)) / 60.0f * kRate;
            if (n < 0) net = net * s.radiation.fatt;
            net = net / static_cast<float>(std::abs(n));
            evaluate_and_list(r, h, k, l, theta, net);
        }
    }
    if (m > 0) {
        const float ba = 96.0f * sa / static_cast<float>(m);
        const float bb = 96.0f * sb / static_cast<float>(m);
        float& bgr = r.scan.background;
        bgr = ba < bb ? ba : bb;
        if (bgr > r.scan.minimum) bgr = r.scan.minimum;
    }
}

void list_layout(mess::Reading& r, LineReader& in) {
    const intensity_data& s = r.s;
    int h = 0, k = 0, l = 0;
    float theta = 0, psi = 0, v = 0;
    std::string line;
    while (in.next(line)) {
        if (line.find_first_not_of(" \t") == std::string::npos) continue;  // blank line
        const int ios = fio::read_list(line, {h, k, l, theta, psi, v});
        if (ios != 0) in.fail("six numbers h k l theta psi intensity (h, k, l integers)");
        if (h == s.primary.ihp && k == s.primary.ikp && l == s.primary.ilp) {
            mess::store_list_point(r, in, psi, v);
        } else {
            require_theta(in, theta, "(fourth number)");
            evaluate_and_list(r, h, k, l, theta, v);
        }
    }
}

}  // namespace

MeasuredScan cad4(const intensity_data& s, std::istream& file, fcalc1_work& w) {
    mess::Reading r(s, w);
    r.list("");
    r.list(mess::cad4_header());
    r.list("");
    return mess::read_measured(r, file, list_layout, diffractometer_layout, kFileMissing);
}

}  // namespace zelka
