# Thin wrapper over CMake; the build directory is build/.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: build run run-measured test check-simd bench tables plot-png clean

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Runs the bundled example job; the listing goes to build/si222-cu.lis,
# the plot and the calculated scan are written into build/ as well.
run: build
	cd $(BUILD) && ./zelka < ../examples/si222-cu.job > si222-cu.lis; \
	  status=$$?; cat si222-cu.lis; exit $$status

# The example with a measured CAD-4 scan; its calculated scan goes beside
# the measured file (examples/si222-cu-measured.cal).
run-measured: build
	cd $(BUILD) && ./zelka < ../examples/si222-cu-measured.job > si222-cu-measured.lis; \
	  status=$$?; cat si222-cu-measured.lis; exit $$status

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The AVX2+FMA sine, cosine and exponential against the C library on every
# float bit pattern (a few minutes on JOBS threads); exits non-zero on a
# mismatch.
check-simd: build
	$(BUILD)/check_simd -j $(JOBS)

# The Google Benchmark of the hot paths, then every bench/*.job as a whole
# run with one thread and with all (OMP_NUM_THREADS unset): wall seconds of
# each phase of the passes, structure factors computed and requested,
# output files, whole run, and the peak memory (build/zelka_phases); then,
# with the Python package, the per-run overhead of the module over the run
# itself, the psi-energy map of bench/bench_map.py and the five-parameter fit
# on two cores (bench/bench_fit.py).
bench: build
	@if [ -x $(BUILD)/zelka_bench ]; then $(BUILD)/zelka_bench; fi
	@echo; $(BUILD)/zelka_phases --header
	@for j in bench/*.job; do [ -f "$$j" ] || continue; \
	  OMP_NUM_THREADS=1 $(BUILD)/zelka_phases "$$j"; \
	  env -u OMP_NUM_THREADS $(BUILD)/zelka_phases "$$j"; done
	@if [ -d $(BUILD)/python/zelka ]; then echo; PYTHONPATH=$(BUILD)/python /usr/bin/python3 bench/python_overhead.py; fi
	@if ls $(BUILD)/python/zelka/_core*.so >/dev/null 2>&1; then \
	  echo; PYTHONPATH=$(BUILD)/python /usr/bin/python3 bench/bench_map.py; fi
	@# the five-parameter fit of the silicon example, on two cores
	@if [ -f $(BUILD)/python/zelka/__init__.py ] && /usr/bin/python3 -c 'import scipy' 2>/dev/null; then echo; \
	  pin=$$(command -v taskset >/dev/null && echo taskset -c 0,1); \
	  OMP_NUM_THREADS=2 PYTHONPATH=$(BUILD)/python $$pin /usr/bin/python3 bench/bench_fit.py; fi

# Regenerates the constant tables under src/cryst/tables from the Debian
# packages named in tools/README.md.
tables:
	$(MAKE) -C tools

# Renders the example's plot (from a fresh `make run`) to the PNG the README shows.
plot-png: run
	tools/render_plot.sh $(BUILD)/si222-cu.ps docs/si222-cu.png 100

clean:
	rm -rf $(BUILD)
