"""tavrel-plot: figures from the batch tool's files, written whole or not at all."""

import os
import subprocess
import sys

import pytest

from conftest import run_batch_solve


def tavrel_plot(*args):
    return subprocess.run([sys.executable, "-m", "tavrel.cli", *map(str, args)], capture_output=True, text=True)


@pytest.fixture(scope="module")
def tables(batch, data, tmp_path_factory):
    return run_batch_solve(batch, tmp_path_factory.mktemp("solve"), data / "data_testcase1.txt", "--steps", "90:110")


MAGIC = {"png": b"\x89PNG\r\n\x1a\n", "pdf": b"%PDF", "svg": b"<?xml"}


@pytest.mark.parametrize("ext", sorted(MAGIC))
@pytest.mark.parametrize("figure", ["estimates", "paving"])
def test_writes_each_format(tables, tmp_path, ext, figure):
    estimates, boxes = tables
    out = tmp_path / f"fig.{ext}"
    args = [estimates, "-o", out] + (["--boxes", boxes, "--step", 100] if figure == "paving" else [])
    r = tavrel_plot(*args)
    assert r.returncode == 0, r.stderr
    assert out.read_bytes().startswith(MAGIC[ext])
    assert os.listdir(tmp_path) == [out.name]


@pytest.mark.parametrize("args,status,message", [
    (["{est}", "-o", "{tmp}/fig.jpg"], 2, "must end in .pdf, .png or .svg"),
    (["{est}", "--step", "3", "-o", "{tmp}/fig.png"], 2, "--step goes with --boxes"),
    (["{est}"], 2, "-o"),
    (["{tmp}/missing.csv", "-o", "{tmp}/fig.png"], 3, "missing.csv"),
    (["{boxes}", "-o", "{tmp}/fig.png"], 3, "not an estimates table"),
    (["{est}", "--boxes", "{est}", "-o", "{tmp}/fig.png"], 3, "not a paving file"),
    (["{est}", "--boxes", "{boxes}", "--step", "5", "-o", "{tmp}/fig.png"], 3, "step 5 kept no box"),
    (["{est}", "-o", "{tmp}/no/such/folder/fig.png"], 4, "cannot write the figure"),
    (["{est}", "--psi-range", "3:1", "-o", "{tmp}/fig.png"], 2, "LO < HI"),
    (["{est}", "--psi-range", "wide", "-o", "{tmp}/fig.png"], 2, "not LO:HI"),
    (["{est}", "--boxes", "{boxes}", "--style", "band", "-o", "{tmp}/fig.png"], 2, "not with --boxes"),
    (["{est}", "--font-size", "0", "-o", "{tmp}/fig.png"], 2, "positive number of points"),
], ids=["format", "step without boxes", "no output", "missing input", "boxes as estimates",
        "estimates as boxes", "step not solved", "unwritable output", "psi range reversed",
        "psi range not numbers", "style of the paving", "font size"])
def test_failures_leave_the_old_figure(tables, tmp_path, args, status, message):
    estimates, boxes = tables
    old = tmp_path / "fig.png"
    old.write_bytes(b"the figure of an earlier run")
    r = tavrel_plot(*[a.format(est=estimates, boxes=boxes, tmp=tmp_path) for a in args])
    assert r.returncode == status
    assert message in r.stderr
    assert old.read_bytes() == b"the figure of an earlier run"
    assert os.listdir(tmp_path) == ["fig.png"]


def test_the_estimates_figure_takes_its_style_and_psi_axis(tables, tmp_path):
    estimates, _ = tables
    written = {}
    for style in ("bars", "band"):
        out = tmp_path / f"{style}.png"
        r = tavrel_plot(estimates, "-o", out, "--style", style, "--psi-range=-3.1416:3.1416", "--font-size", "12")
        assert r.returncode == 0, r.stderr
        written[style] = out.read_bytes()
    assert written["bars"] != written["band"]


def test_help_names_the_figures():
    r = tavrel_plot("--help")
    assert r.returncode == 0
    assert "--boxes" in r.stdout and "Exit status" in r.stdout
