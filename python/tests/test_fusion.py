"""tavrel.solve(fuse=...) against tavrel-batch solve --fuse: every column, the fused ones
too, and the fused sets' boxes, the same bits in each mode; the options refused by name."""

import math

import numpy as np
import pytest

import tavrel
from conftest import read_csv, run_batch_solve
from test_solve import assert_table_equals_csv


@pytest.fixture(scope="module")
def drifting(tmp_path_factory):
    """A run whose wind turns through 2π, with noise enough to restart a tight bound."""
    path = tmp_path_factory.mktemp("fuse") / "run.txt"
    tavrel.simulate(path=path, records=160, seed=7, noise=0.9, wind_dir=6.0, wind_turn=0.006,
                    scenario="ladder", layout=2)
    return path


CASES = [
    # name, solve's fusion options, the batch tool's
    ("smoother", dict(fuse=(0.03, 0.01)), ["--drift-a", "0.03", "--drift-psi", "0.01"]),
    ("filter", dict(fuse=(0.03, 0.01), mode="filter"), ["--drift-a", "0.03", "--drift-psi", "0.01", "--filter"]),
    ("certified lag", dict(fuse=(0.02, 0.005), lag=12.5, certified=True),
     ["--drift-a", "0.02", "--drift-psi", "0.005", "--lag", "12.5", "--certified"]),
    # Bounds too small for the run: restarts, whose rows must match too.
    ("restarts", dict(fuse=(0, 0), lag=math.inf), ["--drift-a", "0", "--drift-psi", "0", "--lag", "inf"]),
    ("outliers", dict(fuse=(0.03, 0.01), outliers=2, window=9),
     ["--drift-a", "0.03", "--drift-psi", "0.01", "--outliers", "2", "--window", "9"]),
    ("filter outliers", dict(fuse=(0.03, 0.01), mode="filter", outliers=1),
     ["--drift-a", "0.03", "--drift-psi", "0.01", "--filter", "--outliers", "1"]),
    ("unbounded", dict(fuse=(math.inf, math.inf)), ["--drift-a", "inf", "--drift-psi", "inf"]),
]


@pytest.mark.parametrize("name,options,batch_options", CASES, ids=[c[0] for c in CASES])
def test_fused_solve_equals_the_batch_tool(name, options, batch_options, batch, drifting, tmp_path):
    fused_boxes = tmp_path / "fused.csv"
    estimates_csv, boxes_csv = run_batch_solve(batch, tmp_path, drifting, "--fuse", *batch_options,
                                               "--fused-boxes", str(fused_boxes))
    result = tavrel.solve(drifting, boxes=True, **options)
    assert result.fused and result.columns == tavrel.ESTIMATE_COLUMNS + tavrel.FUSED_COLUMNS
    assert_table_equals_csv(result, estimates_csv)
    assert_table_equals_csv(result.boxes, boxes_csv)
    assert_table_equals_csv(result.fused_boxes, fused_boxes)
    if name == "restarts":
        assert result["fused_reset"].any()
    # The table read back from the batch tool's files is the same table, kinds included.
    back = tavrel.read_estimates(estimates_csv)
    for c in result.columns:
        assert back[c].dtype == result[c].dtype, c
        assert back[c].tobytes() == result[c].tobytes(), c


def test_the_fused_columns_do_not_depend_on_the_threads(drifting):
    one = tavrel.solve(drifting, fuse=(0.03, 0.01), jobs=1)
    many = tavrel.solve(drifting, fuse=(0.03, 0.01), jobs=5)
    for c in one.columns:
        assert one[c].tobytes() == many[c].tobytes(), c


def test_without_fuse_the_table_is_the_per_step_one(drifting):
    plain = tavrel.solve(drifting, steps=(1, 30))
    fused = tavrel.solve(drifting, steps=(1, 30), fuse=(0.03, 0.01))
    assert not plain.fused and plain.columns == tavrel.ESTIMATE_COLUMNS
    assert plain.fused_boxes is None
    for c in plain.columns:
        assert plain[c].tobytes() == fused[c].tobytes(), c
    assert fused.options["fuse"] == (0.03, 0.01) and fused.options["mode"] == "smoother"
    assert fused.options["lag"] == tavrel.DEFAULT_LAG


REFUSED = [
    (dict(fuse=0.1), ValueError, "fuse must be a pair"),
    (dict(fuse=(0.1, 0.2, 0.3)), ValueError, "fuse must be a pair"),
    (dict(fuse=(-0.1, 0.2)), ValueError, "drift_a must be a rate of 0 or more"),
    (dict(fuse=(0.1, math.nan)), ValueError, "drift_psi must be a rate of 0 or more"),
    (dict(fuse=("0.1", 0.2)), TypeError, "drift_a must be a number"),
    (dict(fuse=(True, 0.2)), TypeError, "drift_a must be a number"),
    (dict(fuse=(0.1, 0.2), mode="smooth"), ValueError, "mode must be 'smoother' or 'filter'"),
    (dict(fuse=(0.1, 0.2), lag=0), ValueError, "lag must be a number of seconds above 0"),
    (dict(fuse=(0.1, 0.2), lag=-math.inf), ValueError, "lag must be a number of seconds above 0"),
    (dict(fuse=(0.1, 0.2), lag="5"), TypeError, "lag must be a number of seconds"),
    (dict(fuse=(0.1, 0.2), outliers=-1), ValueError, "outliers must be a whole number"),
    (dict(fuse=(0.1, 0.2), outliers=1.0), ValueError, "outliers must be a whole number"),
    (dict(fuse=(0.1, 0.2), outliers=3, window=3), ValueError, "window must be above outliers"),
    (dict(fuse=(0.1, 0.2), window=0), ValueError, "window must be a whole number"),
    (dict(mode="filter"), ValueError, "mode goes with fuse"),
    (dict(lag=3), ValueError, "lag goes with fuse"),
    (dict(outliers=1), ValueError, "outliers goes with fuse"),
    (dict(window=7), ValueError, "window goes with fuse"),
]


@pytest.mark.parametrize("options,error,message", REFUSED, ids=[m for _, _, m in REFUSED])
def test_fusion_options_are_refused_by_name(options, error, message, data):
    with pytest.raises(error, match=message):
        tavrel.solve(data / "data_testcase1.txt", steps=(1, 3), **options)


def test_help_documents_the_fusion_options():
    doc = tavrel.solve.__doc__
    for name in ("fuse :", "mode :", "lag :", "outliers :", "window :", "fused_reset"):
        assert name in doc, name


def test_the_figure_draws_the_fused_hull_over_the_per_step_one(drifting):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.collections import LineCollection

    from tavrel import plot

    result = tavrel.solve(drifting, fuse=(0.03, 0.01))
    # A step whose fused set misses the truth is marked, whatever the per-step set did.
    cols = {c: result[c] for c in result.columns}
    cols["fused_covered"] = result["fused_covered"] & (result["k"] % 5 != 0)
    marked = tavrel.Result(cols, result.run)
    fig = plot.estimates(marked)
    try:
        ax_a, ax_psi, ax_v = fig.axes

        def hulls(ax, label):
            return [c for c in ax.collections if isinstance(c, LineCollection) and c.get_label() == label]

        for ax, lo, hi in ((ax_a, "fused_a_lo", "fused_a_hi"), (ax_psi, None, None)):
            [own], [fused] = hulls(ax, plot.HULL), hulls(ax, plot.FUSED_HULL)
            [truth] = [l for l in ax.get_lines() if l.get_label() == plot.TRUTH]
            assert own.get_zorder() < fused.get_zorder() < truth.get_zorder()
            assert not np.array_equal(own.get_colors(), fused.get_colors())
            if lo is not None:
                segs = fused.get_segments()
                kept = result["fused_n_boxes"] > 0
                assert np.array_equal([s[0][1] for s in segs], result[lo][kept])
                assert np.array_equal([s[1][1] for s in segs], result[hi][kept])
        # psi: one segment per step, two for an arc across 2π.
        assert len({s[0][0] for s in hulls(ax_psi, plot.FUSED_HULL)[0].get_segments()}) == len(result)
        [crosses] = [l for l in ax_a.get_lines() if l.get_label() == plot.MISSED]
        assert np.array_equal(crosses.get_xdata(), result["t"][result["k"] % 5 == 0])
        assert hulls(ax_v, plot.FUSED_HULL) == []
        assert [t.get_text() for t in ax_a.get_legend().get_texts()][:3] == [plot.HULL, plot.FUSED_HULL, plot.TRUTH]
        assert "fused" in fig._suptitle.get_text()
    finally:
        plt.close(fig)


@pytest.mark.parametrize("mode", ["smoother", "filter"])
def test_a_record_without_a_value_the_estimate_reads_is_as_if_absent(mode, data, tmp_path):
    """Its step restarts nothing and leaves its neighbours' fused sets as in the run
    without that record."""
    run = tavrel.load(data / "data_testcase1.txt")
    gone = 100

    def write(name, blank):
        log = tmp_path / f"{name}.csv"
        with open(log, "w") as f:
            f.write(",".join(run.fields) + "\n")
            for i in range(run.kmax):
                cells = [repr(float(run[n][i])) for n in run.fields]
                if i == gone:
                    if not blank:
                        continue
                    cells[run.fields.index("dy")] = ""
                f.write(",".join(cells) + "\n")
        with open(tmp_path / f"{name}.params", "w") as f:
            for key, value in {**run.params, **run.bounds}.items():
                f.write(f"{key} = {value!r}\n")
        return tavrel.solve(log, fuse=(0.01, 0.002), mode=mode)

    with_gap, without = write("with", True), write("without", False)
    keep = np.asarray(with_gap["k"]) != gone
    assert not np.asarray(with_gap["fused_reset"])[keep].any()
    for c in tavrel.FUSED_COLUMNS:
        assert np.array_equal(np.asarray(with_gap[c])[keep], np.asarray(without[c]), equal_nan=True), c
