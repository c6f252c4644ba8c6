"""Every Python snippet of the README, run as written, each in a fresh
interpreter (with a time limit: a snippet that hangs fails) in a directory
holding the files it names."""
import os
import re
import shutil
import subprocess
import sys

import pytest

import zelka
from conftest import CIFS, EXAMPLES, SOURCE

README = (SOURCE / "README.md").read_text()
SNIPPETS = re.findall(r"^```python\n(.*?)^```$", README, re.M | re.S)

# What each snippet needs before its first line, keyed by a line of the
# snippet.  None of these imports numpy: a snippet must work in a program
# that never imports it itself.
PRELUDES = {
    'r = zelka.run(open("examples/si222-cu.job").read())': "",
    'job = zelka.job_from_cif("silicon.cif"': "import zelka\n",
    "m = zelka.psi_energy_map(JOB, np.linspace(10.1, 12.1, 200))":
        "import sys\nimport matplotlib\nmatplotlib.use('Agg')\nimport numpy as np\nimport zelka\n"
        "sys.path.insert(0, 'examples')\nfrom psi_energy_map import JOB\n",
    "s = zelka.survey(job, [(0, 0, 3)": "import numpy as np\nimport zelka\n",
    "with Client(address) as client:":
        "import sys\nimport numpy as np\nimport zelka\nfrom distributed import LocalCluster\n"
        "sys.path.insert(0, 'examples')\nfrom psi_energy_map import JOB\n"
        "cluster = LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=':0')\n"
        "address = cluster.scheduler_address\n",
    "r = zelka.run(job, threads=2)": "",
    'job = zelka.Job.read("examples/si222-cu.job")': "",
    'jobs = sorted(pathlib.Path("jobs").glob("*.job"))': "import concurrent.futures, pathlib\nimport zelka\n",
    'scan = zelka.read_measured("examples/si222-cu-measured.spec", scan=1)': "import zelka\n",
    'scan = zelka.read_measured("scan.nxs"':
        "import h5py\nimport zelka\ns = zelka.read_measured('examples/si222-cu-measured.spec')\n"
        "with h5py.File('scan.nxs', 'w') as f:\n"
        "    f['entry/data/psi'], f['entry/data/counts'] = s.psi, s.intensity\n",
    'scan = zelka.read_measured("examples/si222-cu-measured.csv"': "import zelka\n",
    'r = zelka.run(open("examples/si222-cu-measured.job").read(), measured=scan)':
        "import zelka\nscan = zelka.read_measured('examples/si222-cu-measured.spec')\n",
    'r.to_nexus("run.nxs"); r.to_csv("run")': "import zelka\nr = zelka.run(open('examples/si222-cu.job').read())\n",
    'f = zelka.fit(r.job, r, vary=': "import zelka\n",
}


# the interpreters see the zelka of this process
ENV = dict(os.environ, MPLBACKEND="Agg",
           PYTHONPATH=os.pathsep.join([os.path.dirname(os.path.dirname(zelka.__file__)),
                                       os.environ.get("PYTHONPATH", "")]))


def prelude(snippet):
    found = [p for key, p in PRELUDES.items() if key in snippet]
    assert len(found) == 1, "a README snippet without its entry in PRELUDES:\n" + snippet
    return found[0]


def test_every_snippet_has_its_prelude():
    for key in PRELUDES:
        assert any(key in snippet for snippet in SNIPPETS), "no README snippet holds " + key
    for snippet in SNIPPETS:
        prelude(snippet)


@pytest.mark.parametrize("snippet", SNIPPETS, ids=[s.split("\n")[0][:40] for s in SNIPPETS])
def test_snippet_runs(snippet, tmp_path):
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    shutil.copy(CIFS / "si.cif", tmp_path / "silicon.cif")
    (tmp_path / "jobs").mkdir()
    for job in EXAMPLES.glob("*.job"):
        shutil.copy(job, tmp_path / "jobs")
    code = prelude(snippet) + snippet
    try:
        p = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=ENV, capture_output=True,
                           timeout=120, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail("the snippet did not finish within 120 s:\n" + snippet)
    assert p.returncode == 0, p.stderr.decode()


def test_thread_pool_without_numpy_imported_first(tmp_path):
    """Many short runs started at once by a pool, in an interpreter where
    numpy is imported by zelka alone: the first results of several threads
    are made at the same moment."""
    code = ("import concurrent.futures, sys\nimport zelka\n"
            "job = open(sys.argv[1]).read()\n"
            "with concurrent.futures.ThreadPoolExecutor(15) as pool:\n"
            "    assert all(r.status == 0 for r in pool.map(zelka.run, [job] * 60))\n")
    for _ in range(3):
        p = subprocess.run([sys.executable, "-c", code, str(EXAMPLES / "si222-cu.job")], cwd=tmp_path, env=ENV,
                           capture_output=True, timeout=60, check=False)
        assert p.returncode == 0, p.stderr.decode()
