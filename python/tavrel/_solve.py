"""Solving a run: the core's sweep over its steps, as tavrel-batch solve does it."""

import math
import os

import numpy as np

from . import _args, _tavrel
from ._runs import Run, load
from ._table import Table

ESTIMATE_COLUMNS = tuple(name for name, _ in _tavrel.estimate_columns())
# The columns a fused solve adds after those, as tavrel-batch solve --fuse writes them.
FUSED_COLUMNS = tuple(name for name, _ in _tavrel.fused_columns())
_KINDS = dict(_tavrel.estimate_columns() + _tavrel.fused_columns())
BOX_COLUMNS = tuple(_tavrel.box_columns())
DEFAULT_BUDGET = _tavrel.default_budget()
# The priors of the window and of tavrel-batch solve, from the core.
DEFAULT_PRIOR_A, DEFAULT_PRIOR_PSI = _tavrel.default_priors()
MAX_BUDGET = _tavrel.max_budget()
# The batch tool's defaults for --lag (seconds) and --window (steps).
DEFAULT_LAG, DEFAULT_WINDOW = _tavrel.default_fusion()
FUSION_MODES = ("smoother", "filter")


class Result(Table):
    """The estimates of a solved run: one row per step, the columns of ``tavrel-batch
    solve``'s estimates.csv with the same values, bit for bit (``columns`` lists them).

    Integer columns are int64, ``covered`` is bool, the others float64 with NaN where
    the CSV has an empty cell. A run without a true wind has empty truth cells, and its
    ``covered`` is then float64 NaN (1.0 and 0.0 where a study mixes such runs with others).

    Attributes
    ----------
    run : Run or None
        The run that was solved (None for a table read from files).
    boxes : Table or None
        With ``boxes=True``, every kept box: the columns of the batch tool's paving file,
        ``k, box, a_inf, a_sup, psi_inf, psi_sup, v_inf, v_sup``, one row per box.
    fused_boxes : Table or None
        With ``fuse`` and ``boxes=True``, the boxes of every step's fused set, in the same
        columns (the batch tool's ``--fused-boxes`` file).
    options : dict
        The options of the solve.
    """

    def __init__(self, columns, run=None, boxes=None, options=None, fused_boxes=None):
        super().__init__(columns)
        self.run = run
        self.boxes = boxes
        self.fused_boxes = fused_boxes
        self.options = dict(options or {})

    @property
    def fused(self):
        """Whether the table holds the fused columns of an estimate across steps."""
        return "fused_reset" in self.columns

    def step(self, k):
        """The row of step k, as a dictionary."""
        rows = np.flatnonzero(self["k"] == k)
        if len(rows) == 0:
            raise KeyError(f"step {k} was not solved")
        i = rows[0]
        return {c: self[c][i].item() for c in self.columns}

    def boxes_of(self, k):
        """The kept boxes of step k as an array of shape (n, 6): a_inf, a_sup, psi_inf,
        psi_sup, v_inf, v_sup."""
        if self.boxes is None:
            raise ValueError("the boxes were not kept; solve with boxes=True")
        rows = self.boxes["k"] == k
        return np.column_stack([self.boxes[c][rows] for c in BOX_COLUMNS[2:]])


# The batch tool's --jobs range.
MAX_JOBS = 4096
# Steps are the core's 32-bit ints; within those, the range is checked against the run.
_STEPS = (-2**31, 2**31 - 1)


def _steps(steps, kmax, name):
    last_step = kmax - 1
    if steps is None:
        return 1, last_step
    if isinstance(steps, range):
        if steps.step != 1 or len(steps) == 0:
            raise ValueError(f"steps must be a range of step 1 with at least one step, not {steps!r}")
        first, last = steps.start, steps.stop - 1
    elif isinstance(steps, (str, bytes)) or not hasattr(steps, "__len__"):
        first = last = _args.whole(steps, "steps", *_STEPS)
    elif len(steps) == 2:
        first, last = (_args.whole(v, "steps", *_STEPS) for v in steps)
    else:
        raise ValueError(f"steps must be a step k, a pair (first, last) or a range, not {steps!r}")
    if not 1 <= first <= last:
        raise ValueError(f"steps {first}:{last}: need 1 <= first <= last")
    if last > last_step:
        raise ValueError(f"{name}: steps {first}:{last} go past the last step, {last_step}")
    return first, last


def _options(prior_a, prior_psi, budget, certified, jobs, boxes):
    """The options of a solve that do not depend on the run, checked."""
    options = dict(prior_a=_args.pair(prior_a, "prior_a"), prior_psi=_args.pair(prior_psi, "prior_psi"))
    # Beyond some bound the default mode's sine cannot count the turns: refused, not empty.
    error = _tavrel.psi_prior_error(*options["prior_psi"])
    if error:
        raise ValueError(f"prior_psi: {error}")
    options["budget"] = _args.whole(budget, "budget", 0, MAX_BUDGET)
    options["certified"] = _args.flag(certified, "certified")
    options["jobs"] = None if jobs is None else _args.whole(jobs, "jobs", 1, MAX_JOBS)
    options["boxes"] = _args.flag(boxes, "boxes")
    return options


def _rate(value, what):
    """A drift rate: a real of 0 or more, infinity (no bound) included."""
    if isinstance(value, (bool, np.bool_, str, bytes)) or not isinstance(
            value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{what} must be a number, not {type(value).__name__} {value!r}")
    x = float(value)
    if math.isnan(x) or x < 0:
        raise ValueError(f"{what} must be a rate of 0 or more (inf: unbounded), not {value!r}")
    return x


def _fusion(fuse, mode, lag, outliers, window):
    """The options of an estimate across steps, checked; None without fuse."""
    if fuse is None:
        for name, given in (("mode", mode != "smoother"), ("lag", lag is not None), ("outliers", outliers != 0),
                            ("window", window != DEFAULT_WINDOW)):
            if given:
                raise ValueError(f"{name} goes with fuse=(drift_a, drift_psi)")
        return None
    if isinstance(fuse, (str, bytes, dict)) or not hasattr(fuse, "__len__") or len(fuse) != 2:
        raise ValueError(f"fuse must be a pair (drift_a, drift_psi) of rates per second, not {fuse!r}")
    drift_a, drift_psi = _rate(fuse[0], "fuse: drift_a"), _rate(fuse[1], "fuse: drift_psi")
    if not isinstance(mode, str) or mode not in FUSION_MODES:
        raise ValueError(f"mode must be 'smoother' or 'filter', not {mode!r}")
    if lag is None:
        lag = DEFAULT_LAG
    else:
        if isinstance(lag, (bool, np.bool_, str, bytes)) or not isinstance(
                lag, (int, float, np.integer, np.floating)):
            raise TypeError(f"lag must be a number of seconds, not {type(lag).__name__} {lag!r}")
        lag = float(lag)
        if not lag > 0:
            raise ValueError(f"lag must be a number of seconds above 0 (inf: the whole run), not {lag!r}")
    outliers = _args.whole(outliers, "outliers", 0, 2**31 - 1)
    window = _args.whole(window, "window", 1, 2**31 - 1)
    if outliers > 0 and not window > outliers:
        raise ValueError(f"window must be above outliers: window {window}, outliers {outliers}")
    return dict(drift_a=drift_a, drift_psi=drift_psi, filter=mode == "filter", lag=lag,
                outliers=outliers, window=window)


def solve(run_or_path, prior_a=DEFAULT_PRIOR_A, prior_psi=DEFAULT_PRIOR_PSI, budget=DEFAULT_BUDGET,
          certified=False, steps=None, jobs=None, boxes=False, layout=None, fuse=None, mode="smoother",
          lag=None, outliers=0, window=DEFAULT_WINDOW):
    """Solves the steps of a run and returns their estimates as a :class:`Result`.

    Each step is paved as the window and ``tavrel-batch solve`` pave it: the prior box
    ``prior_a x prior_psi x [0, 40]`` is contracted and bisected breadth-first until
    ``budget`` bisections are spent. The steps are solved on ``jobs`` threads by the
    core, with Python's global interpreter lock released, and come back in step order.

    Parameters
    ----------
    run_or_path : Run, str or os.PathLike
        A run, or a test-case file to load (with ``layout``, None to detect it).
    prior_a, prior_psi : (lo, hi)
        The priors of the wind force and of the wind direction (radians).
    budget : int
        Bisections per step (the batch tool's ``--budget``), at most ``MAX_BUDGET``.
    certified : bool
        Pave with outward rounding (``--certified``).
    steps : int, (first, last) or range, optional
        The steps to solve, within 1 ... kmax - 1 (default: all).
    jobs : int, optional
        Threads, 1 to 4096 (default: one per CPU this process may run on).
    boxes : bool
        Keep every kept box of every step in ``Result.boxes`` (and, with ``fuse``, of
        every fused set in ``Result.fused_boxes``).
    fuse : (drift_a, drift_psi), optional
        Estimate across steps (``--fuse --drift-a --drift-psi``): the wind may drift by at
        most ``drift_a`` per second in ``a`` and ``drift_psi`` radians per second in ``psi``
        (modulo 2π). Each step's set is intersected with the sets of the steps of its
        window, each grown by the drift over the time between them; the table gains the
        columns ``FUSED_COLUMNS``. Every wind consistent with the measurements of the
        window and with the bound stays inside. A step whose fused set empties (a
        measurement outside its bound, or a drift beyond the bound) keeps its own set and
        has ``fused_reset`` True. ``inf`` rates give back every step's own set.
    mode : "smoother" or "filter"
        With ``fuse``: the smoother uses the steps within ``lag`` seconds on either side;
        the filter (``--filter``), causal, those before only, and paves the step again
        inside what they allow.
    lag : float, optional
        With ``fuse``: the window in seconds (``--lag``; default ``DEFAULT_LAG``; ``inf``:
        the whole run, with memory growing with it).
    outliers : int
        With ``fuse``: keep every wind consistent with all but at most ``outliers`` of the
        ``window`` steps nearest each step (``--outliers``), so that a bad record neither
        empties nor biases the estimate; 0 for the plain intersection.
    window : int
        With ``outliers``: the count of steps of a window, above ``outliers``
        (``--window``, default ``DEFAULT_WINDOW``).

    Returns
    -------
    Result
        One row per step, the columns of estimates.csv (of ``solve --fuse`` with ``fuse``).

    Raises
    ------
    ValueError, TypeError
        An argument out of range or of the wrong kind; the message names it. Counts
        (``budget``, ``jobs``, ``steps``) are ints, never reals or bools.
    KeyboardInterrupt
        Ctrl-C while the steps are solved: the sweep stops within a fraction of a second.
    """
    o = _options(prior_a, prior_psi, budget, certified, jobs, boxes)
    fusion = _fusion(fuse, mode, lag, outliers, window)
    if isinstance(run_or_path, Run):
        if layout is not None:
            raise ValueError("layout goes with a file to load, not with a Run")
        run = run_or_path
    else:
        run = load(_args.path(run_or_path, "run_or_path"), layout)
    (a_lo, a_hi), (psi_lo, psi_hi) = o["prior_a"], o["prior_psi"]
    if run.kmax < 2:
        raise ValueError(f"{run.name}: {run.kmax} record{'' if run.kmax == 1 else 's'}: "
                         "a run needs at least two records to have a step to solve")
    first, last = _steps(steps, run.kmax, run.name)
    out = _tavrel.solve(run._tc, a_lo, a_hi, psi_lo, psi_hi, o["budget"], o["certified"],
                        first, last, o["jobs"] or 0, o["boxes"], fusion)
    options = dict(prior_a=(a_lo, a_hi), prior_psi=(psi_lo, psi_hi), budget=o["budget"],
                   certified=o["certified"], steps=(first, last))
    columns = ESTIMATE_COLUMNS
    if fusion is not None:
        options["fuse"] = (fusion["drift_a"], fusion["drift_psi"])
        options.update(mode="filter" if fusion["filter"] else "smoother", lag=fusion["lag"],
                       outliers=fusion["outliers"], window=fusion["window"])
        columns += FUSED_COLUMNS

    def boxes_table(d):
        return Table({c: d[c] for c in BOX_COLUMNS}) if d is not None else None

    return Result({c: out["estimates"][c] for c in columns}, run, boxes_table(out["boxes"]), options,
                  boxes_table(out["fused_boxes"]))


def _cell(text, kind):
    if text == "":
        return math.nan
    if kind in ("integer", "flag"):
        return int(text)
    # float() rounds correctly, so the shortest text gives back the very double.
    return float(text)


def read_estimates(path, boxes=None):
    """Reads the batch tool's estimates.csv (and, optionally, its paving file, ``--boxes``)
    into a :class:`Result` with the same values, bit for bit."""
    import csv

    path = os.fspath(path)
    with open(path, newline="") as f:
        reader = csv.reader(f)
        try:
            header = next(reader)
        except StopIteration:
            raise ValueError(f"{path}: empty file, not an estimates table") from None
        # Columns are only ever added at the end: an older table holds a prefix of ours.
        n = min(len(header), len(ESTIMATE_COLUMNS))
        if header[:n] != list(ESTIMATE_COLUMNS[:n]) or "covered" not in header:
            raise ValueError(f"{path}: line 1: not an estimates table of tavrel-batch solve "
                             f"(want the header {','.join(ESTIMATE_COLUMNS)})")
        rows = []
        for lineno, row in enumerate(reader, start=2):
            if len(row) != len(header):
                raise ValueError(f"{path}: line {lineno}: {len(row)} cells, the header has {len(header)}")
            try:
                rows.append([_cell(t, _KINDS.get(c, "real")) for t, c in zip(row, header)])
            except ValueError:
                raise ValueError(f"{path}: line {lineno}: a cell is not a number") from None
    columns = {}
    for j, c in enumerate(header):
        values = [r[j] for r in rows]
        kind = _KINDS.get(c, "real")
        if kind == "integer":
            columns[c] = np.array(values, dtype=np.int64)
        elif kind == "flag":
            flags = np.array(values, dtype=np.float64)
            columns[c] = flags if np.isnan(flags).any() else flags != 0
        else:
            columns[c] = np.array(values, dtype=np.float64)
    box_table = read_boxes(boxes) if boxes is not None else None
    return Result(columns, None, box_table, {"estimates": path})


def read_boxes(path):
    """Reads the batch tool's paving file (``tavrel-batch solve --boxes FILE``) into a Table."""
    import csv

    path = os.fspath(path)
    with open(path, newline="") as f:
        reader = csv.reader(f)
        header = next(reader, None)
        if header != list(BOX_COLUMNS):
            raise ValueError(f"{path}: line 1: not a paving file (want the header {','.join(BOX_COLUMNS)})")
        cols = [[] for _ in BOX_COLUMNS]
        for lineno, row in enumerate(reader, start=2):
            if len(row) != len(BOX_COLUMNS):
                raise ValueError(f"{path}: line {lineno}: {len(row)} cells, not {len(BOX_COLUMNS)}")
            try:
                for j, t in enumerate(row):
                    cols[j].append(int(t) if j < 2 else float(t))
            except ValueError:
                raise ValueError(f"{path}: line {lineno}: a cell is not a number") from None
    return Table({c: np.array(v, dtype=np.int64 if j < 2 else np.float64)
                  for j, (c, v) in enumerate(zip(BOX_COLUMNS, cols))})
