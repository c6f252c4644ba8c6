"""Control of a run from Python: threads, Ctrl-C, check, the listing limit and
the scan threshold, results across processes, notes, where files go."""
import concurrent.futures
import multiprocessing
import os
import pathlib
import pickle
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np
import pytest

import zelka
from conftest import EXAMPLES, SOURCE, events_rows, mask_clock, mask_plot_clock

EXAMPLE = (EXAMPLES / "si222-cu.job").read_text()
# a 30 A cell whose passes run on several threads (0.2 s on 4 cores)
PARALLEL = (SOURCE / "tests" / "threads" / "parallel.job").read_text()
# more than 600 events above drumin in each pass
CROWDED = EXAMPLE.replace("\nCu\n", "\nMo\n").replace("-30. 30. 10. 0 0.1 0.", "-180. 180. 10. 0 0.00001 0.")
ENV = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(os.path.dirname(zelka.__file__)),
                                                   os.environ.get("PYTHONPATH", "")]))


def outcome(r):
    return (r.status, mask_clock(r.listing), r.scan.tobytes(), r.measured.tobytes(), r.events.tobytes(),
            r.primary.tobytes(), mask_plot_clock(r.plot), r.psi_reference, r.psid, r.extremes)


def test_results_do_not_depend_on_the_threads():
    runs = {n: zelka.run(PARALLEL, threads=n) for n in (1, 3, 8)}
    assert runs[1].status == 0 and len(runs[1].events) > 0
    assert {n: r.options["threads"] for n, r in runs.items()} == {1: 1, 3: 3, 8: 8}
    for n in (3, 8):
        assert outcome(runs[n]) == outcome(runs[1]), n


def os_threads():
    return len(os.listdir("/proc/self/task"))


def test_default_threads_share_the_cores_in_a_pool():
    alone = zelka.run(EXAMPLE).options["threads"]
    assert alone == zelka._core.max_threads()
    # a pool of 8 over jobs whose passes run on several threads: the OS
    # threads of the process stay near 8 x the share, not 8 x the cores
    share = max(1, alone // 8)
    before, peak, done = os_threads(), [0], [False]

    def sample():
        while not done[0]:
            peak[0] = max(peak[0], os_threads())
            time.sleep(0.002)
    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            shared = [r.options["threads"] for r in pool.map(zelka.run, [PARALLEL] * 16)]
    finally:
        done[0] = True
        sampler.join()
    assert max(shared) <= share
    assert peak[0] - before <= 8 * share + 2, (before, peak[0])


SIGINT_CHILD = """
import concurrent.futures, sys, time
import zelka
job = open(sys.argv[1]).read()
print("running", flush=True)
try:
    if sys.argv[2] == "main":
        zelka.run(job, threads=1)
    else:
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            list(pool.map(lambda j: zelka.run(j, threads=1), [job] * 6))
    print("finished")
except KeyboardInterrupt:
    print("interrupted", time.time(), flush=True)
print("next", zelka.run(open(sys.argv[3]).read()).status)
"""


@pytest.mark.parametrize("where", ["main", "pool"])
def test_ctrl_c_abandons_the_run(where):
    """SIGINT one second into a run of about half a minute."""
    p = subprocess.Popen([sys.executable, "-c", SIGINT_CHILD, str(SOURCE / "bench" / "protein-cell.job"), where,
                          str(EXAMPLES / "si222-cu.job")], env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True)
    try:
        assert p.stdout.readline() == "running\n"
        time.sleep(1.0)
        sent = time.time()
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
    finally:
        p.kill()
    lines = out.split("\n")
    assert lines[0].startswith("interrupted"), out + err
    assert float(lines[0].split()[1]) - sent < 0.5
    assert lines[1] == "next 0" and p.returncode == 0, err


def test_check_raises_stop_error():
    bad = EXAMPLE.replace("-30. 30. 10.", "-30. 30. ten")
    with pytest.raises(zelka.StopError) as e:
        zelka.run(bad, check=True)
    assert e.value.lines[-1].strip() == "read-error in the sixth line of the input-file"
    assert e.value.result.status == 1 and e.value.result.stop_message == str(e.value)
    again = pickle.loads(pickle.dumps(e.value))
    assert again.lines == e.value.lines and again.result.listing == e.value.result.listing
    assert zelka.run(EXAMPLE, check=True).status == 0


def test_max_listed():
    assert zelka.run(CROWDED).status == 1  # the program's 600 rows
    r = zelka.run(CROWDED, max_listed=None)
    assert r.status == 0 and r.options["max_listed"] is None
    for p in (1, 2):
        psi = r.events["psi"][r.events["pass"] == p]
        assert len(psi) > 600 and np.all(np.diff(psi) >= 0)
    assert len(r.events) == len(events_rows(r.listing))
    assert zelka.run(EXAMPLE, max_listed=0).stop_message.endswith("please increase drumin on the seventh input line")


def test_scan_threshold():
    default = zelka.run(EXAMPLE)
    assert default.options["scan_threshold"] == pytest.approx(0.001)  # 0.01 x drumin 0.1
    every = zelka.run(EXAMPLE, scan_threshold=0)
    with pytest.warns(zelka.ZelkaWarning, match="drumin is zero"):
        none = zelka.run(EXAMPLE, scan_threshold=1e30)
    # the listing does not change; the scan takes more or fewer events
    assert every.events.tobytes() == default.events.tobytes()
    base = none.scan[:, 1]
    assert np.ptp(base) == pytest.approx(0, abs=1e-3 * base.max())
    assert every.scan[:, 1].sum() - base.sum() >= default.scan[:, 1].sum() - base.sum() > 0
    # the count of the events in the scan names the threshold it counts by
    for r, shown in ((default, "0.10E-02"), (every, "0.00E+00")):
        assert re.search(r"\(K-alpha1 \+ K-alpha2\) with intensity >  +" + re.escape(shown) + " : ", r.listing)


@pytest.mark.parametrize("name, value, error", [
    ("threads", 0, ValueError), ("threads", 2.0, TypeError), ("threads", True, TypeError), ("threads", 10**6, ValueError),
    ("max_listed", -1, ValueError), ("max_listed", "600", TypeError),
    ("scan_threshold", -1.0, ValueError), ("scan_threshold", float("nan"), ValueError),
    ("scan_threshold", "0", TypeError), ("check", 1, TypeError), ("workdir", 3, TypeError),
    ("profile_cut", -1e-9, ValueError), ("profile_cut", float("inf"), ValueError), ("profile_cut", 1e39, ValueError), ("profile_cut", None, TypeError),
])
def test_bad_options_name_the_argument(name, value, error):
    with pytest.raises(error, match=name):
        zelka.run(EXAMPLE, **{name: value})


def test_new_fields():
    r = zelka.run(EXAMPLE)
    lines = r.listing.split("\n")
    assert " Reference direction       :" + "".join("%5.1f" % v for v in r.psi_reference) + "   " in lines
    assert any(line.endswith("PsiD =%8.2f" % r.psid) for line in lines)
    e = r.extremes
    assert e.max == r.scan[:, 1].max() and e.min == r.scan[:, 1].min()
    assert e.psi_max in r.scan[:, 0] and e.psi_min in r.scan[:, 0]
    assert r.dpsi is None and r.scale is None
    assert zelka.run(EXAMPLE.replace("-30. 30. 10.", "-30. 30. x")).extremes is None


def test_measured_fields_and_the_job_files_directory():
    """A job file read from a path finds its measured file relative to its
    own directory; nothing is written beside the data."""
    with tempfile.TemporaryDirectory(prefix="z") as tmp:  # a short path: the job holds 72 characters
        measured_paths(pathlib.Path(tmp))


def measured_paths(tmp_path):
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    before = sorted(os.listdir(tmp_path / "examples"))
    r = zelka.run(tmp_path / "examples" / "si222-cu-measured.job")
    assert r.status == 0, r.stop_message
    assert sorted(os.listdir(tmp_path / "examples")) == before
    line = [x for x in r.listing.split("\n") if x.startswith(" Deviation between calculated and measured psi")][0]
    assert line.endswith("%8.3f" % r.dpsi)
    assert r.scale == pytest.approx(r.measured[:, 1].max() / r.scan[:, 1].max(), rel=1e-5)
    # an absolute measured path in job text: nothing beside it either
    text = (EXAMPLES / "si222-cu-measured.job").read_text().replace(
        "../examples/si222-cu-measured.dat", str(tmp_path / "examples" / "si222-cu-measured.dat"))
    assert zelka.run(text).status == 0
    assert sorted(os.listdir(tmp_path / "examples")) == before
    # with a workdir, the files as the program writes them run there
    out = tmp_path / "out"
    out.mkdir()
    assert zelka.run(text, workdir=out).status == 0
    assert sorted(os.listdir(tmp_path / "examples")) == sorted(before + ["si222-cu-measured.cal"])
    assert sorted(os.listdir(out)) == ["si222-cu-measured.ps"]


def test_text_reads_relative_to_the_current_directory(tmp_path, monkeypatch):
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    (tmp_path / "run").mkdir()
    monkeypatch.chdir(tmp_path / "run")
    text = (EXAMPLES / "si222-cu-measured.job").read_text()
    for job in (text, zelka.Job.from_text(text)):
        assert zelka.run(job).status == 0
    assert os.listdir(tmp_path / "run") == []


def test_notes_are_warnings():
    with pytest.warns(zelka.ZelkaWarning, match="intensities > 0.01 times drumin is zero"):
        r = zelka.run(EXAMPLE.replace(" 0 0.1 0.\n", " 0 1e9 0.\n"))
    assert r.status == 0


def test_result_pickles():
    r = zelka.run(EXAMPLE)
    again = pickle.loads(pickle.dumps(r))
    assert outcome(again) == outcome(r) and again.options == r.options


@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_process_pool_after_runs_on_all_cores(method):
    """A pool forked after runs on several threads in this process (libgomp's
    record of their team is no good in the child)."""
    here = zelka.run(PARALLEL)
    assert here.status == 0
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context(method)) as pool:
        future = pool.map(zelka.run, [PARALLEL] * 3, timeout=120)
        there = list(future)
    assert [outcome(r) for r in there] == [outcome(here)] * 3
