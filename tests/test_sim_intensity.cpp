// Event intensity model: the primary reflection of a pass and the
// intensities of the events, with the guarded cases.
#include <cmath>
#include <set>
#include <tuple>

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

template <class F>
void each_event(intensity_data& s, PassRun& r, SfCache& cache, F&& f) {
    EventInt ei;
    search_events(s, r.rc, r.pg, [&](const Event& ev) {
        event_intensity(s, r.rc, r.pg, r.pp, ev, cache, ei);
        f(ev, ei);
    });
}

}  // namespace

// Silicon 2 2 2 is forbidden: no primary intensity and no weakening, but the
// detour peaks remain.
TEST(SimIntensity, ForbiddenPrimaryKeepsTheDetourPeaks) {
    simtest::Run run;
    ASSERT_LE(run.s.fprim, 0.001f);
    PassRun r = prepare(run.s);
    EXPECT_EQ(r.pp.aip, 0.0f);
    EXPECT_EQ(r.pp.aipb, 0.0f);
    EXPECT_EQ(r.pp.pkin, 0.0f);
    SfCache cache(4096);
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
    ASSERT_GT(run.s.fprim, 1.0f);
    PassRun r = prepare(run.s);
    EXPECT_GT(r.pp.aip, 0.0f);
    EXPECT_FLOAT_EQ(r.pp.aipb, r.pp.aip / r.pp.anb);
    SfCache cache(4096);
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
        run.s.amur = 31.5f;
        PassRun r = prepare(run.s);
        EXPECT_EQ(r.pp.absp, 1.0f);
        SfCache cache(4096);
        each_event(run.s, r, cache, [&](const Event&, const EventInt& ei) {
            EXPECT_EQ(ei.ae, 1.0f);
            EXPECT_EQ(ei.ac, 1.0f);
        });
        run.s.amur = 1.0f;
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
        int isyn;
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
        ASSERT_EQ(run.s.isyn, c.isyn) << c.radiation;
        PassRun r = prepare(run.s);
        ASSERT_GT(run.s.fprim, 1.0f);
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
        SfCache cache(4096);
        each_event(run.s, r, cache, [&](const Event&, const EventInt& ei) {
            EXPECT_TRUE(all_finite(ei));
            if (c.isyn == 0) {
                EXPECT_EQ(ei.pint, 0.5f);
            }
        });
        // the whole run, with the interference term on
        simulate(run.s);
        run_summary(run.s);
        for (float v : run.s.aint) ASSERT_TRUE(std::isfinite(v)) << c.radiation;
        const std::string out = run.out.str();
        EXPECT_TRUE(simtest::finite_text(out)) << c.radiation;
        if (c.right_angle && c.isyn == 2) {
            EXPECT_NE(out.find(" calculated intensity of the primary reflection:        0.00\n"),
                      std::string::npos);
            EXPECT_LT(run.s.aiprc, 1e-6f * aip_sigma90);
        }
    }
}

// Every structure factor is computed once per run, over both passes.
TEST(SimIntensity, StructureFactorsAreComputedOnce) {
    simtest::Run run;
    SfCache cache(4096);
    std::set<std::tuple<int, int, int>> distinct;
    std::size_t uses = 0;
    for (int ipass = 0; ipass < 2; ++ipass) {
        PassRun r = prepare(run.s, ipass);
        each_event(run.s, r, cache, [&](const Event& ev, const EventInt& ei) {
            distinct.insert({ev.he, ev.ke, ev.le});
            distinct.insert({ev.hc, ev.kc, ev.lc});
            uses += 2;
            const zelka::sf_value v = zelka::fcalc1(run.s, run.s.fcw, ev.he, ev.ke, ev.le, ev.stle);
            EXPECT_EQ(v.f, ei.fe);
            EXPECT_EQ(v.phase, ei.phe);
        });
    }
    EXPECT_EQ(cache.computed(), distinct.size());
    EXPECT_EQ(cache.computed() + cache.hits(), uses);
    // a full table computes the rest directly, with the same results
    SfCache tiny(0);
    const std::size_t cap = tiny.capacity();
    float f, ph;
    for (int h = 10; h < 10 + int(cap); ++h) tiny.get(run.s, h, 1, 1, 0.1f, f, ph);
    EXPECT_EQ(tiny.computed(), cap);
    tiny.get(run.s, 1, 1, 1, 0.16f, f, ph);
    tiny.get(run.s, 1, 1, 1, 0.16f, f, ph);
    const zelka::sf_value direct = zelka::fcalc1(run.s, run.s.fcw, 1, 1, 1, 0.16f);
    EXPECT_EQ(f, direct.f);
    EXPECT_EQ(ph, direct.phase);
    EXPECT_EQ(tiny.computed(), cap + 2);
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
    SfCache cache(4096);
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
    SfCache cache(16);
    EventInt ei;
    event_intensity(run.s, r.rc, r.pg, r.pp, ev, cache, ei);
    EXPECT_EQ(ei.dlo, 0.0f);
    EXPECT_EQ(ei.dhi, 0.0f);
    EXPECT_TRUE(ei.degenerate);
    EXPECT_EQ(ei.alore, 0.0f);
    EXPECT_EQ(ei.aizel, 0.0f);
    EXPECT_EQ(ei.aimxw, 0.0f);
    EXPECT_TRUE(all_finite(ei));
    run.s.drum1 = -1.0f;  // even a negative threshold lets no degenerate crossing into the scan
    add_event_to_scan(run.s, ev, ei, r.pp);
    EXPECT_EQ(run.s.nprof, 0);
}
