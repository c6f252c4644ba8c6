// Structure factor of a 24-operator, 100-atom crystal (the per-event cost).
#include <benchmark/benchmark.h>
#include <cstdint>
#include "cryst/fcalc1.hpp"
#include "cryst/species.hpp"

namespace {
// Deterministic pseudo-random numbers in [0, 1).
struct Lcg {
    std::uint32_t v = 12345u;
    float next() {
        v = v * 1664525u + 1013904223u;
        return float(v >> 8) / 16777216.0f;
    }
};

// Point group m-3m without the inversion half: the 24 proper rotations,
// with a translation on half of them so that the phase terms are exercised.
// fcent: 25 atoms and their three F-centring copies (which share their
// temperature parameters), else 100 independent atoms.
zelka::crystal_model make_crystal(int icent, bool fcent = false) {
    zelka::crystal_model s;
    const int perm[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
    const int sgn[4][3] = {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}};
    for (int p = 0; p < 6; ++p)
        for (int g = 0; g < 4; ++g) {
            const int q = s.ns();
            zelka::sym_op op;
            const int odd = p >= 3 ? -1 : 1;  // odd permutations: det -1, so negate
            for (int j = 0; j < 3; ++j) {
                op.r[j][perm[p][j]] = odd * sgn[g][j];
                op.t[j] = (q % 2) ? 0.25f * float(j + 1) : 0.0f;
            }
            s.ops.push_back(op);
        }
    s.icent = zelka::centrosymmetry_of_code(icent);
    const char* syms[4] = {"O   ", "Si4+", "Fe3+", "U   "};
    for (const char* sym : syms) {
        const zelka::species_lookup sp = *zelka::upform(sym, "Cu");
        zelka::Species x;
        x.symbol = sym;
        x.z = sp.z;
        x.f0 = sp.coef;
        x.fp = sp.fp;
        x.fpp = sp.fpp;
        s.species.push_back(x);
    }
    Lcg r;
    const float shift[4][3] = {{0, 0, 0}, {0.5f, 0.5f, 0}, {0.5f, 0, 0.5f}, {0, 0.5f, 0.5f}};
    for (int i = 0; i < 100; ++i) {
        if (fcent && i >= 25) {  // copy of atom i % 25
            const int src = i % 25, c = i / 25;
            zelka::Atom a = s.atoms[std::size_t(src)];
            a.x = {a.x[0] + shift[c][0], a.x[1] + shift[c][1], a.x[2] + shift[c][2]};
            s.atoms.push_back(a);
            continue;
        }
        zelka::Atom a;
        a.x = {r.next(), r.next(), r.next()};
        a.beta = {0.002f + 0.003f * r.next(), 0.002f + 0.003f * r.next(), 0.002f + 0.003f * r.next(),
                  0.0005f * r.next(), 0.0005f * r.next(), 0.0005f * r.next()};
        a.occupancy = 0.5f + 0.5f * r.next();
        a.species = i % 4;
        s.atoms.push_back(a);
    }
    return s;
}

void run(benchmark::State& state, int icent, bool fcent = false) {
    const zelka::StructureFactorCalculator c(make_crystal(icent, fcent));
    zelka::fcalc1_work w = c.work();
    float sum = 0;
    int h = 1;
    for (auto _ : state) {
        // A different reflection each call, as in the event loop.
        h = h % 9 + 1;
        sum += zelka::fcalc1(c, w, h, 3 - h, 5, 0.1f * float(h)).f;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}

// Point group 222 (the first four operators: diagonal, as in P2(1)2(1)2(1))
// with isotropic betas, like the large-cell job: the exponent is the same
// for every operator.
void BM_fcalc1_4ops_200atoms_isotropic(benchmark::State& state) {
    zelka::crystal_model s = make_crystal(2);
    s.ops.resize(4);
    Lcg r;
    for (int i = 0; i < 100; ++i) {  // 200 independent atoms
        zelka::Atom a = s.atoms[std::size_t(i)];
        a.x = {r.next(), r.next(), r.next()};
        s.atoms.push_back(a);
    }
    for (int i = 0; i < s.nat(); ++i) {
        const float b = 0.0008f + 0.000002f * float(i);  // every atom its own
        s.atoms[std::size_t(i)].beta = {b, b, b, 0.0f, 0.0f, 0.0f};
    }
    const zelka::StructureFactorCalculator c(s);
    zelka::fcalc1_work w = c.work();
    float sum = 0;
    int h = 1;
    for (auto _ : state) {
        h = h % 9 + 1;
        sum += zelka::fcalc1(c, w, h, 3 - h, 5, 0.1f * float(h)).f;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_fcalc1_24ops_100atoms_noncentro(benchmark::State& state) { run(state, 2); }
void BM_fcalc1_24ops_100atoms_centro(benchmark::State& state) { run(state, 1); }
void BM_fcalc1_24ops_100atoms_fcentred_noncentro(benchmark::State& state) { run(state, 2, true); }
}  // namespace

BENCHMARK(BM_fcalc1_24ops_100atoms_noncentro);
BENCHMARK(BM_fcalc1_24ops_100atoms_centro);
BENCHMARK(BM_fcalc1_24ops_100atoms_fcentred_noncentro);
BENCHMARK(BM_fcalc1_4ops_200atoms_isotropic);
