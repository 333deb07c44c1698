"""tavrel.load: every record field and interval as arrays, errors as exceptions that say
where, warnings, and runs that survive pickling (how they reach a cluster)."""

import math
import os
import pickle
import subprocess
import sys
import warnings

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


def crafted_state(n, changes=()):
    """A well-formed state of n records (every series the same array), then changes:
    ("series", name), ("lo"|"hi"|"empty", interval name) or ("header", name) to a value."""
    zeros = np.zeros(n)
    header = {f: 1.0 for f in (*(f"p{i}" for i in range(1, 11)), *(f"e{i}" for i in range(1, 8)))}
    series = {f: zeros for f in tavrel.Run.fields}
    intervals = {name: [np.full(n, -1.0), np.full(n, 1.0), np.zeros(n, dtype=bool)]
                 for name in ("U1", "U2", "X", "Y", "Theta", "Dx", "Dy", "Dtheta", "Ddx", "Ddy", "Ddtheta")}
    for (part, name), value in dict(changes).items():
        if part == "series":
            series[name] = value
        elif part == "header":
            header[name] = value
        else:
            intervals[name][("lo", "hi", "empty").index(part)] = value
    return (2, header, series, {k: tuple(v) for k, v in intervals.items()}, n, 0.0, True)


def unpickle(state):
    # What pickle.loads does with a Testcase's state.
    tc = tavrel._tavrel.Testcase.__new__(tavrel._tavrel.Testcase)
    tc.__setstate__(state)
    return tc


def test_a_crafted_state_of_the_right_shape_unpickles():
    # The fixture itself must pass, or every refusal below would prove nothing.
    for n in (0, 1000):
        assert unpickle(crafted_state(n)).kmax == n


BIG = 2_000_000
NAN_AT_3 = np.array([-1.0] * 3 + [math.nan] + [-1.0] * 996)
INVERTED_AT_7 = np.array([-1.0] * 7 + [2.0] + [-1.0] * 992)


@pytest.mark.parametrize("n,changes,message", [
    (BIG, {("hi", "X"): np.zeros(1)}, "interval X upper bounds holds 1 values, not kmax = 2000000"),
    (BIG, {("empty", "Ddtheta"): np.zeros(0, dtype=bool)}, "interval Ddtheta empty flags holds 0 values"),
    (1000, {("lo", "Theta"): np.zeros(999)}, "interval Theta lower bounds holds 999 values"),
    (1000, {("hi", "U2"): np.zeros(1001)}, "interval U2 upper bounds holds 1001 values"),
    (1000, {("series", "psi_true"): np.zeros(10)}, "series psi_true holds 10 values"),
    (1000, {("series", "t"): np.zeros((500, 2))}, "series t holds 1000 values"),
    (1000, {("lo", "Dy"): NAN_AT_3}, "interval Dy at record 4 is \\[nan, 1.0\\]: a NaN bound"),
    (1000, {("hi", "Dy"): -NAN_AT_3}, "interval Dy at record 4 is \\[-1.0, nan\\]: a NaN bound"),
    (1000, {("lo", "Y"): INVERTED_AT_7}, "interval Y at record 8 is \\[2.0, 1.0\\]: lower bound above upper"),
    (1000, {("empty", "X"): np.arange(1000) == 5}, "interval X is empty at record 6"),
    (1000, {("lo", "X"): np.array(["a"] * 1000)}, "interval X lower bounds is not an array of numbers"),
    (1000, {("header", "e3"): "0.5"}, "header value e3 is a str"),
], ids=["2M, one upper bound", "2M, no flags", "1000, one short", "1000, one long", "short truth",
        "two-dimensional", "NaN lower", "NaN upper", "inverted", "empty", "text bounds", "text header"])
def test_a_crafted_pickle_is_refused_naming_the_field(n, changes, message):
    with pytest.raises(ValueError, match=message):
        unpickle(crafted_state(n, changes))


@pytest.mark.parametrize("state,message", [
    ((3, {}, {}, {}, 0, 0.0, True), "not of this version"),
    ((2, {}, {}, {}, 0, 0.0, True), "the header has no p1"),
    (crafted_state(3)[:4] + (-1, 0.0, True), "kmax = -1"),
    (crafted_state(3)[:4] + (3, 1.5, True), "tmax is not the last t"),
    (crafted_state(3)[:4] + (3, 0.0, 1), "truth_known is not a bool"),
    (crafted_state(3)[:3] + ({"X": "no"},) + crafted_state(3)[4:], "the intervals has no U1"),
], ids=["version", "no header", "negative kmax", "tmax", "truth flag", "no intervals"])
def test_a_crafted_pickle_of_the_wrong_make_is_refused(state, message):
    with pytest.raises(ValueError, match=message):
        unpickle(state)


def test_a_nan_interval_the_loader_builds_survives_pickling(data, tmp_path):
    # An infinite value (1e400) with an infinite bound gives the loader a NaN bound; such a
    # run must still reach a cluster's workers.
    lines = (data / "data_testcase2.txt").read_text().splitlines()
    numbers = [i for i, s in enumerate(lines) if s.strip() and not s.startswith("%")]
    lines[numbers[11]] = "1e400"      # e2, the bound of x and y
    lines[numbers[17 + 5]] = "1e400"  # x of the first record
    (tmp_path / "inf.txt").write_text("\n".join(lines) + "\n")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tavrel.RunWarning)
        run = tavrel.load(tmp_path / "inf.txt")
    assert np.isnan(run.intervals["X"][0]).any()
    back = pickle.loads(pickle.dumps(run))
    for name in run.intervals:
        assert back.intervals[name].tobytes() == run.intervals[name].tobytes()
    # The same NaN without the infinite value behind it is refused.
    state = run._tc.__getstate__()
    state[2]["x"] = np.zeros(run.kmax)
    with pytest.raises(ValueError, match="interval X at record 1 is .*a NaN bound"):
        unpickle(state)


@pytest.mark.parametrize("call", [
    lambda d, t: tavrel.load(str(d / "data_testcase1.txt") + "\0junk"),
    lambda d, t: tavrel.load(bytes(d / "data_testcase1.txt") + b"\0junk"),
    lambda d, t: tavrel.load(d / "data_testcase1.txt", params=str(t / "p") + "\0x"),
    lambda d, t: tavrel.simulate(records=10, path=str(t / "run.txt") + "\0x"),
    lambda d, t: tavrel.solve(str(d / "data_testcase1.txt") + "\0junk", steps=1),
    lambda d, t: tavrel.study([str(d / "data_testcase1.txt") + "\0junk"]),
], ids=["load", "load bytes", "params", "simulate", "solve", "study"])
def test_a_nul_in_a_path_is_refused(call, data, tmp_path):
    (tmp_path / "p").write_text("p1 = 1\n")
    with pytest.raises(ValueError, match="NUL"):
        call(data, tmp_path)
    assert list(tmp_path.iterdir()) == [tmp_path / "p"]


def test_an_endless_input_is_refused_at_the_limit(data, tmp_path):
    (tmp_path / "zero.txt").symlink_to("/dev/zero")
    with pytest.raises(tavrel.LoadError, match="zero.txt: larger than the limit of 1000 bytes"):
        tavrel.load(tmp_path / "zero.txt", max_input_size=1000)
    (tmp_path / "params.txt").symlink_to("/dev/zero")
    size = os.path.getsize(data / "data_testcase1.txt")
    with pytest.raises(tavrel.LoadError, match=f"params.txt: larger than the limit of {size} bytes"):
        tavrel.load(data / "data_testcase1.txt", params=tmp_path / "params.txt", max_input_size=size)


def test_the_default_limit_is_the_batch_tools(data, tmp_path):
    # Under a cap on the address space: before the limit, /dev/zero read until memory ran out.
    (tmp_path / "zero.txt").symlink_to("/dev/zero")
    code = ("import resource, sys, tavrel\n"
            "resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30))\n"
            "try:\n    tavrel.load(sys.argv[1])\n"
            "except tavrel.LoadError as e:\n    print(e)\n")
    r = subprocess.run([sys.executable, "-c", code, str(tmp_path / "zero.txt")], capture_output=True,
                       text=True, timeout=120)
    assert r.stdout == f"{tmp_path / 'zero.txt'}: larger than the limit of 1073741824 bytes (see max_input_size)\n", \
        r.stderr
    assert tavrel.load(data / "data_testcase1.txt", max_input_size=os.path.getsize(data / "data_testcase1.txt")).kmax == 300


@pytest.mark.parametrize("options,error,message", [
    ({"max_input_size": 0}, ValueError, "max_input_size must be a whole number from 1"),
    ({"max_input_size": 2**63}, ValueError, "max_input_size must be a whole number from 1"),
    ({"max_input_size": 1e6}, ValueError, "max_input_size must be a whole number, not the real"),
    ({"layout": True}, ValueError, "layout must be 1, 2 or None"),
    ({"layout": 1.0}, ValueError, "layout must be 1, 2 or None"),
    ({"truth": "no"}, TypeError, "truth must be True or False"),
    ({"p1": True}, TypeError, "p1 must be a number"),
    ({"params": 3}, TypeError, "params must be a path"),
], ids=["no bytes", "too large", "real size", "bool layout", "real layout", "text truth", "bool header",
        "number params"])
def test_bad_load_arguments_name_themselves(data, options, error, message):
    with pytest.raises(error, match=message):
        tavrel.load(data / "data_testcase1.txt", **options)
    with pytest.raises(TypeError, match="path must be a path"):
        tavrel.load(None)


PARAMS = ("p1 = 0.1   # drift coeff\np2 = 60\np3 = 150\np4 = 150\np5 = 200\np6 = 1\np7 = 1\np8 = 3\n"
          "p9 = 300\np10 = 500\ne1 = 0.02\ne2 = 0.5\ne3 = 0.005\ne4 = 0.02\ne5 = 0.002\ne6 = 0.1\ne7 = 0.1\n")


def test_lab_log_with_the_batch_tools_options(tmp_path):
    """A log in its own names, degrees, a compass heading, positions and time stamps, with
    run.params (and its comments) found beside it; what the estimate does not read is NaN."""
    (tmp_path / "lab.csv").write_text(
        "stamp,lat,lon,hdg,rudder,vel_e,dy,dtheta,ddx,ddy\n"
        "2024-05-01T12:30:05.5+02:00,48.38,-4.49,90,10,1,0,0.1,0,0.1\n"
        "2024-05-01T10:30:06.25Z,48.3801,-4.4901,45,-5,1,NA,0.1,0,0.1\n")
    (tmp_path / "lab.params").write_text(PARAMS)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        run = tavrel.load(tmp_path / "lab.csv", time_column="stamp", latlon=("lat", "lon"), heading_column="hdg",
                          units={"heading": "deg", "u1": "deg"}, columns="u1=rudder,dx=vel_e")
    assert run.params["p1"] == 0.1
    assert list(run.t) == [0.0, 0.75]
    assert run.theta[0] == math.pi / 2 - 90 * (math.pi / 180)
    assert run.theta[1] == math.pi / 2 - 45 * (math.pi / 180)
    assert run.u1[1] == -5 * (math.pi / 180)
    assert abs(run.x[0]) < 1e-9 and abs(run.y[0]) < 1e-9  # the first fix is the origin
    assert abs(run.y[1] - 11.1) < 0.1 and -8 < run.x[1] < -7
    assert math.isnan(run.dy[1]) and all(math.isnan(v) for v in run.fr)
    texts = [str(w.message) for w in caught]
    assert any("no column for u2, cond, deltas, ddtheta, fr, fs" in t for t in texts), texts
    assert any("1 record lacks a value that the estimate reads" in t for t in texts), texts


@pytest.mark.parametrize("where, text, params_text, lineno", [
    ("log", "t,theta,dx,dy,dtheta,ddx,ddy\n0,0,0,0,0,0,0\n1,0,0,0,0,x,0\n", PARAMS, 3),
    ("params", "t,theta,dx,dy,dtheta,ddx,ddy\n0,0,0,0,0,0,0\n", PARAMS.replace("p2 = 60", "p2 = sixty"), 2),
    ("params", "t,theta,dx,dy,dtheta,ddx,ddy\n0,0,0,0,0,0,0\n", PARAMS.replace("e7 = 0.1\n", ""), None),
])
def test_load_error_names_the_file_and_line_it_is_in(tmp_path, where, text, params_text, lineno):
    (tmp_path / "run.csv").write_text(text)
    (tmp_path / "run.params").write_text(params_text)
    with pytest.raises(tavrel.LoadError) as e:
        tavrel.load(tmp_path / "run.csv")
    assert e.value.lineno == lineno, str(e.value)
    if lineno is not None:
        expected = tmp_path / ("run.csv" if where == "log" else "run.params")
        assert e.value.filename == str(expected), str(e.value)
