"""Shared by the package's tests: the batch tool and the simulator of the same build, the
bundled runs, and the batch tool's tables read back bit for bit."""

import csv
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def _program(var, relative):
    path = os.environ.get(var) or str(ROOT / "build" / relative)
    if not os.access(path, os.X_OK):
        # A missing program is a broken setup, never a reason to skip.
        pytest.fail(f"{var}: no program at {path}; build the project or set {var}")
    return path


@pytest.fixture(scope="session")
def batch():
    return _program("TAVREL_BATCH", "tools/batch/tavrel-batch")


@pytest.fixture(scope="session")
def sim():
    return _program("TAVREL_SIM", "tools/sim/tavrel-sim")


@pytest.fixture(scope="session")
def data():
    return pathlib.Path(os.environ.get("TAVREL_DATA") or ROOT / "data")


def optional(module):
    """A module the package works without. The project's test run sets TAVREL_TEST_STRICT,
    so that a missing one fails there instead of skipping what the suite must check."""
    if os.environ.get("TAVREL_TEST_STRICT"):
        return __import__(module)
    return pytest.importorskip(module)


def read_csv(path):
    """The header and the rows of a table, as text: the cells are compared as the
    doubles they spell, parsed by float(), which rounds correctly."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def run_batch_solve(batch, tmp_path, file, *options):
    """Runs tavrel-batch solve on file and returns the paths of estimates.csv and the
    paving file."""
    out = tmp_path / "batch"
    boxes = out / "boxes.csv"
    subprocess.run([batch, "solve", str(file), "--no-images", "--quiet", "--out", str(out),
                    "--boxes", str(boxes), *options], check=True, capture_output=True)
    return out / "estimates.csv", boxes
