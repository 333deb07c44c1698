"""Figures: their content (labels with units, plotted steps, the truth, the angle of psi),
never their pixels."""

import math
import warnings

import matplotlib
import numpy as np
import pytest
from matplotlib.collections import LineCollection, PatchCollection, PolyCollection

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import tavrel  # noqa: E402
from tavrel import plot  # noqa: E402

TWO_PI = 2 * math.pi


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


@pytest.fixture(scope="module")
def solved(data):
    return tavrel.solve(data / "data_testcase1.txt", boxes=True)


def hull_segments(ax):
    [c] = [c for c in ax.collections if isinstance(c, LineCollection) and c.get_label() == plot.HULL]
    return c.get_segments()


def lines(ax, label):
    return [l for l in ax.get_lines() if l.get_label() == label]


def test_estimates_axes_and_units(solved):
    fig = plot.estimates(solved, psi_range=(0, TWO_PI))
    ax_a, ax_psi, ax_v = fig.axes
    assert ax_a.get_ylabel() == "wind force a (model units)"
    assert ax_psi.get_ylabel() == "wind direction psi (rad)"
    assert ax_v.get_ylabel() == "boat speed v (m/s)"
    assert ax_v.get_xlabel() == "time t (s)"
    assert [t.get_text() for t in ax_psi.get_yticklabels()] == ["0", "π/2", "π", "3π/2", "2π"]
    assert ax_psi.get_ylim() == (0, TWO_PI)
    assert [t.get_text() for t in ax_a.get_legend().get_texts()][:2] == [plot.HULL, plot.TRUTH]


def test_estimates_one_segment_per_step_with_boxes(solved):
    fig = plot.estimates(solved)
    ax_a, ax_psi, ax_v = fig.axes
    kept = solved["n_boxes"] > 0
    for ax, lo, hi in ((ax_a, "a_lo", "a_hi"), (ax_v, "v_lo", "v_hi")):
        segs = hull_segments(ax)
        assert len(segs) == kept.sum()
        assert np.array_equal([s[0][0] for s in segs], solved["t"][kept])
        assert np.array_equal([s[0][1] for s in segs], solved[lo][kept])
        assert np.array_equal([s[1][1] for s in segs], solved[hi][kept])
    # psi: one segment per step, two for a step whose arc crosses 2π.
    assert len({s[0][0] for s in hull_segments(ax_psi)}) == kept.sum()


def test_estimates_truth_lines(solved):
    fig = plot.estimates(solved)
    ax_a, ax_psi, _ = fig.axes
    [a] = lines(ax_a, plot.TRUTH)
    assert np.array_equal(a.get_ydata(), solved["a_true"])
    [psi] = lines(ax_psi, plot.TRUTH)
    y = psi.get_ydata()
    assert np.nanmin(y) >= 0 and np.nanmax(y) < TWO_PI


def test_steps_missing_the_truth_are_marked(data):
    # Every third step marked as missing the truth, whatever the solve said.
    solved = tavrel.solve(data / "data_testcase1.txt", steps=(1, 80))
    cols = {c: solved[c] for c in solved.columns}
    cols["covered"] = solved["covered"] & (solved["k"] % 3 != 0)
    result = tavrel.Result(cols)
    missed = ~result["covered"]
    assert 0 < missed.sum() < len(result)
    fig = plot.estimates(result)
    for ax in fig.axes[:2]:
        [marks] = lines(ax, plot.MISSED)
        assert np.array_equal(marks.get_xdata(), result["t"][missed])
    assert lines(fig.axes[0], plot.MISSED)[0].get_ydata().tolist() == result["a_true"][missed].tolist()


def test_no_truth_line_where_the_truth_is_unknown(solved):
    cols = {c: solved[c] for c in solved.columns}
    cols["a_true"] = np.full(len(solved), math.nan)
    cols["psi_true"] = np.full(len(solved), math.nan)
    fig = plot.estimates(tavrel.Result(cols))
    for ax in fig.axes:
        assert lines(ax, plot.TRUTH) == [] and lines(ax, plot.MISSED) == []


def one_step(psi_lo, psi_hi, **extra):
    cols = {"k": [1], "t": [0.5], "n_bissect": [301], "n_boxes": [1], "a_lo": [5.0], "a_hi": [6.0],
            "psi_lo": [psi_lo], "psi_hi": [psi_hi], "v_lo": [1.0], "v_hi": [2.0], "a_true": [5.5],
            "psi_true": [0.01], "covered": [True]}
    cols.update({k: [v] for k, v in extra.items()})
    return cols


def psi_pieces(result, psi_range=(0, TWO_PI)):
    fig = plot.estimates(result, psi_range=psi_range)
    return sorted((min(s[0][1], s[1][1]), max(s[0][1], s[1][1])) for s in hull_segments(fig.axes[1]))


WRAPS = [
    # name, the step's columns, the pieces drawn on [0, 2π]
    ("inside", one_step(1.0, 1.5), [(1.0, 1.5)]),
    ("past 2 pi", one_step(6.2, 6.4), [(0.0, 6.4 - TWO_PI), (6.2, TWO_PI)]),
    ("below 0", one_step(-0.1, 0.2), [(0.0, 0.2), (TWO_PI - 0.1, TWO_PI)]),
    ("whole circle", one_step(0.0, 7.0), [(0.0, TWO_PI)]),
    ("arc columns", one_step(0.01, 6.27, psi_arc_lo=6.2, psi_arc_hi=6.2 + 0.11),
     [(0.0, 6.2 + 0.11 - TWO_PI), (6.2, TWO_PI)]),
]


@pytest.mark.parametrize("name,cols,want", WRAPS, ids=[w[0] for w in WRAPS])
def test_psi_hull_is_drawn_as_an_angle(name, cols, want):
    # On the window [0, 2π]: a hull across its edge in two pieces.
    got = psi_pieces(tavrel.Result(cols))
    assert len(got) == len(want)
    for (a, b), (c, d) in zip(got, want):
        assert a == pytest.approx(c, abs=1e-12) and b == pytest.approx(d, abs=1e-12)


@pytest.mark.parametrize("name,cols,want", WRAPS, ids=[w[0] for w in WRAPS])
def test_psi_hull_is_drawn_whole_on_the_axis_of_the_data(name, cols, want):
    # By default each arc once, in one piece, a whole turn from where it was if need be;
    # a hull of the whole circle fills the axis.
    result = tavrel.Result(cols)
    ax = plot.estimates(result).axes[1]
    [(lo, hi)] = psi_pieces(result, psi_range=None)
    length = sum(b - a for a, b in want)
    if length >= TWO_PI - 1e-12:
        assert (lo, hi) == ax.get_ylim()
    else:
        assert hi - lo == pytest.approx(length, abs=1e-12)
        start = want[-1][0]
        assert (math.cos(lo), math.sin(lo)) == pytest.approx((math.cos(start), math.sin(start)))


def test_boxes_on_both_sides_of_2pi_make_a_narrow_arc():
    cols = one_step(0.01, 6.27)
    boxes = tavrel.Table({"k": [1, 1], "box": [1, 2], "a_inf": [5.0, 5.5], "a_sup": [5.5, 6.0],
                          "psi_inf": [0.01, 6.25], "psi_sup": [0.05, 6.27], "v_inf": [1.0, 1.0],
                          "v_sup": [2.0, 2.0]})
    pieces = psi_pieces(tavrel.Result(cols, boxes=boxes))
    assert sum(b - a for a, b in pieces) == pytest.approx(0.05 + TWO_PI - 6.25)


ARCS = [
    ("one interval", [1.0], [2.0], (1.0, 2.0)),
    ("overlapping", [1.0, 1.5], [2.0, 2.5], (1.0, 2.5)),
    ("gap across 2 pi is the widest", [0.5, 3.0], [1.0, 3.5], (0.5, 3.5)),
    ("across 2 pi", [0.0, 6.2], [0.1, 6.28], (6.2, 0.1 + TWO_PI)),
    ("shifted by a turn", [7.0], [7.5], (7.0 - TWO_PI, 7.5 - TWO_PI)),
    ("whole circle", [0.0, 3.0], [3.2, 6.3], (0.0, TWO_PI)),
]


@pytest.mark.parametrize("name,lo,hi,want", ARCS, ids=[a[0] for a in ARCS])
def test_arc(name, lo, hi, want):
    got = plot.arc(lo, hi)
    assert got == pytest.approx(want, abs=1e-12)
    assert 0 <= got[0] < TWO_PI


def test_arc_of_nothing_is_nan():
    assert all(math.isnan(x) for x in plot.arc([], []))


def test_paving_content(solved):
    fig = plot.paving(solved, 100)
    ax = fig.axes[0]
    [boxes] = [c for c in ax.collections if isinstance(c, PatchCollection)]
    row = solved.step(100)
    assert len(boxes.get_paths()) == row["n_boxes"]
    assert ax.get_xlabel() == "wind force a (model units)"
    assert ax.get_ylabel() == "wind direction psi (rad)"
    assert "(m/s)" in fig.axes[1].get_ylabel()  # the colour bar: v
    [truth] = lines(ax, plot.TRUTH)
    assert (truth.get_xdata()[0], truth.get_ydata()[0]) == (row["a_true"], row["psi_true"])
    [hull] = [p for p in ax.patches if p.get_label() == plot.HULL]
    assert (hull.get_x(), hull.get_width()) == pytest.approx((row["a_lo"], row["a_hi"] - row["a_lo"]))
    assert "step 100" in ax.get_title()


def test_paving_defaults_to_the_step_with_most_boxes(solved):
    k = int(solved["k"][np.argmax(solved["n_boxes"])])
    assert f"step {k}," in plot.paving(solved).axes[0].get_title()


def test_paving_across_2pi_puts_the_boxes_side_by_side(data):
    result = tavrel.solve(data / "data_testcase1.txt", boxes=True)
    wraps = [k for k in result["k"] if len(result.boxes_of(k)) and
             (result.boxes_of(k)[:, 2].min() < 0.5 and result.boxes_of(k)[:, 3].max() > 5.8)]
    assert wraps, "testcase 1 has steps whose boxes lie on both sides of 2π"
    ax = plot.paving(result, wraps[0]).axes[0]
    lo, hi = ax.get_ylim()
    assert hi - lo < math.pi


def test_paving_needs_boxes(data):
    with pytest.raises(ValueError, match="boxes=True"):
        plot.paving(tavrel.solve(data / "data_testcase1.txt", steps=(1, 2)))


def test_study_figure(runs_by_noise):
    fig = plot.study(runs_by_noise, x="noise")
    ax_a, ax_psi, ax_covered = fig.axes
    assert ax_covered.get_xlabel() == "measurement noise (fraction of each bound)"
    assert ax_covered.get_ylabel() == plot.COVERAGE
    [share] = lines(ax_covered, plot.COVERAGE)
    at_half = runs_by_noise["noise"] == 0.5
    assert share.get_ydata()[1] == 100 * runs_by_noise["covered"][at_half].mean()
    assert ax_a.get_ylabel() == "hull width of a (model units)"
    assert ax_psi.get_ylabel() == "hull width of psi (rad)"
    [median] = lines(ax_a, "median over the steps")
    assert median.get_xdata().tolist() == [0.1, 0.5, 1.0]
    kept = (runs_by_noise["noise"] == 0.5) & (runs_by_noise["n_boxes"] > 0)
    widths = runs_by_noise["a_hi"][kept] - runs_by_noise["a_lo"][kept]
    assert median.get_ydata()[1] == np.median(widths)


def test_study_needs_its_column(runs_by_noise):
    with pytest.raises(KeyError, match="no column 'wind'"):
        plot.study(runs_by_noise, x="wind")


@pytest.fixture(scope="module")
def runs_by_noise():
    return tavrel.study({f"noise {n}": tavrel.simulate(records=30, noise=n, seed=1) for n in (0.1, 0.5, 1.0)})


# --- what a figure for a paper needs: the truth visible, axes that hold the data, a band for long runs


def collections(ax, label):
    return [c for c in ax.collections if c.get_label() == label]


def drawn_y(collection):
    """Every y a hull's bars or band reach."""
    if isinstance(collection, LineCollection):
        return np.array([p[1] for s in collection.get_segments() for p in s])
    return np.concatenate([p.vertices[:-1, 1] for p in collection.get_paths()])


def simulated(**options):
    # The wind leaves the default prior of psi, [0, 6.28], as it is meant to: solved with
    # the prior (0, 2π), which the warning cannot know.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tavrel.RunWarning)
        return tavrel.simulate(**options)


@pytest.fixture(scope="module")
def turning():
    """The wind turns past 2π at t ≈ 35 s."""
    return tavrel.solve(simulated(records=300, seed=3, wind_dir=6.0, wind_turn=0.008), prior_psi=(0, TWO_PI))


@pytest.fixture(scope="module")
def fused():
    return tavrel.solve(simulated(records=120, seed=5, noise=0.5, wind_dir=6.0, wind_turn=0.008),
                        prior_psi=(0, TWO_PI), fuse=(0.03, 0.01))


@pytest.mark.parametrize("style,kind", [("bars", LineCollection), ("band", PolyCollection)])
@pytest.mark.parametrize("which", ["per step", "fused"])
def test_the_truth_is_drawn_above_the_hulls(style, kind, which, solved, fused):
    result = fused if which == "fused" else solved
    fig = plot.estimates(result, style=style)
    for ax in fig.axes[:2]:
        hulls = collections(ax, plot.HULL) + collections(ax, plot.FUSED_HULL)
        assert len(hulls) == (2 if which == "fused" else 1)
        assert all(isinstance(h, kind) for h in hulls)
        [truth] = lines(ax, plot.TRUTH)
        assert max(h.get_zorder() for h in hulls) < truth.get_zorder()
        # An edge of another colour, so that it shows over a hull of its own colour too.
        assert truth.get_path_effects()


@pytest.mark.parametrize("style", ["bars", "band"])
@pytest.mark.parametrize("name,psi_range",
                         [("data", None), ("0 to 2 pi", (0, TWO_PI)), ("-pi to pi", (-math.pi, math.pi))])
def test_the_psi_axis_holds_the_data(style, name, psi_range, solved, turning):
    for result in (solved, turning):
        ax = plot.estimates(result, style=style, psi_range=psi_range).axes[1]
        bottom, top = ax.get_ylim()
        if psi_range is not None:
            assert (bottom, top) == psi_range
        else:
            assert top - bottom < TWO_PI
        [hull] = collections(ax, plot.HULL)
        y = drawn_y(hull)
        assert bottom <= y.min() and y.max() <= top
        [truth] = lines(ax, plot.TRUTH)
        y = truth.get_ydata()
        assert bottom <= np.nanmin(y) and np.nanmax(y) <= top


def test_a_run_across_2pi_is_unwrapped(turning):
    ax = plot.estimates(turning).axes[1]
    [truth] = lines(ax, plot.TRUTH)
    y = truth.get_ydata()
    # One line, on through 2π, with no jump to the bottom of the axis.
    assert np.isfinite(y).all() and y.min() < TWO_PI < y.max()
    assert np.abs(np.diff(y)).max() < 0.1
    assert np.allclose(np.cos(y), np.cos(turning["psi_true"])) and np.allclose(np.sin(y), np.sin(turning["psi_true"]))
    # Each step's arc once, by whole turns where it continues the run: the hull at each step
    # is the step's own arc, and it lies around the truth, not a turn away.
    [hull] = collections(ax, plot.HULL)
    segs = hull.get_segments()
    kept = turning["n_boxes"] > 0
    assert len(segs) == kept.sum()
    lo = np.array([s[0][1] for s in segs])
    hi = np.array([s[1][1] for s in segs])
    assert np.allclose(hi - lo, (turning["psi_arc_hi"] - turning["psi_arc_lo"])[kept])
    assert np.allclose(np.mod(lo - turning["psi_arc_lo"][kept] + 1, TWO_PI), 1)
    narrow = (hi - lo) < 1
    assert (np.abs((lo + hi) / 2 - y[kept])[narrow] < math.pi).all()


@pytest.mark.parametrize("records,style,kind", [
    (1000, "auto", PolyCollection),
    (1000, "bars", LineCollection),
    (30, "auto", LineCollection),
    (30, "band", PolyCollection),
])
def test_band_on_a_long_run(records, style, kind):
    result = tavrel.solve(tavrel.simulate(records=records, seed=2))
    assert (len(result) > plot.BAND_ABOVE) == (records == 1000)
    fig = plot.estimates(result, style=style)
    for ax in fig.axes:
        [hull] = collections(ax, plot.HULL)
        assert isinstance(hull, kind)


def test_a_band_holds_every_step_and_breaks_where_a_step_kept_nothing():
    result = tavrel.solve(tavrel.simulate(records=800, seed=2))
    cols = {c: result[c] for c in result.columns}
    gap = len(result) // 2
    cols["n_boxes"] = np.where(np.arange(len(result)) == gap, 0, result["n_boxes"])
    result = tavrel.Result(cols)
    kept = result["n_boxes"] > 0
    assert kept.all() == False and kept.sum() > plot.BAND_ABOVE  # noqa: E712
    ax_a, _, ax_v = plot.estimates(result).axes
    for ax, lo, hi in ((ax_a, "a_lo", "a_hi"), (ax_v, "v_lo", "v_hi")):
        [band] = collections(ax, plot.HULL)
        paths = band.get_paths()
        assert len(paths) == 2
        # Each step's piece spans its own time, flat at its bounds: the band's corners are
        # exactly the hulls' bounds, and no piece reaches over the step that kept nothing.
        y = drawn_y(band)
        assert set(y) == set(result[lo][kept]) | set(result[hi][kept])
        t_gap = result["t"][gap]
        for p in paths:
            x = p.vertices[:-1, 0]
            assert x.max() < t_gap or x.min() > t_gap


def test_title_names_the_file_without_its_folder(data, solved):
    title = plot.estimates(solved)._suptitle.get_text()
    assert title.startswith("data_testcase1.txt: ") and str(data) not in title


def test_limits_fonts_and_styles(solved):
    fig = plot.estimates(solved, ylim={"a": (4, 8), "v": (0, 5)}, fontsize=14,
                         hull_kw={"color": "green"}, truth_kw={"color": "purple", "linewidth": 2})
    ax_a, ax_psi, ax_v = fig.axes
    assert ax_a.get_ylim() == (4, 8) and ax_v.get_ylim() == (0, 5)
    assert ax_a.yaxis.label.get_fontsize() == 14 and ax_v.xaxis.label.get_fontsize() == 14
    assert ax_psi.get_yticklabels()[0].get_fontsize() == pytest.approx(0.9 * 14)
    assert fig._suptitle.get_fontsize() > 14
    assert all(t.get_fontsize() < 14 for t in ax_a.get_legend().get_texts())
    [hull] = collections(ax_a, plot.HULL)
    assert matplotlib.colors.same_color(hull.get_color(), "green")
    [truth] = lines(ax_a, plot.TRUTH)
    assert truth.get_color() == "purple" and truth.get_linewidth() == 2
    assert plot.estimates(solved, ylim={"psi": (-1, 3)}).axes[1].get_ylim() == (-1, 3)



def test_paving_and_study_take_a_font_size(solved, runs_by_noise):
    for fig in (plot.paving(solved, 100, fontsize=13), plot.study(runs_by_noise, x="noise", fontsize=13)):
        assert fig.axes[0].yaxis.label.get_fontsize() == 13
        assert all(t.get_fontsize() < 13 for t in fig.axes[0].get_legend().get_texts())


REFUSED = [
    ({"style": "blob"}, "style must be one of"),
    ({"psi_range": (2, 1)}, "psi_range must be finite with low < high"),
    ({"psi_range": "wide"}, "psi_range must be a pair"),
    ({"ylim": {"w": (0, 1)}}, "ylim: no panel 'w'"),
    ({"ylim": {"a": (0, math.inf)}}, r"ylim\['a'\] must be finite"),
    ({"ylim": {"psi": (0, 1)}, "psi_range": (0, 1)}, "not both"),
]


@pytest.mark.parametrize("options,message", REFUSED, ids=[m for _, m in REFUSED])
def test_figure_options_are_refused_by_name(options, message, solved):
    with pytest.raises(ValueError, match=message):
        plot.estimates(solved, **options)


def off_the_axes(fig, ax, legend=None):
    fig.canvas.draw()
    inside = ax.get_window_extent()
    box = (legend or ax.get_legend()).get_window_extent()
    return box.y0 >= inside.y1 - 0.5


def test_legends_are_off_the_data(solved, runs_by_noise):
    fig = plot.estimates(solved)
    assert off_the_axes(fig, fig.axes[0])
    fig = plot.study(runs_by_noise, x="noise")
    assert off_the_axes(fig, fig.axes[0])
    fig = plot.paving(solved, 100)
    ax = fig.axes[0]
    assert off_the_axes(fig, ax)
    # ... and under the title, not over it.
    assert ax.title.get_window_extent().y0 >= ax.get_legend().get_window_extent().y1 - 0.5


def test_study_coverage_axis_fits_the_shares(runs_by_noise):
    # Shares of 100, 90 and 80 %: an axis from 0 would flatten the drop.
    cols = {c: runs_by_noise[c] for c in runs_by_noise.columns}
    drop = {0.1: 1.0, 0.5: 0.9, 1.0: 0.8}
    covered = np.array(cols["covered"], dtype=bool).copy()
    for noise, share in drop.items():
        rows = np.flatnonzero((cols["noise"] == noise) & np.isfinite(cols["a_true"]))
        covered[rows] = np.arange(len(rows)) < round(share * len(rows))
    cols["covered"] = covered
    table = tavrel.Table(cols)
    ax = plot.study(table, x="noise").axes[2]
    [share] = lines(ax, plot.COVERAGE)
    y = share.get_ydata()
    bottom, top = ax.get_ylim()
    assert bottom <= y.min() and y.max() <= top
    assert bottom > 50 and top <= 105
