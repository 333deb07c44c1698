#!/usr/bin/env python3
"""Draws the kept boxes of one step of a paving file, projected on wind force a x direction psi.

The paving file is what `tavrel-batch solve --boxes FILE` writes: a header line, then one row
per kept box, k,box,a_inf,a_sup,psi_inf,psi_sup,v_inf,v_sup. With the run's estimates.csv,
the true wind of the step is marked too.

    python3 docs/plot_paving.py run/boxes.csv --step 100 --estimates run/estimates.csv -o paving.png

Needs matplotlib (Debian: python3-matplotlib).
"""

import argparse
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.collections import PatchCollection  # noqa: E402
from matplotlib.patches import Rectangle  # noqa: E402


def read_boxes(path):
    """Rows of the paving file by step; the reals read back exactly as the doubles written."""
    steps = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            box = tuple(float(row[c]) for c in ("a_inf", "a_sup", "psi_inf", "psi_sup", "v_inf", "v_sup"))
            steps.setdefault(int(row["k"]), []).append(box)
    return steps


def read_truth(path, k):
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            if int(row["k"]) == k:
                return float(row["a_true"]), float(row["psi_true"])
    return None


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("boxes", help="paving file written by tavrel-batch solve --boxes")
    p.add_argument("--step", type=int, help="step k to draw (default: the one with the most boxes)")
    p.add_argument("--estimates", help="the run's estimates.csv, to mark the true wind")
    p.add_argument("-o", "--output", default="paving.png", help="picture to write (default paving.png)")
    args = p.parse_args()

    steps = read_boxes(args.boxes)
    if not steps:
        sys.exit(f"{args.boxes}: no kept box in the file")
    k = args.step if args.step is not None else max(steps, key=lambda s: len(steps[s]))
    if k not in steps:
        sys.exit(f"{args.boxes}: step {k} kept no box")
    boxes = steps[k]

    fig, ax = plt.subplots(figsize=(6, 4.5), dpi=100)
    # Colour by the lower bound of v, the component the projection hides.
    patches = [Rectangle((a0, p0), a1 - a0, p1 - p0) for a0, a1, p0, p1, _, _ in boxes]
    shade = PatchCollection(patches, cmap="viridis", edgecolor="black", linewidth=0.3, alpha=0.8)
    shade.set_array([b[4] for b in boxes])
    ax.add_collection(shade)
    fig.colorbar(shade, ax=ax, label="v_inf of the box")

    a_lo, a_hi = min(b[0] for b in boxes), max(b[1] for b in boxes)
    p_lo, p_hi = min(b[2] for b in boxes), max(b[3] for b in boxes)
    ax.add_patch(Rectangle((a_lo, p_lo), a_hi - a_lo, p_hi - p_lo, fill=False, edgecolor="grey",
                           linestyle="--", linewidth=1, label="hull (a_lo..psi_hi in estimates.csv)"))
    if args.estimates:
        truth = read_truth(args.estimates, k)
        if truth:
            ax.plot(*truth, marker="+", color="red", markersize=14, mew=2, linestyle="none", label="true wind")

    pad_a, pad_p = 0.05 * (a_hi - a_lo) or 0.1, 0.05 * (p_hi - p_lo) or 0.01
    ax.set_xlim(a_lo - pad_a, a_hi + pad_a)
    ax.set_ylim(p_lo - pad_p, p_hi + pad_p)
    ax.set_xlabel("wind force a")
    ax.set_ylabel("wind direction psi (rad)")
    ax.set_title(f"step {k}: {len(boxes)} kept boxes, a x psi")
    ax.legend(loc="upper right", fontsize="small")
    fig.tight_layout()
    fig.savefig(args.output)
    print(f"{args.output}: step {k}, {len(boxes)} boxes")


if __name__ == "__main__":
    main()
