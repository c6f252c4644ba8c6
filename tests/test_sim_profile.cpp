// Psi-scan profile synthesis: the shape of one crossing on the step grid,
// the interference term, the gate and the extremes.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "test_sim_fixture.hpp"

using namespace zelka;
using namespace zelka::sim;

namespace {

// A grid psia..psie with zsw steps per degree, all zero.
void grid(intensity_data& s, float psia, float psie, float zsw, int nnn = 0) {
    s.scan.psia = psia;
    s.scan.psie = psie;
    s.scan.zsw = zsw;
    s.scan.zsw0 = zsw;
    s.scan.nnn = nnn;
    s.scan.nstep = int(std::lround((psie - psia) * zsw));
    s.scan.aint.assign(std::size_t(s.scan.nstep) + 1, 0.0f);
}

// Shape constants of an event with half widths wlo, whi, as the intensity
// model forms them.
EventInt shape(float wlo, float whi, float amix) {
    EventInt e;
    e.wlo = wlo;
    e.whi = whi;
    e.fwhm = wlo + whi;
    e.amix = amix;
    profile_shape(e);
    e.aizel = 1.0f;
    e.aimxw = 1.0f;
    e.pint = 0.5f;
    return e;
}

Primary unit_primary() {
    Primary p;
    p.anb = 1.0f;
    return p;
}

}  // namespace

// wlo = 0: the narrow side is a plateau of height pkh from the crossing to
// the midpoint between the two crossings of the point (betad away).
TEST(SimProfile, NarrowSideOfZeroWidthIsAPlateau) {
    intensity_data s;
    grid(s, -2.0f, 2.0f, 10.0f);
    EventInt ei = shape(0.0f, 0.2f, 0.4f);
    Event ev;
    ev.betad = 0.55f;
    add_crossing(s, ev, ei, unit_primary(), 0.0f, true);
    for (int j = 0; j <= s.scan.nstep; ++j) {
        const float psi = s.scan.psia + float(j) / s.scan.zsw;
        if (psi < -0.55f)
            EXPECT_EQ(s.scan.aint[j], 0.0f) << psi;
        else if (psi <= 0.001f)
            EXPECT_EQ(s.scan.aint[j], ei.pkh) << psi;
        else
            EXPECT_LT(s.scan.aint[j], ei.pkh) << psi;
    }
    EXPECT_GT(s.scan.aint[21], s.scan.aint[22]);
    // the mirror image for the second crossing
    intensity_data m;
    grid(m, -2.0f, 2.0f, 10.0f);
    add_crossing(m, ev, ei, unit_primary(), 0.0f, false);
    for (int j = 0; j <= m.scan.nstep; ++j) EXPECT_NEAR(m.scan.aint[j], s.scan.aint[m.scan.nstep - j], 1e-5f * ei.pkh) << j;
}

// The profile has unit area: the sum over a fine grid times the step width
// is the intensity (here 1), for symmetric and asymmetric events.
TEST(SimProfile, ProfileHasUnitArea) {
    for (float amix : {0.0f, 0.3f, 1.0f}) {
        intensity_data s;
        grid(s, -180.0f, 180.0f, 1000.0f);
        EventInt ei = shape(0.05f, 0.12f, amix);
        Event ev;
        ev.betad = 170.0f;
        add_crossing(s, ev, ei, unit_primary(), 0.0f, true);
        double sum = 0;
        for (float v : s.scan.aint) sum += v;
        // the Lorentzian tails beyond +-180 degrees are cut off
        EXPECT_NEAR(sum / s.scan.zsw, 1.0, 0.001 + 0.002 * amix) << amix;
    }
}

TEST(SimProfile, InterferenceTerm) {
    const float phtrip = 0.7f;
    // nnn = 0: the scan does not depend on the phases
    {
        intensity_data a, b;
        grid(a, -1.0f, 1.0f, 20.0f);
        grid(b, -1.0f, 1.0f, 20.0f);
        EventInt ei = shape(0.05f, 0.1f, 0.5f);
        ei.aiauf = 0.3f;
        Event ev;
        ev.betad = 0.5f;
        Primary pp = unit_primary();
        pp.aipb = 5.0f;
        add_crossing(a, ev, ei, pp, 0.1f, true);
        ei.phtrip = 2.5f;
        add_crossing(b, ev, ei, pp, 0.1f, true);
        EXPECT_EQ(a.scan.aint, b.scan.aint);
    }
    // a forbidden primary (aipb = 0): b is replaced by 0, no interference:
    // the detour peak alone
    {
        intensity_data a, b;
        grid(a, -1.0f, 1.0f, 20.0f, 3);
        grid(b, -1.0f, 1.0f, 20.0f, 0);
        EventInt ei = shape(0.05f, 0.1f, 0.5f);
        ei.phtrip = phtrip;
        Event ev;
        ev.betad = 0.5f;
        add_crossing(a, ev, ei, unit_primary(), 0.1f, false);
        ei.aiauf = 0.0f;
        add_crossing(b, ev, ei, unit_primary(), 0.1f, false);
        EXPECT_EQ(a.scan.aint, b.scan.aint);
    }
    // slo = 0 (wlo = 0) with nnn != 0: the phase turns in a step; at the
    // crossing itself t = 0 and arctan is taken as 0
    {
        intensity_data s;
        grid(s, -1.0f, 1.0f, 10.0f, 2);
        EventInt ei = shape(0.0f, 0.1f, 0.5f);
        ei.phtrip = phtrip;
        Event ev;
        ev.betad = 0.3f;
        Primary pp = unit_primary();
        pp.aipb = 4.0f;
        add_crossing(s, ev, ei, pp, 0.0f, true);
        for (float v : s.scan.aint) EXPECT_TRUE(std::isfinite(v));
        const float a = ei.pkh;  // aizel = 1
        const float expected = a + 2.0f * std::sqrt(4.0f * a) * std::cos(1.5707964f + phtrip) * 0.5f;
        EXPECT_FLOAT_EQ(s.scan.aint[10], expected);
        // left of the crossing (narrow side, plateau): phase phtrip - pi/2 + pi/2
        const float left = a + 2.0f * std::sqrt(4.0f * a) * std::cos(1.5707964f - 1.5707964f + phtrip) * 0.5f;
        EXPECT_FLOAT_EQ(s.scan.aint[9], left);
    }
}

TEST(SimProfile, GateAndOffGridCrossings) {
    simtest::Run run;
    intensity_data& s = run.s;
    EventInt ei = shape(0.05f, 0.1f, 0.5f);
    Event ev;
    ev.betad = 1.0f;
    ev.psi1e = 0.0f;
    ev.psi2e = s.scan.psie + 1.0f;  // off the grid: its wide side still reaches in
    const Primary pp = unit_primary();
    // zsw0 < 0: nothing is added, nothing counted
    s.scan.zsw0 = -s.scan.zsw;
    add_event_to_scan(s, ev, ei, pp);
    EXPECT_EQ(s.results.nprof, 0);
    for (float v : s.scan.aint) EXPECT_EQ(v, 0.0f);
    // below the gate drum1 = 0.01 drumin
    s.scan.zsw0 = s.scan.zsw;
    ei.aimxw = 0.5f * s.scan.drum1;
    add_event_to_scan(s, ev, ei, pp);
    EXPECT_EQ(s.results.nprof, 0);
    ei.aimxw = 2.0f * s.scan.drum1;
    add_event_to_scan(s, ev, ei, pp);
    EXPECT_EQ(s.results.nprof, 2);
    EXPECT_GT(s.scan.aint[s.scan.nstep], s.scan.aint[s.scan.nstep - 50]);
    EXPECT_GT(s.scan.aint[s.scan.nstep - 50], 0.0f);
}

TEST(SimProfile, ExtremesOfTheCompletedScan) {
    intensity_data s;
    grid(s, -1.0f, 1.0f, 10.0f);
    s.results.aiprc = 7.0f;
    // no events: the base everywhere, both extremes at the last step
    complete_scan(s);
    EXPECT_EQ(s.results.acmax, 7.0f);
    EXPECT_EQ(s.results.acmin, 7.0f);
    EXPECT_FLOAT_EQ(s.results.psicmx, 1.0f);
    EXPECT_FLOAT_EQ(s.results.psicmn, 1.0f);
    for (float v : s.scan.aint) EXPECT_EQ(v, 7.0f);
    // a peak and a dip; equal values: the last step wins
    grid(s, -1.0f, 1.0f, 10.0f);
    s.scan.aint[3] = 2.0f;
    s.scan.aint[8] = 2.0f;
    s.scan.aint[5] = -3.0f;
    s.scan.aint[15] = -3.0f;
    complete_scan(s);
    EXPECT_EQ(s.results.acmax, 9.0f);
    EXPECT_FLOAT_EQ(s.results.psicmx, -0.2f);
    EXPECT_EQ(s.results.acmin, 4.0f);
    EXPECT_FLOAT_EQ(s.results.psicmn, 0.5f);
}

// zsw0 < 0 in the job: the scan holds the primary base only, the
// calculated block is left out and no diagram is drawn.
TEST(SimProfile, NegativeStepDensitySwitchesTheProfileOff) {
    simtest::JobLines job;
    job.primary = "1 1 1 0. 0. -1. 1.";
    job.scan = "-30. 30. -10. 0 10. 0.";
    simtest::Run run(job);
    ASSERT_LT(run.s.scan.zsw0, 0.0f);
    simulate(run.s);
    run_summary(run.s);
    EXPECT_EQ(run.s.results.nprof, 0);
    EXPECT_GT(run.s.results.aiprc, 0.0f);
    for (float v : run.s.scan.aint) EXPECT_EQ(v, run.s.results.aiprc);
    const std::string out = run.out.str();
    EXPECT_EQ(out.find("Maximum calculated intensity"), std::string::npos);
    EXPECT_NE(out.find(" Scan calculated for"), std::string::npos);
    plot_or_message(run.s);
    EXPECT_NE(run.out.str().find(" No graphical output is produced.\n"), std::string::npos);
}

// Four steps at a time and one step at a time give the same scan, bit for
// bit, on random crossings without the interference term: narrow sides of
// zero width (the constant pkh) and of finite width, distances betad from
// below one step to beyond the range, crossings on and off the grid, and
// grids whose step count is not a multiple of four.
TEST(SimProfile, FourAtATimeAndOneAtATimeAgreeOnRandomCrossings) {
    std::mt19937 rng(1220);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int trial = 0; trial < 400; ++trial) {
        const float zsw = 1.0f + 40.0f * u(rng);
        const float psia = -20.0f + 10.0f * u(rng), psie = psia + 1.0f + 30.0f * u(rng);
        const float wlo = trial % 5 == 0 ? 0.0f : 0.01f + 2.0f * u(rng);
        EventInt ei = shape(wlo, 0.01f + 2.0f * u(rng), u(rng));
        ei.aiauf = 2.0f * u(rng);
        Event ev;
        ev.betad = trial % 7 == 0 ? 0.3f / zsw * u(rng) : 40.0f * u(rng) * u(rng);
        Primary pp = unit_primary();
        pp.anb = 0.5f + u(rng);
        const float psc = psia - 5.0f + (psie - psia + 10.0f) * u(rng);
        for (bool first : {true, false}) {
            intensity_data fast, scalar;
            grid(fast, psia, psie, zsw);
            grid(scalar, psia, psie, zsw);
            add_crossing(fast, ev, ei, pp, psc, first, ProfilePath::fastest);
            add_crossing(scalar, ev, ei, pp, psc, first, ProfilePath::scalar);
            ASSERT_EQ(fast.scan.aint, scalar.scan.aint) << "trial " << trial << (first ? " i-o" : " o-i");
        }
    }
}

// The narrow side's steps are those within betad of the crossing, on the
// side away from the other crossing of the point.
TEST(SimProfile, NarrowSideStepsLieWithinBetadOfTheCrossing) {
    const float psia = -3.0f, zsw = 10.0f;
    const int nstep = 60;
    struct Case {
        float psc, betad;
        bool first;
        int lo, hi;
    };
    const Case cases[] = {
        {0.0f, 0.5f, true, 25, 30},    // -0.5 .. 0.0
        {0.0f, 0.5f, false, 31, 35},   // 0.1 .. 0.5
        {0.04f, 0.5f, true, 26, 30},   // -0.46 .. 0.0: within 0.5 of 0.04, at or below the centre step
        {0.0f, 0.0f, true, 30, 30},    // betad 0: the crossing's own step
        {0.0f, 0.0f, false, 31, 30},   // ... and nothing above it
        {-3.5f, 1.0f, true, 0, -1},    // below the grid: nothing of the lower part
        {-3.5f, 1.0f, false, 0, 5},    // ... the upper part from step 0
        {0.0f, 10.0f, true, 0, 30},    // up to the ends of the grid
        {0.0f, 10.0f, false, 31, 60},
    };
    for (const Case& c : cases) {
        const int ic = std::clamp(zelka::fio::nint((c.psc - psia) * zsw), -1, nstep);
        const StepRange r = narrow_steps(psia, zsw, c.psc, c.betad, ic, nstep, c.first);
        EXPECT_EQ(r.lo, c.lo) << c.psc << " " << c.betad << " " << c.first;
        EXPECT_EQ(r.hi, c.hi) << c.psc << " " << c.betad << " " << c.first;
    }
}

// The narrow side's steps, found by halving, are those of the step-by-step
// walk away from the centre step: for random grids, crossings on and off the
// grid, centre steps anywhere in -1..nstep, and distances betad from 0 to the
// whole range, negative, infinite or NaN.
TEST(SimProfile, NarrowSideStepsAsTheStepByStepWalkFindsThem) {
    const auto walk = [](float psia, float zsw, float psc, float betad, int ic, int nstep, bool first) {
        const auto x = [&](int j) { return psia + float(j) / zsw - psc; };
        const auto beyond = [&](int j) { return std::fabs(x(j)) > betad; };
        if (first) {
            int j = ic;
            while (j >= 0 && beyond(j) && !(x(j) < 0.0f)) --j;
            const int hi = j;
            while (j >= 0 && !beyond(j)) --j;
            return StepRange{j + 1, hi};
        }
        int j = ic + 1;
        while (j <= nstep && !beyond(j)) ++j;
        return StepRange{ic + 1, j - 1};
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float specials[] = {0.0f, -0.5f, INFINITY, NAN};
    for (int trial = 0; trial < 20000; ++trial) {
        const float zsw = trial % 3 == 0 ? 1000.0f * u(rng) + 0.5f : 1.0f + 20.0f * u(rng);
        const float psia = -180.0f + 100.0f * u(rng);
        const int nstep = int(u(rng) * 400.0f);
        const float psc = trial % 97 == 0 ? NAN : psia - 3.0f + (float(nstep) / zsw + 6.0f) * u(rng);
        const float betad = trial % 11 == 0 ? specials[trial % 4] : 30.0f * u(rng) * u(rng);
        const int ic = trial % 5 == 0 ? int(u(rng) * float(nstep + 2)) - 1
                                      : std::clamp(zelka::fio::nint((psc - psia) * zsw), -1, nstep);
        for (bool first : {true, false}) {
            const StepRange a = narrow_steps(psia, zsw, psc, betad, ic, nstep, first);
            const StepRange b = walk(psia, zsw, psc, betad, ic, nstep, first);
            ASSERT_TRUE(a.lo == b.lo && a.hi == b.hi)
                << "trial " << trial << (first ? " i-o" : " o-i") << ": " << a.lo << ".." << a.hi << " against "
                << b.lo << ".." << b.hi;
        }
    }
}

// Many crossings through ScanCrossings, added by ranges of steps as the
// threads add them (the fastest code: tails eight steps at a time where the
// processor can, the cosines of the interference term in batches), give the
// scan of the one-step-at-a-time walk over the whole grid, bit for bit:
// narrow and wide widths from far below one step to degrees, dips (aiauf >
// aizel) and peaks of intensities over twelve decades, on a 360-degree
// grid, without and with the interference term (a primary per block that
// is above some b and below others).
TEST(SimProfile, RangesOfStepsGiveTheStepByStepScan) {
    for (int nnn : {0, 2}) {
        std::mt19937 rng(2027);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        intensity_data fast, scalar;
        grid(fast, -180.0f, 180.0f, 20.0f, nnn);
        grid(scalar, -180.0f, 180.0f, 20.0f, nnn);
        const std::size_t n = 300;
        std::vector<Event> evs(n);
        std::vector<EventInt> eis(n);
        ScanCrossings crossings;
        crossings.resize(n);
        Primary pp = unit_primary();
        pp.aipb = 1e-3f;
        for (std::size_t i = 0; i < n; ++i) {
            const float w = std::pow(10.0f, -3.0f + 3.5f * u(rng));
            eis[i] = shape(i % 6 == 0 ? 0.0f : w * u(rng), w, u(rng));
            const float size = std::pow(10.0f, -8.0f + 12.0f * u(rng));
            eis[i].aizel = size * u(rng);
            eis[i].aiauf = size * u(rng);
            eis[i].phtrip = 6.2831853f * u(rng);
            eis[i].pint = u(rng);
            evs[i].psi1e = -185.0f + 370.0f * u(rng);
            evs[i].psi2e = evs[i].psi1e + 30.0f * u(rng);
            evs[i].betad = 0.5f * (evs[i].psi2e - evs[i].psi1e);
            crossings.prepare(i, fast, evs[i], eis[i], pp);
            ASSERT_EQ(crossings.count(i), 2);
        }
        const int cuts[] = {0, 1, 9, 1000, 3333, 7201};
        for (std::size_t r = 0; r + 1 < std::size(cuts); ++r)
            crossings.add_to_scan(fast, cuts[r], cuts[r + 1] - 1);
        crossings.add_to_scan(scalar, 0, scalar.scan.nstep, ProfilePath::scalar);
        ASSERT_EQ(fast.scan.aint, scalar.scan.aint) << "nnn " << nnn;
    }
}
