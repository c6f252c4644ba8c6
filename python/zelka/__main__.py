"""python -m zelka COMMAND ...: the package from the shell.

    python -m zelka run JOB [--measured FILE [--scan N]] [--nexus F] [--csv PREFIX] [--plot F]

Each command is a subparser added by a function of COMMANDS (a module that
brings a command adds its own function there).
"""
import argparse
import os
import sys
import tempfile


def _run(args):
    import zelka
    measured = None
    if args.measured is not None:
        measured = zelka.read_measured(args.measured, scan=args.scan)
    elif args.scan is not None:
        raise SystemExit("python -m zelka run: --scan needs --measured")
    with tempfile.TemporaryDirectory(prefix="zelka-cli-") as work:
        result = zelka.run(args.job, work, measured=measured)
        if args.plot is not None and result.plot:
            if os.path.exists(args.plot) and os.path.getsize(args.plot) > 0 and not _is_plot(args.plot):
                raise SystemExit("python -m zelka run: %s exists and is not a plot; it is kept" % args.plot)
            with open(args.plot, "w", encoding="utf-8", newline="") as f:
                f.write(result.plot)
    sys.stdout.write(result.listing)
    if args.nexus is not None:
        result.to_nexus(args.nexus)
    if args.csv is not None:
        result.to_csv(args.csv)
    if result.status != 0:
        sys.stderr.write("zelka: the run stopped:\n%s\n" % result.stop_message)
    return result.status


def _is_plot(path):
    with open(path, "rb") as f:
        return f.read(2) == b"%!"


def add_run(commands):
    p = commands.add_parser("run", help="run a job: the listing on standard output, the results as files",
                            description="Runs JOB (a job file) as the program zelka does and writes its listing "
                                        "to standard output; the files the job names are made in a temporary "
                                        "directory, the results go where the options say.")
    p.add_argument("job", metavar="JOB", help="the job file")
    p.add_argument("--measured", metavar="FILE", help="a measured psi-scan to compare with (SPEC, NeXus or columns)")
    p.add_argument("--scan", metavar="N", help="the scan of a SPEC file (or the entry of a NeXus file)")
    p.add_argument("--nexus", metavar="F", help="write the run as a NeXus file")
    p.add_argument("--csv", metavar="PREFIX", help="write PREFIX_scan.csv and PREFIX_events.csv")
    p.add_argument("--plot", metavar="F", help="write the plot to F")
    p.set_defaults(func=_run)


# The commands, each a function that adds its subparser.
COMMANDS = [add_run]


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m zelka", description="ZELKA from the shell.")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    for add in COMMANDS:
        add(commands)
    args = parser.parse_args(argv)
    try:
        return args.func(args)
    except (OSError, ValueError) as e:
        sys.stderr.write("python -m zelka %s: %s\n" % (args.command, e))
        return 2


if __name__ == "__main__":
    sys.exit(main())
