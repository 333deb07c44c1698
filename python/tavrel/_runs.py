"""Runs: test cases loaded from a file or made by the simulator."""

import math
import os
import re
import warnings

import numpy as np

from . import _args, _tavrel
from ._files import write_bytes

_RECORD_FIELDS = tuple(name for name, _ in _tavrel.record_fields())
_TRUTH_FIELDS = tuple(name for name, use in _tavrel.record_fields() if use == "truth")
_HEADER_FIELDS = tuple(_tavrel.header_fields())
_MEASURED = tuple(_tavrel.measured_fields())


class LoadError(ValueError):
    """A test case that could not be read. ``filename`` and ``lineno`` say where, when
    the problem is at a line of the file (``lineno`` is None otherwise)."""

    def __init__(self, message, filename=None, lineno=None):
        super().__init__(message)
        self.filename = filename
        self.lineno = lineno


class RunWarning(UserWarning):
    """Something the loader or the simulator noticed without refusing the run; the same
    texts are in ``Run.warnings``."""


def _warn(run):
    for w in run.warnings:
        warnings.warn(f"{run.name}: {w}" if not w.startswith(run.name) else w, RunWarning, stacklevel=3)


class SimulationError(ValueError):
    """Options the simulator refuses, or a simulation that diverged."""


def _load_error(message, name, params=None):
    """The error with the file it is in (the log's or its parameters file's) and the line."""
    m = re.match(r"^(.*?): line (\d+)(?:[:,]|$)", message)
    if m and m.group(1) in (name, params):
        return LoadError(message, m.group(1), int(m.group(2)))
    if params is not None and message.startswith(params + ":"):
        return LoadError(message, params)
    return LoadError(message, name)


def _params_beside(path):
    """run.params beside run.csv, as the batch tool finds it; None when there is none."""
    slash = path.rfind("/")
    dot = path.rfind(".")
    stem = path[:dot] if dot > slash + 1 else path
    beside = stem + ".params"
    return beside if path != "-" and os.path.isfile(beside) else None


def _pairs(value, what):
    """A {KEY: VALUE} mapping, or "KEY=VALUE,..." text, as a list of pairs of str."""
    if value is None:
        return []
    if isinstance(value, str):
        out = []
        for item in value.split(","):
            key, eq, v = item.partition("=")
            if not eq or not key or not v:
                raise ValueError(f"{what} takes KEY=VALUE pairs separated by ',', not {item!r}")
            out.append((key, v))
        return out
    if isinstance(value, dict):
        for k, v in value.items():
            if not isinstance(k, str) or not isinstance(v, str):
                raise TypeError(f"{what} maps names to names (str), not {k!r} to {v!r}")
        return list(value.items())
    raise TypeError(f"{what} must be a dict or 'KEY=VALUE,...' text, not {type(value).__name__}")


def _name(value, what):
    if value is None:
        return ""
    if not isinstance(value, str) or not value or "\0" in value:
        raise TypeError(f"{what} must be a column name (a non-empty str), not {value!r}")
    return value


def _read_only(a):
    a = np.array(a, copy=True)
    a.flags.writeable = False
    return a


class Run:
    """A recorded or simulated run of the boat, as the estimator reads it.

    Attributes
    ----------
    name : str
        The file it was loaded from, or a name given to a simulated run.
    layout : int or str
        The file layout, 1 or 2, or "csv" for a CSV log.
    fields : tuple of str
        The names of the twenty record fields, in record order (``t``, ``u1``, ...,
        ``a_true``, ``psi_true``); each is an attribute and an item: ``run.t``,
        ``run["psi_true"]``, read-only float64 arrays of ``kmax`` elements.
    params : dict
        The model parameters ``p1`` ... ``p10``.
    bounds : dict
        The measurement error bounds ``e1`` ... ``e7``.
    intervals : dict
        The eleven measurement intervals the estimator uses, by name (``X``, ``Theta``,
        ``Ddx``, ...): each an array of shape (kmax, 2) of lower and upper bounds.
    kmax : int
        The number of records; the steps that can be solved are 1 ... kmax - 1.
    tmax : float
        The time of the last record.
    truth_known : bool
        Whether the run knows its true wind (a simulated run does; a recorded log need
        not): without it ``a_true`` and ``psi_true`` are NaN.
    warnings : list of str
        What the loader noticed without refusing the file, e.g. a dropped incomplete record.
    simulated_with : dict or None
        For a simulated run, the simulator's options it was made with.
    text : bytes or None
        For a simulated run, the test-case file's bytes (what ``write`` writes).
    """

    def __init__(self, testcase, name, layout, warnings=(), simulated_with=None, text=None):
        self._tc = testcase
        self.name = str(name)
        self.layout = layout if layout == "csv" else int(layout)
        self.warnings = list(warnings)
        self.simulated_with = dict(simulated_with) if simulated_with is not None else None
        self.text = text
        self._arrays()

    def _arrays(self):
        tc = self._tc
        self.kmax = int(tc.kmax)
        self.tmax = float(tc.tmax)
        header = tc.header()
        self.params = {n: float(header[n]) for n in _HEADER_FIELDS if n.startswith("p")}
        self.bounds = {n: float(header[n]) for n in _HEADER_FIELDS if n.startswith("e")}
        self.truth_known = bool(tc.truth_known)
        series = tc.series()
        if not self.truth_known:
            # A recorded run has no true wind; the core keeps 0 there, which means nothing.
            for n in _TRUTH_FIELDS:
                series[n] = np.full(len(series[n]), math.nan)
        self._series = {n: _read_only(a) for n, a in series.items()}
        self.intervals = {}
        for name, (lo, hi, empty) in tc.intervals().items():
            pair = np.column_stack([lo, hi])
            pair[np.asarray(empty, dtype=bool)] = math.nan
            self.intervals[name] = _read_only(pair)

    fields = _RECORD_FIELDS

    def __getitem__(self, name):
        try:
            return self._series[name]
        except KeyError:
            raise KeyError(f"no record field {name!r}; the fields are {', '.join(_RECORD_FIELDS)}") from None

    def __getattr__(self, name):
        series = self.__dict__.get("_series")
        if series is not None and name in series:
            return series[name]
        raise AttributeError(f"Run has no attribute or record field {name!r}")

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(_RECORD_FIELDS))

    def __len__(self):
        return self.kmax

    def __repr__(self):
        return f"<Run {self.name!r}: layout {self.layout}, {self.kmax} records, t up to {self.tmax:g}>"

    def __getstate__(self):
        return {"tc": self._tc, "name": self.name, "layout": self.layout, "warnings": self.warnings,
                "simulated_with": self.simulated_with, "text": self.text}

    def __setstate__(self, s):
        self.__init__(s["tc"], s["name"], s["layout"], s["warnings"], s["simulated_with"], s["text"])

    def to_pandas(self):
        """The records as a pandas DataFrame, one column per record field."""
        import pandas as pd
        return pd.DataFrame({n: np.array(self._series[n]) for n in _RECORD_FIELDS})

    def write(self, path):
        """Writes a simulated run's test-case file, the bytes tavrel-sim writes for the same
        options. The file is replaced whole."""
        if self.text is None:
            raise ValueError(f"{self.name}: only a simulated run keeps its file's text; copy the file instead")
        write_bytes(path, self.text)


# The batch tool's default --max-input-size.
DEFAULT_MAX_INPUT_SIZE = 1 << 30
_MOST_INPUT_SIZE = 1 << 62


def _layout(layout):
    if layout is None:
        return 0
    if layout in ("1", "2"):
        return int(layout)
    if not isinstance(layout, (bool, np.bool_, float, np.floating)) and isinstance(layout, (int, np.integer)) \
            and layout in (1, 2):
        return int(layout)
    raise ValueError(f"layout must be 1, 2 or None (detect), not {layout!r}")


def _request(path, layout, format, params, truth, header, max_input_size=DEFAULT_MAX_INPUT_SIZE, log=None):
    q = _tavrel.LoadRequest()
    if format not in (None, "csv", "text"):
        raise ValueError(f"format must be None (by the name), 'csv' or 'text', not {format!r}")
    csv = format == "csv" or (format is None and _tavrel.is_csv_name(path))
    if csv:
        if layout is not None:
            raise ValueError("a CSV log has no layout; give layout only for a test-case file")
        q.layout = _tavrel.CSV_LAYOUT
    else:
        q.layout = _layout(layout)
    if params is not None:
        q.params = _args.path(params, "params")
    elif csv:
        q.params = _params_beside(path) or ""
    log = log or {}
    if any(v is not None for v in log.values()) and not csv:
        raise ValueError("the options of a log's columns (columns, units, latlon, ...) are for CSV logs")
    q.columns = _pairs(log.get("columns"), "columns")
    q.units = _pairs(log.get("units"), "units")
    q.heading = _name(log.get("heading_column"), "heading_column")
    q.sog = _name(log.get("sog"), "sog")
    q.cog = _name(log.get("cog"), "cog")
    q.time = _name(log.get("time_column"), "time_column")
    latlon = log.get("latlon")
    if latlon is not None:
        if isinstance(latlon, str):
            latlon = tuple(latlon.split(","))
        if not isinstance(latlon, (tuple, list)) or len(latlon) != 2:
            raise ValueError(f"latlon takes (LAT, LON), two column names, not {latlon!r}")
        q.lat, q.lon = _name(latlon[0], "latlon"), _name(latlon[1], "latlon")
    origin = log.get("origin")
    if origin is not None:
        if isinstance(origin, (str, bytes, dict)) or not hasattr(origin, "__len__") or len(origin) != 2:
            raise ValueError(f"origin must be (LAT, LON) in degrees, not {origin!r}")
        q.origin = (_args.real(origin[0], "origin"), _args.real(origin[1], "origin"))
    values = {}
    for k, v in header.items():
        if k not in _HEADER_FIELDS:
            raise TypeError(f"load() got an unexpected keyword argument {k!r}; "
                            f"header values are {', '.join(_HEADER_FIELDS)}")
        values[k] = _args.real(v, k)
    q.header = values
    q.no_truth = not _args.flag(truth, "truth")
    q.max_input_size = _args.whole(max_input_size, "max_input_size", 1, _MOST_INPUT_SIZE)
    return q


def load(path, layout=None, format=None, params=None, truth=True, max_input_size=DEFAULT_MAX_INPUT_SIZE,
         columns=None, units=None, heading_column=None, sog=None, cog=None, latlon=None, origin=None,
         time_column=None, **header):
    """Loads a test-case file or a CSV log and returns a :class:`Run`.

    Parameters
    ----------
    path : str or os.PathLike
        A test-case file in layout 1 (several numbers per line) or 2 (one per line), or a
        CSV log of a run: a header row of record field names, one row per record.
    layout : {None, 1, 2}
        The layout of a test-case file; None detects it from the first data line, as
        ``tavrel-batch`` does.
    format : {None, "csv", "text"}
        None takes a name ending in ``.csv`` for a CSV log and anything else for a
        test-case file.
    params : str or os.PathLike, optional
        A parameters file of lines ``p1 = X`` ... ``e7 = X`` (what ``tavrel-batch info``
        prints): the header values of a CSV log, which holds records only, or values that
        replace a test-case file's. Without it a CSV log ``run.csv`` takes ``run.params``
        beside it, when there is one, as ``tavrel-batch`` does.
    columns, units, heading_column, sog, cog, latlon, origin, time_column
        How a CSV log's columns give the fields, as ``tavrel-batch``'s ``--column``,
        ``--units``, ``--heading-column``, ``--sog``, ``--cog``, ``--latlon``, ``--origin``
        and ``--time-column``: ``columns={"theta": "heading_rad"}``,
        ``units={"u1": "deg", "heading": "deg"}`` (or ``"u1=deg,heading=deg"``),
        ``latlon=("lat", "lon")``, ``origin=(48.38, -4.49)``, ``time_column="stamp"``.
    truth : bool
        False loads the run as if its true wind were unknown (``a_true`` and
        ``psi_true`` NaN, empty truth cells in the estimates).
    max_input_size : int
        Refuse a file (or parameters file) larger than this many bytes, as the batch
        tool's ``--max-input-size`` does (default 1 GiB), so that an endless input such as
        ``/dev/zero`` cannot take the machine's memory.
    **header
        ``p1=...`` ... ``e7=...``: header values that replace the file's (or the
        parameters file's), for studies of assumed bounds. The intervals are built with them.

    Raises
    ------
    LoadError
        The file cannot be read, is larger than ``max_input_size`` or is not a test
        case; the message names the file and, where there is one, the line (also in
        ``.filename`` and ``.lineno``).
    ValueError, TypeError
        An argument that is not what it must be (a path holding a NUL, ``truth="no"``, ...).
    KeyboardInterrupt
        Ctrl-C while the file is read or parsed, even from a pipe that gives nothing.
    """
    name = _args.path(path, "path")
    log = {"columns": columns, "units": units, "heading_column": heading_column, "sog": sog, "cog": cog,
           "latlon": latlon, "origin": origin, "time_column": time_column}
    q = _request(name, layout, format, params, truth, header, max_input_size, log)
    r = _tavrel.load_file(name, q)
    if r["error"]:
        raise _load_error(r["error"], name, q.params or None)
    layout_used = "csv" if r["layout"] == _tavrel.CSV_LAYOUT else r["layout"]
    run = Run(r["testcase"], name, layout_used, r["warnings"])
    _warn(run)
    return run


def _option_word(value):
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("the simulator has no on/off options")
    if isinstance(value, str):
        if "\0" in value:
            raise ValueError(f"a simulator option holds a NUL character: {value!r}")
        return value
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, (float, np.floating)):
        # repr gives the shortest text that reads back as the same double.
        return repr(float(value))
    if isinstance(value, (list, tuple, np.ndarray)):
        return ",".join(_option_word(v.item() if isinstance(v, np.generic) else v)
                        for v in (np.ravel(value) if isinstance(value, np.ndarray) else value))
    raise TypeError(f"cannot pass {value!r} to the simulator")


def simulator_options():
    """The simulator's options, as the keyword arguments of :func:`simulate` take them."""
    names = re.findall(r"^  --([a-z0-9-]+) ", _tavrel.simulator_help(), flags=re.M)
    return tuple(n.replace("-", "_") for n in names if n not in ("help", "version"))


def simulate(path=None, name="simulated", **options):
    """Simulates a run with tavrel-sim's model and returns it as a :class:`Run`.

    Every option of ``tavrel-sim`` is a keyword argument, its name with ``_`` for ``-``:
    ``simulate(records=200, noise=0.5, seed=3, wind_dir=2.1, start=(0, 0, 0.5))``.
    Lists (``start``, ``route``) are given as sequences of numbers. Reals are passed in
    their shortest exact form, so the run's file has the bytes that
    ``tavrel-sim --records=200 --noise=0.5 --seed=3 ...`` writes, with the options in the
    order given here.

    Parameters
    ----------
    path : str or os.PathLike, optional
        Also write the run's test-case file there (replaced whole).
    name : str
        The run's name in tables and figures.

    Raises
    ------
    SimulationError
        An option the simulator refuses (the message says which and why), or a
        simulation that diverged.
    """
    if path is not None:
        path = _args.path(path, "path")
    if not isinstance(name, str):
        raise TypeError(f"name must be a str, not {type(name).__name__}")
    known = set(simulator_options())
    args = []
    for key, value in options.items():
        if key not in known:
            raise TypeError(f"simulate() got an unexpected keyword argument {key!r}; "
                            f"the simulator's options are {', '.join(sorted(known))}")
        args.append(f"--{key.replace('_', '-')}={_option_word(value)}")
    r = _tavrel.simulate(args)
    if r["error"]:
        raise SimulationError(r["error"])
    text = bytes(r["text"])
    q = _tavrel.LoadRequest()
    q.layout = r["layout"]
    loaded = _tavrel.load_bytes(text, str(name), q)
    if loaded["error"]:
        raise SimulationError(f"the simulated run does not load: {loaded['error']}")
    run = Run(loaded["testcase"], name, r["layout"], list(r["warnings"]) + list(loaded["warnings"]),
              simulated_with=options, text=text)
    _warn(run)
    if path is not None:
        run.write(path)
    return run


simulate.__doc__ += "\n    The simulator's help:\n\n" + "\n".join(
    "    " + line if line else "" for line in _tavrel.simulator_help().splitlines()) + "\n"
