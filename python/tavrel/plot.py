"""Figures of estimates, pavings and studies, with axes, units and legends.

Each function returns a matplotlib Figure (made with pyplot, so it shows in a notebook
and with ``plt.show()``); save it with ``fig.savefig("name.pdf")``. matplotlib is
imported when a figure is made, not with the package.

- :func:`estimates`: the a, psi and v hulls of every step against time, with the truth.
- :func:`paving`: one step's kept boxes, a x psi, shaded by v, with the hull and the truth.
- :func:`study`: hull widths (median and spread) against a study parameter.

psi is an angle: its axis holds the data, unwrapped where the run crosses 2π, or a window
of one's choosing in which a hull that wraps past its edge is drawn as the two pieces of its
arc, never as a band across the axis.

Each takes ``fontsize=`` (points) for a figure set in a paper's type size.
"""

import math
import os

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


def _unwrapped(t, lo, hi, truth):
    """psi drawn as one continuous coordinate: each step's arc moved by the turn that puts
    it nearest to the run's course, and the truth unwrapped onto the same course.

    The course follows the middles of the narrow arcs (a wide arc's middle says little of
    where the wind is), unwrapped along time; it is moved by whole turns so that most of it
    lies in [0, 2π), where the angle reads as usual. Returns the moved lo, hi, the steps
    whose hull is the whole circle, and the truth."""
    finite = np.isfinite(lo) & np.isfinite(hi)
    whole = finite & (hi - lo >= TWO_PI)
    part = finite & ~whole
    mid = (lo + hi) / 2
    narrow = part & (hi - lo <= math.pi / 2)
    if not narrow.any():
        narrow = part
    known = np.isfinite(truth)
    psi_true = np.full(len(t), math.nan)
    psi_true[known] = np.unwrap(truth[known])
    if narrow.any():
        course = np.interp(t, t[narrow], np.unwrap(mid[narrow]))
    elif known.any():
        course = np.interp(t, t[known], psi_true[known])
    else:
        return lo, hi, whole, psi_true
    course -= TWO_PI * math.floor(np.median(course) / TWO_PI)
    turns = np.zeros(len(t))
    turns[part] = np.round((course[part] - mid[part]) / TWO_PI)
    if known.any():
        psi_true[known] += TWO_PI * np.round(np.median(course[known] - psi_true[known]) / TWO_PI)
    return lo + TWO_PI * turns, hi + TWO_PI * turns, whole, psi_true


def _in_window(lo, hi, bottom, top):
    """The pieces of the arcs [lo[i], hi[i]], at every turn, that fall in [bottom, top], as
    (i, piece lo, piece hi); a whole circle is the whole window."""
    pieces = []
    for i, (a, b) in enumerate(zip(lo, hi)):
        if not (math.isfinite(a) and math.isfinite(b)):
            continue
        if b - a >= TWO_PI:
            pieces.append((i, bottom, top))
            continue
        for m in range(math.floor((bottom - b) / TWO_PI), math.ceil((top - a) / TWO_PI) + 1):
            p, q = max(a + m * TWO_PI, bottom), min(b + m * TWO_PI, top)
            if p < q or (a == b and bottom <= p <= top):
                pieces.append((i, p, q))
    return pieces


def _truth_in_window(t, psi, bottom, top):
    """The truth at every turn that falls in [bottom, top], with gaps where it wraps, so that
    it never crosses the axis; and its first copy, where a step missing it is marked."""
    first = bottom + np.mod(np.asarray(psi, dtype=float) - bottom, TWO_PI)
    cut = np.flatnonzero(np.abs(np.diff(first)) > math.pi) + 1
    x, y = np.insert(t, cut, math.nan), np.insert(first, cut, math.nan)
    xs, ys = [x], [y]
    m = 1
    while bottom + m * TWO_PI <= top:
        xs += [[math.nan], x]
        ys += [[math.nan], y + m * TWO_PI]
        m += 1
    y = np.concatenate(ys)
    return np.concatenate(xs), np.where(y <= top, y, math.nan), first


def _angle_ticks(ax, bottom, top):
    """Ticks at fractions of π where the axis is wide enough for them; matplotlib's own
    (in radians) on a narrow one."""
    from fractions import Fraction

    span = top - bottom
    if span < math.pi / 3:
        return
    step = Fraction(1, 4) if span <= 1.5 * math.pi else Fraction(1, 2) if span <= 4 * math.pi else Fraction(1)
    first = math.ceil(bottom / math.pi / step - 1e-9)
    last = math.floor(top / math.pi / step + 1e-9)
    ticks = [step * n for n in range(first, last + 1)]

    def label(f):
        if f == 0:
            return "0"
        num = {1: "", -1: "−"}.get(f.numerator, str(f.numerator).replace("-", "−"))
        return num + "π" + ("" if f.denominator == 1 else f"/{f.denominator}")

    ax.set_yticks([float(f) * math.pi for f in ticks])
    ax.set_yticklabels([label(f) for f in ticks])


def _edges(t):
    """Where each step's piece of a band starts and ends: halfway to its neighbours, and no
    further than half the usual time between steps, so that a gap in time stays a gap."""
    if len(t) < 2:
        return t - 0.5, t + 0.5
    dt = np.diff(t)
    half = 0.5 * float(np.median(dt)) or 0.5
    left = np.concatenate([[half], np.minimum(dt / 2, half)])
    right = np.concatenate([np.minimum(dt / 2, half), [half]])
    return t - left, t + right


def _band(t, layers):
    """Polygons filling, at each step, [lo, hi] of each layer over that step's span of time;
    one polygon for each run of consecutive steps with a piece in the layer."""
    start, end = _edges(t)
    polygons = []
    for lo, hi in layers:
        has = np.isfinite(lo) & np.isfinite(hi)
        i = 0
        while i < len(t):
            if not has[i]:
                i += 1
                continue
            j = i
            while j + 1 < len(t) and has[j + 1]:
                j += 1
            rows = range(i, j + 1)
            upper = [(x, hi[r]) for r in rows for x in (start[r], end[r])]
            lower = [(x, lo[r]) for r in reversed(rows) for x in (end[r], start[r])]
            polygons.append(upper + lower)
            i = j + 1
    return polygons


def _layers(n, pieces):
    """Pieces (i, lo, hi) as arrays of lo and hi, the k-th piece of each step in layer k."""
    layers, count = [], np.zeros(n, dtype=int)
    for i, p, q in pieces:
        if count[i] == len(layers):
            layers.append((np.full(n, math.nan), np.full(n, math.nan)))
        layers[count[i]][0][i], layers[count[i]][1][i] = p, q
        count[i] += 1
    return layers


def _fonts(fig, size):
    """Every text of the figure in proportion to size (points): labels at size, ticks and
    legends a little smaller, titles larger."""
    if size is None:
        return
    for ax in fig.axes:
        ax.xaxis.label.set_fontsize(size)
        ax.yaxis.label.set_fontsize(size)
        ax.tick_params(labelsize=0.9 * size)
        ax.title.set_fontsize(1.1 * size)
        legend = ax.get_legend()
        if legend is not None:
            for text in legend.get_texts():
                text.set_fontsize(0.85 * size)
    if fig._suptitle is not None:
        fig._suptitle.set_fontsize(1.2 * size)


def _legend_above(ax, ncol):
    """The legend in a row above the axes, off the data."""
    ax.legend(loc="lower left", bbox_to_anchor=(0, 1.01), borderaxespad=0, ncol=ncol,
              fontsize="small", frameon=False)


# Above this many steps the hulls are drawn as a band: a bar per step, a pixel or less
# apart, would blur into a blob.
BAND_ABOVE = 400
STYLES = ("auto", "bars", "band")
PANELS = ("a", "psi", "v")


def _pair(value, what):
    try:
        lo, hi = (float(x) for x in value)
    except (TypeError, ValueError):
        raise ValueError(f"{what} must be a pair (low, high) of numbers, not {value!r}") from None
    if not (math.isfinite(lo) and math.isfinite(hi) and lo < hi):
        raise ValueError(f"{what} must be finite with low < high, not {value!r}")
    return lo, hi


def estimates(result, title=None, figsize=(8, 7.5), *, style="auto", psi_range=None, ylim=None,
              fontsize=None, hull_kw=None, fused_kw=None, truth_kw=None):
    """The a, psi and v hulls of every solved step against time.

    Each step with kept boxes is a vertical bar from the hull's lower to its upper bound,
    or, on a long run, a piece of a filled band; the true a and psi, where the run knows
    them, are black lines drawn above the hulls; steps whose kept boxes do not hold the
    truth (``covered`` false, empty pavings included) are marked with red crosses on the
    truth.

    psi is an angle. By default its axis holds just the data, unwrapped: a run whose wind
    turns past 2π goes on above it (7 rad is 7 - 2π) instead of jumping to the bottom, and
    each step's arc is drawn once, where it continues the run. With ``psi_range`` the axis
    is that window, and every hull and the truth are drawn at each turn where they fall in
    it, cut at its edges: ``psi_range=(0, 2 * math.pi)`` draws a hull that wraps past 2π as
    the two pieces of its arc, at the top and at the bottom.

    A fused result (``tavrel.solve(..., fuse=...)``) draws the fused set's hull of a and
    psi over the per-step one, which is then paler, and marks the steps whose fused set
    misses the truth (``fused_covered`` false); v is not carried from step to step, so its
    panel shows the per-step hull. The truth is drawn on top of both.

    Parameters
    ----------
    result : Result
        From :func:`tavrel.solve` or :func:`tavrel.read_estimates`.
    title : str, optional
        Default: the run's file name (without its folder), the number of steps, and of
        those with no kept box.
    style : {"auto", "bars", "band"}
        Bars, one per step, or a band filling the hulls against time; "auto" draws a band
        above BAND_ABOVE (400) steps.
    psi_range : (low, high), optional
        The psi axis, in radians (see above).
    ylim : dict, optional
        Limits of the other panels, such as ``{"a": (0, 10), "v": (0, 4)}``; a "psi" entry
        is the same as ``psi_range``.
    fontsize : float, optional
        Size of the axis labels in points; ticks, legend and title in proportion.
    hull_kw, fused_kw, truth_kw : dict, optional
        matplotlib keywords over the defaults of the per-step hull, the fused hull (both a
        LineCollection with bars, a PolyCollection with a band: ``color``, ``alpha``,
        ``linewidth``, ``zorder``...) and the truth's lines (``color``, ``linewidth``...).
    """
    from matplotlib import patheffects
    from matplotlib.collections import LineCollection, PolyCollection

    if style not in STYLES:
        raise ValueError(f"style must be one of {', '.join(map(repr, STYLES))}, not {style!r}")
    ylim = dict(ylim or {})
    unknown = sorted(set(ylim) - set(PANELS))
    if unknown:
        raise ValueError(f"ylim: no panel {unknown[0]!r}; the panels are {', '.join(PANELS)}")
    if "psi" in ylim:
        if psi_range is not None:
            raise ValueError("give the psi axis as psi_range or as ylim['psi'], not both")
        psi_range = ylim.pop("psi")
    ylim = {k: _pair(v, f"ylim[{k!r}]") for k, v in ylim.items()}
    if psi_range is not None:
        psi_range = _pair(psi_range, "psi_range")

    plt = _pyplot()
    fig, (ax_a, ax_psi, ax_v) = plt.subplots(3, 1, sharex=True, figsize=figsize, constrained_layout=True)
    t = np.asarray(result["t"], dtype=float)
    n = len(t)
    band = style == "band" or (style == "auto" and n > BAND_ABOVE)
    kept = np.asarray(result["n_boxes"]) > 0
    fused = "fused_reset" in result
    covered = np.asarray(result["fused_covered" if fused else "covered"], dtype=bool)
    fused_kept = np.asarray(result["fused_n_boxes"]) > 0 if fused else None
    # Fused: the per-step hull paler beneath, the fused one over it, the truth on top.
    if band:
        # An edge of the band's own colour, so that a hull thinner than a pixel still shows.
        own_style = dict(color="#a6c8e6" if fused else "C0", alpha=1 if fused else 0.6, linewidth=0.8)
        fused_style = dict(color="C1", alpha=0.75, linewidth=0.8)
    else:
        width = 1.5 if n < 150 else 1.0
        own_style = dict(color="#a6c8e6" if fused else "C0", linewidth=(2.2 if fused else 1) * width)
        fused_style = dict(color="C1", linewidth=width)
    own_style = {"zorder": 1, "label": HULL, **own_style, **(hull_kw or {})}
    fused_style = {"zorder": 2, "label": FUSED_HULL, **fused_style, **(fused_kw or {})}
    truth_style = {"color": "black", "linewidth": 1.0, "zorder": 3, "label": TRUTH,
                   "path_effects": [patheffects.withStroke(linewidth=2.4, foreground="white")],
                   **(truth_kw or {})}

    def draw(ax, pieces, style):
        """Pieces (i, lo, hi) of the hull of step i, as bars or a band."""
        if band:
            ax.add_collection(PolyCollection(_band(t, _layers(n, pieces)), **style))
        else:
            ax.add_collection(LineCollection([[(t[i], p), (t[i], q)] for i, p, q in pieces], **style))

    def hull(ax, lo, hi, style=own_style, rows=kept):
        draw(ax, [(i, lo[i], hi[i]) for i in np.flatnonzero(rows)], style)

    def truth(ax, values, line_x, line_y, marks_y):
        known = np.isfinite(values)
        if not known.any():
            return
        ax.plot(line_x, line_y, **truth_style)
        missed = known & ~covered
        if missed.any():
            ax.plot(t[missed], marks_y[missed], linestyle="none", marker="x", color="red", markersize=4,
                    label=MISSED, zorder=truth_style["zorder"] + 1)

    def limits(ax, panel):
        if panel in ylim:
            ax.set_ylim(*ylim[panel])
        else:
            ax.autoscale_view()

    a_lo, a_hi = (np.asarray(result[c], dtype=float) for c in ("a_lo", "a_hi"))
    hull(ax_a, a_lo, a_hi)
    if fused:
        hull(ax_a, *(np.asarray(result[c], dtype=float) for c in ("fused_a_lo", "fused_a_hi")),
             style=fused_style, rows=fused_kept)
    a_true = np.asarray(result["a_true"], dtype=float)
    truth(ax_a, a_true, t, a_true, a_true)
    ax_a.set_ylabel(LABELS["a"])
    limits(ax_a, "a")

    psi_true = np.asarray(result["psi_true"], dtype=float)
    arcs = [_psi_arcs(result)] + ([_psi_arcs(result, "fused_")] if fused else [])
    if psi_range is None:
        moved = [_unwrapped(t, lo, hi, psi_true) for lo, hi in arcs]
        psi_line = moved[0][3]
        drawn = np.concatenate([np.concatenate([lo[~whole], hi[~whole]]) for lo, hi, whole, _ in moved]
                               + [psi_line])
        drawn = drawn[np.isfinite(drawn)]
        if drawn.size:
            bottom, top = drawn.min(), drawn.max()
            pad = 0.04 * (top - bottom) or 0.05
            bottom, top = bottom - pad, top + pad
        else:
            bottom, top = 0.0, TWO_PI
        pieces = [[(i, bottom, top) if whole[i] else (i, lo[i], hi[i])
                   for i in np.flatnonzero(np.isfinite(lo) & np.isfinite(hi))] for lo, hi, whole, _ in moved]
        truth_x, truth_y, marks_y = t, psi_line, psi_line
        # Where the axis goes past a whole turn, a faint line marks the angle that is 0.
        for m in range(math.ceil(bottom / TWO_PI), math.floor(top / TWO_PI) + 1):
            if bottom < m * TWO_PI < top:
                ax_psi.axhline(m * TWO_PI, color="grey", linewidth=0.6, linestyle=":", zorder=0)
    else:
        bottom, top = psi_range
        pieces = [_in_window(lo, hi, bottom, top) for lo, hi in arcs]
        truth_x, truth_y, marks_y = _truth_in_window(t, psi_true, bottom, top)
    draw(ax_psi, pieces[0], own_style)
    if fused:
        draw(ax_psi, pieces[1], fused_style)
    truth(ax_psi, psi_true, truth_x, truth_y, marks_y)
    ax_psi.set_ylabel(LABELS["psi"])
    ax_psi.set_ylim(bottom, top)
    _angle_ticks(ax_psi, bottom, top)

    v_lo, v_hi = (np.asarray(result[c], dtype=float) for c in ("v_lo", "v_hi"))
    hull(ax_v, v_lo, v_hi)
    ax_v.set_ylabel(LABELS["v"])
    ax_v.set_xlabel(LABELS["t"])
    limits(ax_v, "v")
    if n:
        pad = 0.01 * (t.max() - t.min()) or 0.5
        ax_v.set_xlim(t.min() - pad, t.max() + pad)

    for ax in (ax_a, ax_psi, ax_v):
        ax.grid(True, linewidth=0.3, alpha=0.5)
    _legend_above(ax_a, ncol=4)
    n_empty = int((~kept).sum())
    if title is None:
        title = _title(result) + f": {n} steps" + (f", {n_empty} with no kept box" if n_empty else "")
        if fused:
            restarts = int(np.asarray(result["fused_reset"], dtype=bool).sum())
            title += f"; fused, {restarts} restart{'' if restarts == 1 else 's'}"
    fig.suptitle(title)
    _fonts(fig, fontsize)
    return fig


def _title(result):
    # The file's name alone: a title is no place for the folder it was read from.
    run = getattr(result, "run", None)
    name = run.name if run is not None else str(getattr(result, "options", {}).get("estimates", "estimates"))
    return os.path.basename(name) or name


def paving(result, step=None, title=None, figsize=(6.5, 5), *, fontsize=None):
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
    fontsize : float, optional
        Size of the axis labels in points; ticks, legend and title in proportion.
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
    _legend_above(ax, ncol=2)
    _fonts(fig, fontsize)
    # The legend sits in a row between the boxes and the title: the title moves up by it.
    row = max(text.get_fontsize() for text in ax.get_legend().get_texts())
    ax.set_title(title, pad=6 + 2.2 * row)
    return fig


def _widths(table):
    a = np.asarray(table["a_hi"], dtype=float) - np.asarray(table["a_lo"], dtype=float)
    if "psi_arc_lo" in table and "psi_arc_hi" in table:
        psi = np.asarray(table["psi_arc_hi"], dtype=float) - np.asarray(table["psi_arc_lo"], dtype=float)
    else:
        psi = np.asarray(table["psi_hi"], dtype=float) - np.asarray(table["psi_lo"], dtype=float)
    return a, psi


def study(table, x, title=None, figsize=(7, 8), *, fontsize=None):
    """Hull widths against a study parameter: per value of x, the median over the steps
    with kept boxes and the spread as the band from the 10th to the 90th percentile; and
    the share of steps whose kept boxes hold the true wind.

    Parameters
    ----------
    table : Table
        From :func:`tavrel.study` (or any table with column x and the hull columns).
    x : str
        The column of the study parameter, such as ``"noise"``.
    fontsize : float, optional
        Size of the axis labels in points; ticks, legend and title in proportion.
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
    if share:
        # Fitted to the shares, so that a drop of a few percent shows; never past 0 or 100
        # by more than the margin.
        low, high = min(c for _, c in share), max(c for _, c in share)
        pad = max(0.1 * (high - low), 1.0)
        axes[2].set_ylim(max(low - pad, -pad), min(high + pad, 100 + pad))
    for ax in axes:
        ax.grid(True, linewidth=0.3, alpha=0.5)
    _legend_above(axes[0], ncol=2)
    axes[2].set_xlabel(LABELS.get(x, x))
    n_runs = len(np.unique(np.asarray(table["run"]))) if "run" in table else None
    if title is None:
        title = f"hull width against {x}" + (f", {n_runs} runs" if n_runs else "")
    fig.suptitle(title)
    _fonts(fig, fontsize)
    return fig
