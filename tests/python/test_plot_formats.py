"""The plot of the example as PDF, SVG and PNG: each a valid file of its
format that shows the picture of the PostScript plot.

The pictures are rendered at the same size (the PostScript with
ghostscript, the PDF with poppler's pdftoppm, the SVG with rsvg-convert)
and compared by their dark pixels: every dark pixel of one lies within two
pixels of a dark pixel of the other, but for a few hundred (anti-aliasing,
the glyphs of two font renderers, the seconds of the clock in the header).
"""
import shutil
import subprocess
import xml.etree.ElementTree as ET

import numpy as np
import pytest

from conftest import EXAMPLES, SOURCE, run_program

DPI = 150  # the resolution of the PNG plot


def tool(name, package):
    if shutil.which(name) is None:
        pytest.skip(f"{name} is not installed (Debian {package})")


def gray(path):
    image = pytest.importorskip("matplotlib.image", reason="python3-matplotlib").imread(str(path))
    if image.ndim == 3:
        image = image[..., :3].mean(axis=2)
    return image


def near(mask, r=2):
    """The pixels within r of a pixel of mask (a square neighbourhood)."""
    h, w = mask.shape
    padded = np.pad(mask, r)
    out = np.zeros_like(mask)
    for dy in range(2 * r + 1):
        for dx in range(2 * r + 1):
            out |= padded[dy:dy + h, dx:dx + w]
    return out


def strays(a, b):
    """Dark pixels of a that lie far from every dark pixel of b, and back."""
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    da, db = a[:h, :w] < 0.5, b[:h, :w] < 0.5
    return int((da & ~near(db)).sum()), int((db & ~near(da)).sum()), int(da.sum()), int(db.sum())


@pytest.fixture(scope="module")
def plots(tmp_path_factory):
    """The example drawn under the names si222.ps, .pdf, .svg and .png."""
    d = tmp_path_factory.mktemp("plots")
    lines = (EXAMPLES / "si222-cu.job").read_text().splitlines(keepends=True)
    for ext in ("ps", "pdf", "svg", "png"):
        lines[1] = f"si222.{ext}\n"
        status, listing = run_program("".join(lines), d)
        if "plots need cairo" in listing:
            pytest.skip("the program is built without cairo (libcairo2-dev)")
        assert status == 0, listing
    return d


def test_each_file_is_valid_in_its_format(plots):
    tool("pdfinfo", "poppler-utils")
    info = subprocess.run(["pdfinfo", str(plots / "si222.pdf")], capture_output=True, text=True, check=True).stdout
    assert "Pages:           1" in info
    assert "Creator:         ZELKA" in info
    assert "841.89 x 595.276 pts (A4)" in info

    svg = ET.parse(plots / "si222.svg").getroot()
    assert svg.tag == "{http://www.w3.org/2000/svg}svg"
    assert svg.get("width").startswith("841.88")

    png = gray(plots / "si222.png")
    assert png.shape == (1240, 1754)
    assert (png < 0.5).mean() > 0.01  # not a blank page


def test_each_picture_shows_the_postscript_plot(plots):
    tool("gs", "ghostscript")
    tool("pdftoppm", "poppler-utils")
    subprocess.run([str(SOURCE / "tools" / "render_plot.sh"), str(plots / "si222.ps"), str(plots / "ps.png"),
                    str(DPI)], check=True, capture_output=True)
    subprocess.run(["pdftoppm", "-r", str(DPI), "-png", "-singlefile", str(plots / "si222.pdf"),
                    str(plots / "pdf")], check=True)
    pictures = {"PDF": plots / "pdf.png", "PNG": plots / "si222.png"}
    if shutil.which("rsvg-convert"):
        subprocess.run(["rsvg-convert", "-d", str(DPI), "-p", str(DPI), "-b", "white", "-o",
                        str(plots / "svg.png"), str(plots / "si222.svg")], check=True)
        pictures["SVG"] = plots / "svg.png"
    ps = gray(plots / "ps.png")
    for name, path in pictures.items():
        picture = gray(path)
        assert abs(picture.shape[0] - ps.shape[0]) <= 1 and abs(picture.shape[1] - ps.shape[1]) <= 1, name
        only_ps, only_here, dark_ps, dark_here = strays(ps, picture)
        assert 0.75 < dark_here / dark_ps < 1.25, (name, dark_here, dark_ps)
        assert only_ps < 1500 and only_here < 1500, (name, only_ps, only_here)


def test_zelka_run_returns_the_plot_as_written(plots, tmp_path):
    """Result.plot holds the file: bytes for a PDF or PNG, text for an SVG
    (a PNG taken as text would come back with its bytes replaced)."""
    zelka = pytest.importorskip("zelka")
    job = (EXAMPLES / "si222-cu.job").read_text().splitlines(keepends=True)
    for ext, kind in (("pdf", bytes), ("png", bytes), ("svg", str)):
        job[1] = f"si222.{ext}\n"
        r = zelka.run("".join(job), workdir=tmp_path)
        assert r.status == 0, r.stop_message
        assert isinstance(r.plot, kind), ext
        written = (tmp_path / f"si222.{ext}").read_bytes()
        assert (r.plot if kind is bytes else r.plot.encode()) == written, ext
