"""The logic of psi-energy maps on arrays: clean windows, lowest intensities,
the ranking of a survey (no runs)."""
import numpy as np
import pytest

from zelka.maps import PsiEnergyMap, rank, psi_energy_map, survey

EVENT = np.dtype([("h", "i4"), ("k", "i4"), ("l", "i4"), ("hc", "i4"), ("kc", "i4"), ("lc", "i4"),
                  ("izelka", "f4"), ("iaufhe", "f4"), ("psi", "f4")])


def events(*rows):
    return np.array(list(rows), dtype=EVENT)


def random_map(full_circle, seed):
    rng = np.random.default_rng(seed)
    psi = np.linspace(0.0, 360.0, 361) if full_circle else np.linspace(-30.0, 30.0, 121)
    energy = np.linspace(7.0, 7.2, 9)
    # sparse peaks on a low floor, so that windows of all widths occur
    intensity = rng.exponential(0.02, (len(energy), len(psi)))
    intensity[rng.random(intensity.shape) < 0.03] += 5.0
    if full_circle:
        intensity[:, -1] = intensity[:, 0]  # 0 and 360 degrees are one azimuth
        intensity[:, :4] = intensity[:, -4:] = 0.01  # a window through the ends
    return PsiEnergyMap(psi, energy, intensity)


@pytest.mark.parametrize("full_circle, energy_range", [(False, None), (False, (7.05, 7.15)), (True, None),
                                                       (True, (7.0, 7.1))])
def test_clean_windows_hold_on_their_map(full_circle, energy_range):
    m = random_map(full_circle, seed=len(str(energy_range)) + full_circle)
    threshold = 1.0
    rows = np.ones(len(m.energy_kev), bool) if energy_range is None else \
        (m.energy_kev >= energy_range[0]) & (m.energy_kev <= energy_range[1])
    block = m.intensity[rows]
    windows = m.clean_windows(threshold, energy_range)
    assert windows and [w.width for w in windows] == sorted((w.width for w in windows), reverse=True)
    n = len(m.psi)
    covered = np.zeros(n, bool)
    for w in windows:
        a = int(np.flatnonzero(np.isclose(m.psi, w.psi_start))[0])
        b = int(np.flatnonzero(np.isclose(m.psi, w.psi_end if w.psi_end <= m.psi[-1] else w.psi_end - 360.0))[0])
        steps = np.r_[a:n, 0:b + 1] if b < a else np.r_[a:b + 1]
        assert np.all(block[:, steps] < threshold)
        assert w.worst == pytest.approx(block[:, steps].max())
        assert w.width == pytest.approx((m.psi[b] - m.psi[a]) % 360.0 if b < a else m.psi[b] - m.psi[a])
        covered[steps] = True
        for beside in (a - 1, b + 1):  # beside a window: above the threshold at some energy, or the end of the scan
            if full_circle:
                beside %= n - 1
            if 0 <= beside < n:
                assert block[:, beside].max() >= threshold
    # every clean step lies in a window
    assert np.array_equal(covered, block.max(axis=0) < threshold)
    if full_circle:
        assert any(w.psi_end > 360.0 for w in windows)  # the one through 0 degrees


def test_lowest_and_clean_fraction():
    psi = np.array([0.0, 1.0, 2.0, 3.0])
    m = PsiEnergyMap(psi, [10.0, 10.1, 10.2], [[5.0, 1.0, 3.0, 2.0],
                                              [0.5, 9.0, 0.7, 9.0],
                                              [np.nan] * 4], reasons=["", "", "the run stopped"])
    low = m.lowest(count=2)
    assert list(low.energy_kev) == [10.0, 10.1]  # the row not computed left out
    assert list(low.psi) == [1.0, 0.0]
    assert low.intensity == pytest.approx([1.5, 0.6])
    assert m.clean_fraction(6.0) == 0.5  # psi 0 and 2 stay below 6 at both energies
    assert m.clean_fraction(6.0, energy_range=(10.0, 10.05)) == 1.0
    with pytest.raises(ValueError, match="no computed energy"):
        m.lowest(energy_range=(10.15, 10.3))
    with pytest.raises(ValueError, match="count"):
        m.lowest(count=0)


def test_survey_ranking_by_clean_fraction_then_widest_window():
    psi = np.arange(0.0, 10.0, 1.0)  # ten steps, not a full circle
    e = [8.0, 8.1]
    hi = 10.0

    def one(dirty, ev=None):
        i = np.full((2, 10), 0.01)
        i[1, dirty] = hi  # dirty at the second energy only
        return PsiEnergyMap(psi, e, i, events=[ev, None])

    maps = {
        (0, 0, 3): one([0, 1, 2, 3, 4]),          # 50 % clean, widest 5..9 (4 degrees)
        (0, 0, 9): one([1, 4, 7]),                # 70 % clean in pieces of 1 and 2 steps: widest 1 degree
        (1, -1, 5): one([0, 1, 2],                 # 70 % clean, widest 3..9 (6 degrees)
                        events(( 1, 0, 2, -1, 0, 3, 0.2, 0.0, 4.5), (2, 1, 0, -1, -2, 5, 0.0, 0.7, 8.0))),
        (2, -2, 1): PsiEnergyMap(psi, e, np.full((2, 10), np.nan), reasons=["stopped", "stopped"]),
    }
    s = rank(maps, threshold=1.0)
    assert [r.primary for r in s] == [(1, -1, 5), (0, 0, 9), (0, 0, 3), (2, -2, 1)]
    assert [r.clean_fraction for r in s[:3]] == pytest.approx([0.7, 0.7, 0.5])
    assert (s.best.widest.psi_start, s.best.widest.psi_end, s.best.widest.width) == (3.0, 9.0, 6.0)
    # the strongest listed event: Iaufhe 0.7 of 2 1 0 (coupling -1 -2 5) at psi 8, 8.0 keV
    assert s.best.strongest == ((2, 1, 0), (-1, -2, 5), 8.0, 8.0, pytest.approx(0.7))
    assert s[3].widest is None and np.isnan(s[3].clean_fraction)
    # within the first energy alone every primary that was computed is clean everywhere
    assert [r.clean_fraction for r in rank(maps, 1.0, energy_range=(7.9, 8.05))[:3]] == [1.0, 1.0, 1.0]
    assert "1 -1  5" in str(s) and "2 1 0 / -1 -2 5" in str(s)


@pytest.mark.parametrize("call, match", [
    (lambda: psi_energy_map("x.job", []), "energies_kev is empty"),
    (lambda: psi_energy_map("x.job", [10.0, -1.0]), "above 0"),
    (lambda: psi_energy_map("x.job", [10.0], scan_threshold=-0.1), "scan_threshold must be 0 or above"),
    (lambda: psi_energy_map("x.job", [10.0], profile_cut=float("inf")), "profile_cut must be 0 or above"),
    (lambda: survey("x.job", [(0, 0, 3)], [10.0], threshold=-1.0), "threshold must be 0 or above"),
    (lambda: survey("x.job", [], [10.0], threshold=1.0), "one or more h k l"),
    (lambda: PsiEnergyMap([0.0, 1.0], [1.0], [[0.0, 0.0]]).clean_windows(-1.0), "threshold must be 0 or above"),
])
def test_bad_input_is_a_value_error(call, match):
    with pytest.raises(ValueError, match=match):
        call()


class FakeTerminal:
    def __init__(self, tty):
        self.tty, self.text = tty, ""

    def isatty(self):
        return self.tty

    def write(self, s):
        self.text += s

    def flush(self):
        pass


@pytest.mark.parametrize("tty, seconds, shown", [(True, 0.5, False), (True, 2.0, True), (False, 2.0, False)])
def test_progress_on_a_terminal_after_a_second(monkeypatch, tty, seconds, shown):
    from zelka import maps
    clock = [100.0]
    monkeypatch.setattr(maps.time, "monotonic", lambda: clock[0])
    err = FakeTerminal(tty)
    monkeypatch.setattr(maps.sys, "stderr", err)
    bar = maps._Progress(4, "map", None)
    for done in range(1, 5):
        clock[0] += seconds / 4
        bar.update(done)
    bar.close()
    assert ("\rmap: [" in err.text) == shown
    if shown:
        assert err.text.endswith("4/4 runs, 2 s\n")


def test_plot_keeps_peaks_narrower_than_a_pixel():
    """A map of more psi steps than the axes have pixels shows in each
    column the largest intensity of its steps: a peak one step wide stays."""
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    psi = np.arange(36001) / 100.0
    for energies in ([10.0, 10.1, 10.2], [10.0, 10.1, 10.3]):  # an image; cells between midpoints
        intensity = np.ones((3, psi.size))
        intensity[0, 12345] = 100.0
        intensity[1, 36000] = 50.0
        m = PsiEnergyMap(psi, energies, intensity, reasons=["", "", "beyond the Ewald sphere"])
        fig, ax = plt.subplots(figsize=(9, 5), dpi=100)
        m.plot(ax)
        shown = ax.collections[0].get_array() if ax.collections else ax.images[0].get_array()
        shown = np.ma.asarray(shown).reshape(3, -1)
        assert shown.shape[1] <= ax.get_window_extent().width
        assert shown[0].max() == 100.0 and shown[1].max() == 50.0 and shown[2].mask.all()
        plt.close(fig)
