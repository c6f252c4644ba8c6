// Events list and the pass block: entry selection, the 600-entry limit,
// the stable sort, the row layout and the printed phases.
#include <string>
#include <vector>

#include "test_sim_fixture.hpp"

using namespace zelka;
using namespace zelka::sim;

namespace {

// Both crossings, psi1e = 5 and psi2e = -5, lie inside the -30..30 range of scan_state and |aimxw|
// is far above its drumin of 10, so one call of list_crossings with these defaults adds two
// entries: first crossing first, second crossing second.
struct Fake {
    PassGeom pg;
    Event ev;
    EventInt ei;
    Primary pp;
    Fake() {
        pg.ipass = 0;
        pg.hp = 1.0f;
        pg.hp2 = 1.0f;
        ev.he = 1;
        ev.ke = -2;
        ev.le = 3;
        ev.hc = 1;
        ev.kc = 4;
        ev.lc = -1;
        ev.psi1e = 5.0f;
        ev.psi2e = -5.0f;
        ev.betad = 5.0f;
        ei.fe = 12.5f;
        ei.fc = 7.25f;
        ei.phe = 3.5f;  // prints as -159.5
        ei.phc = 0.5f;
        ei.fwhm = 0.2f;
        ei.abse = 2.0f;
        ei.p12 = 0.75f;
        ei.aizel = 100.0f;
        ei.aiauf = 4.0f;
        ei.aimxw = 500.0f;
        pp.anb = 1.0f;
    }
};

intensity_data scan_state(float drumin) {
    intensity_data s;
    s.scan.psia = -30.0f;
    s.scan.psie = 30.0f;
    s.scan.drumin = drumin;
    return s;
}

}  // namespace

TEST(SimList, SixHundredEntriesFitTheSixHundredFirstStopsTheRun) {
    intensity_data s = scan_state(10.0f);
    Fake f;
    auto list = std::make_unique<EventsList>();
    // 300 calls with two crossings each give exactly 600 entries. The loop stands outside the try
    // block, so a Stop thrown at or before the 600th entry would fail the test instead of being
    // taken for the expected one.
    for (int i = 0; i < 300; ++i) list_crossings(s, f.pg, f.ev, f.ei, f.pp, *list);
    EXPECT_EQ(list->nlist, 600);
    try {
        f.ev.psi2e = 100.0f;  // outside the range: only the first crossing is an entry
        list_crossings(s, f.pg, f.ev, f.ei, f.pp, *list);
        // Reached only if entry 601 was accepted without a Stop.
        FAIL() << "no stop";
    } catch (const Stop& stop) {
        const std::vector<std::string> expected = {" the number of output lines is to large",
                                                   " please increase drumin on the seventh input line"};
        EXPECT_EQ(stop.lines, expected);
    }
}

TEST(SimList, EntrySelection) {
    Fake f;
    auto list = std::make_unique<EventsList>();
    // drumin <= 0: no entries at all, the crossings still count for nrange
    for (float drumin : {0.0f, -1.0f}) {
        intensity_data s = scan_state(drumin);
        list->reset();
        list_crossings(s, f.pg, f.ev, f.ei, f.pp, *list);
        EXPECT_EQ(list->nlist, 0);
        EXPECT_EQ(list->nrange, 2);
    }
    intensity_data s = scan_state(10.0f);
    struct Case {
        float psi, aimxw;
        int nrange, nlist;
    };
    const Case cases[] = {
        {-34.9f, 500.0f, 1, 1},  // in the margin: counted and listed (not printed)
        {-35.0f, 500.0f, 0, 0},  // psia - 5 itself is out
        {34.9f, 500.0f, 1, 1},
        {35.0f, 500.0f, 0, 0},
        {0.0f, 10.0f, 1, 1},     // exactly drumin
        {0.0f, 9.99f, 1, 0},
        {0.0f, -20.0f, 1, 1},    // |aimxw|
    };
    for (const auto& c : cases) {
        list->reset();
        f.ev.psi1e = c.psi;
        f.ev.psi2e = 1000.0f;
        f.ei.aimxw = c.aimxw;
        list_crossings(s, f.pg, f.ev, f.ei, f.pp, *list);
        EXPECT_EQ(list->nrange, c.nrange) << c.psi << " " << c.aimxw;
        EXPECT_EQ(list->nlist, c.nlist) << c.psi << " " << c.aimxw;
    }
    // the event-curve fields in every pass
    list->reset();
    f.ev.psi1e = 1.0f;
    f.ei.aimxw = 500.0f;
    f.ei.iext = 3;
    f.ev.rho2 = 0.25f;
    list_crossings(s, f.pg, f.ev, f.ei, f.pp, *list);
    EXPECT_EQ(list->e[0].curve.iext, 3);
    EXPECT_EQ(list->e[0].curve.rho2, 0.25f);
    f.pg.ipass = 1;
    list_crossings(s, f.pg, f.ev, f.ei, f.pp, *list);
    EXPECT_EQ(list->e[1].curve.iext, 3);
    EXPECT_EQ(list->e[1].curve.rho2, 0.25f);
}

TEST(SimList, SortIsStableByPsi) {
    auto list = std::make_unique<EventsList>();
    const float psi[] = {3.0f, 1.0f, 2.0f, 1.0f, -4.0f, 2.0f, 1.0f};
    list->nlist = 7;
    for (int i = 0; i < 7; ++i) {
        list->e[i].psi = psi[i];
        list->e[i].he = i;  // original position
    }
    sort_list(*list);
    const int order[] = {4, 1, 3, 6, 2, 5, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(list->e[i].he, order[i]) << i;
}

TEST(SimList, RowLayoutAndPrintedPhase) {
    intensity_data s = scan_state(10.0f);
    Fake f;
    auto list = std::make_unique<EventsList>();
    list_crossings(s, f.pg, f.ev, f.ei, f.pp, *list);
    std::string row;
    table_row(list->e[0], row);
    // Has to stop the test on failure, because substr throws when its start lies beyond the end of
    // a shorter row.
    ASSERT_EQ(row.size(), 132u);
    EXPECT_EQ(row.substr(0, 12), "   1  -2   3");
    EXPECT_EQ(row.substr(12, 8), "   12.50");
    EXPECT_EQ(row.substr(20, 7), " -159.5");  // 3.5 rad = 200.5 degrees - 360
    EXPECT_EQ(row.substr(34, 12), "   1   4  -1");
    // 0.5 rad = 28.65 degrees, below 180, so nothing is subtracted.
    EXPECT_EQ(row.substr(54, 7), "   28.6");
    EXPECT_EQ(row.substr(68, 12), "      500.00");  // 100 / 0.2
    // aiauf / fwhm = 4 / 0.2.
    EXPECT_EQ(row.substr(80, 12), "       20.00");
    EXPECT_EQ(row.substr(92, 6), "  0.75");
    EXPECT_EQ(row.substr(98, 6), "  0.50");  // 1 / abse
    EXPECT_EQ(row.substr(104, 5), "  i-o");
    EXPECT_EQ(row.substr(109, 6), " 0.200");
    EXPECT_EQ(row.substr(115, 8), "    5.00");
    EXPECT_EQ(row.substr(123, 9), "    5.000");
    table_row(list->e[1], row);
    EXPECT_EQ(row.substr(104, 5), "  o-i");
    EXPECT_EQ(row.substr(123, 9), "   -5.000");
    EXPECT_NEAR(phase_degrees(3.5f), -159.465f, 1e-3f);
    EXPECT_NEAR(phase_degrees(3.14159f), 180.0f, 1e-3f);  // 180 itself stays
}

// The record of a pass: the plot's rows for every entry of the list (the
// 5-degree margin too); table rows only inside the range, sorted by psi;
// the line's share of the measured primary intensity; the phase as listed.
TEST(SimList, PassRecord) {
    intensity_data s = scan_state(10.0f);
    s.measured.aiprm = 300.0f;
    s.measured.siprm = 6.0f;
    s.primary.phrad = 4.0f;  // above pi
    Fake f;
    f.ev.psi1e = 5.0f;
    f.ev.psi2e = -33.0f;  // in the margin
    f.ev.rho2 = 0.5f;
    auto list = std::make_unique<EventsList>();
    list_crossings(s, f.pg, f.ev, f.ei, f.pp, *list);
    f.pg.nev360 = 8;
    const PassResult r = pass_result(s, f.pg, f.pp, *list);
    ASSERT_EQ(r.curves.size(), 2u);
    EXPECT_EQ(r.curves[0].rho2, 0.5f);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].psi, 5.0f);
    EXPECT_EQ(r.events[0].cross, 1);
    EXPECT_EQ(list->e[0].psi, -33.0f);  // the list sorted
    EXPECT_EQ(r.nrange, 2);
    EXPECT_EQ(r.nev360, 8);
    EXPECT_FLOAT_EQ(r.primary.phase, (4.0f - 6.2831855f) * kRadDeg);
    EXPECT_EQ(s.primary.phrad, 4.0f);
    // shares of K-alpha1 and K-alpha2 for a tube, all of it for synchrotron
    // radiation; the run's value stays
    EXPECT_FLOAT_EQ(r.primary.aiprm, 200.0f);
    EXPECT_FLOAT_EQ(r.primary.siprm, 4.0f);
    EXPECT_FLOAT_EQ(measured_share(s, 1).aiprm, 100.0f);
    EXPECT_EQ(s.measured.aiprm, 300.0f);
    s.radiation.polarisation = Polarisation::plus;
    EXPECT_EQ(measured_share(s, 0).aiprm, 300.0f);
}

// A pass block of silicon 2 2 2: heading layout, only rows inside the psi
// range, sorted, the plot's rows for every entry, drumin = 0 prints the
// heading without rows.
TEST(SimList, PassBlockOfSilicon) {
    for (const char* scan : {"-30. 30. 10. 0 0.1 0.", "-30. 30. 10. 0 0. 0."}) {
        simtest::JobLines job;
        job.scan = scan;
        simtest::Run run(job);
        simulate(run.s);
        const auto lines = run.lines();
        std::size_t head = 0;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find("Izelka") != std::string::npos) {
                head = i;
                break;
            }
        ASSERT_GT(head, 0u);
        EXPECT_EQ(lines[head].size(), 131u);
        EXPECT_EQ(lines[head],
                  "   H   K   L      F     phi  THETA   H   K   L      F     phi  THETA      Izelka"
                  "      Iaufhe   p12  abs*       FWHM    BETA     PSI");
        EXPECT_EQ(lines[head + 1], "");
        float last = -1e9f;
        int rows = 0;
        for (std::size_t i = head + 2; i < lines.size() && !lines[i].empty(); ++i) {
            ASSERT_EQ(lines[i].size(), 132u) << lines[i];
            const float psi = std::stof(lines[i].substr(123));
            EXPECT_GE(psi, last);
            EXPECT_GE(psi, -30.0f);
            EXPECT_LE(psi, 30.0f);
            last = psi;
            ++rows;
        }
        const PassResult& first = run.s.results.passes.front();
        EXPECT_EQ(int(first.events.size()), rows);
        if (run.s.scan.drumin > 0.0f) {
            EXPECT_GT(rows, 0);
            EXPECT_GE(int(first.curves.size()), rows);
            EXPECT_GE(first.nrange, int(first.curves.size()));
        } else {
            EXPECT_EQ(rows, 0);
            EXPECT_TRUE(first.curves.empty());
            EXPECT_GT(first.nrange, 0);
        }
        EXPECT_TRUE(simtest::finite_text(run.out.str()));
    }
}
