#!/usr/bin/env bash
# The folders of src/ use only the layers below them:
#
#   run/                 the phases before the simulation, zelka()
#   sim/                 the passes, summary, scan file
#   mess/  plot/         measured-file readers; PostScript and the diagram
#   listing/ state.hpp   listing writer and time report; the run state
#   cryst/               crystallographic library (target zelka_cryst): value
#                        types, no I/O, no listing text, no stop of the run
#   fortran/ io/ simd/   Fortran-style fields; opening output files; batch
#                        sine, cosine, exponential (target zelka_simd; each
#                        includes nothing else of src/)
#   stop.hpp             the stop of a run
#   threads.hpp          the number of threads of the parallel parts
#   no_measurement.hpp   the value of a measured step without a measurement
#
# The targets follow the folders: zelka_simd is src/simd, zelka_cryst is
# src/cryst (linking zelka_simd), zelka_core the rest (the test
# Layers.CrystLinksAlone links zelka_cryst without it).
#
# Prints every include that goes up or sideways, and every stream or C I/O
# header in src/cryst, and exits 1 when there is one.
set -u
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}
status=0
# folder, then the include prefixes it must not use
rules=(
  "simd|run/ sim/ mess/ plot/ listing/ cryst/ fortran/ io/ state.hpp stop.hpp threads.hpp"
  "fortran|run/ sim/ mess/ plot/ listing/ cryst/ io/ simd/ state.hpp"
  "io|run/ sim/ mess/ plot/ listing/ cryst/ fortran/ simd/ state.hpp"
  "cryst|run/ sim/ mess/ plot/ listing/ fortran/ io/ state.hpp stop.hpp threads.hpp"
  "listing|run/ sim/ mess/ plot/"
  "mess|run/ sim/ plot/"
  "plot|run/ sim/ mess/"
  "sim|run/"
)
for rule in "${rules[@]}"; do
  dir=${rule%%|*}
  for bad in ${rule#*|}; do
    while IFS= read -r hit; do
      [ -n "$hit" ] || continue
      echo "layer violation: ${hit#"$src"/} (src/$dir/ must not include $bad)"
      status=1
    done < <(grep -rn --include='*.cpp' --include='*.hpp' --include='*.inc' \
               -E "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$bad" "$src/$dir" 2>/dev/null)
  done
done
# The crystallographic library reads and writes nothing: its callers write
# the listing and the files.
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  echo "I/O in the crystallographic library: ${hit#"$src"/}"
  status=1
done < <(grep -rn --include='*.cpp' --include='*.hpp' --include='*.inc' \
           -E "^[[:space:]]*#[[:space:]]*include[[:space:]]+<(iostream|istream|ostream|fstream|sstream|cstdio|stdio\.h|filesystem)>" \
           "$src/cryst" 2>/dev/null)
[ $status -eq 0 ] && echo "layers: every include of src/ goes down"
exit $status
