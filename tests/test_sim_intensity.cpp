// Event intensity model: the primary reflection of a pass and the
// intensities of the events, with the guarded cases.
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "cryst/fcalc1.hpp"
#include "cryst/mue.hpp"
#include "cryst/polfa.hpp"
#include "test_sim_fixture.hpp"

using namespace zelka;
using namespace zelka::sim;

namespace {

bool all_finite(const EventInt& e) {
    const float v[] = {e.fe, e.phe, e.fc, e.phc, e.qe, e.qc, e.rre, e.dlo, e.dhi, e.wlo, e.whi, e.fwhm,
                       e.alore, e.slo, e.shi, e.amix, e.gl, e.gh, e.ll, e.lh, e.sclo, e.schi, e.pkh,
                       e.ae, e.ac, e.abse, e.abspc, e.poh, e.pol2, e.pohl, e.p12, e.pint, e.re, e.rcp,
                       e.rce, e.tc, e.tpe, e.tz, e.aizel, e.aiauf, e.aimx, e.aimxw, e.phtrip};
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

struct PassRun {
    RunConst rc;
    PassGeom pg;
    Primary pp;
};

PassRun prepare(intensity_data& s, int ipass = 0) {
    PassRun r;
    r.rc = run_constants(s);
    r.pg = pass_geometry(s, ipass);
    r.pp = primary_pass(s, r.rc, r.pg);
    return r;
}

// Every event of the pass with its intensities, its structure factors
// requested and computed one event at a time.
template <class F>
void each_event(intensity_data& s, PassRun& r, SfTable& table, F&& f) {
    EventInt ei;
    search_events(s, r.rc, r.pg, [&](const Event& ev) {
        request_structure_factors(table, ev);
        table.compute_pending(s.sf);
        event_intensity(s, r.rc, r.pg, r.pp, ev, table, ei);
        f(ev, ei);
    });
}

SfTable table_for() { return SfTable(20, 20, 20); }

}  // namespace

// Silicon 2 2 2 is forbidden: no primary intensity and no weakening, but the
// detour peaks remain.
TEST(SimIntensity, ForbiddenPrimaryKeepsTheDetourPeaks) {
    simtest::Run run;
    ASSERT_LE(run.s.primary.fprim, 0.001f);
    PassRun r = prepare(run.s);
    EXPECT_EQ(r.pp.aip, 0.0f);
    EXPECT_EQ(r.pp.aipb, 0.0f);
    EXPECT_EQ(r.pp.pkin, 0.0f);
    SfTable cache = table_for();
    int detour = 0, n = 0;
    each_event(run.s, r, cache, [&](const Event&, const EventInt& ei) {
        ++n;
        EXPECT_EQ(ei.aiauf, 0.0f);
        EXPECT_EQ(ei.tz, 0.0f);
        if (ei.aizel > 0.0f) ++detour;
        EXPECT_TRUE(all_finite(ei));
    });
    EXPECT_GT(n, 0);
    EXPECT_GT(detour, 0);
}

// Silicon 1 1 1: events whose secondary reflection is extinct (mixed
// parity, iext 2) have no detour and no first weakening term; events whose
// coupling reflection is extinct (iext 3) have no detour and no second
// weakening term.
TEST(SimIntensity, ExtinctSecondaryOrCouplingReflection) {
    simtest::JobLines job;
    job.primary = "1 1 1 0. 0. -1. 1.";
    simtest::Run run(job);
    ASSERT_GT(run.s.primary.fprim, 1.0f);
    PassRun r = prepare(run.s);
    EXPECT_GT(r.pp.aip, 0.0f);
    EXPECT_FLOAT_EQ(r.pp.aipb, r.pp.aip / r.pp.anb);
    SfTable cache = table_for();
    int n2 = 0, n3 = 0, n0 = 0;
    each_event(run.s, r, cache, [&](const Event& ev, const EventInt& ei) {
        EXPECT_TRUE(all_finite(ei)) << ev.he << " " << ev.ke << " " << ev.le;
        if (ei.fe < 0.001f) {
            ++n2;
            EXPECT_EQ(ei.iext, 2);
            EXPECT_EQ(ei.re, 0.0f);
            EXPECT_EQ(ei.aizel, 0.0f);
            EXPECT_EQ(ei.tz, r.pp.tef);
        } else if (ei.fc < 0.001f) {
            ++n3;
            EXPECT_EQ(ei.iext, 3);
            EXPECT_EQ(ei.rcp, 0.0f);
            EXPECT_EQ(ei.rce, 0.0f);
            EXPECT_EQ(ei.tc, 0.0f);
            EXPECT_EQ(ei.aizel, 0.0f);
            if (!ei.degenerate) {
                EXPECT_GT(ei.aiauf, 0.0f);
            }
        } else {
            ++n0;
            EXPECT_EQ(ei.iext, 0);
        }
    });
    EXPECT_GT(n2, 0);
    EXPECT_GT(n3, 0);
    EXPECT_GT(n0, 0);
}

// For a sharp lattice point and no angular spread the Lorentz factor of the
// primary reflection is that of the rotation method, 1 / sin 2 theta.
TEST(SimIntensity, PrimaryLorentzFactorTendsToOneOverSin2Theta) {
    for (const char* prim : {"1 1 1 0. 0. -1. 1.", "4 0 0 0. 0. -1. 1.", "3 3 3 0. 0. -1. 1."}) {
        simtest::JobLines job;
        job.primary = prim;
        job.beam = "0. 0. 100. 10. 0.";
        simtest::Run run(job);
        PassRun r = prepare(run.s);
        EXPECT_NEAR(r.pp.alorp * std::sin(2.0f * r.pg.thp), 1.0f, 0.01f) << prim;
    }
}

TEST(SimIntensity, BlockCountAndAbsorptionGuards) {
    // a small crystal with large mosaic spread: fewer than one block -> 1
    {
        simtest::Run run;
        PassRun r = prepare(run.s);
        EXPECT_EQ(r.pp.anb, 1.0f);
    }
    {
        simtest::JobLines job;
        job.beam = "0.1 0.1 2000. 1. 0.0001";
        simtest::Run run(job);
        PassRun r = prepare(run.s);
        EXPECT_GT(r.pp.anb, 1.0f);
    }
    // mu R = 31.5 exactly: no absorption look-up, every factor 1
    {
        simtest::JobLines job;
        job.primary = "1 1 1 0. 0. -1. 1.";
        simtest::Run run(job);
        run.s.sample.amur = 31.5f;
        PassRun r = prepare(run.s);
        EXPECT_EQ(r.pp.absp, 1.0f);
        SfTable cache = table_for();
        each_event(run.s, r, cache, [&](const Event&, const EventInt& ei) {
            EXPECT_EQ(ei.ae, 1.0f);
            EXPECT_EQ(ei.ac, 1.0f);
        });
        run.s.sample.amur = 1.0f;
        r = prepare(run.s);
        EXPECT_EQ(r.pp.absp, absor1(1.0f, r.pg.thpd));
    }
}

// Polarisation of the primary reflection by source: an unpolarised tube beam
// (1 + c2^2)/2, a sigma beam (code 1) 1, a pi beam (code 2) c2^2, the
// factor 1 - (e . v)^2 that polfa gives the primary reflection for the
// beam's field direction e (the value the event factors of the same run
// use).  At 2 theta = 90 degrees (4.4345 A on silicon 1 1 1) the pi beam is
// not reflected: polp and the primary intensity vanish, and the run stays
// finite.
TEST(SimIntensity, PrimaryPolarisationBySource) {
    struct Case {
        const char* radiation;
        int isyn;  // 0 tube, 1 and 2 the synchrotron codes of the radiation line
        bool right_angle;  // 2 theta = 90 degrees
    };
    const Case cases[] = {
        {"Cu", 0, false},
        {"1 1.2 5.4309 1 1 1 59.5", 1, false},
        {"2 1.2 5.4309 1 1 1 59.5", 2, false},
        {"4.4345 0.0003 1.0 4.45 0.0003 0.5", 0, true},
        {"1 4.4345 5.4309 1 1 1 59.", 1, true},
        {"2 4.4345 5.4309 1 1 1 59.", 2, true},  // after the sigma beam of the same set-up
    };
    float aip_sigma90 = 0.0f;
    for (const Case& c : cases) {
        simtest::JobLines job;
        job.radiation = c.radiation;
        job.primary = "1 1 1 0. 0. -1. 1.";
        job.scan = "-30. 30. 5. 1 20. 0.";
        simtest::Run run(job);
        const Polarisation of_code[3] = {Polarisation::none, Polarisation::plus, Polarisation::minus};
        ASSERT_EQ(run.s.radiation.polarisation, of_code[c.isyn]) << c.radiation;
        PassRun r = prepare(run.s);
        ASSERT_GT(run.s.primary.fprim, 1.0f);
        float pfhs, pfls, pfhls, pflhs, cpols, pfhp, pflp, pfhlp, pflhp, cpolp;
        polfa(r.pg.thp, 0.3f, 0.4f, 0.0f, 0.0f, 1.0f, pfhs, pfls, pfhls, pflhs, cpols);
        polfa(r.pg.thp, 0.3f, 0.4f, 0.0f, 1.0f, 0.0f, pfhp, pflp, pfhlp, pflhp, cpolp);
        const float beam[3] = {0.5f * pfhs + 0.5f * pfhp, pfhs, pfhp};
        EXPECT_NEAR(r.pp.polp, beam[c.isyn], 1e-6f) << c.radiation;
        const float c2 = std::cos(2.0f * r.pg.thp);
        const float expected[3] = {(1.0f + c2 * c2) / 2.0f, 1.0f, c2 * c2};
        EXPECT_EQ(r.pp.polp, expected[c.isyn]) << c.radiation;
        if (c.right_angle) {
            EXPECT_NEAR(r.pg.thpd, 45.0f, 0.01f);
            if (c.isyn == 2) {
                EXPECT_LT(r.pp.polp, 1e-7f);  // 2 theta is 90 to within 0.01 degrees
                EXPECT_LT(r.pp.aip, 1e-6f * aip_sigma90);
            } else {
                if (c.isyn == 1) aip_sigma90 = r.pp.aip;
                EXPECT_NEAR(r.pp.polp, c.isyn == 1 ? 1.0f : 0.5f, 1e-6f);
                EXPECT_GT(r.pp.aip, 1.0f);
            }
        }
        EXPECT_TRUE(std::isfinite(r.pp.aip));
        EXPECT_TRUE(std::isfinite(r.pp.tef));
        EXPECT_EQ(r.pp.aipb, r.pp.aip / r.pp.anb);
        SfTable cache = table_for();
        each_event(run.s, r, cache, [&](const Event&, const EventInt& ei) {
            EXPECT_TRUE(all_finite(ei));
            if (c.isyn == 0) {
                EXPECT_EQ(ei.pint, 0.5f);
            }
        });
        // the whole run, with the interference term on
        simulate(run.s);
        run_summary(run.s);
        for (float v : run.s.scan.aint) ASSERT_TRUE(std::isfinite(v)) << c.radiation;
        const std::string out = run.out.str();
        EXPECT_TRUE(simtest::finite_text(out)) << c.radiation;
        if (c.right_angle && c.isyn == 2) {
            EXPECT_NE(out.find(" calculated intensity of the primary reflection:        0.00\n"),
                      std::string::npos);
            EXPECT_LT(run.s.results.aiprc, 1e-6f * aip_sigma90);
        }
    }
}

// Every structure factor is computed once per run, over both passes, most
// together with their Friedel mates, and equals the direct computation;
// a table without its grid (a hash map alone) gives the same numbers.
TEST(SimIntensity, StructureFactorsAreComputedOnceAndEqualTheDirectValues) {
    simtest::Run run;
    SfTable table = table_for(), no_grid(-1, -1, -1);
    ASSERT_TRUE(table.dense());
    ASSERT_FALSE(no_grid.dense());
    std::set<std::tuple<int, int, int>> distinct;
    std::size_t uses = 0;
    zelka::fcalc1_work w;
    for (int ipass = 0; ipass < 2; ++ipass) {
        PassRun r = prepare(run.s, ipass);
        each_event(run.s, r, table, [&](const Event& ev, const EventInt& ei) {
            distinct.insert({ev.he, ev.ke, ev.le});
            distinct.insert({ev.hc, ev.kc, ev.lc});
            uses += 2;
            const zelka::sf_value e = zelka::fcalc1(run.s.sf, w, ev.he, ev.ke, ev.le, ev.stle);
            const zelka::sf_value c = zelka::fcalc1(run.s.sf, w, ev.hc, ev.kc, ev.lc, ev.stlc);
            EXPECT_EQ(e.f, ei.fe);
            EXPECT_EQ(e.phase, ei.phe);
            EXPECT_EQ(c.f, ei.fc);
            EXPECT_EQ(c.phase, ei.phc);
            float f, ph;
            no_grid.get(run.s.sf, ev.hc, ev.kc, ev.lc, ev.stlc, f, ph);
            EXPECT_EQ(f, ei.fc);
            EXPECT_EQ(ph, ei.phc);
        });
    }
    EXPECT_EQ(table.requests(), uses);
    EXPECT_LE(table.computed(), distinct.size());
    EXPECT_GE(2 * table.computed(), distinct.size());
}

// A Friedel mate computed along with its reflection serves a later request
// only at the sin(theta)/lambda it was computed at; at another it is
// computed anew.  The mate of a noncentrosymmetric crystal differs from F(h).
TEST(SimIntensity, FriedelMateServesOnlyAtItsOwnSinThetaOverLambda) {
    simtest::JobLines job;
    job.group = "19 2 2";  // P 21 21 21, two atoms of two species
    job.species = {"O         0.        0.", "Fe        0.        0."};
    job.atoms = {"1 1. 0.11 0.27 0.43 0.003 0.004 0.005 0.0005 0. 0.",
                 "2 1. 0.61 0.08 0.19 0.002 0.002 0.002 0. 0. 0."};
    simtest::Run run(job);
    zelka::fcalc1_work w;
    SfTable table(10, 10, 10);
    float f, ph;
    table.get(run.s.sf, 1, 2, 3, 0.2f, f, ph);
    EXPECT_EQ(table.computed(), 1u);
    const zelka::sf_value plus = zelka::fcalc1(run.s.sf, w, 1, 2, 3, 0.2f);
    EXPECT_EQ(f, plus.f);
    EXPECT_EQ(ph, plus.phase);
    table.get(run.s.sf, -1, -2, -3, 0.2f, f, ph);  // the mate, already there
    EXPECT_EQ(table.computed(), 1u);
    const zelka::sf_value minus = zelka::fcalc1(run.s.sf, w, -1, -2, -3, 0.2f);
    EXPECT_EQ(f, minus.f);
    EXPECT_EQ(ph, minus.phase);
    EXPECT_NE(ph, plus.phase);
    table.get(run.s.sf, 2, 1, 1, 0.2f, f, ph);
    table.get(run.s.sf, -2, -1, -1, 0.3f, f, ph);  // the mate at another sl
    EXPECT_EQ(table.computed(), 3u);
    EXPECT_EQ(f, zelka::fcalc1(run.s.sf, w, -2, -1, -1, 0.3f).f);
    // outside the box: the hash map
    table.get(run.s.sf, 40, 0, 1, 0.5f, f, ph);
    EXPECT_EQ(f, zelka::fcalc1(run.s.sf, w, 40, 0, 1, 0.5f).f);
}

TEST(SimIntensity, LimitAngleGuards) {
    // circle of centres on the axis (c = 0): the point is inside the sphere
    // at every azimuth (as for an argument below -1: 180) or outside (0)
    EXPECT_FLOAT_EQ(limit_angle(1.0f, 0.0f, 0.0f, 0.25f, 0.5f), 180.0f);
    EXPECT_EQ(limit_angle(0.1f, 0.0f, 0.0f, 0.25f, 0.5f), 0.0f);
    // sphere too small for the plane: R = 0
    EXPECT_TRUE(std::isfinite(limit_angle(0.1f, 0.5f, 1.0f, 0.25f, 0.5f)));
    // a point on the far side of the circle: half a turn
    EXPECT_FLOAT_EQ(limit_angle(0.5f, 0.3f, 0.0f, 0.04f, 0.2f), 180.0f);
}

// An ideal crystal (no mosaic spread, no divergence, sharp wavelength)
// still gives finite numbers for every event of both passes.
TEST(SimIntensity, IdealCrystalStaysFinite) {
    simtest::JobLines job;
    job.beam = "0. 0. 100. 100000. 0.";
    job.radiation = "1.5 0. 1.0 1.6 0. 0.5";
    job.primary = "1 1 1 0. 0. -1. 1.";
    simtest::Run run(job);
    SfTable cache = table_for();
    for (int ipass = 0; ipass < 2; ++ipass) {
        PassRun r = prepare(run.s, ipass);
        EXPECT_TRUE(std::isfinite(r.pp.aip));
        EXPECT_TRUE(std::isfinite(r.pp.alorp));
        each_event(run.s, r, cache, [&](const Event&, const EventInt& ei) { EXPECT_TRUE(all_finite(ei)); });
    }
    simulate(run.s);
    run_summary(run.s);
    EXPECT_TRUE(simtest::finite_text(run.out.str()));
}

// A point that keeps its distance from the sphere centre across its whole
// width (dD = 0: here a point far outside every band sphere, dlo = dhi = 0)
// has no finite Lorentz factor: it is marked degenerate, carries no
// intensity and stays out of the list and the scan.
TEST(SimIntensity, EventWithoutDistanceChangeCarriesNoIntensity) {
    simtest::Run run;
    PassRun r = prepare(run.s);
    Event ev;
    ev.he = 1;
    ev.ke = 1;
    ev.le = -1;
    ev.hc = 1;
    ev.kc = 1;
    ev.lc = 3;
    ev.stle = 0.16f;
    ev.stlc = 0.3f;
    ev.the = 0.25f;
    ev.thc = 0.5f;
    ev.rho = 1.3f;
    ev.rho2 = ev.rho * ev.rho;
    ev.qax = 0.0f;
    ev.cosd = 1.0f;
    ev.betad = 0.0f;
    SfTable table = table_for();
    request_structure_factors(table, ev);
    table.compute_pending(run.s.sf);
    EventInt ei;
    event_intensity(run.s, r.rc, r.pg, r.pp, ev, table, ei);
    EXPECT_EQ(ei.dlo, 0.0f);
    EXPECT_EQ(ei.dhi, 0.0f);
    EXPECT_TRUE(ei.degenerate);
    EXPECT_EQ(ei.alore, 0.0f);
    EXPECT_EQ(ei.aizel, 0.0f);
    EXPECT_EQ(ei.aimxw, 0.0f);
    EXPECT_TRUE(all_finite(ei));
    run.s.scan.drum1 = -1.0f;  // even a negative threshold lets no degenerate crossing into the scan
    add_event_to_scan(run.s, ev, ei, r.pp);
    EXPECT_EQ(run.s.results.nprof, 0);
}

// The benchmark job of a 20 A cell (50 atoms in P 21 21 21, Mo K-alpha):
// every structure factor the table serves as the Friedel mate of another
// reflection's computation is bit for bit the direct computation of its own
// indices at the sin(theta)/lambda of its first request.
TEST(SimIntensity, FriedelMatesOfTheBenchmarkJobEqualTheDirectComputation) {
    std::ifstream f(std::string(ZELKA_SOURCE_DIR) + "/bench/large-cell.job");
    std::string job, line;
    for (int n = 1; std::getline(f, line); ++n) job += (n == 2 ? simtest::scratch("large-cell.ps") : line) + "\n";
    std::istringstream in(job);
    std::ostringstream out;
    intensity_data s;
    s.iin = &in;
    s.iout = &out;
    zelka::setup_run(s);
    const RunConst rc = run_constants(s);
    PassGeom pg = pass_geometry(s, 0);
    SfTable table(pg.hmax + std::abs(s.primary.ihp), pg.kmax + std::abs(s.primary.ikp), pg.lmax + std::abs(s.primary.ilp));
    std::vector<std::tuple<int, int, int, float>> asked;
    search_events(s, rc, pg, [&](const Event& ev) {
        request_structure_factors(table, ev);
        asked.emplace_back(ev.he, ev.ke, ev.le, ev.stle);
        asked.emplace_back(ev.hc, ev.kc, ev.lc, ev.stlc);
    });
    table.compute_pending(s.sf);
    std::set<std::tuple<int, int, int>> checked;
    zelka::fcalc1_work w;
    for (const auto& [h, k, l, sl] : asked) {
        if (!table.is_mate(h, k, l) || !checked.insert({h, k, l}).second) continue;
        float fv, ph;
        table.lookup(h, k, l, fv, ph);
        const zelka::sf_value d = zelka::fcalc1(s.sf, w, h, k, l, sl);
        ASSERT_EQ(fv, d.f) << h << " " << k << " " << l;
        ASSERT_EQ(ph, d.phase) << h << " " << k << " " << l;
    }
    EXPECT_GT(checked.size(), 100000u);  // about half of the reflections came as mates
}
