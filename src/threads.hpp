// Threads of the parallel parts of a run.
#pragma once
#include <algorithm>
#include <atomic>
#ifdef _OPENMP
#include <omp.h>
#endif
namespace zelka {
// OMP_NUM_THREADS, else every core (1 without OpenMP).
inline int max_threads() {
#ifdef _OPENMP
    return std::max(1, omp_get_max_threads());
#else
    return 1;
#endif
}
// The threads of a run that asked for `requested` (0 or less: max_threads()).
inline int run_threads(int requested) { return requested > 0 ? requested : max_threads(); }
}  // namespace zelka
