"""python -m zelka COMMAND ...: the package's work from the shell.

    python -m zelka run JOB [--measured FILE [--scan N]] [--nexus F] [--csv PREFIX] [--plot F]
    python -m zelka map JOB --energies 10.9:11.3:0.002 [--psi A B] [--threshold T] -o map.png|map.npz
    python -m zelka survey JOB --primary 0 0 3 --primary 0 0 9 --energies ... --threshold T [-o best.png]

Each command's --help says the rest.
"""
import argparse
import os
import sys
import tempfile

import numpy as np


def energies_arg(text):
    """Energies (keV) of the command line: FIRST:LAST:STEP (LAST included
    where the steps reach it) or a comma-separated list."""
    try:
        if ":" in text:
            first, last, step = (float(v) for v in text.split(":"))
            if not step > 0:
                raise argparse.ArgumentTypeError(f"the step of {text!r} must be above 0")
            if last < first:
                raise argparse.ArgumentTypeError(f"the last energy of {text!r} is below the first")
            n = int(np.floor((last - first) / step + 1e-9)) + 1
            return first + step * np.arange(n)
        return np.array([float(v) for v in text.split(",") if v.strip()])
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is neither FIRST:LAST:STEP nor a list of energies (keV)") from None


def _executor(args):
    """The executor of the runs: a dask.distributed cluster with --scheduler,
    else None (the default thread pool)."""
    if not args.scheduler:
        return None, None
    try:
        from distributed import Client
    except ImportError as e:
        raise SystemExit("--scheduler needs dask.distributed (Debian python3-distributed)") from e
    client = Client(args.scheduler)
    return client, client.get_executor()


def _common(p):
    p.add_argument("job", help="job file (synchrotron radiation)")
    p.add_argument("--energies", type=energies_arg, required=True, metavar="E",
                   help="energies in keV: FIRST:LAST:STEP or E1,E2,...")
    p.add_argument("--psi", type=float, nargs=2, metavar=("A", "B"), help="psi range (degrees) instead of the job's")
    p.add_argument("--steps", type=float, metavar="S", help="steps per degree instead of the job's")
    p.add_argument("--energy-range", type=float, nargs=2, metavar=("LO", "HI"),
                   help="energies (keV) over which the windows must stay clean (default: all)")
    p.add_argument("--scan-threshold", type=float, default=0.0, metavar="CPS",
                   help="events above this enter the calculated scan (default: 0, every event)")
    p.add_argument("--profile-cut", type=float, metavar="CPS",
                   help="each crossing's profile is left out where it adds less than this to a step "
                        "(default: chosen by a first run of whole profiles so that the tails left out add up "
                        "to at most 1e-4 of its lowest intensity; 0: whole profiles)")
    p.add_argument("--threads", type=int, metavar="N", help="threads of each run")
    p.add_argument("--scheduler", metavar="ADDRESS", help="a dask.distributed scheduler (tcp://host:8786) for the runs")


def _save_plot(m, out, threshold, energy_range, title):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(9, 5), layout="constrained")
    m.plot(ax, threshold=threshold, energy_range=energy_range)
    ax.set_title(title)
    fig.savefig(out, dpi=100)
    plt.close(fig)


def _windows_text(m, threshold, energy_range, most=10):
    ws = m.clean_windows(threshold, energy_range)
    lines = [f"clean windows (below {threshold:g} cps at every energy): {len(ws)}"]
    lines += [f"  psi {w.psi_start:8.2f} .. {w.psi_end:8.2f}  width {w.width:7.2f}  worst {w.worst:.3g} cps"
              for w in ws[:most]]
    if len(ws) > most:
        lines.append(f"  ... {len(ws) - most} more")
    return "\n".join(lines)


PICTURES = (".png", ".pdf", ".svg")


def cmd_map(args):
    from .maps import psi_energy_map
    if not args.output.endswith((".npz",) + PICTURES):
        raise ValueError(f"-o {args.output}: the map is written as .npz or drawn as {', '.join(PICTURES)}")
    client, executor = _executor(args)
    try:
        m = psi_energy_map(args.job, args.energies, psi=args.psi, steps_per_degree=args.steps,
                           scan_threshold=args.scan_threshold, profile_cut=args.profile_cut, executor=executor,
                           threads=args.threads)
    finally:
        if client is not None:
            client.close()
    for e, why in zip(m.energy_kev, m.reasons):
        if why:
            print(f"{e:.4f} keV not computed: {why}", file=sys.stderr)
    if args.threshold is not None and m.computed.any():
        print(_windows_text(m, args.threshold, args.energy_range))
    if args.output.endswith(".npz"):
        m.save(args.output)
    else:
        _save_plot(m, args.output, args.threshold, args.energy_range, f"{args.job}: psi-energy map")
    return 0 if m.computed.any() else 1


def cmd_survey(args):
    from .maps import survey
    if args.output and not args.output.endswith(PICTURES):
        raise ValueError(f"-o {args.output}: the best map is drawn as {', '.join(PICTURES)}")
    client, executor = _executor(args)
    try:
        s = survey(args.job, args.primary, args.energies, threshold=args.threshold, energy_range=args.energy_range,
                   psi=args.psi, steps_per_degree=args.steps, scan_threshold=args.scan_threshold,
                   profile_cut=args.profile_cut, executor=executor, threads=args.threads)
    finally:
        if client is not None:
            client.close()
    print(s)
    best = s.best
    if args.output and best is not None and best.map.computed.any():
        hkl = " ".join(map(str, best.primary))
        _save_plot(best.map, args.output, args.threshold, args.energy_range, f"best candidate {hkl}")
    return 0


def cmd_run(args):
    import zelka
    measured = None
    if args.measured is not None:
        measured = zelka.read_measured(args.measured, scan=args.scan)
    elif args.scan is not None:
        raise ValueError("--scan needs --measured")
    with tempfile.TemporaryDirectory(prefix="zelka-cli-") as work:
        job = args.job
        if args.plot is not None:
            try:
                job = zelka.Job.read(args.job)
            except ValueError:
                pass  # the run stops and says why
            else:
                # the program writes the plot there, in the format of its
                # extension, and keeps a file there that is not a plot
                here = os.path.abspath(args.plot)
                name = min((here, os.path.relpath(here, work)), key=len)
                if len(name) > 72 and measured is None:
                    # a deep directory: the run is made there, under the
                    # plot's own name (it writes the plot and its .cal only)
                    work, name = os.path.dirname(here), os.path.basename(here)
                if len(name) > 72:
                    raise ValueError(f"--plot {args.plot}: the name has more than the 72 characters of a job's plot "
                                     f"file name (as {name})")
                job = job.replace(plot=name)
        result = zelka.run(job, work, measured=measured)
    sys.stdout.write(result.listing)
    if args.nexus is not None:
        result.to_nexus(args.nexus)
    if args.csv is not None:
        result.to_csv(args.csv)
    if result.status != 0:
        print("python -m zelka run: the run stopped:\n" + result.stop_message, file=sys.stderr)
    return result.status


def parser():
    p = argparse.ArgumentParser(prog="python -m zelka", description="ZELKA from the shell.")
    sub = p.add_subparsers(dest="command", required=True, metavar="COMMAND")

    r = sub.add_parser("run", help="run a job: the listing on standard output, the results as files",
                       description="Runs JOB (a job file) as the program zelka does and writes its listing to "
                                   "standard output; the files the job names are made in a temporary directory, "
                                   "the results go where the options say.")
    r.add_argument("job", metavar="JOB", help="job file")
    r.add_argument("--measured", metavar="FILE", help="a measured psi-scan to compare with (SPEC, NeXus or columns)")
    r.add_argument("--scan", metavar="N", help="the scan of a SPEC file (or the entry of a NeXus file)")
    r.add_argument("--nexus", metavar="F", help="write the run as a NeXus file")
    r.add_argument("--csv", metavar="PREFIX", help="write PREFIX_scan.csv, PREFIX_events.csv (PREFIX_measured.csv)")
    r.add_argument("--plot", metavar="F", help="write the plot to F (.pdf, .svg, .png or PostScript) and, as the "
                                               "program does, the calculated scan beside it (.cal)")
    r.set_defaults(func=cmd_run)

    m = sub.add_parser("map", help="psi-energy map of a synchrotron job",
                       description="The calculated psi-scan of JOB at every energy, as a picture or an .npz file.")
    _common(m)
    m.add_argument("--threshold", type=float, metavar="CPS", help="print and mark the psi windows below this")
    m.add_argument("-o", "--output", required=True, help="map.png (or .pdf, .svg) or map.npz")
    m.set_defaults(func=cmd_map)

    s = sub.add_parser("survey", help="rank primary reflections by their clean psi windows",
                       description="Maps of JOB with each primary reflection, ranked by the share of psi "
                                   "that stays below the threshold at every energy.")
    _common(s)
    s.add_argument("--primary", type=int, nargs=3, action="append", required=True, metavar=("H", "K", "L"),
                   help="a candidate primary reflection (repeat for each)")
    s.add_argument("--threshold", type=float, required=True, metavar="CPS", help="intensity of a clean step")
    s.add_argument("-o", "--output", help="picture of the best candidate's map with its windows")
    s.set_defaults(func=cmd_survey)
    return p


def main(argv=None):
    args = parser().parse_args(argv)
    try:
        return args.func(args)
    except (ValueError, OSError) as e:
        print(f"python -m zelka {args.command}: {e}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
