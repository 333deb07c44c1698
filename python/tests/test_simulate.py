"""tavrel.simulate: tavrel-sim's options as keyword arguments, and tavrel-sim's bytes."""

import os
import subprocess

import pytest

import tavrel

# Keyword arguments and the tavrel-sim command line that must write the same bytes.
CASES = [
    ("defaults", {}, []),
    ("reals and a seed", {"records": 40, "noise": 0.25, "seed": 12345, "dt": 0.1},
     ["--records=40", "--noise=0.25", "--seed=12345", "--dt=0.1"]),
    ("layout 2, start and route", {"layout": 2, "records": 25, "start": (1.5, -2, 0.1),
                                   "route": [0, 0, 40, 0, 40, 30]},
     ["--layout=2", "--records=25", "--start=1.5,-2,0.1", "--route=0,0,40,0,40,30"]),
    ("a parameter and a bound", {"p1": 0.12, "e2": 0.3, "wind_force": 5, "wind_dir": 0.02, "records": 20},
     ["--p1=0.12", "--e2=0.3", "--wind-force=5", "--wind-dir=0.02", "--records=20"]),
    ("a real that needs 17 digits", {"wind_dir": 0.1 + 0.2, "records": 10},
     ["--wind-dir=0.30000000000000004", "--records=10"]),
]


@pytest.mark.parametrize("name,kwargs,args", CASES, ids=[c[0] for c in CASES])
def test_the_bytes_of_tavrel_sim(sim, name, kwargs, args, tmp_path):
    want = subprocess.run([sim, *args], check=True, capture_output=True).stdout
    path = tmp_path / "run.txt"
    run = tavrel.simulate(path=path, **kwargs)
    assert run.text == want
    assert path.read_bytes() == want
    assert run.simulated_with == kwargs
    assert run.layout == kwargs.get("layout", 1)


def test_the_run_is_the_file_loaded(tmp_path):
    path = tmp_path / "run.txt"
    run = tavrel.simulate(path=path, records=30, seed=2)
    loaded = tavrel.load(path)
    for f in run.fields:
        assert run[f].tobytes() == loaded[f].tobytes(), f


def test_every_option_of_the_simulator_is_a_keyword(sim):
    help_text = subprocess.run([sim, "--help"], check=True, capture_output=True, text=True).stdout
    options = tavrel.simulator_options()
    for name in ("records", "noise", "seed", "wind_dir", "wind_turn", "start", "route", "scenario", "p10", "e7"):
        assert name in options
        assert "--" + name.replace("_", "-") in help_text
    assert "help" not in options and "version" not in options
    assert "wind_dir" in tavrel.simulate.__doc__


@pytest.mark.parametrize("kwargs,error,match", [
    ({"record": 10}, TypeError, "unexpected keyword argument 'record'"),
    ({"records": 1}, tavrel.SimulationError, "--records 1"),
    ({"noise": "loud"}, tavrel.SimulationError, "--noise loud"),
    ({"scenario": "nowhere"}, tavrel.SimulationError, "not a known scenario"),
    ({"start": (1, 2)}, tavrel.SimulationError, "three numbers"),
    ({"records": True}, TypeError, "on/off"),
    ({"p9": 0}, tavrel.SimulationError, "must not be 0"),
], ids=["misspelt", "too few records", "not a number", "no such scenario", "short start", "a bool", "no mass"])
def test_refused_options_raise(kwargs, error, match):
    with pytest.raises(error, match=match):
        tavrel.simulate(**kwargs)


def test_a_refused_run_writes_nothing(tmp_path):
    path = tmp_path / "run.txt"
    path.write_bytes(b"earlier\n")
    with pytest.raises(tavrel.SimulationError):
        tavrel.simulate(path=path, records=1)
    assert path.read_bytes() == b"earlier\n"
    assert os.listdir(tmp_path) == ["run.txt"]


def test_a_run_outside_the_prior_warns():
    with pytest.warns(tavrel.RunWarning, match="the wind leaves"):
        run = tavrel.simulate(records=20, wind_force=20)
    assert any("wind leaves" in w for w in run.warnings)


def test_only_a_simulated_run_can_be_written(data, tmp_path):
    with pytest.raises(ValueError, match="only a simulated run"):
        tavrel.load(data / "data_testcase1.txt").write(tmp_path / "copy.txt")
