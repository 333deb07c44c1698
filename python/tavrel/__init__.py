"""Tavrel from Python: the wind on a sailboat, estimated by interval constraint propagation.

The core's loader, solver and simulator, compiled, with numpy arrays in and out:

    >>> import tavrel
    >>> run = tavrel.simulate(records=100, noise=0.5, seed=3)
    >>> result = tavrel.solve(run)              # one row per step, as estimates.csv
    >>> result.columns[:4]
    ('k', 't', 'n_bissect', 'n_boxes')
    >>> fig = tavrel.plot.estimates(result)     # a, psi and v hulls against time

``load`` reads a test-case file, ``solve`` gives the estimates table of ``tavrel-batch
solve`` (same columns, same bits), ``study`` solves many runs, here or on a Dask cluster,
and ``tavrel.plot`` draws figures with axes, units and legends.
"""

from ._runs import LoadError, Run, RunWarning, SimulationError, load, simulate, simulator_options
from ._solve import (BOX_COLUMNS, DEFAULT_BUDGET, ESTIMATE_COLUMNS, MAX_BUDGET, Result, read_boxes,
                     read_estimates, solve)
from ._solve import DEFAULT_LAG, DEFAULT_WINDOW, FUSED_COLUMNS
from ._table import Table
from ._study import study
from ._live import Stepper, follow
from . import plot

__version__ = "0.1.0"

__all__ = [
    "BOX_COLUMNS", "DEFAULT_BUDGET", "ESTIMATE_COLUMNS", "MAX_BUDGET", "LoadError", "Result", "Run", "RunWarning",
    "SimulationError", "Table", "load", "plot", "read_boxes", "read_estimates", "simulate",
    "simulator_options", "solve", "study",
    "DEFAULT_LAG", "DEFAULT_WINDOW", "FUSED_COLUMNS",
    "Stepper", "follow",
]
