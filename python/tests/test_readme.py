"""The README's Python examples run as written and make the files they say."""

import os
import re
import subprocess
import sys

import matplotlib
import pytest

from conftest import ROOT

matplotlib.use("Agg")


def example(name):
    text = (ROOT / "README.md").read_text()
    m = re.search(rf"<!-- BEGIN {name} -->\n```python\n(.*?)```\n<!-- END {name} -->", text, re.S)
    assert m, f"README.md has no {name} block"
    return m.group(1)


@pytest.mark.parametrize("name,files", [
    ("python-example", ["turning.txt", "estimates.png"]),
    ("python-study", ["study.png"]),
])
def test_readme_example_runs(name, files, tmp_path):
    # As a user runs it: saved as a script and run by the interpreter, so that Dask's worker
    # processes import it as they would import theirs.
    script = tmp_path / f"{name}.py"
    script.write_text(example(name))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), MPLBACKEND="Agg")
    done = subprocess.run([sys.executable, script.name], cwd=tmp_path, env=env, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    assert "bootstrapping" not in done.stderr, done.stderr[-3000:]
    for f in files:
        assert os.path.getsize(tmp_path / f) > 0, f


def test_the_printed_values_are_what_the_example_says(tmp_path, monkeypatch):
    import tavrel
    monkeypatch.chdir(tmp_path)
    code = example("python-example")
    run = tavrel.simulate(records=300, seed=3, wind_dir=6.0, wind_turn=0.008)
    assert "<Run 'simulated': layout 1, 300 records, t up to 59.8>" in code and repr(run) == \
        "<Run 'simulated': layout 1, 300 records, t up to 59.8>"
    assert str(run.psi_true[[0, -1]]) == "[6.     6.4784]"
    import math
    result = tavrel.solve(run, prior_psi=(0, 2 * math.pi))
    assert result["covered"].mean() == 1.0
    assert result.columns[-1] == "psi_arc_hi"
