// Threads of the parallel parts of a run.
#pragma once
#include <algorithm>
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
}  // namespace zelka
