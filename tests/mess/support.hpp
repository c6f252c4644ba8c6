// Helpers of the measured-scan tests: a small crystal state and builders of
// fixed-column lines.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cryst/chuk.hpp"
#include "fortran/format.hpp"
#include "state.hpp"

namespace zelka::testing_mess {

// A line with fields at fixed 1-based columns.
struct Line {
    std::string t;
    Line& at(int col, std::string_view v) {
        const std::size_t a = static_cast<std::size_t>(col - 1);
        if (t.size() < a + v.size()) t.resize(a + v.size(), ' ');
        t.replace(a, v.size(), v);
        return *this;
    }
    Line& i(int col, int w, long long v) { return at(col, fio::I(v, w)); }
    Line& f(int col, int w, int d, float v) { return at(col, fio::F(v, w, d)); }
    operator std::string() const { return t; }
};

// Crystal whose structure factor is a + b for h+k+l even and a - b for odd:
// species 1 (f = a) at the origin, species 2 (f = b) at 1/2 1/2 1/2, no
// temperature factor, one operator, not centrosymmetric.
inline void two_atom_crystal(intensity_data& s, float a, float b) {
    zelka::crystal_model& m = s.model;
    m.icent = Centrosymmetry::acentric;
    m.ops.assign(1, {});
    m.ops[0].r[0][0] = m.ops[0].r[1][1] = m.ops[0].r[2][2] = 1;
    m.atoms.assign(2, {});
    m.atoms[1].x = {0.5f, 0.5f, 0.5f};
    m.atoms[1].species = 1;
    m.atoms[0].occupancy = m.atoms[1].occupancy = 1;
    m.species.assign(2, {});
    for (int n = 0; n < 2; ++n) {
        m.species[n].f0.c = n == 0 ? a : b;
        m.species[n].f0.s0 = 6.0f;
        m.species[n].count = 1;
        m.species[n].z = 14;
    }
    s.sf = zelka::StructureFactorCalculator(m);
    s.fcw = s.sf.work();
}

// State as the measured-file evaluation hands it to a reader: tube
// radiation (Cu constants), psi -10..10 at 10 steps per degree, primary 2 2 2.
inline void reader_state(intensity_data& s, std::ostream& listing, const std::string& file, const char* ext) {
    s.iout = &listing;
    s.mesfile = std::make_unique<std::istringstream>(file);
    s.measured.ext = ext;
    s.measured.imes = true;
    s.measured.fmess = fio::pad("scan.dat", 72);
    s.radiation.polarisation = Polarisation::none;
    s.radiation.alam = 1.54056f;
    s.radiation.relv = 20.0f;
    s.sample.rk = 0.01f;  // 100 micrometres
    s.sample.qcs = 3.1415927f * s.sample.rk * s.sample.rk;
    s.sample.amur = 40.0f;  // no absorption correction
    s.sample.rblk = 0.001f;  // small blocks: practically no extinction
    s.sample.amos = 0.1f;
    s.radiation.fatt = 12.179f;
    s.radiation.cmon = 0.89423f;
    s.scan.psia = -10;
    s.scan.psie = 10;
    s.scan.zsw = s.scan.zsw0 = 10;
    s.scan.nstep = 200;
    s.measured.aintm.assign(201, 1.0e20f);
    s.scan.aint.assign(201, 0.0f);
    s.primary.ihp = s.primary.ikp = s.primary.ilp = 2;
    s.measured.aimax = 0;
    s.measured.aimin = 1.0e6f;
    two_atom_crystal(s, 30, 10);
    chuk1(s.ytab);
}

// CAD-4 diffractometer records
// Psi-scan record of reflection h k l: line 1, line 2 and 8 profile lines.
inline std::string psi_record(float psi, int n, const std::vector<int>& counts, int h = 2, int k = 2, int l = 2) {
    std::string r = Line()
                        .i(11, 5, h).i(16, 5, k).i(21, 5, l)
                        .at(31, "**")
                        .f(33, 7, 2, psi).i(40, 4, n)
                        .f(44, 6, 0, 10).f(50, 7, 0, 1200).f(57, 6, 0, 12)
                        .t + "\n";
    r += Line().f(11, 8, 3, 14.221f).t + "\n";
    for (int row = 0; row < 8; ++row) {
        Line p;
        p.at(1, "          ");
        for (int g = 0; g < 4; ++g)
            for (int i = 0; i < 3; ++i) p.i(12 + 13 * g + 4 * i, 4, counts.at(row * 12 + g * 3 + i));
        r += p.t + "\n";
    }
    return r;
}

// 96 counts: first half lo, second half hi.
inline std::vector<int> halves(int lo, int hi) {
    std::vector<int> c(96, lo);
    for (int i = 48; i < 96; ++i) c[i] = hi;
    return c;
}

inline std::string ref_record(int h, int k, int l, char flag, int n, float b1, float c, float b2, float theta) {
    std::string r = Line()
                        .i(11, 5, h).i(16, 5, k).i(21, 5, l)
                        .at(27, std::string(1, flag))
                        .at(31, "**")
                        .i(41, 3, n).f(44, 6, 0, b1).f(50, 7, 0, c).f(57, 6, 0, b2)
                        .t + "\n";
    r += Line().f(11, 8, 3, theta).t + "\n";
    for (int row = 0; row < 8; ++row) r += Line().at(12, "   0   0   0").at(25, "   0   0   0").t + "\n";
    return r;
}

}  // namespace zelka::testing_mess
