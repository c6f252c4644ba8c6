"""Fit of the example's measured psi-scan: silicon 2 2 2 with Cu K-alpha,
a (synthetic) CAD-4 scan from -30 to 30 degrees in steps of 0.2 degrees.

The psi offset of the diffractometer, the scale, the background and the
mosaic spread are fitted; the peaks of the measured scan are found and
indexed with the events of the fitted calculation.  Prints the parameters
with their standard errors and the indexed peaks, and draws measured,
fitted and residual with the peaks labelled (docs/fit-measured.png):

    PYTHONPATH=build/python /usr/bin/python3 examples/fit_measured.py [out.png]
"""
import pathlib
import sys

import zelka

HERE = pathlib.Path(__file__).resolve().parent
JOB = HERE / "si222-cu-measured.job"
VARY = ("psi_offset", "scale", "background", "mosaic")


def fit_and_index():
    r = zelka.run(JOB)  # reads ../examples/si222-cu-measured.dat, relative to the job file
    f = zelka.fit(r.job, r, vary=VARY)
    peaks = zelka.find_peaks(*r.measured.T)
    return f, zelka.index_peaks(peaks, f)


def draw(f, indexed, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (top, bottom) = plt.subplots(2, 1, figsize=(10, 6), sharex=True, height_ratios=(3, 1),
                                      layout="constrained")
    top.errorbar(f.psi, f.measured, f.sigma, fmt=".", ms=3, lw=0.5, color="0.4", label="measured")
    psi, fitted = f.curve.T
    inside = (psi >= f.psi.min()) & (psi <= f.psi.max())
    top.plot(psi[inside], fitted[inside], color="C3", lw=0.8, label="fitted calculation")
    for p in indexed.peaks:
        if p["events"]:
            top_of_bar = f.background + p["height"] * (1 + 1.2 / p["significance"])
            top.annotate("%d %d %d" % (p["h"], p["k"], p["l"]), (p["position"], top_of_bar),
                         xytext=(0, 4), textcoords="offset points", ha="center", fontsize=7, rotation=90)
    top.set_ylabel("intensity (cps)")
    top.set_ylim(top=1.45 * f.measured.max())
    top.legend(loc="upper right", fontsize=8)
    top.set_title("Si 2 2 2, Cu K$\\alpha$: psi offset %.3f$\\pm$%.3f$^\\circ$, mosaic %.4f$\\pm$%.4f$^\\circ$" % (
        f.params["psi_offset"].value, f.params["psi_offset"].stderr, f.params["mosaic"].value,
        f.params["mosaic"].stderr), fontsize=10)
    bottom.plot(f.psi, f.residual, ".", ms=2, color="C0")
    bottom.axhline(0, color="0.5", lw=0.5)
    bottom.set_ylabel("residual / $\\sigma$")
    bottom.set_xlabel("psi (degrees)")
    fig.savefig(out, dpi=100)
    plt.close(fig)


def main(out=HERE.parent / "docs" / "fit-measured.png"):
    f, indexed = fit_and_index()
    print(f)
    print()
    print(indexed)
    draw(f, indexed, out)


if __name__ == "__main__":
    main(*sys.argv[1:])
