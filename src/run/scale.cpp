// Incident intensity I0 of the primary beam: from the reference reflections
// of a measured file, or the default of the radiation as an estimate.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fortran/format.hpp"
#include "io/paths.hpp"
#include "mess/readers.hpp"
#include "listing/listing.hpp"
#include "listing/zeit.hpp"
#include "run/phases.hpp"

namespace zelka {

namespace {

// Report of the default incident intensity (no reference reflections, or no
// measured file), followed by a time report.  Units: mm instead of cm.
void io_estimate(intensity_data& s) {
    put(s, " Scale factor estimated from the incident intensity I0:");
    put(s, " I0 (counts * mm-2 * sec-1)        :" + fio::E(0.01f * s.radiation.ai0, 10, 4));
    put(s, " Volume of the sample (mm-3)       :" + fio::E(s.sample.vsam * 1000.0f, 10, 4) + fio::X(5) +
               " (Radius of the sample (mm):" + fio::F(s.sample.rk * 10.0f, 10, 4) + " )");
    zeit(s);
}

// Opens the measured file for reading; it must exist.
void open_measured_file(intensity_data& s) {
    const std::string name(fio::rtrim(s.measured.fmess));
    auto f = std::make_unique<std::ifstream>();
    const std::string path = io::in_directory(s.read_directory(), name);
    std::error_code ec;
    if (!name.empty() && !std::filesystem::is_directory(path, ec)) f->open(path);
    if (!f->is_open()) {
        throw Stop{{"", "", fio::X(5) + fio::pad(s.measured.fmess, 72),
                    " there is no such file or directory, or the file is empty,", " check your input!"}};
    }
    s.mesfile = std::move(f);
    // the last three characters of the name select the reader's layout
    s.measured.ext = fio::pad(name.size() >= 3 ? std::string_view(name).substr(name.size() - 3) : std::string_view(name), 3);
}

inline bool present(float v) { return v < kNoMeasurement; }

inline float root(float x) { return std::sqrt(x > 0.0f ? x : 0.0f); }

// Constant of the counting standard deviations: 0.1291 (= sqrt(1/60)) for
// the diffractometer scans of tube radiation, 1 for the beamline scans.
inline float counting_constant(const intensity_data& s) {
    return s.radiation.source() == Source::tube ? 0.1291f : 1.0f;
}

}  // namespace

float counting_sigma(const intensity_data& s, float v) {
    return counting_constant(s) * root(2.0f * s.measured.bgr + v);
}

namespace {

// Mean measured intensity of the primary reflection over the steps ip1..ip2
// (background-corrected for tube radiation); 0 when the interval is not
// inside the scan or holds no measurement.
void primary_mean(intensity_data& s) {
    s.measured.aiprm = 0;
    const int nstep = static_cast<int>(s.measured.aintm.size()) - 1;
    if (s.primary.ip1 < 0 || s.primary.ip1 > nstep || s.primary.ip2 < 0 || s.primary.ip2 > nstep) return;
    float sum = 0;
    int count = 0;
    for (int i = s.primary.ip1; i <= s.primary.ip2; ++i) {
        const float v = s.measured.aintm[i];
        if (!present(v)) continue;
        sum += s.radiation.source() == Source::tube ? v - s.measured.bgr : v;
        ++count;
    }
    if (count > 0) s.measured.aiprm = sum / static_cast<float>(count);
}

// Background correction of the measured scan, its extremes and the
// standard deviations of the quantities the summary compares.
void evaluate_scan(intensity_data& s) {
    const int n = static_cast<int>(s.measured.aintm.size());
    for (int i = 0; i < n; ++i) {
        float& v = s.measured.aintm[i];
        if (!present(v)) continue;
        const float psi = s.scan.zsw != 0.0f ? s.scan.psia + static_cast<float>(i) / s.scan.zsw : s.scan.psia;
        if (s.radiation.source() == Source::tube) v = v - s.measured.bgr;
        if (v < 0.0f) v = 0.0f;
        if (v >= s.measured.aimax) {
            s.measured.aimax = v;
            s.measured.psimax = psi;
        }
        if (v <= s.measured.aimin) {
            s.measured.aimin = v;
            s.measured.psimin = psi;
        }
    }
    const float cs = counting_constant(s);
    const float b = s.measured.bgr;
    s.measured.simax = counting_sigma(s, s.measured.aimax);
    s.measured.simin = counting_sigma(s, s.measured.aimin);
    s.measured.sbgr = cs * root(b);
    s.measured.siprm = counting_sigma(s, s.measured.aiprm);
    s.measured.smaxp = cs * root(s.measured.aimax + 4.0f * b + s.measured.aiprm);
    s.measured.sminp = cs * root(s.measured.aimin + 4.0f * b + s.measured.aiprm);
}

// Incident intensity from the reference reflections of the measured file.
void reference_report(intensity_data& s) {
    if (s.measured.nref >= 1) {
        s.measured.ri0 = s.measured.ri0 / static_cast<float>(s.measured.nref);
        put(s, "");
        put(s, " Radius of the crystal (muemeter)       :" + fio::F(s.sample.rk * 10000.0f, 10, 5));
        put(s, " crystal cross section (mm**2)          :" + fio::F(s.sample.qcs * 100.0f, 10, 5));
        if (s.radiation.source() == Source::tube)
            put(s, " I0(K-alpha1+2; counts * mm-2 * sec-1)  :" + fio::E(0.01f * s.measured.ri0 * 1.5f, 10, 4));
        else
            put(s, " I0(counts * mm-2 * sec-1)              :" + fio::E(0.01f * s.measured.ri0, 10, 4));
        if (s.measured.ri0 > 0.0f && std::isfinite(s.measured.ri0)) {
            s.radiation.ai0 = s.measured.ri0;
            zeit(s);
        } else {
            // Net intensities below the background can make the mean
            // negative: no incident intensity.  The default is kept, and
            // the estimate with its time report follows.
            put(s, " This I0 is not positive: the default I0 is used");
            s.measured.nref = 0;
        }
    } else {
        put(s, "");
        put(s, " There are no reference reflections in the file");
        put(s, "");
    }
}

// The measured scan read by the reader of the radiation source (tube, or
// synchrotron with polarisation +1), its lines listed; a stop inside the reader lists the lines the reader
// had listed before it, then stops.
MeasuredScan read_scan(intensity_data& s) {
    // the reader's points replace the preset scan: one array of the grid at a time
    std::vector<float>().swap(s.measured.aintm);
    try {
        MeasuredScan scan = s.radiation.source() == Source::tube ? cad4(s, *s.mesfile, s.fcw)
                                                                : hasyl4(s, *s.mesfile, s.iin, s.fcw);
        for (const auto& line : scan.lines) put(s, line);
        return scan;
    } catch (MeasuredStop& stop) {
        for (const auto& line : stop.listed) put(s, line);
        throw Stop{std::move(stop.lines)};
    }
}

void measured_file(intensity_data& s) {
    open_measured_file(s);
    put(s, " Calculation of the scale factor using the reference reflections of the file:");
    put(s, fio::X(3) + fio::pad(s.measured.fmess, 72));
    s.measured.aimax = 0;
    s.measured.aimin = 1.0e6f;
    if (s.radiation.polarisation != Polarisation::minus) {
        MeasuredScan scan = read_scan(s);
        s.measured.aintm = std::move(scan.points);
        s.measured.bgr = scan.background;
        s.measured.aimin = scan.minimum;
        s.measured.nref = scan.nref;
        s.measured.ri0 = scan.i0_sum;
        // no point of the primary reflection: the run goes on as one
        // without a measured scan
        if (!scan.primary_found) s.measured.imes = false;
    } else {
        // synchrotron with polarisation -1 (code 2): the file is named,
        // nothing is read from it.  There is then no measured scan: the
        // run goes on as one without (no measured block in the summary,
        // no measured panel in the plot).
        s.measured.imes = false;
    }
    if (s.measured.aimin < 0.0f) s.measured.aimin = 0.0f;
    primary_mean(s);
    evaluate_scan(s);
    reference_report(s);
}

}  // namespace

void scale_factor(intensity_data& s) {
    // The measured file, when one is named, is evaluated first; its
    // reference reflections (nref >= 1) replace the estimate below.
    if (s.measured.imes) measured_file(s);
    if (s.measured.nref == 0) io_estimate(s);
}

}  // namespace zelka
