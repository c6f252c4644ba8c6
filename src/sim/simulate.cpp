// The wavelength passes of the simulation: for tube radiation K-alpha1 and
// then K-alpha2, for synchrotron radiation one pass.  Each pass computes the
// primary reflection, searches the events and, event by event, computes the
// intensities, enters the crossings into the events list and adds them to
// the calculated scan; it returns its record (s.results.passes), from which its
// block of the listing is written.
//
// A pass works through the index grid in batches of parts of slabs (rows
// of one h), a batch's events in chunks (the last one of a batch shorter):
//   1. search the parts, in parallel, each part's events in search order;
//   2. request the structure factors of a chunk's events in event order
//      (those the table already serves found first, in parallel), then
//      compute the new ones in parallel;
//   3. the intensities of every event and the profile constants of its
//      crossings, in parallel;
//   4. the events list and the gate of the scan, in event order;
//   5. the crossings added to the scan, in parallel over ranges of steps,
//      each step's sum in event order.
// Nothing that enters the listing or the files is summed in another order
// than a serial run sums it, so the results do not depend on the number of
// threads.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "listing/listing.hpp"
#include "sim/phases.hpp"
#include "sim/progress.hpp"
#include "sim/sim.hpp"
#include "threads.hpp"

namespace zelka {

namespace {

using namespace sim;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point& t) {
    const Clock::time_point now = Clock::now();
    const double d = std::chrono::duration<double>(now - t).count();
    t = now;
    return d;
}

// Below these sizes a thread team costs more than it saves.
constexpr double kParallelGrid = 100000;   // grid points of a pass
constexpr double kParallelProfile = 2e6;   // crossings x steps of a chunk
// Events worked on at once after the search (bounds the memory).
constexpr std::size_t kChunkEvents = 1 << 16;

// A run its caller cancelled stops here, between the parallel parts.
void check_cancel(const intensity_data& s) {
    if (s.options.cancel != nullptr && s.options.cancel->load(std::memory_order_relaxed))
        throw Stop{{"", "", " The run was cancelled"}};
}

// Work storage of a pass, kept from chunk to chunk.
struct PassWork {
    std::vector<std::vector<Event>> parts;  // the events of the parts of a batch
    std::vector<const Event*> events;       // the events of a chunk in order (in the parts)
    std::vector<EventInt> ints;
    std::vector<std::uint8_t> asks;   // the event's requests the table does not serve yet (bits 1, 2)
    double served_share = 0;          // share of the last chunk's requests the table served
    std::vector<std::int8_t> shares;  // list_share() of the event
    ScanCrossings crossings;
    std::vector<fcalc1_work> works;
};

// The events *events[0..ne) in order: structure factors, intensities,
// list, scan.
void run_chunk(intensity_data& s, const RunConst& rc, const PassGeom& pg, const Primary& pp, SfTable& table,
               EventsList& list, PassWork& w, const Event* const* events, std::size_t ne, int nthreads,
               Clock::time_point& t) {
    const long nel = long(ne);
    const bool par = nthreads > 1 && nel >= 256;

    // structure factors: requested in event order, the new ones computed.
    // The requests of reflections the table serves already are found first,
    // in parallel, and only counted; where most requests of the last chunk
    // asked for new values (the first chunks of a run), that search would
    // find few, and every request is made at once.
    if (par && w.served_share >= 0.5) {
        w.asks.resize(ne);
#pragma omp parallel for schedule(static) num_threads(nthreads)
        for (long i = 0; i < nel; ++i) {
            const Event& ev = *events[i];
            w.asks[std::size_t(i)] = std::uint8_t(!table.serves(ev.he, ev.ke, ev.le)) |
                                     std::uint8_t(!table.serves(ev.hc, ev.kc, ev.lc) << 1);
        }
        std::size_t served = 0;
        for (std::size_t i = 0; i < ne; ++i) {
            const Event& ev = *events[i];
            const std::uint8_t a = w.asks[i];
            if (a & 1) table.request(ev.he, ev.ke, ev.le, ev.stle); else ++served;
            if (a & 2) table.request(ev.hc, ev.kc, ev.lc, ev.stlc); else ++served;
        }
        table.served(served);
    } else {
        for (std::size_t i = 0; i < ne; ++i) {
            const Event& ev = *events[i];
            table.request(ev.he, ev.ke, ev.le, ev.stle);
            table.request(ev.hc, ev.kc, ev.lc, ev.stlc);
        }
    }
    w.served_share = ne > 0 ? 1.0 - double(table.pending()) / double(2 * ne) : 1.0;
    table.compute_pending(s.sf, w.works, nthreads, s.options.cancel);
    check_cancel(s);
    s.times.structure_factors += seconds_since(t);

    // intensities and the profile constants of the crossings
    w.ints.resize(ne);
    w.shares.resize(ne);
    w.crossings.resize(ne);
#pragma omp parallel for schedule(dynamic, 256) num_threads(nthreads) if (par)
    for (long i = 0; i < nel; ++i) {
        const std::size_t k = std::size_t(i);
        const Event& ev = *events[k];
        event_intensity(s, rc, pg, pp, ev, table, w.ints[k]);
        w.crossings.prepare(k, s, ev, w.ints[k], pp);
        w.shares[k] = std::int8_t(list_share(s, ev, w.ints[k]));
    }
    s.times.intensities += seconds_since(t);

    // events list and the gate, in event order
    long long entering = 0;
    for (std::size_t i = 0; i < ne; ++i) {
        if (w.shares[i] < 0)
            list_crossings(s, pg, *events[i], w.ints[i], pp, list);
        else
            list.nrange += w.shares[i];
        entering += w.crossings.count(i);
    }
    s.results.nprof += int(entering);
    s.times.list += seconds_since(t);

    // the crossings on the scan, by ranges of steps
    // (a pass whose grid is too small for a thread team may still have a
    // profile that is worth one: then its threads are those of the run)
    if (entering > 0) {
        const int nstep = s.scan.nstep;
        const bool large = double(entering) * double(nstep + 1) >= kParallelProfile;
        const int pthreads = large ? std::max(nthreads, run_threads(s.options.threads)) : nthreads;
        const bool ppar = pthreads > 1 && large;
        const int nranges = ppar ? std::min(nstep + 1, 4 * pthreads) : 1;
        s.times.threads = std::max(s.times.threads, ppar ? pthreads : 1);
#pragma omp parallel for schedule(dynamic, 1) num_threads(pthreads) if (ppar)
        for (int r = 0; r < nranges; ++r) {
            const int j0 = int((long long)(nstep + 1) * r / nranges);
            const int j1 = int((long long)(nstep + 1) * (r + 1) / nranges) - 1;
            w.crossings.add_to_scan(s, j0, j1);
        }
    }
    s.times.profile += seconds_since(t);
}

// The events of one pass: the grid searched in batches of parts of slabs
// (rows of one h; a slab is cut into parts where there are too few slabs
// to keep every thread busy), the events of a batch worked on in chunks
// that point at the events where the search left them.  A batch ends its
// last chunk: what a chunk computes does not depend on where chunks begin
// and end (a structure factor is that of its first request in event order
// however the requests are grouped), only the memory does.
void run_pass(intensity_data& s, const RunConst& rc, PassGeom& pg, const Primary& pp, SfTable& table,
              EventsList& list, PassWork& w, Progress& progress, int npasses) {
    const double grid = (2.0 * pg.hmax + 1.0) * (2.0 * pg.kmax + 1.0) * (2.0 * pg.lmax + 1.0);
    const int nthreads = grid >= kParallelGrid ? run_threads(s.options.threads) : 1;
    s.times.threads = std::max(s.times.threads, nthreads);
    while (int(w.works.size()) < nthreads) w.works.push_back(s.sf.work());
    const int nslabs = 2 * pg.hmax + 1;
    const int nrows = 2 * pg.kmax + 1;
    const int per_slab = nthreads > 1 ? std::clamp((16 * nthreads + nslabs - 1) / nslabs, 1, nrows) : 1;
    const long long nparts = (long long)nslabs * per_slab;
    const int batch = nthreads > 1 ? 16 * nthreads : 1;
    if (int(w.parts.size()) < batch) w.parts.resize(std::size_t(batch));
    w.events.reserve(kChunkEvents);
    Clock::time_point t = Clock::now();
    const auto flush = [&] {
        s.times.search += seconds_since(t);
        check_cancel(s);
        run_chunk(s, rc, pg, pp, table, list, w, w.events.data(), w.events.size(), nthreads, t);
        w.events.clear();
    };
    for (long long first = 0; first < nparts; first += batch) {
        check_cancel(s);
        const int n = int(std::min<long long>(batch, nparts - first));
#pragma omp parallel for schedule(dynamic, 1) num_threads(nthreads) if (nthreads > 1)
        for (int i = 0; i < n; ++i) {
            const long long part = first + i;
            const int slab = int(part / per_slab), piece = int(part % per_slab);
            std::vector<Event>& events = w.parts[std::size_t(i)];
            events.clear();
            search_slab(s, rc, pg, -pg.hmax + slab, -pg.kmax + int((long long)nrows * piece / per_slab),
                        -pg.kmax + int((long long)nrows * (piece + 1) / per_slab) - 1, events);
        }
        // the parts' events one after another, in chunks
        for (int i = 0; i < n; ++i) {
            const std::vector<Event>& events = w.parts[std::size_t(i)];
            pg.nev360 += int(events.size());
            s.times.events += events.size();
            for (const Event& ev : events) {
                w.events.push_back(&ev);
                if (w.events.size() == kChunkEvents) flush();
            }
        }
        if (!w.events.empty()) flush();
        s.times.search += seconds_since(t);
        progress.update(pg.ipass + 1, npasses, double(first + n) / double(nparts), pg.nev360);
    }
}

}  // namespace

void simulate(intensity_data& s) {
    // Quantities every formula below divides by.  The job reader rules
    // them out already; a state set up in code (a test, a caller of the
    // phases) is stopped here rather than run into infinities.
    if (!(s.sample.rblk > 0.0f))
        throw Stop{{"", "", "read-error in the fifth line of the input-file",
                    " the mosaic block radius must be greater than 0"}};
    if (!(s.scan.zsw > 0.0f))
        throw Stop{{"", "", "read-error in the sixth line of the input-file",
                    " the number of steps per degree must not be 0"}};

    if (s.options.scan_threshold >= 0.0f) s.scan.drum1 = s.options.scan_threshold;
    const RunConst rc = run_constants(s);
    auto list = std::make_unique<EventsList>();
    list->max_listed = s.options.max_listed;
    std::unique_ptr<SfTable> table;
    PassWork work;
    Progress progress(s.progress);
    s.results.aiprc = 0.0f;
    s.results.passes.clear();
    // Tube radiation and other wavelengths: line 1, then line 2 (K-alpha2);
    // synchrotron radiation: line 1 alone.
    const int npasses = s.radiation.source() == Source::synchrotron ? 1 : 2;
    for (int ipass = 0; ipass < npasses; ++ipass) {
        PassGeom pg = pass_geometry(s, ipass);
        if (pg.beyond) {
            // Only line 1 was tested against the Ewald sphere: a second line
            // that cannot reach the primary reflection gives no pass.
            put(s, "");
            put(s, "");
            put(s, " The wavelength of the second line is to large,");
            put(s, " the primary reflection is outside of the Ewald-sphere !!");
            put(s, " No events are calculated for this wavelength.");
            continue;
        }
        // The box of the first pass holds the coupling reflections too
        // (primary minus secondary); the table takes anything beyond it.
        if (!table) {
            table = std::make_unique<SfTable>(pg.hmax + std::abs(s.primary.ihp), pg.kmax + std::abs(s.primary.ikp),
                                              pg.lmax + std::abs(s.primary.ilp));
            const double grid = (2.0 * pg.hmax + 1.0) * (2.0 * pg.kmax + 1.0) * (2.0 * pg.lmax + 1.0);
            table->touch(grid >= kParallelGrid ? run_threads(s.options.threads) : 1);
        }
        const Primary pp = primary_pass(s, rc, pg);
        put(s, "");
        put(s, "");
        put(s, "");
        list->reset();
        const int nprof0 = s.results.nprof;
        run_pass(s, rc, pg, pp, *table, *list, work, progress, npasses);
        pg.nev360 = pg.nev360 * 2;
        s.results.passes.push_back(pass_result(s, pg, pp, *list));
        s.results.passes.back().nprof = s.results.nprof - nprof0;
        write_pass_block(s, s.results.passes.back());
        s.results.aiprc = s.results.aiprc + s.results.passes.back().primary.aip;
    }
    progress.done();
    // theta of the primary for the plot: the mean over the passes listed
    if (s.results.passes.size() == 2)
        s.results.thprim = 0.5f * (s.results.passes[0].primary.thpd + s.results.passes[1].primary.thpd);
    else if (!s.results.passes.empty())
        s.results.thprim = s.results.passes[0].primary.thpd;
    if (table) {
        s.times.sf_computed = table->computed();
        s.times.sf_requests = table->requests();
    }
}

}  // namespace zelka
