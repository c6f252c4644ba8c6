"""Five-parameter fit of the silicon example (psi offset, scale, background,
mosaic spread, lattice parameter) to a synthetic counted scan of the program
at known parameters: wall time, evaluations and runs, at 1 and 2 threads per
run (make bench; the goal is under 3 s on 2 cores).

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_fit.py
"""
import os
import pathlib
import time

import zelka

JOB = (pathlib.Path(__file__).resolve().parents[1] / "examples" / "si222-cu.job").read_text()
VARY = ("psi_offset", "scale", "background", "mosaic", "a")
TRUTH = dict(psi_offset=0.05, scale=2000.0, background=50.0, mosaic=0.02, cell=(5.4312,) * 3 + (90.0,) * 3)


def main():
    measured = zelka.synthetic_scan(JOB, seed=1, **TRUTH)
    print("fit of %s, %d points:" % (", ".join(VARY), measured[0].size))
    for threads in (1, 2):
        best = None
        for _ in range(3):
            t0 = time.perf_counter()
            f = zelka.fit(JOB, measured, vary=VARY, threads=threads)
            best = min(best or 1e9, time.perf_counter() - t0)
        print("  %d thread%s per run: %6.3f s (best of 3), %d evaluations, %d runs, a = %.5f, success %s" % (
            threads, "" if threads == 1 else "s", best, f.nfev, f.runs, f.params["a"].value, f.success))
    cores = len(os.sched_getaffinity(0))
    print("  (on %d core%s; the machine may be shared, times are noisy)" % (cores, "" if cores == 1 else "s"))


if __name__ == "__main__":
    main()
