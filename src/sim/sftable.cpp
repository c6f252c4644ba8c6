// Structure-factor table of a run: requests in event order, computation of
// the pending reflections in parallel, look-up.
#include "sim/sftable.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#ifdef _OPENMP
#include <omp.h>
#endif

namespace zelka::sim {

// Keeps one cell per reflection, in a grid or a hash map, and moves it through states: request
// marks it kPending and queues a task, compute_pending empties the queue and leaves cells kDone or
// kMate, lookup reads the values. compute_pending calculates in parallel but changes cells only in
// its serial steps. touch zeroes the grid, so it must come before the first request. Without a
// grid the limits stay at -1, every box test fails and the map is used.
SfTable::SfTable(int hlim, int klim, int llim) {
    if (hlim < 0 || klim < 0 || llim < 0) return;
    // In double because the product can exceed an int: limits of 1000 each give 2001^3, about 8e9
    // cells.
    const double cells = (2.0 * hlim + 1) * (2.0 * klim + 1) * (2.0 * llim + 1);
    if (cells > double(kMaxCells)) return;
    static_assert(std::is_trivially_copyable_v<Cell>);
    cells_.reset(static_cast<Cell*>(std::calloc(std::size_t(cells), sizeof(Cell))));
    if (!cells_) return;  // no grid: the hash map takes every reflection
    hlim_ = hlim, klim_ = klim, llim_ = llim;
    nk_ = std::size_t(2 * klim + 1);
    nl_ = std::size_t(2 * llim + 1);
}

void SfTable::touch(int nthreads) {
    const std::size_t n = cells_ ? std::size_t(2 * hlim_ + 1) * nk_ * nl_ : 0;
    if (n == 0 || n > kTouchCells) return;
    const long parts = std::max(1, nthreads) * 4;
    char* const base = reinterpret_cast<char*>(cells_.get());
    const std::size_t bytes = n * sizeof(Cell);
#pragma omp parallel for schedule(static) num_threads(nthreads) if (nthreads > 1)
    for (long p = 0; p < parts; ++p) {
        // Neighbouring parts compute their common border by the same formula, so they leave no gap
        // and do not overlap.
        const std::size_t a = bytes * std::size_t(p) / std::size_t(parts), b = bytes * std::size_t(p + 1) / std::size_t(parts);
        std::memset(base + a, 0, b - a);
    }
}

std::uint64_t SfTable::key(int h, int k, int l) {
    // Each index gets 21 bits, negative ones in two's complement: -1 becomes 2097151. Keys are
    // distinct only for indices from -1048576 to 1048575.
    const std::uint64_t m = (std::uint64_t(1) << 21) - 1;
    return ((std::uint64_t(std::uint32_t(h)) & m) << 42) | ((std::uint64_t(std::uint32_t(k)) & m) << 21) |
           (std::uint64_t(std::uint32_t(l)) & m);
}

SfTable::Cell* SfTable::cell(int h, int k, int l) {
    if (std::abs(h) <= hlim_ && std::abs(k) <= klim_ && std::abs(l) <= llim_)
        return cells_.get() + (std::size_t(h + hlim_) * nk_ + std::size_t(k + klim_)) * nl_ + std::size_t(l + llim_);
    // Inserts an empty cell for a new key, so threads must not call this at once.
    return &outside_[key(h, k, l)];
}

// Unlike cell, never inserts. Inside the grid the result is non-null even for a reflection nobody
// requested, so callers check its state.
const SfTable::Cell* SfTable::find(int h, int k, int l) const {
    if (std::abs(h) <= hlim_ && std::abs(k) <= klim_ && std::abs(l) <= llim_)
        return cells_.get() + (std::size_t(h + hlim_) * nk_ + std::size_t(k + klim_)) * nl_ + std::size_t(l + llim_);
    const auto it = outside_.find(key(h, k, l));
    return it == outside_.end() ? nullptr : &it->second;
}

void SfTable::request(int h, int k, int l, float sl) {
    ++requests_;
    Cell& c = *cell(h, k, l);
    // Known (or asked for) already: the first request's sl counts.  A mate
    // computed along with another reflection serves only at its own sl.
    if (c.state == kPending || c.state == kDone) return;
    if (c.state == kMate && c.sl == sl) {
        c.state = kDone;
        return;
    }
    c.state = kPending;
    c.sl = sl;
    // Counted from 1, since 0 in a zeroed cell means no task.
    c.task = std::uint32_t(tasks_.size()) + 1;
    tasks_.push_back(Task{h, k, l, sl});
}

bool SfTable::serves(int h, int k, int l) const {
    const Cell* c = find(h, k, l);
    return c != nullptr && c->state == kDone;
}

void SfTable::compute_pending(const StructureFactorCalculator& c, std::span<fcalc1_work> works, int nthreads,
                              const std::atomic<bool>* cancel) {
    if (tasks_.empty()) return;
    // Mates: a pending mate at the same sl is computed by the first of the
    // two tasks; a mate nobody asked for yet is stored along with it.
    for (Task& t : tasks_) {
        if (t.skip) continue;
        if (t.h == 0 && t.k == 0 && t.l == 0) continue;  // its own mate
        Cell& mate = *cell(-t.h, -t.k, -t.l);
        if (mate.state == kNone) {
            t.store_mate = true;
            // The task number stays kNoTask, which later tells this reservation from a real
            // request.
            mate.state = kPending;  // reserved, stored below as a mate
            mate.sl = t.sl;
        } else if (mate.state == kPending && mate.task != kNoTask) {
            Task& u = tasks_[mate.task - 1];
            // Of two matching tasks the later is dropped: if tasks 1 and 5 are mates at equal sl,
            // task 1 computes both.
            if (&u > &t && u.sl == t.sl) {
                u.skip = true;
                t.store_mate = true;
            }
        }
    }
    results_.resize(tasks_.size());
    const long n = long(tasks_.size());
    const bool parallel = nthreads > 1 && n >= 64;
#pragma omp parallel for schedule(dynamic, 16) num_threads(nthreads) if (parallel)
    for (long i = 0; i < n; ++i) {
        const Task& t = tasks_[std::size_t(i)];
        if (t.skip) continue;
        // An OpenMP loop cannot be left early, so the remaining rounds run empty.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) continue;
#ifdef _OPENMP
        fcalc1_work& w = works[std::size_t(omp_get_thread_num())];
#else
        fcalc1_work& w = works[0];
#endif
        results_[std::size_t(i)] = fcalc1_pair(c, w, t.h, t.k, t.l, t.sl);
    }
    // Results may be incomplete here, so none is stored; the cells stay kPending without a task.
    if (cancel != nullptr && cancel->load()) {
        tasks_.clear();
        return;
    }
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
        const Task& t = tasks_[i];
        if (t.skip) continue;
        ++pairs_;
        const sf_pair& r = results_[i];
        Cell& c = *cell(t.h, t.k, t.l);
        c.f = r.plus.f, c.ph = r.plus.phase, c.state = kDone, c.mate = false, c.task = kNoTask;
        if (!t.store_mate) continue;
        Cell& mate = *cell(-t.h, -t.k, -t.l);
        // Must be read before the next line clears the task number.
        const bool asked = mate.task != kNoTask;  // its own request, computed here
        mate.f = r.minus.f, mate.ph = r.minus.phase, mate.sl = t.sl, mate.mate = true, mate.task = kNoTask;
        mate.state = asked ? kDone : kMate;
    }
    tasks_.clear();
}

bool SfTable::is_mate(int h, int k, int l) const {
    const Cell* c = find(h, k, l);
    return c != nullptr && c->mate;
}

// Does not check the state: a reflection without a cell gives 0 for both values.
void SfTable::lookup(int h, int k, int l, float& f, float& ph) const {
    const Cell* c = find(h, k, l);
    f = c ? c->f : 0.0f;
    ph = c ? c->ph : 0.0f;
}

// Computes everything pending, not just this reflection; sl has no effect if the value is already
// kDone.
void SfTable::get(const StructureFactorCalculator& c, int h, int k, int l, float sl, float& f, float& ph) {
    request(h, k, l, sl);
    compute_pending(c);
    lookup(h, k, l, f, ph);
}

}  // namespace zelka::sim
