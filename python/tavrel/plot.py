"""Figures of estimates, pavings and studies, with axes, units and legends.

Each function returns a matplotlib Figure (made with pyplot, so it shows in a notebook
and with ``plt.show()``); save it with ``fig.savefig("name.pdf")``. matplotlib is
imported when a figure is made, not with the package.

- :func:`estimates`: the a, psi and v hulls of every step against time, with the truth.
- :func:`paving`: one step's kept boxes, a x psi, shaded by v, with the hull and the truth.
- :func:`study`: hull widths (median and spread) against a study parameter.

psi is an angle: it is drawn on [0, 2π] and a hull that wraps past 2π is drawn as the two
pieces of its arc, at the top and at the bottom of the axis, not as a band across it.
"""

import math

import numpy as np

TWO_PI = 2 * math.pi

# Axis labels, with their units. a is a force in the model's own units: p1 · a is the
# drift speed it gives the boat, in m/s.
LABELS = {
    "t": "time t (s)",
    "a": "wind force a (model units)",
    "psi": "wind direction psi (rad)",
    "v": "boat speed v (m/s)",
    "a_width": "hull width of a (model units)",
    "psi_width": "hull width of psi (rad)",
    "noise": "measurement noise (fraction of each bound)",
    "budget": "bisection budget per step",
    "records": "records in the run",
    "dt": "time between records (s)",
    "seed": "seed of the noise",
}

HULL = "hull of the kept boxes"
FUSED_HULL = "hull of the fused set"
TRUTH = "true wind"
MISSED = "step not covering the truth"
COVERAGE = "steps covering the truth (%)"


def _pyplot():
    import matplotlib.pyplot as plt
    return plt


def arc(psi_lo, psi_hi):
    """The shortest arc holding every interval [psi_lo[i], psi_hi[i]] modulo 2π, as
    (lo, hi) with lo in [0, 2π) and hi = lo + the arc's length; (0, 2π) when the
    intervals cover the circle, (nan, nan) when there are none."""
    lo = np.asarray(psi_lo, dtype=float)
    hi = np.asarray(psi_hi, dtype=float)
    if lo.size == 0:
        return math.nan, math.nan
    if np.any(hi - lo >= TWO_PI):
        return 0.0, TWO_PI
    # The pieces on [0, 2π): an interval that crosses 2π is cut in two.
    start = np.mod(lo, TWO_PI)
    end = start + (hi - lo)
    pieces = [(s, min(e, TWO_PI)) for s, e in zip(start, end)]
    pieces += [(0.0, e - TWO_PI) for e in end if e > TWO_PI]
    pieces.sort()
    merged = []
    for s, e in pieces:
        if merged and s <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], e)
        else:
            merged.append([s, e])
    # The arc is the circle less its widest gap, the gap across 2π included.
    gaps = [(merged[i + 1][0] - merged[i][1], merged[i + 1][0], merged[i][1] + TWO_PI)
            for i in range(len(merged) - 1)]
    gaps.append((merged[0][0] + TWO_PI - merged[-1][1], merged[0][0], merged[-1][1]))
    width, arc_lo, arc_hi = max(gaps)
    if width <= 0:
        return 0.0, TWO_PI
    arc_lo = math.fmod(arc_lo, TWO_PI)
    if arc_hi < arc_lo:
        arc_hi += TWO_PI
    return arc_lo, arc_hi


def _psi_arcs(result, prefix=""):
    """Per step, the psi hull as an arc (lo, hi), nan where the paving kept nothing."""
    n = len(result)
    if prefix + "psi_arc_lo" in result and prefix + "psi_arc_hi" in result:
        return (np.array(result[prefix + "psi_arc_lo"], dtype=float),
                np.array(result[prefix + "psi_arc_hi"], dtype=float))
    lo = np.full(n, math.nan)
    hi = np.full(n, math.nan)
    boxes = getattr(result, "boxes", None)
    for i, k in enumerate(result["k"]):
        if result["n_boxes"][i] == 0:
            continue
        if boxes is not None:
            rows = boxes["k"] == k
            lo[i], hi[i] = arc(boxes["psi_inf"][rows], boxes["psi_sup"][rows])
        else:
            lo[i], hi[i] = arc([result["psi_lo"][i]], [result["psi_hi"][i]])
    return lo, hi


def _arc_segments(t, lo, hi):
    """Vertical segments at t of the arcs [lo, hi] on the axis [0, 2π]."""
    segs = []
    for x, a, b in zip(t, lo, hi):
        if not (math.isfinite(a) and math.isfinite(b)):
            continue
        if b - a >= TWO_PI:
            segs.append([(x, 0.0), (x, TWO_PI)])
            continue
        a0 = math.fmod(a, TWO_PI)
        if a0 < 0:
            a0 += TWO_PI
        b0 = a0 + (b - a)
        if b0 <= TWO_PI:
            segs.append([(x, a0), (x, b0)])
        else:
            segs.append([(x, a0), (x, TWO_PI)])
            segs.append([(x, 0.0), (x, b0 - TWO_PI)])
    return segs


def _angle_axis(ax):
    ax.set_ylim(0, TWO_PI)
    ax.set_yticks([0, math.pi / 2, math.pi, 3 * math.pi / 2, TWO_PI])
    ax.set_yticklabels(["0", "π/2", "π", "3π/2", "2π"])


def _broken_at_wraps(t, psi):
    """psi modulo 2π as a line with gaps where it wraps, so that it does not cross the axis."""
    t = np.asarray(t, dtype=float)
    y = np.mod(np.asarray(psi, dtype=float), TWO_PI)
    if len(y) < 2:
        return t, y
    jump = np.abs(np.diff(y)) > math.pi
    cut = np.flatnonzero(jump) + 1
    return np.insert(t, cut, math.nan), np.insert(y, cut, math.nan)


def estimates(result, title=None, figsize=(8, 7.5)):
    """The a, psi and v hulls of every solved step against time.

    Each step with kept boxes is a vertical segment from the hull's lower to its upper
    bound; the true a and psi, where the run knows them, are black lines; steps whose
    kept boxes do not hold the truth (``covered`` false, empty pavings included) are
    marked with red crosses on the truth. psi is drawn as an angle (see the module).

    A fused result (``tavrel.solve(..., fuse=...)``) draws the fused set's hull of a and
    psi over the per-step one, which is then paler, and marks the steps whose fused set
    misses the truth (``fused_covered`` false); v is not carried from step to step, so its
    panel shows the per-step hull. The truth is drawn on top of both.

    Parameters
    ----------
    result : Result
        From :func:`tavrel.solve` or :func:`tavrel.read_estimates`.
    """
    from matplotlib.collections import LineCollection

    plt = _pyplot()
    fig, (ax_a, ax_psi, ax_v) = plt.subplots(3, 1, sharex=True, figsize=figsize, constrained_layout=True)
    t = np.asarray(result["t"], dtype=float)
    kept = np.asarray(result["n_boxes"]) > 0
    fused = "fused_reset" in result
    covered = np.asarray(result["fused_covered" if fused else "covered"], dtype=bool)
    width = 1.5 if len(t) < 150 else 1.0
    # Fused: the per-step hull paler beneath, the fused one over it, the truth on top.
    own_style = dict(colors="#a6c8e6" if fused else "C0", linewidths=(2.2 if fused else 1) * width, zorder=1)
    fused_style = dict(colors="C1", linewidths=width, zorder=2, label=FUSED_HULL)
    fused_kept = np.asarray(result["fused_n_boxes"]) > 0 if fused else None

    def hull(ax, lo, hi, style=own_style, rows=kept):
        segs = [[(x, a), (x, b)] for x, a, b in zip(t[rows], lo[rows], hi[rows])]
        ax.add_collection(LineCollection(segs, **{"label": HULL, **style}))

    def truth(ax, values, line_x, line_y):
        known = np.isfinite(values)
        if not known.any():
            return
        ax.plot(line_x, line_y, color="black", linewidth=1, label=TRUTH, zorder=3)
        missed = known & ~covered
        if missed.any():
            ax.plot(t[missed], np.mod(values[missed], TWO_PI) if ax is ax_psi else values[missed],
                    linestyle="none", marker="x", color="red", markersize=4, label=MISSED, zorder=4)

    a_lo, a_hi = (np.asarray(result[c], dtype=float) for c in ("a_lo", "a_hi"))
    hull(ax_a, a_lo, a_hi)
    if fused:
        hull(ax_a, *(np.asarray(result[c], dtype=float) for c in ("fused_a_lo", "fused_a_hi")),
             style=fused_style, rows=fused_kept)
    a_true = np.asarray(result["a_true"], dtype=float)
    truth(ax_a, a_true, t, a_true)
    ax_a.set_ylabel(LABELS["a"])
    ax_a.autoscale_view()

    lo, hi = _psi_arcs(result)
    ax_psi.add_collection(LineCollection(_arc_segments(t, lo, hi), label=HULL, **own_style))
    if fused:
        lo, hi = _psi_arcs(result, "fused_")
        ax_psi.add_collection(LineCollection(_arc_segments(t, lo, hi), **fused_style))
    psi_true = np.asarray(result["psi_true"], dtype=float)
    truth(ax_psi, psi_true, *_broken_at_wraps(t, psi_true))
    ax_psi.set_ylabel(LABELS["psi"])
    _angle_axis(ax_psi)

    v_lo, v_hi = (np.asarray(result[c], dtype=float) for c in ("v_lo", "v_hi"))
    hull(ax_v, v_lo, v_hi)
    ax_v.set_ylabel(LABELS["v"])
    ax_v.set_xlabel(LABELS["t"])
    ax_v.autoscale_view()
    if len(t):
        pad = 0.01 * (t.max() - t.min()) or 0.5
        ax_v.set_xlim(t.min() - pad, t.max() + pad)

    for ax in (ax_a, ax_psi, ax_v):
        ax.grid(True, linewidth=0.3, alpha=0.5)
    ax_a.legend(loc="upper right", fontsize="small")
    n_empty = int((~kept).sum())
    if title is None:
        title = _title(result) + f": {len(t)} steps" + (f", {n_empty} with no kept box" if n_empty else "")
        if fused:
            restarts = int(np.asarray(result["fused_reset"], dtype=bool).sum())
            title += f"; fused, {restarts} restart{'' if restarts == 1 else 's'}"
    fig.suptitle(title)
    return fig


def _title(result):
    run = getattr(result, "run", None)
    if run is not None:
        return run.name
    return str(getattr(result, "options", {}).get("estimates", "estimates"))


def paving(result, step=None, title=None, figsize=(6.5, 5)):
    """The kept boxes of one step projected on a x psi, shaded by v.

    The rectangles are the boxes' a x psi faces, coloured by the middle of their v
    interval; the dashed rectangle is the step's hull, the red cross the true wind.
    psi runs along the step's arc, so boxes on both sides of 2π lie side by side.

    Parameters
    ----------
    result : Result
        Solved with ``boxes=True``, or read with :func:`tavrel.read_estimates` and a
        paving file.
    step : int, optional
        The step k (default: the step with the most kept boxes).
    """
    from matplotlib.collections import PatchCollection
    from matplotlib.patches import Rectangle

    if getattr(result, "boxes", None) is None:
        raise ValueError("paving needs the kept boxes: solve with boxes=True, or read a paving file")
    boxes = result.boxes
    if step is None:
        if len(boxes) == 0:
            raise ValueError("no step kept a box")
        ks, counts = np.unique(boxes["k"], return_counts=True)
        step = int(ks[np.argmax(counts)])
    b = result.boxes_of(step)
    if len(b) == 0:
        raise ValueError(f"step {step} kept no box")
    arc_lo, arc_hi = arc(b[:, 2], b[:, 3])
    # Each box moved by a multiple of 2π into the window that starts at the arc.
    base = arc_lo - 1e-9 * TWO_PI
    shift = TWO_PI * np.floor((b[:, 2] - base) / TWO_PI)
    p_lo, p_hi = b[:, 2] - shift, b[:, 3] - shift

    plt = _pyplot()
    fig, ax = plt.subplots(figsize=figsize, constrained_layout=True)
    patches = [Rectangle((a0, q0), a1 - a0, q1 - q0) for a0, a1, q0, q1 in zip(b[:, 0], b[:, 1], p_lo, p_hi)]
    shade = PatchCollection(patches, cmap="viridis", edgecolor="black", linewidth=0.3, alpha=0.85)
    shade.set_array((b[:, 4] + b[:, 5]) / 2)
    ax.add_collection(shade)
    fig.colorbar(shade, ax=ax, label="boat speed v, middle of the box (m/s)")

    a_lo, a_hi = b[:, 0].min(), b[:, 1].max()
    q_lo, q_hi = p_lo.min(), p_hi.max()
    ax.add_patch(Rectangle((a_lo, q_lo), a_hi - a_lo, q_hi - q_lo, fill=False, edgecolor="grey",
                           linestyle="--", linewidth=1, label=HULL))
    row = result.step(step) if step in result["k"] else None
    if row is not None and math.isfinite(row["a_true"]) and math.isfinite(row["psi_true"]):
        psi = row["psi_true"] - TWO_PI * math.floor((row["psi_true"] - base) / TWO_PI)
        ax.plot([row["a_true"]], [psi], marker="+", color="red", markersize=14, mew=2,
                linestyle="none", label=TRUTH)
    pad_a = 0.05 * (a_hi - a_lo) or 0.1
    pad_q = 0.05 * (q_hi - q_lo) or 0.01
    ax.set_xlim(a_lo - pad_a, a_hi + pad_a)
    ax.set_ylim(q_lo - pad_q, q_hi + pad_q)
    ax.set_xlabel(LABELS["a"])
    ax.set_ylabel(LABELS["psi"])
    if title is None:
        t = f", t = {row['t']:g} s" if row is not None else ""
        title = f"step {step}{t}: {len(b)} kept boxes, a × psi"
    ax.set_title(title)
    ax.legend(loc="upper right", fontsize="small")
    return fig


def _widths(table):
    a = np.asarray(table["a_hi"], dtype=float) - np.asarray(table["a_lo"], dtype=float)
    if "psi_arc_lo" in table and "psi_arc_hi" in table:
        psi = np.asarray(table["psi_arc_hi"], dtype=float) - np.asarray(table["psi_arc_lo"], dtype=float)
    else:
        psi = np.asarray(table["psi_hi"], dtype=float) - np.asarray(table["psi_lo"], dtype=float)
    return a, psi


def study(table, x, title=None, figsize=(7, 8)):
    """Hull widths against a study parameter: per value of x, the median over the steps
    with kept boxes and the spread as the band from the 10th to the 90th percentile; and
    the share of steps whose kept boxes hold the true wind.

    Parameters
    ----------
    table : Table
        From :func:`tavrel.study` (or any table with column x and the hull columns).
    x : str
        The column of the study parameter, such as ``"noise"``.
    """
    if x not in table:
        raise KeyError(f"no column {x!r} in the table; its columns are {', '.join(table.columns)}")
    try:
        xs = np.asarray(table[x]).astype(float)
    except (TypeError, ValueError):
        raise ValueError(f"column {x!r} is not numeric") from None
    a, psi = _widths(table)
    kept = np.asarray(table["n_boxes"]) > 0
    covered = np.asarray(table["covered"], dtype=bool)
    known = np.isfinite(np.asarray(table["a_true"], dtype=float))
    values = np.unique(xs[np.isfinite(xs)])

    plt = _pyplot()
    fig, axes = plt.subplots(3, 1, sharex=True, figsize=figsize, constrained_layout=True,
                             gridspec_kw={"height_ratios": [2, 2, 1]})
    for ax, w, label in ((axes[0], a, LABELS["a_width"]), (axes[1], psi, LABELS["psi_width"])):
        med, p10, p90, at = [], [], [], []
        for v in values:
            sel = w[(xs == v) & kept]
            if len(sel) == 0:
                continue
            at.append(v)
            med.append(np.median(sel))
            p10.append(np.percentile(sel, 10))
            p90.append(np.percentile(sel, 90))
        ax.fill_between(at, p10, p90, color="C0", alpha=0.25, linewidth=0,
                        label="10th to 90th percentile")
        ax.plot(at, med, marker="o", color="C0", label="median over the steps")
        ax.set_ylabel(label)
        ax.set_ylim(bottom=0)
    share = [(v, 100 * covered[(xs == v) & known].mean()) for v in values if ((xs == v) & known).any()]
    axes[2].plot([v for v, _ in share], [c for _, c in share], marker="o", color="C2", label=COVERAGE)
    axes[2].set_ylabel(COVERAGE)
    axes[2].set_ylim(0, 105)
    for ax in axes:
        ax.grid(True, linewidth=0.3, alpha=0.5)
    axes[0].legend(loc="upper left", fontsize="small")
    axes[2].set_xlabel(LABELS.get(x, x))
    n_runs = len(np.unique(np.asarray(table["run"]))) if "run" in table else None
    if title is None:
        title = f"hull width against {x}" + (f", {n_runs} runs" if n_runs else "")
    fig.suptitle(title)
    return fig
