"""Every Python snippet of the README, run as written (nothing imported or
set up before it), each in a fresh interpreter (with a time limit: a snippet
that hangs fails) in a directory holding the files it names; and the
README's `python -m zelka` command lines, run in the same way."""
import os
import re
import shlex
import shutil
import subprocess
import sys

import pytest

import zelka
from conftest import CIFS, EXAMPLES, SOURCE

README = (SOURCE / "README.md").read_text()
SNIPPETS = re.findall(r"^```python\n(.*?)^```$", README, re.M | re.S)
# The indented command lines that run the package (a trailing backslash
# continues a line); those that need a cluster's scheduler are left out.
def commands(text):
    lines, out = text.split("\n"), []
    for i, line in enumerate(lines):
        if line.startswith("    ") and " -m zelka " in line and not (i and lines[i - 1].endswith("\\")):
            while line.endswith("\\"):
                i += 1
                line = line[:-1] + lines[i].strip()
            out.append(line.strip())
    return [c for c in out if "--scheduler" not in c and not c.startswith("parallel")]


COMMANDS = commands(README)


def snippet_id(snippet):
    return next(line for line in snippet.split("\n") if line and not line.startswith(("import ", "from ", "#")))[:40]

# the interpreters see the zelka of this process
ENV = dict(os.environ, MPLBACKEND="Agg",
           PYTHONPATH=os.pathsep.join([os.path.dirname(os.path.dirname(zelka.__file__)),
                                       os.environ.get("PYTHONPATH", "")]))


def workspace(tmp_path):
    """The files the snippets name: the examples, a silicon CIF, a folder of
    jobs and a NeXus scan, as a user would have them."""
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    shutil.copy(CIFS / "si.cif", tmp_path / "silicon.cif")
    (tmp_path / "jobs").mkdir()
    for job in EXAMPLES.glob("*.job"):
        shutil.copy(job, tmp_path / "jobs")
    try:
        import h5py
    except ImportError:
        return
    s = zelka.read_measured(EXAMPLES / "si222-cu-measured.spec")
    with h5py.File(tmp_path / "scan.nxs", "w") as f:
        f["entry/data/psi"], f["entry/data/counts"] = s.psi, s.intensity


@pytest.mark.parametrize("snippet", SNIPPETS, ids=[snippet_id(s) for s in SNIPPETS])
def test_snippet_runs(snippet, tmp_path):
    workspace(tmp_path)
    try:
        p = subprocess.run([sys.executable, "-c", snippet], cwd=tmp_path, env=ENV, capture_output=True,
                           timeout=120, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail("the snippet did not finish within 120 s:\n" + snippet)
    assert p.returncode == 0, p.stderr.decode()


@pytest.mark.parametrize("command", COMMANDS, ids=[c.split(" -m zelka ")[1][:40] for c in COMMANDS])
def test_command_runs(command, tmp_path):
    """As a user types it from the top of the source tree: the interpreter
    and the import path of the line are this test's (ENV)."""
    workspace(tmp_path)
    words = shlex.split(command.split("#")[0])
    while "=" in words[0]:
        words.pop(0)  # PYTHONPATH=build/python: the import path of ENV
    assert words[0] in ("python", "python3", "/usr/bin/python3"), command
    p = subprocess.run([sys.executable] + words[1:], cwd=tmp_path, env=ENV, capture_output=True, timeout=300,
                       check=False)
    assert p.returncode == 0, command + "\n" + p.stderr.decode()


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
