// Hot paths of the simulation on the large-cell benchmark job
// (bench/large-cell.job): the geometric event search of one pass, the
// intensities of its events with the structure-factor cache, and the
// profile of one crossing on the 36001-step grid.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fortran/format.hpp"
#include "run/phases.hpp"
#include "sim/sim.hpp"

namespace {

using namespace zelka;
using namespace zelka::sim;

// The benchmark job (found from the source tree or the build directory)
// read and the crystal set up, as zelka() does before the passes; the
// listing is discarded and the plot file goes to the temporary directory.
std::unique_ptr<intensity_data> large_cell(std::ostringstream& out, std::istringstream& in) {
    std::ifstream f("bench/large-cell.job");
    if (!f) f.open("../bench/large-cell.job");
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
    auto s = large_cell(out, in);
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
    auto s = large_cell(out, in);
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
    auto s = large_cell(out, in);
    s->nnn = int(state.range(0));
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
    state.counters["steps"] = s->nstep + 1;
}
BENCHMARK(BM_ProfileCrossing)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
