"""examples/psi_energy_map.py on a few energies: the map across the edge and
its drawing."""
import importlib.util

import numpy as np
import pytest

import zelka
from conftest import EXAMPLES

found = importlib.util.spec_from_file_location("psi_energy_map", EXAMPLES / "psi_energy_map.py")
example = importlib.util.module_from_spec(found)
found.loader.exec_module(example)


def test_map_across_the_edge(tmp_path):
    pytest.importorskip("gemmi")  # python3-gemmi
    m = zelka.psi_energy_map(example.JOB, [10.5, 11.0, 11.2, 11.7])
    assert m.psi[0] == -60 and m.psi[-1] == 60 and m.intensity.shape == (4, 1201)
    assert np.all(np.isfinite(m.intensity)) and np.all(m.intensity >= 0)
    # above the edge the absorption of germanium takes most of the intensity
    below, above = m.intensity[:2].sum(axis=1), m.intensity[2:].sum(axis=1)
    assert above.max() < 0.5 * below.min()
    pytest.importorskip("matplotlib")  # python3-matplotlib
    out = tmp_path / "map.png"
    example.draw(m, (10.9, 11.3), 0.1, out)
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def load(name):
    spec = importlib.util.spec_from_file_location(name, EXAMPLES / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_hematite_survey(tmp_path, monkeypatch, capsys):
    pytest.importorskip("gemmi")  # python3-gemmi
    survey = load("hematite_survey")
    found = survey.forbidden_reflections(survey.CIF, 1.5)
    # the c glide forbids 0 0 l with l odd (0 0 6 is allowed, 0 0 1 absent by the lattice) and
    # h -h 0 l with l odd: one of each set of equivalents
    assert (0, 0, 3) in found and (0, 0, 9) in found and (0, 0, 6) not in found and (0, 0, 1) not in found
    assert len(found) == len(set(found)) == 7
    pytest.importorskip("matplotlib")
    out = tmp_path / "survey.png"
    monkeypatch.setattr("sys.argv", ["hematite_survey.py", "--energies", "3", "--d-min", "2.0", "--out", str(out)])
    survey.main()
    table = capsys.readouterr().out
    assert "primaries ranked" in table and "clean windows of" in table
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
