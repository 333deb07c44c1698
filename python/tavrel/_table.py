"""A table of named numpy columns of equal length: what solve and study return."""

import numpy as np


class Table:
    """Columns of equal length, in order, each a read-only numpy array.

    ``table["a_lo"]`` and ``table.a_lo`` give a column, ``table.columns`` the names in
    order, ``len(table)`` the number of rows. Real columns hold NaN for an empty cell
    (the hull of a step whose paving kept no box, or a value the run does not know).
    ``to_pandas()`` gives a DataFrame with the same columns and values.
    """

    def __init__(self, columns):
        cols = {}
        length = None
        for name, values in columns.items():
            a = np.array(values, copy=True)
            if a.ndim != 1:
                raise ValueError(f"column {name!r} is not one-dimensional")
            if length is None:
                length = len(a)
            elif len(a) != length:
                raise ValueError(f"column {name!r} has {len(a)} rows, not {length}")
            a.flags.writeable = False
            cols[str(name)] = a
        self._columns = cols

    @property
    def columns(self):
        """The column names, in order."""
        return tuple(self._columns)

    def __len__(self):
        return len(next(iter(self._columns.values()))) if self._columns else 0

    def __contains__(self, name):
        return name in self._columns

    def __getitem__(self, name):
        try:
            return self._columns[name]
        except KeyError:
            raise KeyError(f"no column {name!r}; the columns are {', '.join(self._columns)}") from None

    def __getattr__(self, name):
        cols = self.__dict__.get("_columns")
        if cols is not None and name in cols:
            return cols[name]
        raise AttributeError(f"{type(self).__name__!s} has no attribute or column {name!r}")

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._columns))

    def __repr__(self):
        return f"<{type(self).__name__}: {len(self)} rows; columns {', '.join(self._columns)}>"

    def rows(self):
        """The rows as dictionaries, in order (slow; for printing and small tables)."""
        names = self.columns
        for i in range(len(self)):
            yield {n: self._columns[n][i].item() for n in names}

    def where(self, mask):
        """A table of the rows where the boolean array `mask` holds."""
        mask = np.asarray(mask, dtype=bool)
        return Table({n: a[mask] for n, a in self._columns.items()})

    def to_pandas(self):
        """The table as a pandas DataFrame (needs pandas; Debian: python3-pandas)."""
        try:
            import pandas as pd
        except ImportError as e:
            raise ImportError("to_pandas needs pandas (Debian: python3-pandas)") from e
        return pd.DataFrame({n: np.array(a) for n, a in self._columns.items()})

    @classmethod
    def concat(cls, tables, names=None, name_column="run"):
        """Stacks tables with the same columns; with `names`, a first column says which
        table each row came from."""
        tables = list(tables)
        if not tables:
            return cls({name_column: np.array([], dtype=object)} if names is not None else {})
        columns = tables[0].columns
        for t in tables[1:]:
            if t.columns != columns:
                raise ValueError("tables with different columns cannot be stacked")
        out = {}
        if names is not None:
            out[name_column] = np.concatenate(
                [np.full(len(t), str(n), dtype=object) for t, n in zip(tables, names)])
        for c in columns:
            out[c] = np.concatenate([t[c] for t in tables])
        return cls(out)
