"""Live runs: the wind estimated as the records arrive, a step at a time.

``follow`` reads a run from a path, a file object or a socket's file and yields each
step's row as soon as its record is complete; ``Stepper`` takes records a program
already holds. Both give the rows of ``tavrel-batch solve`` (``--fuse --filter`` when
fused, ``--fuse --lag S`` with ``delay=S``), to the last bit.
"""

import math
import os
import warnings

from . import _runs, _tavrel
from ._runs import LoadError, RunWarning

_DEFAULT_A, _DEFAULT_PSI = _tavrel.default_priors()
_HEADER = tuple(_tavrel.header_fields())
_FIELDS = tuple(name for name, _ in _tavrel.record_fields())
_CHUNK = 1 << 16


def _pair(value, name):
    try:
        lo, hi = value
        lo, hi = float(lo), float(hi)
    except (TypeError, ValueError):
        raise TypeError(f"{name} takes (lo, hi), two numbers, not {value!r}") from None
    if not (math.isfinite(lo) and math.isfinite(hi)) or lo > hi:
        raise ValueError(f"{name} takes (lo, hi) with finite lo <= hi, not {value!r}")
    return lo, hi


def _settings(prior_a, prior_psi, budget, certified, fuse, drift_a, drift_psi, lag, delay=None):
    a = _pair(prior_a, "prior_a")
    psi = _pair(prior_psi, "prior_psi")
    why = _tavrel.psi_prior_error(*psi)
    if why:
        raise ValueError(f"prior_psi {psi}: {why}")
    if isinstance(budget, bool) or not isinstance(budget, int) or not 0 <= budget <= _tavrel.max_budget():
        raise ValueError(f"budget takes an int from 0 to {_tavrel.max_budget()}, not {budget!r}")
    if fuse:
        if drift_a is None or drift_psi is None:
            raise ValueError("fuse needs both drift_a and drift_psi")
        # The smoother's lag is the delay; the filter's window is lag.
        window, name = (lag, "lag") if delay is None else (delay, "delay")
        if isinstance(window, bool) or not isinstance(window, (int, float)):
            raise TypeError(f"{name} takes a number of seconds, not {window!r}")
        why = _tavrel.fusion_options_error(float(drift_a), float(drift_psi), float(window))
        if why:
            raise ValueError(why.replace("--drift-a", "drift_a").replace("--drift-psi", "drift_psi").replace("--lag", name))
        if not math.isfinite(float(window)):
            raise ValueError(f"{name} must be finite: a live run has no end to hold it to")
        lag = window
    elif drift_a is not None or drift_psi is not None or delay is not None:
        raise ValueError("drift_a, drift_psi and delay go with fuse=True")
    return _tavrel.LiveSettings(a, psi, budget, bool(certified), bool(fuse),
                                float(drift_a if fuse else math.inf), float(drift_psi if fuse else math.inf), float(lag),
                                delay is not None)


def _row_maker(fuse):
    columns = _tavrel.live_columns(bool(fuse))

    def row(k, cells, status, why):
        if cells is None:
            d = {name: None for name, _ in columns}
            d["k"] = k
        else:
            d = {}
            for (name, kind), v in zip(columns, cells):
                d[name] = None if v is None else (float(v) if kind == "real" else int(v))
        d["status"] = status
        if status != "ok":
            d["reason"] = why
        return d

    return row


def _values(named, what, count, names, gaps=False):
    if isinstance(named, dict):
        missing = [n for n in names if n not in named]
        extra = [n for n in named if n not in names]
        if missing or extra:
            raise ValueError(f"{what}: " + (f"no {', '.join(missing)}" if missing else f"unknown {', '.join(map(str, extra))}"))
        values = [named[n] for n in names]
    else:
        values = list(named)
        if len(values) != count:
            raise ValueError(f"{what} takes {count} values ({', '.join(names)}), not {len(values)}")
    out = []
    for n, v in zip(names, values):
        if gaps and n != "t" and v is None:
            out.append(math.nan)
            continue
        if isinstance(v, bool):
            raise TypeError(f"{what}: {n} is a bool, not a number")
        try:
            f = float(v)
        except (TypeError, ValueError):
            raise TypeError(f"{what}: {n} is {v!r}, not a number") from None
        if not math.isfinite(f) and not (gaps and n != "t" and math.isnan(f)):
            raise ValueError(f"{what}: {n} = {v!r} is not finite")
        out.append(f)
    return out


class Stepper:
    """Steps solved one record at a time, for a program that receives its records itself
    (a robot's node on each new message).

    ``Stepper(params, bounds)`` takes the ten parameters (p1 ... p10) and the seven error
    bounds (e1 ... e7), each as a sequence or a dict by name. ``push(record)`` takes a
    record as a dict of the twenty fields (``t``, ``u1``, ... as in ``tavrel.load``) or as
    keywords, and returns that step's row as a dict of estimates.csv's columns (with the
    fused_ columns of the causal filter when ``fuse`` is true), or None for the first
    record, which is no step. The rows are ``tavrel-batch solve``'s for the same records
    (``--fuse --filter`` when fused). With ``truth=False`` the records' a_true and psi_true
    are not believed. A value may be None or NaN (a sensor's dropout), but for ``t``: a
    step lacking one that the estimate reads has only its time and truth, ``status``
    "missing" and a ``reason``; the others have ``status`` "ok".

    With ``fuse`` and ``delay=S`` the fused columns are the smoother's (``solve --fuse --lag
    S``), which uses the steps S seconds after a step: ``push`` then returns a list of the
    rows that record completes (none, one or several, in step order), each step's once a
    record more than S seconds after it has come, and ``finish()`` at the end of the run
    returns the rows still held. Without ``delay``, ``finish()`` returns an empty list.
    """

    def __init__(self, params, bounds, prior_a=_DEFAULT_A, prior_psi=_DEFAULT_PSI, budget=_tavrel.default_budget(),
                 certified=False, fuse=False, drift_a=None, drift_psi=None, lag=5.0, truth=True, delay=None):
        header = _values(params, "params", 10, _HEADER[:10]) + _values(bounds, "bounds", 7, _HEADER[10:])
        self._core = _tavrel.Stepper(header, bool(truth),
                                     _settings(prior_a, prior_psi, budget, certified, fuse, drift_a, drift_psi, lag,
                                               delay))
        self._row = _row_maker(fuse)
        self._delayed = delay is not None

    def push(self, record=None, **fields):
        if record is not None and fields:
            raise TypeError("push takes a record or keywords, not both")
        values = _values(record if record is not None else fields, "record", 20, _FIELDS, gaps=True)
        rows = [self._row(*r) for r in self._core.push(values)]
        if self._delayed:
            return rows
        return rows[0] if rows else None

    def finish(self):
        """The rows still held at the end of the run (with ``delay``), in step order."""
        return [self._row(*r) for r in self._core.finish()]

    @property
    def records(self):
        """The records pushed so far."""
        return self._core.records


def _reader(source):
    """A function reading the next bytes (b"" at the end), and what closes what we opened."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if "\0" in path:
            raise ValueError("the path holds a NUL character")
        f = open(path, "rb", buffering=0)
        return path, f.read, f.close
    fileno = getattr(source, "fileno", None)
    if getattr(source, "read1", None) is not None:
        return getattr(source, "name", "stream"), lambda n: source.read1(n), lambda: None
    if fileno is not None:
        try:
            fd = fileno()
        except (OSError, ValueError):
            fd = None
        if fd is not None:
            return getattr(source, "name", "stream"), lambda n: os.read(fd, n), lambda: None
    if getattr(source, "read", None) is not None:
        return getattr(source, "name", "stream"), source.read, lambda: None
    raise TypeError(f"follow reads a path, a file object or a socket's file, not {type(source).__name__}")


def follow(source, format=None, layout=None, header=None, truth=True, prior_a=_DEFAULT_A, prior_psi=_DEFAULT_PSI,
           budget=_tavrel.default_budget(), certified=False, fuse=False, drift_a=None, drift_psi=None, lag=5.0,
           strict=False, delay=None, columns=None, units=None, heading_column=None, sog=None, cog=None, latlon=None,
           origin=None, time_column=None):
    """Yields each step's row as soon as its record is read, until the end of the input.

    ``source`` is a path, a file object opened in binary mode, or a socket's file
    (``sock.makefile("rb")``). ``format`` is "csv" for a CSV log (whose parameters then
    come from ``header``, a dict of p1 ... e7), else the test-case ``layout`` (1, 2, or None
    to tell it from the first data line); ``header`` values replace the file's. Each row
    is a dict as ``Stepper.push`` returns it, with ``status`` "ok", "missing" (and
    ``reason``) for a record lacking a value the estimate reads, or "bad" (and ``reason``)
    for a CSV row that cannot be read, which is also warned of (``RunWarning``) and, with
    ``strict``, raises ``LoadError``. With ``fuse`` and ``delay=S`` the fused columns are
    the smoother's (``solve --fuse --lag S``): each row comes once a record more than S
    seconds after its step has been read, and the rows still held at the end of the input.
    A CSV log's own columns are declared as for ``tavrel.load`` (``columns``, ``units``,
    ``heading_column``, ``sog``, ``cog``, ``latlon``, ``origin``, ``time_column``) and applied
    record by record: positions are in the plane tangent at ``origin`` or the first fix, and
    times count from the first record. The interpreter lock is
    released while it waits and solves; Ctrl-C stops it (KeyboardInterrupt). The end of the
    input ends it (a file is not waited on; ``tavrel-batch follow`` does that). A record the
    end cuts short is warned of and not solved.
    """
    settings = _settings(prior_a, prior_psi, budget, certified, fuse, drift_a, drift_psi, lag, delay)
    if format not in (None, "csv", "text"):
        raise ValueError(f"format takes 'csv' or 'text', not {format!r}")
    if layout not in (None, 1, 2):
        raise ValueError(f"layout takes 1, 2 or None, not {layout!r}")
    given = [None] * len(_HEADER)
    for name, value in (header or {}).items():
        if name not in _HEADER:
            raise ValueError(f"header: unknown field {name!r}")
        given[_HEADER.index(name)] = _values([value], "header", 1, [name])[0]
    name, read, close = _reader(source)
    csv = format == "csv" or (format is None and _tavrel.is_csv_name(str(name)))
    kind = _tavrel.CSV_LAYOUT if csv else (layout or 0)
    log = {"columns": columns, "units": units, "heading_column": heading_column, "sog": sog, "cog": cog,
           "latlon": latlon, "origin": origin, "time_column": time_column}
    try:
        q = _runs._request(str(name), None, "csv" if csv else "text", None, truth, {}, log=log)
    except BaseException:
        close()
        raise
    core = _tavrel.Follower(str(name), kind, given, not truth, settings, q)
    row = _row_maker(fuse)

    def rows(batch):
        for k, cells, status, why in batch:
            if cells is None:
                if strict:
                    raise LoadError(why)
                warnings.warn(why, RunWarning, stacklevel=3)
            yield row(k, cells, status, why)

    try:
        while True:
            chunk = read(_CHUNK)
            if not chunk:
                break
            yield from rows(core.feed(bytes(chunk)))
            if core.failed:
                break
        batch, told, error = core.finish()
        yield from rows(batch)
        for w in told:
            if strict:
                raise LoadError(w)
            warnings.warn(w, RunWarning, stacklevel=2)
        if error:
            raise LoadError(error)
    finally:
        close()
