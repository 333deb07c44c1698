"""Checks of the public functions' arguments, each refusal naming the argument: the core
takes fixed-width integers and C strings, which would otherwise wrap, truncate or fail
with a message about types the user never wrote."""

import math
import operator
import os

import numpy as np


def path(value, what):
    """A file name as str: from str, bytes or os.PathLike, without a NUL, which the system
    would read as the end of the name."""
    try:
        p = os.fspath(value)
    except TypeError:
        raise TypeError(f"{what} must be a path (str, bytes or os.PathLike), not {type(value).__name__}") from None
    if isinstance(p, bytes):
        p = os.fsdecode(p)
    if "\0" in p:
        raise ValueError(f"{what} holds a NUL character: {p!r}")
    if p == "":
        raise ValueError(f"{what} is empty")
    return p


def whole(value, what, lo, hi=None):
    """An int from lo to hi (no upper bound with hi None). bool is refused: True is no
    count; a real is refused even when whole, so that 2.0 is not read for 2.9's sake."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{what} must be a whole number, not {value!r}")
    if isinstance(value, (float, np.floating)):
        raise ValueError(f"{what} must be a whole number, not the real {value!r}")
    try:
        n = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be a whole number, not {type(value).__name__} {value!r}") from None
    if n < lo or (hi is not None and n > hi):
        span = f"of {lo} or more" if hi is None else f"from {lo} to {hi}"
        raise ValueError(f"{what} must be a whole number {span}, not {n}")
    return n


def flag(value, what):
    """A bool (numpy's too); anything else, "no" included, is refused."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    raise TypeError(f"{what} must be True or False, not {value!r}")


def real(value, what):
    """A finite real number; bool and text are refused."""
    if isinstance(value, (bool, np.bool_, str, bytes)) or not isinstance(
            value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{what} must be a number, not {type(value).__name__} {value!r}")
    x = float(value)
    if not math.isfinite(x):
        raise ValueError(f"{what} must be finite, not {value!r}")
    return x


def pair(value, what):
    """A range (lo, hi) of finite reals with lo <= hi."""
    if isinstance(value, (str, bytes, dict)) or not hasattr(value, "__len__") or len(value) != 2:
        raise ValueError(f"{what} must be a pair (lo, hi) of numbers, not {value!r}")
    lo, hi = (real(v, what) for v in value)
    if lo > hi:
        raise ValueError(f"{what} has lo > hi: {value!r}")
    return lo, hi
