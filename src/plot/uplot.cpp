#include "plot/uplot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "plot/drawing.hpp"
#include "plot/plot_format.hpp"
#include "cryst/angles.hpp"
#include "cryst/psi.hpp"
#include "listing/zeit.hpp"
#include "threads.hpp"

namespace zelka {

namespace {

constexpr float xlen = 20.0f;       // length of the psi axis (cm)
constexpr int nlambda = 1000;       // wavelength intervals of an event curve
constexpr int kParallelCurves = 64;  // event curves worth drawing on several threads
// Event curves drawn at most, the first in psi order: as many as an events
// list of the program holds (a caller may lift that list's limit; the
// strip would not show more curves, only the file grow).
constexpr std::size_t kMaxCurves = 600;
// The title of a run whose primary reflection has |F| above 2 (text(80)).
constexpr std::string_view kProvisionalTitle =
    "       P r o v i s i o n a l    output  of  ZELKA-xx  for  F-prim > 2  !!!      ";


// "aa . bb . cc", two digits each.
std::string triple(int a, int b, int c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d . %02d . %02d", ((a % 100) + 100) % 100,
                  ((b % 100) + 100) % 100, ((c % 100) + 100) % 100);
    return buf;
}

// Height of intensity v in a panel whose bottom `base` stands for `lo` and
// whose top base + ylen for `hi`.  When the range is empty or reversed (a
// flat scan, or a fixed top at or below the minimum) the scale is undefined:
// a value at or above the top is drawn at the top, anything else at the
// bottom.
float calc_height(float v, float lo, float hi, float ylen, float base) {
    if (!(hi - lo > 0)) return v >= hi ? base + ylen : base;
    return (v - lo) / (hi - lo) * ylen + base;
}
float meas_height(float v, float lo, float hi, float ylen, float base) {
    if (!(hi - lo > 0)) return v >= hi ? base + ylen : base;
    return (v - lo) * ylen / (hi - lo) + base;
}

// Horizontal level mark with its 5-character label left of the panel.
void level_mark(PlotFile& p, float y, std::string_view label) {
    plot(p, 0.7f, y, 3);
    plot(p, 1.0f, y, 2);
    symbol(p, -0.3f, y, 0.3f, label, 0.0f, 5);
    plot(p, 21.0f, y, 3);
    plot(p, 21.3f, y, 2);
}

void text(PlotFile& p, float x, float y, std::string_view t, int nchar) {
    symbol(p, x, y, 0.5f, t, 0.0f, nchar);
}
void num(PlotFile& p, float x, float y, float v, int code) {
    number(p, x, y, 0.5f, v, 0.0f, code);
}

// Nearer side of the frame: 1.0 or 21.0 (a tie goes to 21.0).
float snap(float x) { return std::fabs(x - 1.0f) < std::fabs(x - 21.0f) ? 1.0f : 21.0f; }

// One branch of an event curve: at most nlambda + 1 points.
struct Branch {
    std::vector<float> x, y;
    int n = 0;
    Branch() : x(nlambda + 1), y(nlambda + 1) {}
    void add(float xv, float yv) {
        x[n] = xv;
        y[n] = yv;
        ++n;
    }
};

// The curve of one listed event in the psi-lambda strip.
void event_curve(PlotFile& p, const intensity_data& s, const evt_row& e, float psicm,
                 Branch& pb, Branch& mb) {
    const int pattern = e.iext;  // extinct events get their own pattern
    dash(p, std::abs(pattern) < 100 ? pattern : -1);
    pb.n = 0;
    mb.n = 0;
    const float d = e.q2e - e.paxhp;
    const float width = s.radiation.wlmax - s.radiation.wlmin;
    const float band = std::fabs(width);
    for (int j = 0; j <= nlambda; ++j) {
        const float lam = j < nlambda ? s.radiation.wlmin + static_cast<float>(j) * band * 0.001f : s.radiation.wlmax;
        if (!(lam > 0)) continue;
        const float lam2 = lam * lam;
        if (e.q2e > 4.0f / lam2) continue;
        const float root = std::sqrt(e.rho2 * (1.0f / lam2 - 0.25f * e.hp2));
        if (!(root > 0)) continue;  // negative radicand (NaN) or zero
        const float c = 0.5f * d / root;
        if (!(c >= -1.0f && c <= 1.0f)) continue;
        const float a = std::acos(c);
        const float psim = wrap_psi((e.phie - a) * kRadDegCurves + s.results.psid, s.radiation.source(), s.scan.psia);
        const float psip = wrap_psi((e.phie + a) * kRadDegCurves + s.results.psid, s.radiation.source(), s.scan.psia);
        // A band of zero width: the one wavelength is spread over the strip,
        // so the event shows as an upright bar at its psi.
        const float y = width > 0 ? (lam - s.radiation.wlmin) / (width * 0.5f) + 2.5f
                                  : 2.5f + static_cast<float>(j) / 500.0f;
        if (s.scan.psia < psip && psip <= s.scan.psie) pb.add((psip - s.scan.psia) / psicm + 1.0f, y);
        if (s.scan.psia < psim && psim <= s.scan.psie) mb.add((psim - s.scan.psia) / psicm + 1.0f, y);
    }

    auto single = [&p](Branch& b) {
        if (b.y[b.n - 1] != 4.5f) b.x[b.n - 1] = snap(b.x[b.n - 1]);
        if (b.y[0] != 2.5f) b.x[0] = snap(b.x[0]);
        line1(p, b.x.data(), b.y.data(), xlen, b.n);
    };
    if (pb.n > 0 && mb.n == 0) {
        single(pb);
    } else if (mb.n > 0 && pb.n == 0) {
        single(mb);
    } else if (pb.n > 0 && mb.n > 0) {
        if (pb.y[0] != 2.5f) pb.x[0] = snap(pb.x[0]);
        if (mb.y[0] != 2.5f) mb.x[0] = snap(mb.x[0]);
        const int lp = pb.n - 1, lm = mb.n - 1;
        if (std::fabs(pb.x[lp] - mb.x[lm]) < 0.9f * xlen) {
            plot(p, pb.x[lp], pb.y[lp], 3);
            plot(p, mb.x[lm], mb.y[lm], 2);
        } else {
            if (pb.y[lp] != 4.5f) pb.x[lp] = snap(pb.x[lp]);
            if (mb.y[lm] != 4.5f) mb.x[lm] = snap(mb.x[lm]);
        }
        line1(p, pb.x.data(), pb.y.data(), xlen, pb.n);
        line1(p, mb.x.data(), mb.y.data(), xlen, mb.n);
    }
}

// 2.-4. Title, then (0.5 cm further left) date, time, primary reflection
// and radiation.
void header_block(PlotFile& p, const intensity_data& s, const ClockReading& t) {
    fonts(p, 0.5f, "Times-Bold");
    text(p, 1.0f, 20.5f, s.primary.provisional ? kProvisionalTitle : std::string_view(s.title), 80);
    fonts(p, 0.5f, "Times-Roman");
    transl(p, -0.5f, 0.0f);

    text(p, 22.0f, 20.0f, "Date:", 5);
    text(p, 23.5f, 20.0f, triple(t.day, t.month, t.year), 12);
    text(p, 22.0f, 19.4f, "Time:", 5);
    text(p, 23.5f, 19.4f, triple(t.hour, t.minute, t.second), 12);
    fonts(p, 0.5f, "Times-Bold");
    text(p, 22.0f, 18.5f, "hkl-prim:", 9);
    num(p, 25.2f, 18.5f, static_cast<float>(s.primary.ihp), -1);
    num(p, 26.2f, 18.5f, static_cast<float>(s.primary.ikp), -1);
    num(p, 27.2f, 18.5f, static_cast<float>(s.primary.ilp), -1);
    fonts(p, 0.5f, "Symbol");
    text(p, 22.0f, 17.5f, "l:", 2);
    text(p, 22.0f, 16.8f, "q-", 2);
    text(p, 22.0f, 15.6f, "j-", 2);
    fonts(p, 0.5f, "Times-Roman");
    if (s.radiation.radc.substr(0, 2) == "dl")
        num(p, 23.0f, 17.5f, (s.radiation.wlmin + s.radiation.wlmax) / 2.0f, 64);
    else
        text(p, 23.0f, 17.5f, s.radiation.radc, 2);
    text(p, 22.5f, 16.8f, "prim:", 5);
    num(p, 24.0f, 16.8f, s.results.thprim, 52);
    text(p, 22.0f, 16.2f, "F-prim:", 7);
    num(p, 24.0f, 16.2f, s.primary.fprim, 72);
    text(p, 22.5f, 15.6f, "prim:", 5);
    num(p, 24.0f, 15.6f, s.primary.phprim, 72);
}

// 5. Simulation parameters and intensity limits (before any pmax override).
void parameter_block(PlotFile& p, const intensity_data& s) {
    fonts(p, 0.5f, "Times-Bold");
    text(p, 22.0f, 11.8f, "Simulation calculated with", 26);
    fonts(p, 0.4f, "Times-Roman");
    text(p, 22.0f, 11.1f, "step-width", 14);
    num(p, 25.5f, 11.1f, 1.0f / s.scan.zsw, 53);
    text(p, 22.0f, 10.6f, "divergence-p", 14);
    num(p, 25.5f, 10.6f, s.radiation.divp, 53);
    text(p, 22.0f, 10.1f, "divergence-s", 14);
    num(p, 25.5f, 10.1f, s.radiation.divn, 53);
    text(p, 22.0f, 9.6f, "mosaic-radius", 14);
    num(p, 25.5f, 9.6f, s.sample.rblk, s.sample.rblk < 10.0f ? 53 : 50);
    text(p, 22.0f, 9.1f, "mosaic-spread", 14);
    num(p, 25.5f, 9.1f, s.sample.amos, 53);
    fonts(p, 0.5f, "Times-Bold");
    if (s.scan.nnn > 0) {
        text(p, 22.0f, 8.6f, "nnn", 14);
        num(p, 25.5f, 8.6f, static_cast<float>(s.scan.nnn), 50);
    } else {
        text(p, 22.0f, 8.4f, "without interference term,", 26);
    }
    text(p, 22.0f, 7.8f, "taking into account events", 26);
    text(p, 22.0f, 7.2f, "with I (cps) >", 14);
    num(p, 25.0f, 7.2f, s.scan.drum1, 74);
    fonts(p, 0.5f, "Times-Roman");
    if (s.measured.imes) {
        text(p, 22.0f, 14.6f, "Imax-obs (cps):", 15);
        num(p, 25.3f, 14.6f, s.measured.aimax, 92);
        text(p, 22.0f, 14.0f, "Imin-obs (cps):", 15);
        num(p, 25.3f, 14.0f, s.measured.aimin, 92);
    }
    text(p, 22.0f, 6.2f, "Imax-calc(cps):", 15);
    num(p, 25.3f, 6.2f, s.results.acmax, 92);
    text(p, 22.0f, 5.6f, "Imin-calc(cps):", 15);
    num(p, 25.3f, 5.6f, s.results.acmin, 92);
}

// 6.-7. Main frame and the vertical axis labels.
void main_frame(PlotFile& p, const intensity_data& s) {
    transl(p, 0.5f, 0.0f);
    frame(p, 3, 1.0f, 21.0f, 4.5f, 20.3f);
    fonts(p, 0.5f, "Times-Roman");
    if (s.measured.imes) {
        symbol(p, 0.7f, 15.5f, 0.5f, "I-obs (cps)", 90.0f, 12);
        symbol(p, 0.7f, 7.5f, 0.5f, "I-calc (cps)", 90.0f, 12);
    } else {
        symbol(p, 0.7f, 15.5f, 0.5f, "I-calc (cps)", 90.0f, 12);
    }
}

// The scales of the panels.  The limits and the scans are rescaled on
// copies.
struct Scales {
    int npts = 0;        // steps drawn
    float psicm = 0;     // degrees of psi per centimetre
    float dxstep = 0;    // centimetres per step
    float acmax = 0, acmin = 0, aimax = 0, aimin = 0;  // limits, pmax applied
    float ylen = 0;      // height of an intensity panel (cm)
};

Scales scales(const intensity_data& s) {
    Scales c;
    c.npts = std::max(0, std::min<int>(s.scan.nstep + 1, static_cast<int>(s.scan.aint.size())));
    c.psicm = (s.scan.psie - s.scan.psia) * 0.05f;
    c.acmax = s.results.acmax, c.aimax = s.measured.aimax;
    c.acmin = s.results.acmin, c.aimin = s.measured.aimin;
    if (s.scan.pmax > 0) {
        c.acmax = s.scan.pmax;
        c.aimax = s.scan.pmax;
    }
    c.ylen = s.measured.imes ? 7.0f : 14.0f;
    const float steps_per_cm = s.scan.zsw * c.psicm;
    c.dxstep = steps_per_cm > 0 ? 1.0f / steps_per_cm : 0.0f;
    return c;
}

// 9. Calculated panel.
void calculated_panel(PlotFile& p, const intensity_data& s, const Scales& c) {
    const float acmax = c.acmax, acmin = c.acmin, ylen = c.ylen;
    newpen(p, 0);
    std::vector<float> yc(static_cast<std::size_t>(c.npts));
    for (int i = 0; i < c.npts; ++i)
        yc[i] = calc_height(std::min(s.scan.aint[i], acmax), acmin, acmax, ylen, 4.8f);
    // The Iprim mark is clipped like the curve: above a fixed top it sits
    // at the top of the panel instead of over the panel above.
    level_mark(p, calc_height(std::min(s.results.aiprc, acmax), acmin, acmax, ylen, 4.8f), "Iprim");
    level_mark(p, ylen + 4.8f, "Imax");
    level_mark(p, 4.8f, "Imin");
    text(p, 21.5f, 5.0f, "Iprim-calc(cps):", 16);
    num(p, 24.8f, 5.0f, s.results.aiprc, 92);
    line(p, c.dxstep, yc.data(), c.npts);
}

// 10. Measured panel, above the calculated one.
void measured_panel(PlotFile& p, const intensity_data& s, const Scales& c) {
    const float aimax = c.aimax, aimin = c.aimin, ylen = c.ylen;
    const int npts = c.npts;
    newpen(p, 1);
    std::vector<float> ym(static_cast<std::size_t>(npts), kNoMeasurement);
    const int nm = std::min<int>(npts, static_cast<int>(s.measured.aintm.size()));
    const float base = ylen + 5.8f;
    for (int i = 0; i < nm; ++i) {
        const float v = s.measured.aintm[i];
        ym[i] = v < kNoMeasurement ? meas_height(std::min(v, aimax), aimin, aimax, ylen, base) : v;
    }
    newpen(p, 0);
    if (s.results.iprim_obs > aimin)
        level_mark(p, meas_height(std::min(s.results.iprim_obs, aimax), aimin, aimax, ylen, base), "Iprim");
    level_mark(p, 2.0f * ylen + 5.8f, "Imax");
    level_mark(p, ylen + 5.8f, "Imin");
    text(p, 21.5f, 13.4f, "Iprim-obs (cps):", 16);
    num(p, 24.8f, 13.4f, s.results.iprim_obs, 92);
    newpen(p, 1);
    line2(p, c.dxstep, ym.data(), s.results.ishift, npts);
    if (s.radiation.source() == Source::tube && aimax > 0) {
        // Error bars of the largest and the smallest measured value.
        const float y0 = 2.0f * ylen + 5.8f;
        plot(p, 19.0f, y0, 3);
        plot(p, 19.0f, y0 - (s.measured.simax / aimax) * ylen, 2);
        plot(p, 20.0f, y0, 3);
        plot(p, 20.0f, y0 - (s.measured.simin / aimax) * ylen, 2);
    }
}

// 11.-12. Psi-lambda strip with the band edges of the two spectral lines
// and the curve of every entry of the first pass's events list.
void lambda_strip(PlotFile& p, const intensity_data& s, const Scales& c, const std::vector<evt_row>& curves) {
    newpen(p, 0);
    frame(p, 3, 1.0f, 21.0f, 2.5f, 4.5f);
    dash(p, 0);
    const float width = s.radiation.wlmax - s.radiation.wlmin;
    if (width > 0) {
        const float y1 = 2.5f + 4.0f * s.radiation.hw1 / width;
        const float y2 = 4.5f - 4.0f * s.radiation.hw2 / width;
        plot(p, 1.0f, y1, 3);
        plot(p, 21.0f, y1, 2);
        plot(p, 1.0f, y2, 3);
        plot(p, 21.0f, y2, 2);
    }
    dash(p, 1);
    const int nev = static_cast<int>(std::min(curves.size(), kMaxCurves));
    // Many curves: ranges of them drawn into parts of their own at once,
    // which are then added in the order of the events (where the back end
    // draws in parts).
    const int nthreads = run_threads(s.options.threads);
    const int nranges = nev >= kParallelCurves ? std::min(nev / 16, 4 * nthreads) : 1;
    std::vector<std::unique_ptr<PlotFile>> parts;
    for (int r = 0; r < nranges && nranges > 1; ++r) {
        if (auto part = p.part()) parts.push_back(std::move(part));
        else break;
    }
    if (static_cast<int>(parts.size()) != nranges) {
        Branch pb, mb;
        for (int i = 0; i < nev; ++i) event_curve(p, s, curves[std::size_t(i)], c.psicm, pb, mb);
        return;
    }
#pragma omp parallel for schedule(dynamic, 1) num_threads(nthreads)
    for (int r = 0; r < nranges; ++r) {
        Branch pb, mb;
        for (int i = nev * r / nranges; i < nev * (r + 1) / nranges; ++i)
            event_curve(*parts[std::size_t(r)], s, curves[std::size_t(i)], c.psicm, pb, mb);
    }
    for (auto& part : parts) p.append(*part);
}

// 13.-16. Psi axis, the wavelength label of the strip, the legend and the
// page end.
void axis_and_legend(PlotFile& p, const intensity_data& s, const Scales& c, int nevl, int nevt) {
    dash(p, 0);
    fonts(p, 0.5f, "Symbol");
    axis(p, 1.0f, 2.5f, "y", 1, xlen, 0.0f, s.scan.psia, c.psicm);
    fonts(p, 0.5f, "Symbol");
    text(p, 0.5f, 3.2f, "l", 1);
    transl(p, -0.5f, 0.0f);
    symbo1(p, nevl, nevt, s.scan.drumin);
    plot(p, 0.0f, 0.0f, 999);
}

}  // namespace

void uplot(intensity_data& s) {
    if (!s.plotfile) return;
    std::ostream discard(nullptr);
    const auto plot_file = make_plot(plot_format(s.fplot), *s.plotfile, s.iout ? *s.iout : discard);
    PlotFile& p = *plot_file;
    const Scales c = scales(s);

    // 1. Prolog.
    plots(p);
    newpen(p, 0);
    header_block(p, s, read_clock(s));
    parameter_block(p, s);
    main_frame(p, s);
    calculated_panel(p, s, c);
    if (s.measured.imes) measured_panel(p, s, c);
    // the curves and counts of the first pass (none before a pass)
    const PassResult none;
    const PassResult& first = s.results.passes.empty() ? none : s.results.passes.front();
    lambda_strip(p, s, c, first.curves);
    axis_and_legend(p, s, c, static_cast<int>(first.curves.size()), first.nrange);
}

}  // namespace zelka
