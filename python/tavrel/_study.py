"""Studies: many runs solved into one tidy table, here or on a Dask cluster."""

import functools
import inspect
import ipaddress
import math
import os
import urllib.parse

import numpy as np

from . import _args
from ._runs import Run, load
from ._solve import ESTIMATE_COLUMNS, _options, _steps, solve
from ._table import Table


_SOLVE_DEFAULTS = {n: p.default for n, p in inspect.signature(solve).parameters.items()
                   if p.default is not inspect.Parameter.empty}
_SOLVE_OPTIONS = tuple(n for n in _SOLVE_DEFAULTS if n not in ("boxes", "layout"))


def _solve_columns(run, options):
    # What a worker sends back: the columns only, not the run it was given.
    r = solve(run, **options)
    return {c: np.array(r[c]) for c in r.columns}


def _named_runs(files_or_runs, layout):
    if isinstance(files_or_runs, (str, bytes, os.PathLike, Run)):
        raise TypeError(f"files_or_runs must be a list or a dict of files and runs, not one "
                        f"{type(files_or_runs).__name__}; for one run, pass [{files_or_runs!r}]")
    if isinstance(files_or_runs, dict):
        items = files_or_runs.items()
    else:
        try:
            items = [(None, x) for x in files_or_runs]
        except TypeError:
            raise TypeError(f"files_or_runs must be a list or a dict of files and runs, "
                            f"not {type(files_or_runs).__name__}") from None
    named = []
    for name, item in items:
        run = item if isinstance(item, Run) else load(_args.path(item, "a file of files_or_runs"), layout)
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


# Schemes whose every byte is encrypted, and the one that never leaves this process.
_SECURE = ("tls", "wss")
_IN_PROCESS = ("inproc",)


def _check_address(address, allow_insecure):
    """Refuses a scheduler on another machine reached in the clear: the workers run what
    the client sends them, and the client unpickles what they send back. Only the text of
    the address is read: no name is looked up, nothing is sent."""
    scheme, sep, rest = address.partition("://")
    if not sep:
        scheme, rest = "tcp", address  # Dask's default
    if scheme in _SECURE or scheme in _IN_PROCESS or allow_insecure:
        return
    try:
        host = urllib.parse.urlsplit("//" + rest).hostname or ""
    except ValueError:
        host = ""
    try:
        loopback = ipaddress.ip_address(host).is_loopback
    except ValueError:
        loopback = host == "localhost"
    if not loopback:
        raise ValueError(f"the cluster at {address} is reached without TLS: connect with tls:// and "
                         "distributed.security.Security, or pass allow_insecure=True for a network "
                         "you trust")


def _client_address(client):
    scheduler = getattr(client, "scheduler", None)
    address = getattr(scheduler, "address", None)
    if not isinstance(address, str) or not address:
        raise TypeError(f"client must be a scheduler's address or a distributed.Client connected to "
                        f"one, not {type(client).__name__}")
    return address


def _gather(client, work, named):
    futures = [client.submit(work, run, pure=False) for _, run in named]
    try:
        return client.gather(futures)
    except BaseException:
        # Ctrl-C, or a run that failed: the others are not left running on the cluster.
        client.cancel(futures)
        raise


def study(files_or_runs, client=None, allow_insecure=False, security=None, **solve_options):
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
    client : str or distributed.Client, optional
        Without one, the runs are solved one after the other, each on every core of
        this machine. With a scheduler's address (``"tls://host:8786"``), the study
        connects to it with ``security`` and closes the connection when done; with a Dask
        client, it uses that client's connection. Either way one task per run goes to the
        cluster's workers (each needs the tavrel package installed), and the results come
        back in order. A scheduler on another machine must be reached over TLS
        (``tls://``): an address in the clear (``tcp://``) to a host that is not this
        machine's loopback is refused before any connection is made, and a client
        connected that way is refused before any task is sent.
    allow_insecure : bool
        Accept a scheduler on another machine reached in the clear (``tcp://``), for a
        network you trust.
    security : distributed.security.Security, optional
        The certificates to connect to the address given as ``client`` with.
    **solve_options
        The options of :func:`tavrel.solve` (``prior_a``, ``budget``, ``certified``,
        ``jobs``, ...), the same for every run.

    Returns
    -------
    Table
        Use ``.to_pandas()`` for a DataFrame.

    Raises
    ------
    KeyboardInterrupt
        Ctrl-C: a local study stops within a fraction of a second; on a cluster, the
        tasks not yet done are cancelled.
    """
    if "boxes" in solve_options:
        raise TypeError("study keeps no boxes; solve a run with boxes=True for its paving")
    allow_insecure = _args.flag(allow_insecure, "allow_insecure")
    layout = solve_options.pop("layout", None)
    unknown = sorted(set(solve_options) - set(_SOLVE_OPTIONS))
    if unknown:
        raise TypeError(f"study() got an unexpected keyword argument {unknown[0]!r}; the options of "
                        f"solve are {', '.join(_SOLVE_OPTIONS)}")
    # Every option is checked here, before anything reaches a cluster.
    _options(boxes=False, **{k: solve_options.get(k, _SOLVE_DEFAULTS[k])
                             for k in ("prior_a", "prior_psi", "budget", "certified", "jobs")})
    address = None
    if isinstance(client, str):
        if not client.strip():
            raise ValueError("client is an empty address; give the scheduler's, e.g. 'tls://host:8786'")
        address = client
    elif client is not None:
        address = _client_address(client)
        if security is not None:
            raise ValueError("security goes with a scheduler's address; a Client has its own")
    if address is not None:
        _check_address(address, allow_insecure)
    named = _named_runs(files_or_runs, layout)
    if "steps" in solve_options:
        for name, run in named:
            _steps(solve_options["steps"], run.kmax, name)
    work = functools.partial(_solve_columns, options=solve_options)
    if client is None:
        results = [work(run) for _, run in named]
    elif isinstance(client, str):
        import distributed
        with distributed.Client(address, security=security) as connected:
            results = _gather(connected, work, named)
    else:
        results = _gather(client, work, named)
    n_rows = [len(r["k"]) for r in results]
    columns = {"run": np.concatenate([np.full(n, name, dtype=object) for (name, _), n in zip(named, n_rows)])
               if named else np.array([], dtype=object)}
    columns.update(_parameter_columns([run for _, run in named], n_rows))
    for c in ESTIMATE_COLUMNS:
        columns[c] = np.concatenate([r[c] for r in results]) if results else np.array([])
    return Table(columns)
