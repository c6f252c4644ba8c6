// HASYLAB beamline scan file: psi-scan records of the primary reflection
// and records of the reference reflections that the job file lists, with
// the filter, dead-time and monitor corrections used for the background;
// or, for a file whose name ends in "obs", a plain list
// h k l theta psi intensity P per line.
//
// Record (fixed columns):
//   line 1   h k l (3I4), intensity I (F9.2, col 13), filter code (I3, col 31),
//            degree of polarisation P (F8.3, col 34), 2theta (F8.3, col 42)
//   line 2   profile points npts (I3, col 21), counting time t (F6.2, col 29),
//            psi (F7.3, col 35), profile weight w (F8.3, col 50)
//   line 3   not used
//   then three blocks of npts numbers, ten F8.0 per line, each block on new
//   lines: detector counts, monitor counts, a third block not used.
// "Filter factors" block (recognised while the monitor reference M is 0):
//   "Filter factors" in columns 9-22; f1 f2 f3 (3F8.3 from column 25);
//   next line dead times in microseconds (3F8.3 from column 25); one line
//   not used; then M (F8.0, column 25).
#include <algorithm>
#include <cmath>
#include <istream>
#include <string>
#include <vector>

#include "fortran/format.hpp"
#include "fortran/input.hpp"
#include "mess/readers.hpp"
#include "mess/reference.hpp"

namespace zelka {

namespace {

using mess::LineReader;

constexpr int kMaxRefs = 100;   // reference reflections of the job file
constexpr int kMaxPoints = 400; // points of one profile

struct Corrections {
    float f1 = 0, f2 = 0, f3 = 0;        // filter factors
    float tau1 = 0, tau2 = 0, tau3 = 0;  // dead times (seconds)
    float mon = 0;                       // monitor reference value M
    float w = 0;                         // profile weight of the last record
};

// First text line of the message when no psi-scan point of the primary was found.
constexpr const char* kFileMissing = " The scan file is missing,or";

[[noreturn]] void job_error(const char* which, const char* why) {
    throw Stop{{"", "", std::string("read-error in the ") + which + " of the input-file", std::string(" ") + why}};
}

// Key of a reflection: three integers right-aligned in 4 columns.
std::string key_of(int h, int k, int l) { return fio::I(h, 4) + fio::I(k, 4) + fio::I(l, 4); }

// One job-file line without its line end; false at the end of the job file.
bool job_line(std::istream& job, std::string& line) {
    if (!std::getline(job, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Reads the continuation of the job file: the reference reflections, one
// per line, closed by a line whose first number is 999, by the end of the
// job file or after 100 entries; then (unless the job file ended) the
// eight correction constants f1 f2 f3 tau1 tau2 tau3 M w.
void read_job_continuation(std::istream* job_file, std::vector<std::string>& keys, Corrections& c) {
    if (job_file == nullptr) return;
    std::istream& job = *job_file;
    std::string line;
    for (;;) {
        if (static_cast<int>(keys.size()) == kMaxRefs) break;
        if (!job_line(job, line)) return;  // end of the job file: no constants line
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        int h = 0, k = 0, l = 0;
        if (fio::read_list(line, {h}) == 0 && h == 999) break;
        if (fio::read_list(line, {h, k, l}) != 0)
            job_error("reference reflection lines",
                      "expected: h k l (integers) of a reference reflection, or a line beginning with 999");
        keys.push_back(key_of(h, k, l));
    }
    float f1 = 0, f2 = 0, f3 = 0, t1 = 0, t2 = 0, t3 = 0, mon = 0, w = 0;
    const int ios = fio::read_list(job, {f1, f2, f3, t1, t2, t3, mon, w});
    if (ios > 0)
        job_error("correction constants line", "expected: eight numbers f1 f2 f3 tau1 tau2 tau3 M w");
    if (ios < 0) return;  // missing: the constants come from the scan file
    c = Corrections{f1, f2, f3, t1, t2, t3, mon, w};
}

// The degree of polarisation of the beam lies in [-1, 1] by definition;
// beyond it the polarisation factor ((1 - P) cos^2 2theta + (1 + P)) / 2 can
// turn negative, and the reflection would be dropped as one of reflecting
// power 0 with its values in asterisks.  Such a value is a misread record.
void require_polarisation(const LineReader& in, float p, const char* where) {
    if (!(p >= -1.0f && p <= 1.0f))
        in.fail(std::string("a degree of polarisation P between -1 and 1 ") + where);
}

// Fields of a beamline record that the reader uses.
struct Record {
    int first_line = 0;  // line number of record line 1
    float intensity = 0; // I (counts per second)
    int code = 0;        // filter code
    float p = 0;         // degree of polarisation
    float two_theta = 0; // 2theta (degrees)
    int npts = 0;        // profile points
    float t = 0;         // counting time per point (seconds)
    float psi = 0;       // psi (degrees)
    float w = 0;         // profile weight
    float d1 = 0, dn = 0, q1 = 0, qn = 0;  // first and last detector and monitor counts
};

// Reads the rest of a record whose line 1 is line.  For a psi-scan record
// the detector and monitor blocks are read as numbers, otherwise they are
// only passed over.
Record read_record(LineReader& in, const std::string& line, bool psi_scan) {
    Record r;
    r.first_line = in.number();
    r.intensity = in.real(line, 13, 9, 2, "the integrated intensity I (F9.2) of a record");
    if (psi_scan) {
        r.code = in.integer(line, 31, 3, "the filter code (I3) of a psi-scan record");
    } else {
        r.p = in.real(line, 34, 8, 3, "the degree of polarisation P (F8.3) of a reference record");
        require_polarisation(in, r.p, "in columns 34-41 of a reference record");
        r.two_theta = in.real(line, 42, 8, 3, "2theta (F8.3) of a reference record");
    }
    std::string l2, other;
    in.need(l2, "line 2 of a record");
    r.npts = in.integer(l2, 21, 3, "the number of profile points (I3) in line 2 of a record");
    if (r.npts < 1 || r.npts > kMaxPoints) in.fail("1 to 400 profile points in columns 21-23 of line 2 of a record");
    if (psi_scan) {
        r.t = in.real(l2, 29, 6, 2, "the counting time t (F6.2) in line 2 of a record");
        if (!(r.t > 0.0f)) in.fail("a counting time t above 0 in columns 29-34 of line 2 of a record");
        r.psi = in.real(l2, 35, 7, 3, "psi (F7.3) in line 2 of a psi-scan record");
    }
    r.w = in.real(l2, 50, 8, 3, "the profile weight w (F8.3) in line 2 of a record");
    in.need(other, "line 3 of a record");
    const int lines_per_block = (r.npts + 9) / 10;
    for (int block = 0; block < 3; ++block) {
        for (int row = 0; row < lines_per_block; ++row) {
            in.need(other, "a profile line of a record (ten F8.0 per line)");
            if (!psi_scan || block == 2) continue;
            const int first = row * 10;  // 0-based point of the first field
            const int count = std::min(10, r.npts - first);
            for (int f = 0; f < count; ++f) {
                const float v = in.real(other, 1 + 8 * f, 8, 0, block == 0 ? "a detector count (F8.0)" : "a monitor count (F8.0)");
                const int point = first + f;
                if (point == 0) (block == 0 ? r.d1 : r.q1) = v;
                if (point == r.npts - 1) (block == 0 ? r.dn : r.qn) = v;
            }
        }
    }
    return r;
}

// Filter factor of a filter code: 1 for filter 1, 2 for filter 2, 4 for filter 3.
float filter_factor(const Corrections& c, int code) {
    float f = 1.0f;
    if (code & 1) f *= c.f1;
    if (code & 2) f *= c.f2;
    if (code & 4) f *= c.f3;
    return f;
}

// Normalised profile value of one point: detector rate corrected for the
// filters and the dead time, divided by the dead-time corrected monitor rate.
float normalised(const LineReader& in, const Corrections& c, float mf, float d, float q, float t, int line) {
    const float rd = d / t;
    const float rq = q / t;
    const float nd = 1.0f - c.tau1 * rd;
    const float nq = 1.0f - c.tau2 * rq;
    if (!(nd > 0.0f && nq > 0.0f))
        in.fail_at(line, "count rates within the dead-time correction (1 - tau * rate above 0) in the record");
    const float dd = c.mon * mf * rd / nd;
    const float kk = rq / nq;
    if (!(kk > 0.0f)) in.fail_at(line, "a monitor count above 0 at the first and the last profile point of the record");
    return dd / kk;
}

void evaluate_and_list(mess::Reading& r, int h, int k, int l, float theta, float sum, float p, bool list_layout) {
    const mess::Reference ref = mess::evaluate_reference(r.s, r.w, h, k, l, theta, sum, Source::synchrotron, p);
    r.list(mess::hasyl4_line(ref, list_layout));
    if (ref.usable)
        r.count(ref);
    else
        r.list(" F or the reflecting power of this reflection is 0: it is not used for I0");
}

void require_theta(const LineReader& in, float theta, const char* where) {
    if (!(theta > 0.0f && theta < 90.0f))
        in.fail(std::string("a Bragg angle theta between 0 and 90 degrees ") + where);
}

void beamline_layout(mess::Reading& rd, LineReader& in, std::istream* job) {
    const intensity_data& s = rd.s;
    rd.list("");
    rd.list(mess::hasyl4_header(false));
    rd.list("");
    const std::string pkey = key_of(s.primary.ihp, s.primary.ikp, s.primary.ilp);
    std::vector<std::string> keys;
    Corrections c;
    read_job_continuation(job, keys, c);

    float bl = 0, br = 0;  // background sums of the first and last profile points
    int m = 0;             // psi-scan records used
    int nlast = 0;         // profile length of the last psi-scan record read
    std::string line, l2, l3, l4;
    while (in.next(line)) {
        if (c.mon == 0.0f && line.size() >= 22 && line.compare(8, 14, "Filter factors") == 0) {
            c.f1 = in.real(line, 25, 8, 3, "filter factor f1 (F8.3)");
            c.f2 = in.real(line, 33, 8, 3, "filter factor f2 (F8.3)");
            c.f3 = in.real(line, 41, 8, 3, "filter factor f3 (F8.3)");
            in.need(l2, "the dead-time line of the Filter factors block");
            c.tau1 = in.real(l2, 25, 8, 3, "dead time tau1 (F8.3, microseconds)") * 1.0e-6f;
            c.tau2 = in.real(l2, 33, 8, 3, "dead time tau2 (F8.3, microseconds)") * 1.0e-6f;
            c.tau3 = in.real(l2, 41, 8, 3, "dead time tau3 (F8.3, microseconds)") * 1.0e-6f;
            in.need(l3, "line 3 of the Filter factors block");
            in.need(l4, "the monitor line of the Filter factors block");
            c.mon = in.real(l4, 25, 8, 0, "the monitor reference M (F8.0)");
            continue;
        }
        const std::string key = fio::pad(std::string_view(line).substr(0, std::min<std::size_t>(12, line.size())), 12);
        if (key == pkey) {
            const Record r = read_record(in, line, true);
            c.w = r.w;
            nlast = r.npts;
            if (r.psi < s.scan.psia || r.psi > s.scan.psie) continue;
            if (r.code < 0 || r.code > 7) in.fail_at(r.first_line, "a filter code 0 to 7 in columns 31-33 of the psi-scan record");
            if (!mess::measurable(r.intensity))
                in.fail_at(r.first_line, "an integrated intensity I below 1.0E+20 in columns 13-21 of the psi-scan record");
            const int j = mess::step_index(s, r.psi);
            const float mf = filter_factor(c, r.code);
            bl += normalised(in, c, mf, r.d1, r.q1, r.t, r.first_line) * c.w;
            br += normalised(in, c, mf, r.dn, r.qn, r.t, r.first_line) * c.w;
            ++m;
            rd.store(j, r.intensity);
            continue;
        }
        int matches = 0;
        for (const auto& k : keys) matches += (k == key);
        if (matches == 0) continue;
        const Record r = read_record(in, line, false);
        c.w = r.w;
        const int h = in.integer(line, 1, 4, "h (I4)");
        const int k = in.integer(line, 5, 4, "k (I4)");
        const int l = in.integer(line, 9, 4, "l (I4)");
        const float theta = std::fabs(r.two_theta) / 2.0f;
        if (!(theta > 0.0f && theta < 90.0f))
            in.fail_at(r.first_line, "a Bragg angle 2theta between 0 and 180 degrees in columns 42-49 of the reference record");
        // a key listed twice is evaluated twice
        for (int n = 0; n < matches; ++n) evaluate_and_list(rd, h, k, l, theta, r.intensity, r.p, false);
    }
    if (m == 0) return;
    const float fr = br * static_cast<float>(nlast) / static_cast<float>(m);
    const float fl = bl * static_cast<float>(nlast) / static_cast<float>(m);
    float& bgr = rd.scan.background;
    bgr = fl < fr ? fl : fr;
    if (bgr > rd.scan.minimum) bgr = rd.scan.minimum;
    if (bgr < 0.0f) bgr = 0.0f;
}

void list_layout(mess::Reading& r, LineReader& in) {
    const intensity_data& s = r.s;
    r.list("");
    r.list(mess::hasyl4_header(true));
    r.list("");
    int h = 0, k = 0, l = 0;
    float theta = 0, psi = 0, v = 0, p = 0;
    std::string line;
    while (in.next(line)) {
        if (line.find_first_not_of(" \t") == std::string::npos) continue;  // blank line
        if (fio::read_list(line, {h, k, l, theta, psi, v, p}) != 0)
            in.fail("seven numbers h k l theta psi intensity P (h, k, l integers)");
        if (h == s.primary.ihp && k == s.primary.ikp && l == s.primary.ilp) {
            mess::store_list_point(r, in, psi, v);
        } else {
            require_theta(in, theta, "(fourth number)");
            require_polarisation(in, p, "(seventh number)");
            evaluate_and_list(r, h, k, l, theta, v, p, true);
        }
    }
}

}  // namespace

MeasuredScan hasyl4(const intensity_data& s, std::istream& file, std::istream* job, fcalc1_work& w) {
    mess::Reading r(s, w);
    const auto file_layout = [job](mess::Reading& rd, LineReader& in) { beamline_layout(rd, in, job); };
    return mess::read_measured(r, file, list_layout, file_layout, kFileMissing);
}

}  // namespace zelka
