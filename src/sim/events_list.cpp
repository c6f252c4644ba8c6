// Events list of a pass and the pass block of the listing: conditions of
// the calculation, the primary reflection, the table of the events whose
// intensity reaches drumin (sorted by psi) and the counts.
#include <cmath>
#include <string>

#include "fortran/format.hpp"
#include "run/listing.hpp"
#include "run/phases.hpp"
#include "sim/sim.hpp"

namespace zelka::sim {

using fio::F;
using fio::I;
using fio::X;

void list_crossings(const intensity_data& s, const PassGeom& pg, const Event& ev,
                    const EventInt& ei, const Primary& pp, EventsList& list) {
    const float anb2 = pp.anb * pp.anb;
    for (int n = 0; n < 2; ++n) {
        const float psi = n == 0 ? ev.psi1e : ev.psi2e;
        if (!(s.psia - 5.0f < psi && psi < s.psie + 5.0f)) continue;
        ++list.nrange;
        if (!(s.drumin > 0.0f) || std::fabs(ei.aimxw) < s.drumin) continue;
        if (list.nlist >= kMaxList)
            throw Stop{{" the number of output lines is to large",
                        " please increase drumin on the seventh input line"}};
        float* e = list.e[list.nlist++];
        e[0] = float(ev.he);
        e[1] = float(ev.ke);
        e[2] = float(ev.le);
        e[3] = ei.fe;
        e[4] = ev.the;
        e[5] = float(ev.hc);
        e[6] = float(ev.kc);
        e[7] = float(ev.lc);
        e[8] = ei.fc;
        e[9] = ev.thc;
        e[10] = anb2 * ei.aizel;
        e[11] = anb2 * ei.aiauf;
        e[12] = ei.p12;
        e[13] = ei.abse;
        e[14] = n == 0 ? 1.0f : 2.0f;
        e[15] = ei.fwhm;
        e[16] = ev.betad;
        e[17] = psi;
        e[18] = ei.phe;
        e[19] = ei.phc;
        if (pg.ipass == 0) {
            e[20] = ev.phie;
            e[21] = ev.q2e;
            e[22] = pg.hp2;
            e[23] = ev.pax * pg.hp;
            e[24] = ev.rho2;
            e[25] = float(ei.iext);
        } else {
            for (int f = 20; f < kListFields; ++f) e[f] = 0.0f;
        }
    }
}

void sort_list(EventsList& list) {
    // insertion sort: stable, in place, at most 600 entries
    float tmp[kListFields];
    for (int i = 1; i < list.nlist; ++i) {
        if (!(list.e[i - 1][17] > list.e[i][17])) continue;
        for (int f = 0; f < kListFields; ++f) tmp[f] = list.e[i][f];
        int j = i;
        while (j > 0 && list.e[j - 1][17] > tmp[17]) {
            for (int f = 0; f < kListFields; ++f) list.e[j][f] = list.e[j - 1][f];
            --j;
        }
        for (int f = 0; f < kListFields; ++f) list.e[j][f] = tmp[f];
    }
}

float phase_degrees(float ph) {
    float d = ph * kRadDeg;
    if (d > 180.0f) d -= 360.0f;
    return d;
}

namespace {

void write_header(intensity_data& s, const PassGeom& pg) {
    put(s, "");
    put(s, "");
    put(s, X(20) + "*** Multiple diffraction events ***");
    put(s, "");
    put(s, "           calculated for the primary reflection:" + I(s.ihp, 3) + I(s.ikp, 3) +
               I(s.ilp, 3));
    put(s, "");
    put(s, " wavelength        :" + F(pg.alamp, 8, 5));
    put(s, " deltalambda/lambda:" + F(pg.dllp, 8, 5));
    put(s, "");
    put(s, " divergence of the primary beam");
    put(s, " parallel to the scattering plane of the primary reflection:" + F(s.divp, 6, 4));
    put(s, " normal   to the scattering plane of the primary reflection:" + F(s.divn, 6, 4));
    put(s, "");
    put(s, " mosaic spread (degrees)  :" + F(s.amos, 7, 3));
    put(s, " mosaic block radius (mue):" + F(s.rblk, 7, 2));
    put(s, " Maximum possible h, k, l  :" + I(pg.hmax, 5) + I(pg.kmax, 5) + I(pg.lmax, 5));
    put(s, " Reference direction       :" + F(s.uref[0], 5, 1) + F(s.uref[1], 5, 1) +
               F(s.uref[2], 5, 1) + X(3));
    put(s, std::string(" Psi=0 difference between diffractometer and ") +
               "reference direction: PsiD =" + F(s.psid, 8, 2));
}

void write_primary(intensity_data& s, const PassGeom& pg, const Primary& pp) {
    const float darw = s.dwmono * std::tan(s.thmono) * kRadDeg;
    put(s, "");
    put(s, "");
    put(s, " theta                of the primary reflection:" + F(pg.thpd, 7, 2));
    put(s, " Interplanar spacing  of the primary reflection:" + F(s.dprim, 7, 4));
    put(s, " fcalc                of the primary reflection:" + F(s.fprim, 7, 2));
    put(s, " calculated intensity of the primary reflection:" + F(pp.aip, 12, 2));
    put(s, " measured intensity   of the primary reflection:" + F(s.aiprm, 12, 2) + " +/- " +
               F(s.siprm, 8, 2) + X(2) + "in the psi-interval:" + F(s.psi1, 10, 3) +
               F(s.psi2, 10, 3));
    put(s, " phase                of the primary reflection:" + F(s.phrad * kRadDeg, 7, 2));
    put(s, " Lorentz-factor       of the primary reflection:" + F(pp.alorp, 7, 2));
    put(s, " absorption factor    of the primary reflection:" + F(pp.absp, 7, 2));
    put(s, " FWHM (theta-scan)    of the primary reflection:" + F(pp.fwhmp, 7, 3));
    put(s, " Darwin-width         of the monochromator     :" + F(darw, 7, 5));
    put(s, "");
    put(s, "");
    put(s, " Multiple diffraction-events with intensity greater than" + F(s.drumin, 10, 4));
    put(s, "");
    std::string group = X(3) + "H" + X(3) + "K" + X(3) + "L" + X(6) + "F" + X(5) + "phi" + X(2) +
                        "THETA";
    put(s, group + group + X(6) + "Izelka" + X(6) + "Iaufhe" + X(3) + "p12" + X(1) + " abs*" +
               X(7) + "FWHM" + X(4) + "BETA" + X(4) + " PSI");
    put(s, "");
}

}  // namespace

// One row of the table (132 columns).
void table_row(const float* e, std::string& r) {
    r.clear();
    r += I(static_cast<long long>(e[0]), 4);
    r += I(static_cast<long long>(e[1]), 4);
    r += I(static_cast<long long>(e[2]), 4);
    r += F(e[3], 8, 2);
    r += F(phase_degrees(e[18]), 7, 1);
    r += F(e[4] * kRadDeg, 7, 2);
    r += I(static_cast<long long>(e[5]), 4);
    r += I(static_cast<long long>(e[6]), 4);
    r += I(static_cast<long long>(e[7]), 4);
    r += F(e[8], 8, 2);
    r += F(phase_degrees(e[19]), 7, 1);
    r += F(e[9] * kRadDeg, 7, 2);
    r += F(e[10] / e[15], 12, 2);
    r += F(e[11] / e[15], 12, 2);
    r += F(e[12], 6, 2);
    r += F(1.0f / e[13], 6, 2);
    r += X(2);
    r += e[14] <= 1.0f ? "i-o" : "o-i";
    r += F(e[15], 6, 3);
    r += F(e[16], 8, 2);
    r += F(e[17], 9, 3);
}

void write_pass_block(intensity_data& s, const PassGeom& pg, const Primary& pp,
                      EventsList& list) {
    s.thprim = s.thprim + pg.thpd;
    if (s.phrad > 3.1415927f) s.phrad = s.phrad - 6.2831855f;
    if (s.isyn == 0) {
        const float fmi = pg.ipass == 0 ? 0.6666667f : 0.5f;
        s.aiprm = s.aiprm * fmi;
        s.siprm = s.siprm * fmi;
    }
    write_header(s, pg);
    write_primary(s, pg, pp);
    if (s.drumin > 0.0f) {
        sort_list(list);
        std::string row;
        row.reserve(140);
        for (int i = 0; i < list.nlist; ++i) {
            const float* e = list.e[i];
            if (pg.ipass == 0)
                for (int f = 0; f < 6; ++f) s.evt[i][f] = e[20 + f];
            if (s.psia <= e[17] && e[17] <= s.psie) {
                table_row(e, row);
                put(s, row);
            }
        }
    }
    put(s, "");
    put(s, "");
    put(s, std::string(" Number of events in a 360 degree scan") +
               " (extinct/non extinct)                    :" + I(pg.nev360, 7));
    put(s, " Number of operative reflections (Prager formula)" + X(31) + ":" + I(pg.prager, 7));
    zeit(s);
    if (pg.ipass == 0) {
        s.nevl = list.nlist;
        s.nevt = list.nrange;
    }
}

}  // namespace zelka::sim
