"""Figures: their content (labels with units, plotted steps, the truth, the angle of psi),
never their pixels."""

import math

import matplotlib
import numpy as np
import pytest
from matplotlib.collections import LineCollection, PatchCollection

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
    fig = plot.estimates(solved)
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


def psi_pieces(result):
    return sorted((min(s[0][1], s[1][1]), max(s[0][1], s[1][1])) for s in hull_segments(plot.estimates(result).axes[1]))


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
    got = psi_pieces(tavrel.Result(cols))
    assert len(got) == len(want)
    for (a, b), (c, d) in zip(got, want):
        assert a == pytest.approx(c, abs=1e-12) and b == pytest.approx(d, abs=1e-12)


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
