"""Per-run overhead of zelka.run() over the run itself, on the silicon
example: the wall time of zelka.run() minus the seconds the compiled run
took (Result.seconds), median of many runs, at one thread and at all.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py
"""
import pathlib
import statistics
import time

import zelka

JOB = (pathlib.Path(__file__).resolve().parents[1] / "examples" / "si222-cu.job").read_text()


def main(runs=200):
    print("zelka.run() on examples/si222-cu.job, %d runs (ms, median)" % runs)
    print("threads    run   module overhead")
    for threads in (1, None):
        whole, core = [], []
        for _ in range(runs):
            start = time.perf_counter()
            r = zelka.run(JOB, threads=threads)
            whole.append(time.perf_counter() - start)
            core.append(r.seconds)
        over = statistics.median(w - c for w, c in zip(whole, core))
        print("%7s %6.3f   %6.3f" % (threads or "all", 1e3 * statistics.median(core), 1e3 * over))


if __name__ == "__main__":
    main()
