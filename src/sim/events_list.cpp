// Events list of a pass and the pass block of the listing: conditions of
// the calculation, the primary reflection, the table of the events whose
// intensity reaches drumin (sorted by psi) and the counts.
#include <algorithm>
#include <cmath>
#include <string>

#include "fortran/format.hpp"
#include "listing/listing.hpp"
#include "listing/zeit.hpp"
#include "sim/sim.hpp"

namespace zelka::sim {

using fio::F;
using fio::I;
using fio::X;

namespace {
// A crossing within 5 degrees of the psi range counts for nrange; an event
// whose intensity reaches drumin enters the list with those crossings.
inline bool near_range(const intensity_data& s, float psi) { return s.scan.psia - 5.0f < psi && psi < s.scan.psie + 5.0f; }
// The test takes the size of aimxw without its sign, so -0.5 reaches a drumin of 0.4. A drumin of
// 0 or below lets nothing through, which keeps the list empty. The negated comparison lets a NaN
// intensity through instead of hiding it.
inline bool reaches_drumin(const intensity_data& s, const EventInt& ei) {
    return s.scan.drumin > 0.0f && !(std::fabs(ei.aimxw) < s.scan.drumin);
}
}  // namespace

// Predicts what list_crossings would do with the event without touching a list. A result of 0, 1
// or 2 is exactly what it would add to nrange, with no entry made; -1 means that one or two
// entries would be appended as well. Both functions must keep the same two tests for this to hold.
int list_share(const intensity_data& s, const Event& ev, const EventInt& ei) {
    const int near = int(near_range(s, ev.psi1e)) + int(near_range(s, ev.psi2e));
    return near > 0 && reaches_drumin(s, ei) ? -1 : near;
}

// One event can give two entries, which differ only in cross and psi.
void list_crossings(const intensity_data& s, const PassGeom& pg, const Event& ev,
                    const EventInt& ei, const Primary& pp, EventsList& list) {
    const float anb2 = pp.anb * pp.anb;
    for (int n = 0; n < 2; ++n) {
        const float psi = n == 0 ? ev.psi1e : ev.psi2e;
        if (!near_range(s, psi)) continue;
        // Counted before the drumin test, so nrange includes crossings too weak to be listed.
        ++list.nrange;
        if (!reaches_drumin(s, ei)) continue;
        // A negative max_listed means no limit. With a limit of 600, entry 600 is still stored and
        // the next one stops the run.
        if (list.max_listed >= 0 && list.nlist >= list.max_listed)
            throw Stop{{" the number of output lines is to large",
                        " please increase drumin on the seventh input line"}};
        // Doubling needs a list that starts with at least one element, since twice zero stays
        // zero. The size of e is capacity only; nlist tells how many entries are valid. The
        // reference below is taken after the resize because a resize can move the storage.
        if (std::size_t(list.nlist) == list.e.size()) list.e.resize(2 * list.e.size());
        list_entry& e = list.e[std::size_t(list.nlist++)];
        e.he = ev.he;
        e.ke = ev.ke;
        e.le = ev.le;
        e.fe = ei.fe;
        e.the = ev.the;
        e.hc = ev.hc;
        e.kc = ev.kc;
        e.lc = ev.lc;
        e.fc = ei.fc;
        e.thc = ev.thc;
        // Both intensities are stored before the division by fwhm, which printed_values does.
        e.izelka = anb2 * ei.aizel;
        e.iaufhe = anb2 * ei.aiauf;
        e.p12 = ei.p12;
        e.abse = ei.abse;
        e.cross = n == 0 ? 1 : 2;
        e.fwhm = ei.fwhm;
        e.betad = ev.betad;
        e.psi = psi;
        e.phe = ei.phe;
        e.phc = ei.phc;
        // The curve data travels inside the entry, so sorting keeps it with its event.
        e.curve = evt_row{ev.phie, ev.q2e, pg.hp2, ev.pax * pg.hp, ev.rho2, ei.iext};
    }
}

// Sorts the first nlist entries by ascending psi; the spare elements behind them are left alone.
// Both branches keep entries of equal psi in the order they were appended, so the listing does not
// depend on which branch ran.
void sort_list(EventsList& list) {
    if (list.nlist > kMaxList) {
        // a run without the limit: a stable sort in n log n
        std::stable_sort(list.e.begin(), list.e.begin() + list.nlist,
                         [](const list_entry& a, const list_entry& b) { return a.psi < b.psi; });
        return;
    }
    // insertion sort: stable, in place, at most 600 entries
    for (int i = 1; i < list.nlist; ++i) {
        if (!(list.e[i - 1].psi > list.e[i].psi)) continue;
        const list_entry tmp = list.e[i];
        int j = i;
        // With psi 10, 30, 20 and i = 2, the 30 moves up one place and 20 lands at index 1. The
        // strict comparison stops at an equal psi, which keeps the sort stable.
        while (j > 0 && list.e[j - 1].psi > tmp.psi) {
            list.e[j] = list.e[j - 1];
            --j;
        }
        list.e[j] = tmp;
    }
}

// Takes off at most one turn: 270 becomes -90, while 180 and negative angles stay as they are. A
// phase from 0 up to one full turn therefore ends above -180 and at most 180.
float phase_degrees(float ph) {
    float d = ph * kRadDeg;
    if (d > 180.0f) d -= 360.0f;
    return d;
}

namespace {

void write_header(intensity_data& s, const PassResult& r) {
    put(s, "");
    put(s, "");
    put(s, "                    *** Multiple diffraction events ***");
    put(s, "");
    put(s, "           calculated for the primary reflection:" + I(s.primary.ihp, 3) + I(s.primary.ikp, 3) +
               I(s.primary.ilp, 3));
    put(s, "");
    put(s, " wavelength        :" + F(r.primary.alamp, 8, 5));
    put(s, " deltalambda/lambda:" + F(r.dllp, 8, 5));
    put(s, "");
    put(s, " divergence of the primary beam");
    put(s, " parallel to the scattering plane of the primary reflection:" + F(s.radiation.divp, 6, 4));
    put(s, " normal   to the scattering plane of the primary reflection:" + F(s.radiation.divn, 6, 4));
    put(s, "");
    put(s, " mosaic spread (degrees)  :" + F(s.sample.amos, 7, 3));
    put(s, " mosaic block radius (mue):" + F(s.sample.rblk, 7, 2));
    put(s, " Maximum possible h, k, l  :" + I(r.hmax, 5) + I(r.kmax, 5) + I(r.lmax, 5));
    put(s, " Reference direction       :" + F(s.results.uref[0], 5, 1) + F(s.results.uref[1], 5, 1) +
               F(s.results.uref[2], 5, 1) + X(3));
    put(s, " Psi=0 difference between diffractometer and reference direction: PsiD =" + F(s.results.psid, 8, 2));
}

void write_primary(intensity_data& s, const pass_primary& p) {
    // By the differentiated Bragg law, a relative width times tan(theta) is an angle in radians. A
    // width of 0.0001 at theta = 45 degrees gives about 0.00573 degrees.
    const float darw = s.radiation.dwmono * std::tan(s.radiation.thmono) * kRadDeg;
    put(s, "");
    put(s, "");
    put(s, " theta                of the primary reflection:" + F(p.thpd, 7, 2));
    put(s, " Interplanar spacing  of the primary reflection:" + F(p.dprim, 7, 4));
    put(s, " fcalc                of the primary reflection:" + F(p.fprim, 7, 2));
    put(s, " calculated intensity of the primary reflection:" + F(p.aip, 12, 2));
    // This is the share of the measured intensity that belongs to this pass, as measured_share
    // splits it, not the full mean.
    put(s, " measured intensity   of the primary reflection:" + F(p.aiprm, 12, 2) + " +/- " +
               F(p.siprm, 8, 2) + X(2) + "in the psi-interval:" + F(s.primary.psi1, 10, 3) +
               F(s.primary.psi2, 10, 3));
    put(s, " phase                of the primary reflection:" + F(p.phase, 7, 2));
    put(s, " Lorentz-factor       of the primary reflection:" + F(p.alorp, 7, 2));
    put(s, " absorption factor    of the primary reflection:" + F(p.absp, 7, 2));
    put(s, " FWHM (theta-scan)    of the primary reflection:" + F(p.fwhmp, 7, 3));
    put(s, " Darwin-width         of the monochromator     :" + F(darw, 7, 5));
    put(s, "");
    put(s, "");
    // The threshold was applied to aimxw, which has no column of its own, so a row may show
    // intensities below the number printed here.
    put(s, " Multiple diffraction-events with intensity greater than" + F(s.scan.drumin, 10, 4));
    put(s, "");
    // clang-format off
    put(s, "   H   K   L      F     phi  THETA   H   K   L      F     phi  THETA      Izelka      Iaufhe   p12  abs*       FWHM    BETA     PSI");
    // clang-format on
    put(s, "");
}

}  // namespace

// Converts an entry to the units of the table: degrees, intensities divided by fwhm, and the
// reciprocal of abse. Neither fwhm nor abse may be zero. A stored izelka of 12 with fwhm 0.5 is
// printed as 24.
listed_event printed_values(const list_entry& e, int pass) {
    listed_event v;
    v.pass = pass;
    v.h = e.he;
    v.k = e.ke;
    v.l = e.le;
    v.f = e.fe;
    v.phi = phase_degrees(e.phe);
    v.theta = e.the * kRadDeg;
    v.hc = e.hc;
    v.kc = e.kc;
    v.lc = e.lc;
    v.fc = e.fc;
    v.phic = phase_degrees(e.phc);
    v.thetac = e.thc * kRadDeg;
    v.izelka = e.izelka / e.fwhm;
    v.iaufhe = e.iaufhe / e.fwhm;
    v.p12 = e.p12;
    v.abs_star = 1.0f / e.abse;
    v.cross = e.cross <= 1 ? 1 : 2;
    v.fwhm = e.fwhm;
    v.beta = e.betad;
    v.psi = e.psi;
    return v;
}

namespace {
// h k l, |F|, phase and theta of one reflection of a row (34 columns).
void reflection_columns(std::string& r, int h, int k, int l, float f, float phi, float theta) {
    r += I(h, 4);
    r += I(k, 4);
    r += I(l, 4);
    r += F(f, 8, 2);
    r += F(phi, 7, 1);
    r += F(theta, 7, 2);
}
}  // namespace

// One row of the table (132 columns).
void table_row(const listed_event& v, std::string& r) {
    // Clearing keeps the capacity of the string, so a caller can reuse one buffer for all rows.
    r.clear();
    reflection_columns(r, v.h, v.k, v.l, v.f, v.phi, v.theta);
    reflection_columns(r, v.hc, v.kc, v.lc, v.fc, v.phic, v.thetac);
    r += F(v.izelka, 12, 2);
    r += F(v.iaufhe, 12, 2);
    r += F(v.p12, 6, 2);
    r += F(v.abs_star, 6, 2);
    r += X(2);
    r += v.cross == 1 ? "i-o" : "o-i";
    r += F(v.fwhm, 6, 3);
    r += F(v.beta, 8, 2);
    r += F(v.psi, 9, 3);
}

// The pass number has no column, so the 1 passed here does not affect the row.
void table_row(const list_entry& e, std::string& r) { table_row(printed_values(e, 1), r); }

// ipass counts from 0. For tube radiation a measured 300 gives 200 in pass 0 and 100 in pass 1;
// the standard deviation is scaled by the same factors. Other sources keep the full values.
MeasuredShare measured_share(const intensity_data& s, int ipass) {
    MeasuredShare m{s.measured.aiprm, s.measured.siprm};
    if (s.radiation.source() != Source::tube) return m;
    // K-alpha1 carries 2/3 of the intensity, K-alpha2 1/3: half the K-alpha1 share
    m.aiprm = m.aiprm * 0.6666667f;
    m.siprm = m.siprm * 0.6666667f;
    if (ipass == 1) {
        m.aiprm = m.aiprm * 0.5f;
        m.siprm = m.siprm * 0.5f;
    }
    return m;
}

// Gathers what the listing needs from a pass into one result and sorts the caller's list in place
// on the way.
PassResult pass_result(const intensity_data& s, const PassGeom& pg, const Primary& pp, EventsList& list) {
    PassResult r;
    const int pass = pg.ipass + 1;
    const MeasuredShare m = measured_share(s, pg.ipass);
    r.primary = pass_primary{pass, pg.alamp, pg.thpd, s.primary.dprim, s.primary.fprim, listed_phase(s.primary.phrad) * kRadDeg, pp.aip,
                             m.aiprm, m.siprm, pp.alorp, pp.absp, pp.fwhmp};
    r.dllp = pg.dllp;
    r.hmax = pg.hmax, r.kmax = pg.kmax, r.lmax = pg.lmax;
    // Must come before the loop, which copies entries in list order and so leaves curves and
    // events ascending in psi.
    sort_list(list);
    r.curves.reserve(std::size_t(list.nlist));
    for (int i = 0; i < list.nlist; ++i) {
        const list_entry& e = list.e[i];
        r.curves.push_back(e.curve);
        // Each listed entry gives a curve, but only those inside the scan, ends included, give a
        // table row. For a scan from 0 to 10, an entry at psi = 12 adds its curve only, so the
        // indices of curves and events need not match.
        if (s.scan.psia <= e.psi && e.psi <= s.scan.psie) r.events.push_back(printed_values(e, pass));
    }
    r.nrange = list.nrange;
    r.nev360 = pg.nev360;
    r.prager = pg.prager;
    return r;
}

// The rows come from r alone, but the header and primary block also read settings from s, which
// must still be those of the pass.
void write_pass_block(intensity_data& s, const PassResult& r) {
    write_header(s, r);
    write_primary(s, r.primary);
    std::string row;
    // A row has 132 columns, so this one reservation normally serves the whole table.
    row.reserve(140);
    for (const listed_event& e : r.events) {
        table_row(e, row);
        put(s, row);
    }
    put(s, "");
    put(s, "");
    // Both counts come from the pass geometry, not from the list, so they need not agree with the
    // number of rows above.
    put(s, " Number of events in a 360 degree scan (extinct/non extinct)                    :" + I(r.nev360, 7));
    put(s, " Number of operative reflections (Prager formula)                               :" + I(r.prager, 7));
    zeit(s);
}

}  // namespace zelka::sim
