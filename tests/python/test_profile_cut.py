"""The profile cut of zelka.run: each crossing's profile left out where it
adds less than profile_cut cps to a step; the scan stays within the bound
the run reports of the scan of whole profiles."""
import numpy as np
import pytest

import zelka
from conftest import EXAMPLES

SI = (EXAMPLES / "si222-cu.job").read_text()  # Cu K-alpha: two passes add to one scan
HEMATITE = zelka.Job.read(EXAMPLES / "hematite.job")  # synchrotron, full circle, many weak events


@pytest.mark.parametrize("job, cut", [
    (SI, 1e-6),
    # Si 1 1 1 with the interference term (its tails fall as 1/x, not 1/x^2)
    (zelka.Job.from_text(SI).replace(primary=(1, 1, 1), nnn=3).to_text(), 1e-4),
    (HEMATITE.to_text(), 1e-7),
    (HEMATITE.replace(psi=(-3.0, 2.0), steps_per_degree=100).to_text(), 1e-7),  # crossings beyond the ends
], ids=["si222-cu", "si111-interference", "hematite", "hematite-beyond-ends"])
def test_the_cut_scan_stays_within_its_bound(job, cut):
    whole = zelka.run(job, scan_threshold=0)
    r = zelka.run(job, scan_threshold=0, profile_cut=cut)
    assert whole.status == r.status == 0
    assert whole.options["profile_bound"] == 0 and r.options["profile_cut"] == pytest.approx(cut)
    bound = r.options["profile_bound"]
    crossings = int(r.listing.split("with intensity >")[1].split(":")[1].split()[0])
    assert bound == pytest.approx(cut * crossings)
    a, b = whole.scan[:, 1].astype(float), r.scan[:, 1].astype(float)
    diff = np.abs(a - b)
    # within the bound, and rounding: the two sums are made in single precision
    assert diff.max() <= bound + 1e-6 * np.abs(a).max()
    # the cut takes effect: some step's sum lost a tail
    assert diff.max() > 0
    # only the scan moves: the events table and the listing's other lines stay
    assert r.events.tobytes() == whole.events.tobytes()
