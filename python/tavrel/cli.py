"""tavrel-plot: figures from the files of tavrel-batch solve.

    tavrel-plot estimates.csv -o estimates.pdf [--style band] [--psi-range=-3.1416:3.1416]
    tavrel-plot estimates.csv --boxes boxes.csv [--step K] -o paving.png

Without --boxes it draws the a, psi and v hulls against time (tavrel.plot.estimates): as
bars, or as a band above 400 steps (--style to choose), with the psi axis fitted to the
data, unwrapped across 2π, or the window --psi-range LO:HI;
with the paving file of the same solve (tavrel-batch solve --boxes FILE) it draws the
kept boxes of step K, or of the step with the most boxes (tavrel.plot.paving). The
figure's format follows the name of the output: .pdf, .png or .svg. The output is
replaced whole, never left half written.

Exit status: 0 written, 2 bad command line, 3 an input file is missing or not a table
of the batch tool, 4 the figure could not be written.
"""

import argparse
import math
import os
import sys

FORMATS = ("pdf", "png", "svg")


def _window(text):
    try:
        lo, hi = (float(x) for x in text.split(":"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not LO:HI, two numbers in radians") from None
    if not (math.isfinite(lo) and math.isfinite(hi) and lo < hi):
        raise argparse.ArgumentTypeError(f"{text!r}: LO and HI must be finite with LO < HI")
    return lo, hi


def _parser():
    p = argparse.ArgumentParser(
        prog="tavrel-plot", description=__doc__.split("\n\n")[0].split(": ", 1)[1],
        epilog="Exit status: 0 written, 2 bad command line, 3 unusable input, 4 the figure could not be written.")
    p.add_argument("estimates", help="estimates.csv written by tavrel-batch solve")
    p.add_argument("--boxes", help="the paving file of the same solve (tavrel-batch solve --boxes FILE)")
    p.add_argument("--step", type=int, help="step k of the paving figure (default: the step with the most boxes)")
    p.add_argument("-o", "--output", required=True, help="figure to write: NAME.pdf, NAME.png or NAME.svg")
    p.add_argument("--title", help="title of the figure (default: made from the file and the step)")
    p.add_argument("--dpi", type=int, default=150, help="resolution of a .png (default 150)")
    p.add_argument("--style", choices=("auto", "bars", "band"), default="auto",
                   help="estimates: a bar per step, or a band; auto (the default) draws a band above 400 steps")
    p.add_argument("--psi-range", type=_window, metavar="LO:HI",
                   help="estimates: the psi axis in radians, such as 0:6.2832, or --psi-range=-3.1416:3.1416 "
                        "when LO is negative (default: fitted to the data)")
    p.add_argument("--font-size", type=float, metavar="PT", help="size of the axis labels in points")
    return p


def main(argv=None):
    args = _parser().parse_args(argv)
    ext = os.path.splitext(args.output)[1].lower().lstrip(".")
    if ext not in FORMATS:
        print(f"tavrel-plot: {args.output}: the name must end in .pdf, .png or .svg", file=sys.stderr)
        return 2
    if args.step is not None and args.boxes is None:
        print("tavrel-plot: --step goes with --boxes, the paving figure", file=sys.stderr)
        return 2
    if args.boxes is not None and (args.style != "auto" or args.psi_range is not None):
        print("tavrel-plot: --style and --psi-range go with the estimates figure, not with --boxes", file=sys.stderr)
        return 2
    if args.font_size is not None and not (math.isfinite(args.font_size) and args.font_size > 0):
        print(f"tavrel-plot: --font-size {args.font_size:g}: must be a positive number of points", file=sys.stderr)
        return 2

    import matplotlib
    matplotlib.use("Agg")
    from . import plot
    from ._files import replaced
    from ._solve import read_estimates

    try:
        result = read_estimates(args.estimates, boxes=args.boxes)
        if args.boxes is None:
            fig = plot.estimates(result, title=args.title, style=args.style, psi_range=args.psi_range,
                                 fontsize=args.font_size)
        else:
            fig = plot.paving(result, step=args.step, title=args.title, fontsize=args.font_size)
    except (OSError, ValueError, KeyError) as e:
        print(f"tavrel-plot: {e.args[0] if isinstance(e, KeyError) else e}", file=sys.stderr)
        return 3
    try:
        with replaced(args.output) as f:
            fig.savefig(f, format=ext, dpi=args.dpi)
    except OSError as e:
        print(f"tavrel-plot: {args.output}: cannot write the figure: {e.strerror or e}", file=sys.stderr)
        return 4
    print(f"{args.output}: written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
