// Hot paths of the simulation on the large-cell benchmark job
// (bench/large-cell.job): the geometric event search of one pass, the
// intensities of its events with the structure-factor cache, and the
// profile of one crossing on the 36001-step grid; and the profile of every
// event of the organic-cell map job (bench/map/organic-cell.job), as a
// psi-energy map computes it at each energy (whole and cut).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fortran/format.hpp"
#include "run/phases.hpp"
#include "sim/sim.hpp"

namespace {

using namespace zelka;
using namespace zelka::sim;

// The benchmark job (found from the source tree or the build directory)
// read and the crystal set up, as zelka() does before the passes; the
// listing is discarded and the plot file goes to the temporary directory.
std::unique_ptr<intensity_data> set_up(const std::string& name, std::ostringstream& out, std::istringstream& in) {
    std::ifstream f("bench/" + name);
    if (!f) f.open("../bench/" + name);
    std::string job, line;
    for (int n = 1; std::getline(f, line); ++n)
        job += (n == 2 ? (std::filesystem::temp_directory_path() / "zelka-bench-large-cell.ps").string() : line) + "\n";
    in.str(job);
    auto s = std::make_unique<intensity_data>();
    s->iin = &in;
    s->iout = &out;
    setup_run(*s);
    return s;
}

void BM_EventSearch(benchmark::State& state) {
    std::ostringstream out;
    std::istringstream in;
    auto s = set_up("large-cell.job", out, in);
    const RunConst rc = run_constants(*s);
    for (auto _ : state) {
        PassGeom pg = pass_geometry(*s, 0);
        search_events(*s, rc, pg, [](const Event& ev) { benchmark::DoNotOptimize(ev.psi1e); });
        state.counters["events"] = pg.nev360;
    }
}
BENCHMARK(BM_EventSearch)->Unit(benchmark::kMillisecond);

void BM_EventIntensities(benchmark::State& state) {
    std::ostringstream out;
    std::istringstream in;
    auto s = set_up("large-cell.job", out, in);
    const RunConst rc = run_constants(*s);
    PassGeom pg = pass_geometry(*s, 0);
    const Primary pp = primary_pass(*s, rc, pg);
    SfTable table(pg.hmax + 2, pg.kmax + 3, pg.lmax + 4);
    EventInt ei;
    for (auto _ : state) {  // the first iteration fills the table
        search_events(*s, rc, pg, [&](const Event& ev) {
            request_structure_factors(table, ev);
            table.compute_pending(s->sf);
            event_intensity(*s, rc, pg, pp, ev, table, ei);
            benchmark::DoNotOptimize(ei.aimxw);
        });
    }
    state.counters["computed"] = double(table.computed());
}
BENCHMARK(BM_EventIntensities)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ProfileCrossing(benchmark::State& state) {
    std::ostringstream out;
    std::istringstream in;
    auto s = set_up("large-cell.job", out, in);
    s->scan.nnn = int(state.range(0));
    Event ev;
    ev.betad = 20.0f;
    EventInt ei;
    ei.wlo = 0.02f;
    ei.whi = 0.05f;
    ei.slo = ei.wlo * 0.8493218f;
    ei.shi = ei.whi * 0.8493218f;
    ei.amix = 0.4f;
    ei.gl = ei.gh = 1.0f;
    ei.ll = ei.lh = 1.0f;
    ei.sclo = ei.schi = 1.0f;
    ei.pkh = 1.0f;
    ei.aizel = 1.0f;
    ei.aiauf = 0.5f;
    ei.pint = 0.5f;
    Primary pp;
    pp.anb = 1.0f;
    pp.aipb = 10.0f;
    for (auto _ : state) add_crossing(*s, ev, ei, pp, 12.345f, true);
    state.counters["steps"] = s->scan.nstep + 1;
}
BENCHMARK(BM_ProfileCrossing)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

// Every event of a pass in the calculated scan (the scan threshold 0 of a
// psi-energy map): 25726 events, 50664 crossings on 36001 steps, added on
// one thread as one range of steps; with whole profiles (argument 0) and
// with the profile cut of the map by default (43: 4.3e-8 cps).
void BM_ProfileEveryEvent(benchmark::State& state) {
    std::ostringstream out;
    std::istringstream in;
    auto s = set_up("map/organic-cell.job", out, in);
    s->scan.drum1 = 0.0f;
    s->options.profile_cut = float(state.range(0)) * 1e-9f;
    const RunConst rc = run_constants(*s);
    PassGeom pg = pass_geometry(*s, 0);
    const Primary pp = primary_pass(*s, rc, pg);
    SfTable table(pg.hmax + 2, pg.kmax + 3, pg.lmax + 4);
    std::vector<Event> events;
    std::vector<EventInt> ints;
    search_events(*s, rc, pg, [&](const Event& ev) {
        request_structure_factors(table, ev);
        table.compute_pending(s->sf);
        events.push_back(ev);
        ints.emplace_back();
        event_intensity(*s, rc, pg, pp, ev, table, ints.back());
    });
    ScanCrossings crossings;
    crossings.resize(events.size());
    long long n = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        crossings.prepare(i, *s, events[i], ints[i], pp);
        n += crossings.count(i);
    }
    for (auto _ : state) {
        std::fill(s->scan.aint.begin(), s->scan.aint.end(), 0.0f);
        crossings.add_to_scan(*s, 0, s->scan.nstep);
        benchmark::DoNotOptimize(s->scan.aint.data());
    }
    state.counters["crossings"] = double(n);
    state.counters["steps"] = s->scan.nstep + 1;
}
BENCHMARK(BM_ProfileEveryEvent)->Arg(0)->Arg(43)->Unit(benchmark::kMillisecond);

}  // namespace
