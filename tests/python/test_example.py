"""examples/psi_energy_map.py on a few energies: runs, map, drawing."""
import importlib.util
import sys

import numpy as np
import pytest

from conftest import EXAMPLES

found = importlib.util.spec_from_file_location("psi_energy_map", EXAMPLES / "psi_energy_map.py")
example = importlib.util.module_from_spec(found)
found.loader.exec_module(example)


def test_map_across_the_edge(tmp_path):
    energies = np.array([10500.0, 11000.0, 11200.0, 11700.0])
    psi, intensity = example.psi_energy_map(energies, workers=4)
    assert psi[0] == -60 and psi[-1] == 60 and len(psi) == 1201
    assert intensity.shape == (4, 1201) and np.all(np.isfinite(intensity)) and np.all(intensity >= 0)
    # above the edge the absorption of germanium takes most of the intensity
    below, above = intensity[:2].sum(axis=1), intensity[2:].sum(axis=1)
    assert above.max() < 0.5 * below.min()
    pytest.importorskip("matplotlib")  # python3-matplotlib
    out = tmp_path / "map.png"
    example.draw(psi, energies, intensity, (10900.0, 11300.0), 0.1, out)
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_free_azimuths():
    psi = np.arange(-3.0, 3.05, 0.1)
    worst = np.where(np.abs(psi) < 1.05, 0.01, 5.0)
    worst[:3] = 0.0  # 0.2 degrees only: too narrow to count
    (a, b), = example.free_azimuths(psi, worst, 0.1)
    assert a == pytest.approx(-1.0) and b == pytest.approx(1.0)


def test_dispersion_without_gemmi(monkeypatch):
    monkeypatch.setitem(sys.modules, "gemmi", None)  # import gemmi raises ImportError
    below, at, above = (example.dispersion(e) for e in (10500.0, example.EDGE + 1.0, 11700.0))
    assert below[1] < 1.0 < 3.0 < at[1] and above[1] < at[1]
    assert at[0] < below[0] and at[0] < above[0] < 0  # the dip of f' at the edge
