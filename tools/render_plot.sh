#!/usr/bin/env bash
# Renders a ZELKA plot file (one landscape page of PostScript) to a PNG.
#
#   tools/render_plot.sh PLOT.ps OUT.png [DPI]
#
# The drawing turns its own axes for landscape on an A4 sheet; the page is
# rendered on A4 and turned so that the PNG reads in landscape (psi running
# left to right).  Fails when ghostscript is missing, when the plot file is
# empty (a run that drew no diagram), or when ghostscript reports anything.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 PLOT.ps OUT.png [DPI]" >&2
  exit 2
fi
in=$1
out=$2
dpi=${3:-100}

command -v gs >/dev/null || { echo "$0: ghostscript (gs) is not installed" >&2; exit 1; }
[ -s "$in" ] || { echo "$0: $in is missing or empty (no diagram was drawn)" >&2; exit 1; }
grep -q '^showpage' "$in" || { echo "$0: $in has no page end" >&2; exit 1; }

msg=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=a4 -sDEVICE=png16m \
        -r"$dpi" -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
        -sOutputFile="$out" -c "<</Orientation 3>> setpagedevice" -f "$in" 2>&1) || {
  echo "$0: ghostscript failed on $in:" >&2; echo "$msg" >&2; exit 1; }
if [ -n "$msg" ]; then
  echo "$0: ghostscript reported on $in:" >&2; echo "$msg" >&2; exit 1
fi
[ -s "$out" ] || { echo "$0: no image written" >&2; exit 1; }
echo "$out"
