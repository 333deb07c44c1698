"""tavrel.load: every record field and interval as arrays, errors as exceptions that say
where, warnings, and runs that survive pickling (how they reach a cluster)."""

import math
import pickle

import numpy as np
import pytest

import tavrel
from conftest import optional


def numbers_of_layout2(path):
    """An independent reading of a one-number-per-line file: the numbers in order."""
    out = []
    with open(path, newline="") as f:
        for line in f:
            s = line.strip()
            if s and not s.startswith("%") and not s[1:2] == "%":
                out.append(float(s))
    return out


def test_layout2_arrays_hold_the_file_numbers(data):
    path = data / "data_testcase2.txt"
    run = tavrel.load(path)
    nums = numbers_of_layout2(path)
    header, records = nums[:17], nums[17:]
    assert run.layout == 2
    assert list(run.params.values()) == header[:10]
    assert list(run.bounds.values()) == header[10:]
    assert run.kmax == len(records) // 20
    table = np.array(records[: run.kmax * 20]).reshape(run.kmax, 20)
    assert run.fields[0] == "t" and run.fields[-2:] == ("a_true", "psi_true")
    for j, name in enumerate(run.fields):
        assert run[name].tobytes() == table[:, j].tobytes(), name
    assert run.tmax == table[-1, 0]


# The measured intervals: value ± bound, the accelerations ± a tenth of theirs, each end
# one double addition, as the loader builds them.
INTERVALS = [
    ("U1", "u1", "e1", 1), ("U2", "u2", "e1", 1), ("X", "x", "e2", 1), ("Y", "y", "e2", 1),
    ("Theta", "theta", "e3", 1), ("Dx", "dx", "e4", 1), ("Dy", "dy", "e4", 1),
    ("Dtheta", "dtheta", "e5", 1), ("Ddx", "ddx", "e6", 0.1), ("Ddy", "ddy", "e6", 0.1),
    ("Ddtheta", "ddtheta", "e7", 0.1),
]


@pytest.mark.parametrize("file", ["data_testcase1.txt", "data_testcase2.txt"])
def test_intervals_are_value_plus_minus_bound(data, file):
    run = tavrel.load(data / file)
    assert sorted(run.intervals) == sorted(i[0] for i in INTERVALS)
    for name, field, bound, scale in INTERVALS:
        e = run.bounds[bound]
        lo = run[field] + (-scale * e if scale != 1 else -e)
        hi = run[field] + (scale * e if scale != 1 else e)
        got = run.intervals[name]
        assert got.shape == (run.kmax, 2)
        assert got[:, 0].tobytes() == lo.tobytes(), name
        assert got[:, 1].tobytes() == hi.tobytes(), name


def test_the_two_layouts_of_a_run_load_alike(tmp_path):
    one = tavrel.simulate(records=30, seed=5, layout=1)
    two = tavrel.simulate(records=30, seed=5, layout=2)
    for name in one.fields:
        assert one[name].tobytes() == two[name].tobytes(), name


def test_arrays_are_read_only(data):
    run = tavrel.load(data / "data_testcase1.txt")
    with pytest.raises(ValueError):
        run.x[0] = 1
    with pytest.raises(ValueError):
        run.intervals["X"][0, 0] = 1


def test_a_missing_file_names_it(tmp_path):
    path = tmp_path / "nowhere.txt"
    with pytest.raises(tavrel.LoadError) as e:
        tavrel.load(path)
    assert str(path) in str(e.value) and e.value.filename == str(path) and e.value.lineno is None


def test_a_short_header_names_the_file_and_line(tmp_path):
    path = tmp_path / "short.txt"
    path.write_text("% a run cut short\n1\n2\n3\n4\n")
    with pytest.raises(tavrel.LoadError) as e:
        tavrel.load(path, layout=2)
    assert e.value.filename == str(path)
    assert e.value.lineno == 5
    assert f"{path}: line 5:" in str(e.value)


def test_an_undecided_layout_asks_for_it(tmp_path):
    path = tmp_path / "three.txt"
    path.write_text("1 2 3\n")
    with pytest.raises(tavrel.LoadError, match="layout"):
        tavrel.load(path)


def test_bad_layout_argument():
    with pytest.raises(ValueError, match="layout"):
        tavrel.load("x", layout=3)


def test_an_incomplete_last_record_warns(tmp_path):
    text = tavrel.simulate(records=4, layout=2).text.decode()
    lines = text.splitlines(keepends=True)
    path = tmp_path / "cut.txt"
    path.write_text("".join(lines[:-3]))
    with pytest.warns(tavrel.RunWarning):
        run = tavrel.load(path, layout=2)
    assert run.kmax == 3
    assert run.warnings and all(isinstance(w, str) for w in run.warnings)


def test_pickled_runs_solve_alike(data):
    run = tavrel.load(data / "data_testcase1.txt")
    back = pickle.loads(pickle.dumps(run))
    assert back.name == run.name and back.kmax == run.kmax and back.params == run.params
    for name in run.fields:
        assert back[name].tobytes() == run[name].tobytes()
    for name in run.intervals:
        assert back.intervals[name].tobytes() == run.intervals[name].tobytes()
    a = tavrel.solve(run, steps=(1, 20))
    b = tavrel.solve(back, steps=(1, 20))
    for c in a.columns:
        assert a[c].tobytes() == b[c].tobytes()


def test_to_pandas_has_every_field(data):
    optional("pandas")
    run = tavrel.load(data / "data_testcase1.txt")
    frame = run.to_pandas()
    assert list(frame.columns) == list(run.fields)
    assert len(frame) == run.kmax
    assert frame["psi_true"].to_numpy().tobytes() == run.psi_true.tobytes()


def test_unknown_field_lists_the_fields(data):
    run = tavrel.load(data / "data_testcase1.txt")
    with pytest.raises(KeyError, match="psi_true"):
        run["wind"]
    with pytest.raises(AttributeError):
        run.wind
    assert not math.isnan(run.tmax)


def write_log(run, path, fields):
    """A CSV log of run's records, with reals in their shortest exact form."""
    with open(path, "w") as f:
        f.write(",".join(fields) + "\n")
        for i in range(run.kmax):
            f.write(",".join(repr(float(run[n][i])) for n in fields) + "\n")


def write_params(run, path):
    with open(path, "w") as f:
        for name, value in {**run.params, **run.bounds}.items():
            f.write(f"{name} = {value!r}\n")


LOGGED = ["t", "u1", "u2", "cond", "deltas", "x", "y", "theta", "dx", "dy", "dtheta", "ddx", "ddy",
          "ddtheta", "fr", "fs"]


def test_a_csv_log_loads_the_same_run(data, tmp_path):
    run = tavrel.load(data / "data_testcase2.txt")
    write_log(run, tmp_path / "run.csv", list(reversed(LOGGED)) + ["a_true", "psi_true"])
    write_params(run, tmp_path / "run.params")
    log = tavrel.load(tmp_path / "run.csv", params=tmp_path / "run.params")
    assert log.layout == "csv" and log.truth_known
    for name in LOGGED + ["a_true", "psi_true"]:
        assert log[name].tobytes() == run[name].tobytes(), name
    a = tavrel.solve(run, steps=(1, 40))
    b = tavrel.solve(log, steps=(1, 40))
    for c in a.columns:
        assert a[c].tobytes() == b[c].tobytes(), c


def test_a_log_without_truth(data, tmp_path):
    run = tavrel.load(data / "data_testcase1.txt")
    write_log(run, tmp_path / "run.csv", LOGGED)
    write_params(run, tmp_path / "p.txt")
    log = tavrel.load(tmp_path / "run.csv", params=tmp_path / "p.txt")
    assert not log.truth_known
    assert np.isnan(log.a_true).all() and np.isnan(log.psi_true).all()
    result = tavrel.solve(log, steps=(1, 30))
    assert np.isnan(result["a_true"]).all() and np.isnan(result["covered"]).all()
    known = tavrel.solve(run, steps=(1, 30))
    assert result["a_lo"].tobytes() == known["a_lo"].tobytes()
    # Pickled, as on its way to a worker, it still knows that it does not know.
    back = pickle.loads(pickle.dumps(log))
    assert not back.truth_known and np.isnan(tavrel.solve(back, steps=3)["covered"]).all()


def test_a_log_needs_its_header_values(data, tmp_path):
    run = tavrel.load(data / "data_testcase1.txt")
    write_log(run, tmp_path / "run.csv", LOGGED)
    with pytest.raises(tavrel.LoadError, match="no value for p1"):
        tavrel.load(tmp_path / "run.csv")
    header = {**run.params, **run.bounds}
    log = tavrel.load(tmp_path / "run.csv", **header)
    assert log.params == run.params


def test_truth_can_be_dropped(data):
    run = tavrel.load(data / "data_testcase1.txt", truth=False)
    assert not run.truth_known and np.isnan(run.psi_true).all()
    assert np.isnan(tavrel.solve(run, steps=(1, 2))["psi_true"]).all()


def test_header_values_replace_the_files(data):
    run = tavrel.load(data / "data_testcase1.txt", e6=0.4, p1=0.2)
    assert run.bounds["e6"] == 0.4 and run.params["p1"] == 0.2
    assert run.intervals["Ddx"][:, 1].tobytes() == (run.ddx + 0.1 * 0.4).tobytes()
    with pytest.raises(TypeError, match="header values are"):
        tavrel.load(data / "data_testcase1.txt", e8=1)
    with pytest.raises(ValueError, match="finite"):
        tavrel.load(data / "data_testcase1.txt", e6=math.inf)


def test_a_pickled_run_with_short_series_is_refused(data):
    run = tavrel.load(data / "data_testcase1.txt")
    state = run._tc.__getstate__()
    state[2]["x"] = np.zeros(3)
    with pytest.raises(ValueError, match="series x holds 3 values, not kmax = 300"):
        type(run._tc).__new__(type(run._tc)).__setstate__(state)
