// Structure factors of the reflections of a run, each computed once.
//
// Every event asks for the structure factors of its secondary and its
// coupling reflection.  The passes first request them in event order (the
// sin(theta)/lambda of the first request is the one a reflection is
// computed at, as when each was computed at its first use), then compute
// all pending ones, in parallel where there are many, each together with
// its Friedel mate F(-h), which shares its cosine and sine sums.  A mate is
// served to a later request only at the same sin(theta)/lambda (else it is
// computed anew).  The values live in a dense grid over an index box (the
// search limits widened by the primary indices, which the coupling
// reflections reach) and in a hash map for anything outside the box, or
// for everything when the box would be too large.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "cryst/fcalc1.hpp"

namespace zelka::sim {

class SfTable {
public:
    // Box -hlim..hlim, -klim..klim, -llim..llim (negative limits or a box
    // beyond kMaxCells: no grid, the hash map alone).
    SfTable(int hlim, int klim, int llim);
    // 64 M cells: 1.3 GB of address space, of which only the cells the
    // events reach take memory.
    static constexpr std::size_t kMaxCells = std::size_t(1) << 26;

    // Takes the memory of a grid of up to kTouchCells cells at once, with up
    // to nthreads threads (touched cell by cell during the passes it costs
    // more); a larger grid takes it as the events reach it.
    void touch(int nthreads);
    static constexpr std::size_t kTouchCells = std::size_t(1) << 24;

    // Asks for F(h, k, l) at sin(theta)/lambda sl.  Serial.
    void request(int h, int k, int l, float sl);
    // Whether a request of (h, k, l) would only be served: its value is
    // there from a request of its own (a mate's first request is made).
    // Such a request may be counted by served() instead.  Reads only:
    // threads may ask at once while nothing is requested.
    bool serves(int h, int k, int l) const;
    void served(std::size_t n) { requests_ += n; }
    // Computes every pending reflection (and its mate) with up to nthreads
    // threads; works holds one work storage per thread (at least nthreads).
    // When *cancel turns true, the remaining ones are given up (the table
    // is then unusable: the run is abandoned).
    void compute_pending(const StructureFactorCalculator& c, std::span<fcalc1_work> works, int nthreads,
                         const std::atomic<bool>* cancel = nullptr);
    // |F| and phase (radians) of a requested and computed reflection.  Reads only.
    void lookup(int h, int k, int l, float& f, float& ph) const;
    // compute_pending on this thread with the table's own work storage.
    void compute_pending(const StructureFactorCalculator& c) { compute_pending(c, std::span<fcalc1_work>(&own_, 1), 1); }
    // request, compute and lookup in one, serially.
    void get(const StructureFactorCalculator& c, int h, int k, int l, float sl, float& f, float& ph);

    // Whether the value of (h, k, l) was stored as the Friedel mate of
    // another reflection's computation.
    bool is_mate(int h, int k, int l) const;

    std::size_t computed() const { return pairs_; }    // structure-factor calls (each gives F(h) and F(-h))
    std::size_t requests() const { return requests_; } // requests, served or computed
    std::size_t pending() const { return tasks_.size(); } // reflections requested and not yet computed
    bool dense() const { return cells_ != nullptr; }    // the box is a grid

private:
    enum : std::uint8_t { kNone = 0, kPending = 1, kDone = 2, kMate = 3 };
    // A cell of zero bytes is empty: the grid is allocated as zero pages,
    // which the system provides when a cell is first touched, so that only
    // the part of the box the events reach takes memory.
    static constexpr std::uint32_t kNoTask = 0;
    struct Cell {
        float f = 0, ph = 0, sl = 0;
        std::uint32_t task = kNoTask;  // pending: 1 + the index of its own task
        std::uint8_t state = kNone;
        bool mate = false;  // the value came with another reflection's
    };
    struct Free {
        void operator()(Cell* p) const { std::free(p); }
    };
    struct Task {
        int h, k, l;
        float sl;
        bool skip = false;       // its mate's task computes it
        bool store_mate = false; // stores the mate as well
    };

    Cell* cell(int h, int k, int l);
    const Cell* find(int h, int k, int l) const;
    static std::uint64_t key(int h, int k, int l);

    int hlim_ = -1, klim_ = -1, llim_ = -1;
    std::size_t nk_ = 0, nl_ = 0;
    std::unique_ptr<Cell, Free> cells_;
    std::unordered_map<std::uint64_t, Cell> outside_;
    std::vector<Task> tasks_;
    std::vector<sf_pair> results_;
    std::size_t pairs_ = 0, requests_ = 0;
    fcalc1_work own_;
};

}  // namespace zelka::sim
