"""Studies: many runs solved into one tidy table, here or on a Dask cluster."""

import functools
import ipaddress
import math
import urllib.parse

import numpy as np

from ._runs import Run, load
from ._solve import ESTIMATE_COLUMNS, solve
from ._table import Table


def _solve_columns(run, options):
    # What a worker sends back: the columns only, not the run it was given.
    r = solve(run, **options)
    return {c: np.array(r[c]) for c in r.columns}


def _named_runs(files_or_runs):
    items = files_or_runs.items() if isinstance(files_or_runs, dict) else ((None, x) for x in files_or_runs)
    named = []
    for name, item in items:
        run = item if isinstance(item, Run) else load(item)
        named.append((str(name) if name is not None else run.name, run))
    names = [n for n, _ in named]
    if len(set(names)) != len(names):
        dup = sorted({n for n in names if names.count(n) > 1})
        raise ValueError(f"two runs have the same name {dup[0]!r}; pass a dict of names to runs")
    return named


def _parameter_columns(runs, n_rows):
    """The simulator's options of the runs, one column each, repeated over each run's
    rows; NaN (or '' for text) where a run was not made with that option."""
    keys = []
    for run in runs:
        for k in (run.simulated_with or {}):
            if k not in keys and k not in ESTIMATE_COLUMNS and k != "run":
                keys.append(k)
    cols = {}
    for k in keys:
        values = [(run.simulated_with or {}).get(k) for run in runs]
        numeric = all(v is None or (isinstance(v, (int, float, np.integer, np.floating))
                                     and not isinstance(v, bool)) for v in values)
        if numeric:
            cells = [math.nan if v is None else float(v) for v in values]
            cols[k] = np.concatenate([np.full(n, c, dtype=float) for n, c in zip(n_rows, cells)])
        else:
            cells = ["" if v is None else (",".join(map(repr, v)) if isinstance(v, (list, tuple)) else str(v))
                     for v in values]
            cols[k] = np.concatenate([np.full(n, c, dtype=object) for n, c in zip(n_rows, cells)])
    return cols


def _check_peer(client, allow_insecure):
    """Refuses a cluster reached in the clear on another machine: the workers run what the
    client sends them, and the client unpickles what they send back."""
    address = str(getattr(getattr(client, "scheduler", None), "address", "") or "")
    scheme, _, rest = address.partition("://")
    if scheme in ("tls", "inproc") or allow_insecure:
        return
    host = urllib.parse.urlsplit("//" + rest).hostname or ""
    try:
        loopback = ipaddress.ip_address(host).is_loopback
    except ValueError:
        loopback = host == "localhost"
    if not loopback:
        raise ValueError(f"the cluster at {address} is reached without TLS: connect with tls:// and "
                         "distributed.security.Security, or pass allow_insecure=True for a network "
                         "you trust")


def study(files_or_runs, client=None, allow_insecure=False, **solve_options):
    """Solves many runs and returns one tidy table: a row per step of every run.

    The first column, ``run``, names the run (its file, its name, or the key of a dict
    of runs); then come the simulator's options of simulated runs (``noise``, ``seed``,
    ...; NaN for runs made without one), then the columns of :func:`tavrel.solve`.

    Parameters
    ----------
    files_or_runs : iterable or dict
        Test-case files and :class:`Run` objects, or a dict of them by name. Files are
        loaded here, so a load error is raised before any work and a cluster needs no
        access to them.
    client : distributed.Client, optional
        Without one, the runs are solved one after the other, each on every core of
        this machine. With a Dask client, one task per run goes to the cluster's workers
        (each needs the tavrel package installed), and the results come back in order.
        A scheduler on another machine must be reached over TLS (``tls://``).
    allow_insecure : bool
        Accept a scheduler on another machine reached in the clear (``tcp://``), for a
        network you trust.
    **solve_options
        The options of :func:`tavrel.solve` (``prior_a``, ``budget``, ``certified``,
        ``jobs``, ...), the same for every run.

    Returns
    -------
    Table
        Use ``.to_pandas()`` for a DataFrame.
    """
    if "boxes" in solve_options:
        raise TypeError("study keeps no boxes; solve a run with boxes=True for its paving")
    named = _named_runs(files_or_runs)
    work = functools.partial(_solve_columns, options=solve_options)
    if client is not None:
        _check_peer(client, allow_insecure)
    if client is None:
        results = [work(run) for _, run in named]
    else:
        futures = [client.submit(work, run, pure=False) for _, run in named]
        results = client.gather(futures)
    n_rows = [len(r["k"]) for r in results]
    columns = {"run": np.concatenate([np.full(n, name, dtype=object) for (name, _), n in zip(named, n_rows)])
               if named else np.array([], dtype=object)}
    columns.update(_parameter_columns([run for _, run in named], n_rows))
    for c in ESTIMATE_COLUMNS:
        columns[c] = np.concatenate([r[c] for r in results]) if results else np.array([])
    return Table(columns)
