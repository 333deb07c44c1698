"""tavrel.follow and tavrel.Stepper against tavrel-batch solve: the same rows, cell for
cell to the last bit, from a path, a file object and a socket; bad rows, Ctrl-C."""

import math
import os
import signal
import socket
import threading
import time
import warnings

import pytest

import tavrel
from conftest import read_csv, run_batch_solve

FUSE = dict(fuse=True, drift_a=0.5, drift_psi=0.1, lag=2.0)
FUSE_OPTIONS = ("--fuse", "--filter", "--drift-a", "0.5", "--drift-psi", "0.1", "--lag", "2")


def assert_rows_equal(rows, estimates_csv):
    header, want = read_csv(estimates_csv)
    assert len(rows) == len(want)
    for row, cells in zip(rows, want):
        assert row["status"] == "ok"
        assert list(row)[:-1] == header
        for name, cell in zip(header, cells):
            got = row[name]
            if cell == "":
                assert got is None, name
            else:
                # The very double.
                assert repr(float(got)) == repr(float(cell)), name


@pytest.fixture
def runs(sim, tmp_path):
    import subprocess
    made = {}
    for name, layout in (("one.txt", "1"), ("two.txt", "2"), ("log.csv", "csv")):
        subprocess.run([sim, "--records", "30", "--layout", layout, "--seed", "5", "-o", str(tmp_path / name)],
                       check=True, capture_output=True)
        made[name] = tmp_path / name
    return made


def header_of(params_path):
    h = {}
    for line in open(params_path):
        parts = line.split("=")
        if len(parts) == 2 and parts[0].strip() in tavrel._live._HEADER:
            h[parts[0].strip()] = float(parts[1])
    return h


@pytest.mark.parametrize("how", ["path", "file object", "socket"])
@pytest.mark.parametrize("name", ["one.txt", "two.txt", "log.csv"])
def test_follow_gives_solves_rows(name, how, runs, batch, tmp_path):
    path = runs[name]
    csv = name.endswith(".csv")
    estimates, _ = run_batch_solve(batch, tmp_path, path)
    kw = dict(format="csv", header=header_of(path.with_suffix(".params"))) if csv else {}
    if how == "path":
        rows = list(tavrel.follow(path, **kw))
    elif how == "file object":
        with open(path, "rb") as f:
            rows = list(tavrel.follow(f, **kw))
    else:
        a, b = socket.socketpair()
        data = path.read_bytes()

        def writer():
            for i in range(0, len(data), 97):
                a.sendall(data[i:i + 97])
                time.sleep(0.0005)
            a.close()

        t = threading.Thread(target=writer)
        t.start()
        with b.makefile("rb") as f:
            rows = list(tavrel.follow(f, **kw))
        t.join()
        b.close()
    assert_rows_equal(rows, estimates)


def test_follow_fused_is_the_filter(runs, batch, tmp_path):
    estimates, _ = run_batch_solve(batch, tmp_path, runs["one.txt"], *FUSE_OPTIONS)
    assert_rows_equal(list(tavrel.follow(runs["one.txt"], **FUSE)), estimates)


@pytest.mark.parametrize("fused", [False, True])
def test_stepper_gives_solves_rows(fused, runs, batch, tmp_path):
    path = runs["two.txt"]
    estimates, _ = run_batch_solve(batch, tmp_path, path, *(FUSE_OPTIONS if fused else ()))
    run = tavrel.load(path)
    stepper = tavrel.Stepper(run.params, list(run.bounds.values()), **(FUSE if fused else {}))
    names = [n for n, _ in tavrel._tavrel.record_fields()]
    rows = []
    for k in range(len(run)):
        record = {n: float(run[n][k]) for n in names}
        row = stepper.push(record) if k % 2 else stepper.push(**record)
        if k == 0:
            assert row is None
        else:
            rows.append(row)
    assert stepper.records == len(run)
    assert_rows_equal(rows, estimates)


def test_stepper_refuses_what_is_not_a_record():
    stepper = tavrel.Stepper(range(1, 11), [0.1] * 7)
    with pytest.raises(ValueError, match="no u1"):
        stepper.push(t=0)
    with pytest.raises(ValueError, match="params takes 10"):
        tavrel.Stepper([1, 2], [0.1] * 7)
    with pytest.raises(ValueError, match="fuse needs"):
        tavrel.Stepper(range(1, 11), [0.1] * 7, fuse=True)


def test_a_bad_row_is_marked_and_strict_stops(runs, tmp_path):
    lines = runs["log.csv"].read_text().splitlines(keepends=True)
    first = next(i for i, l in enumerate(lines) if l.strip() and not l.startswith("#")) + 1
    lines[first + 4] = "1,2,oops\n"
    bad = tmp_path / "bad.csv"
    bad.write_text("".join(lines))
    header = header_of(runs["log.csv"].with_suffix(".params"))
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        rows = list(tavrel.follow(bad, header=header))
    assert [r["status"] for r in rows].count("bad") == 1
    assert rows[3]["status"] == "bad" and rows[3]["k"] == 4 and rows[3]["a_lo"] is None
    assert f"line {first + 5}" in rows[3]["reason"]
    assert any(f"line {first + 5}" in str(w.message) for w in told)
    with pytest.raises(tavrel.LoadError):
        list(tavrel.follow(bad, header=header, strict=True))


def test_ctrl_c_stops_a_follow_that_waits():
    r, w = os.pipe()
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    try:
        with open(r, "rb", buffering=0) as f, pytest.raises(KeyboardInterrupt):
            for _ in tavrel.follow(f):
                pass
    finally:
        os.close(w)
        timer.cancel()
    assert time.monotonic() - started < 5


SMOOTH = dict(fuse=True, drift_a=0.5, drift_psi=0.1, delay=1.5)
SMOOTH_OPTIONS = ("--fuse", "--drift-a", "0.5", "--drift-psi", "0.1", "--lag", "1.5")


@pytest.mark.parametrize("name", ["one.txt", "log.csv"])
def test_follow_delayed_is_the_smoother(name, runs, batch, tmp_path):
    path = runs[name]
    estimates, _ = run_batch_solve(batch, tmp_path, path, *SMOOTH_OPTIONS)
    kw = dict(format="csv", header=header_of(path.with_suffix(".params"))) if name.endswith(".csv") else {}
    assert_rows_equal(list(tavrel.follow(path, **kw, **SMOOTH)), estimates)
    # Not the filter's columns, which know only the steps before.
    smoothed = read_csv(estimates)
    filtered, _ = run_batch_solve(batch, tmp_path, path, *FUSE_OPTIONS[:1], "--filter", *SMOOTH_OPTIONS[1:])
    assert read_csv(filtered) != smoothed


def test_stepper_delayed_hands_each_row_on_once_a_record_past_it_comes(runs, batch, tmp_path):
    path = runs["two.txt"]
    estimates, _ = run_batch_solve(batch, tmp_path, path, *SMOOTH_OPTIONS)
    run = tavrel.load(path)
    stepper = tavrel.Stepper(run.params, list(run.bounds.values()), **SMOOTH)
    names = [n for n, _ in tavrel._tavrel.record_fields()]
    t = [float(x) for x in run["t"]]
    # The time the fusion counts: the steps' times apart, summed from step 1.
    tau = [0.0]
    for k in range(2, len(run)):
        tau.append(tau[-1] + abs(t[k] - t[k - 1]))
    rows = []
    for k in range(len(run)):
        got = stepper.push({n: float(run[n][k]) for n in names})
        assert isinstance(got, list)
        rows += got
        # Every step more than the delay before step k is out, and no other.
        assert len(rows) == sum(1 for i in range(1, k) if tau[k - 1] - tau[i - 1] > 1.5), k
    assert [r["k"] for r in rows] == list(range(1, len(rows) + 1))
    rest = stepper.finish()
    assert rest and [r["k"] for r in rest] == list(range(len(rows) + 1, len(run)))
    assert_rows_equal(rows + rest, estimates)
    assert stepper.finish() == []


@pytest.mark.parametrize("fused", [False, True])
def test_a_record_lacking_a_value_is_missing_as_in_solve(fused, runs, batch, tmp_path):
    lines = runs["log.csv"].read_text().splitlines(keepends=True)
    first = next(i for i, l in enumerate(lines) if l.strip() and not l.startswith("#"))
    names = lines[first].strip().split(",")
    cells = lines[first + 6].rstrip("\n").split(",")
    cells[names.index("dy")] = "NA"
    lines[first + 6] = ",".join(cells) + "\n"
    gap = tmp_path / "gap.csv"
    gap.write_text("".join(lines))
    (tmp_path / "gap.params").write_text(runs["log.csv"].with_suffix(".params").read_text())
    options = SMOOTH_OPTIONS if fused else ()
    estimates, _ = run_batch_solve(batch, tmp_path, gap, *options)
    header, want = read_csv(estimates)
    assert want[4][-1] == "missing dy"
    header_values = header_of(gap.with_suffix(".params"))
    with pytest.warns(tavrel.RunWarning, match="lacks a value that the estimate reads"):
        run = tavrel.load(gap)
    stepper = tavrel.Stepper([header_values[f"p{i}"] for i in range(1, 11)], [header_values[f"e{i}"] for i in range(1, 8)],
                             **(SMOOTH if fused else {}))
    pushed = []
    for k in range(len(run)):
        record = {n: float(run[n][k]) for n, _ in tavrel._tavrel.record_fields()}
        if k == 5:
            record["dy"] = None
        got = stepper.push(record)
        pushed += got if fused else [got] if got else []
    pushed += stepper.finish()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        followed = list(tavrel.follow(gap, header=header_values, **(SMOOTH if fused else {})))
    for rows in (pushed, followed):
        assert_rows_with_status(rows, estimates)


def assert_rows_with_status(rows, estimates_csv):
    """The rows against solve's table with its status column: empty where the step was
    solved, what it lacks where it was not."""
    header, want = read_csv(estimates_csv)
    assert header[-1] == "status"
    assert len(rows) == len(want)
    for row, cells in zip(rows, want):
        assert row["status"] == ("ok" if cells[-1] == "" else "missing")
        if cells[-1]:
            assert row["reason"] == cells[-1]
        for name, cell in zip(header[:-1], cells[:-1]):
            assert (row[name] is None) if cell == "" else repr(float(row[name])) == repr(float(cell)), name


def lab_log(sim_log):
    """A boat's own log made from a simulated one: ISO time stamps, latitude and longitude,
    a compass heading and controls in degrees, columns of its own names, a text column, a
    GPS dropout with a lost velocity, no cond, deltas, fr or fs."""
    lines = [l for l in sim_log.splitlines() if l and not l.startswith("#")]
    names = lines[0].split(",")
    out = ["stamp,lat,lon,heading_deg,rudder_deg,sheet_deg,vel_e,vel_n,yaw_rate,acc_e,acc_n,note"]
    for k, line in enumerate(lines[1:]):
        r = dict(zip(names, map(float, line.split(","))))
        ms = 200 * k + 5000
        stamp = f"2024-05-01T12:{30 + ms // 60000:02d}:{ms // 1000 % 60:02d}.{ms % 1000:03d}+02:00"
        lost = k == 7
        pos = "," if lost else f"{48.38 + r['y'] / 111e3!r},{-4.49 + r['x'] / 74e3!r}"
        deg = 180 / math.pi
        out.append(f"{stamp},{pos},{(math.pi / 2 - r['theta']) * deg!r},{r['u1'] * deg!r},{r['u2'] * deg!r},"
                   f"{r['dx']!r},{'NA' if lost else repr(r['dy'])},{r['dtheta']!r},{r['ddx']!r},{r['ddy']!r},"
                   f"\"trim, {k}\"")
    return "\n".join(out) + "\n"


LAB = dict(time_column="stamp", latlon=("lat", "lon"), heading_column="heading_deg",
           units={"heading": "deg", "u1": "deg", "u2": "deg"},
           columns={"u1": "rudder_deg", "u2": "sheet_deg", "dx": "vel_e", "dy": "vel_n", "dtheta": "yaw_rate",
                    "ddx": "acc_e", "ddy": "acc_n"})
LAB_OPTIONS = ("--time-column", "stamp", "--latlon", "lat,lon", "--heading-column", "heading_deg",
               "--units", "heading=deg,u1=deg,u2=deg",
               "--column", "u1=rudder_deg,u2=sheet_deg,dx=vel_e,dy=vel_n,dtheta=yaw_rate,ddx=acc_e,ddy=acc_n")


@pytest.mark.parametrize("fused", [False, True])
def test_follow_reads_a_lab_log_with_its_options_as_solve(fused, runs, batch, tmp_path):
    lab = tmp_path / "lab.csv"
    lab.write_text(lab_log(runs["log.csv"].read_text()))
    (tmp_path / "lab.params").write_text(runs["log.csv"].with_suffix(".params").read_text())
    estimates, _ = run_batch_solve(batch, tmp_path, lab, *LAB_OPTIONS, *(SMOOTH_OPTIONS if fused else ()))
    header = header_of(lab.with_suffix(".params"))
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        with open(lab, "rb") as f:
            rows = list(tavrel.follow(f, format="csv", header=header, **LAB, **(SMOOTH if fused else {})))
    assert any("lacks a value that the estimate reads" in str(w.message) for w in told)
    assert_rows_with_status(rows, estimates)
    with pytest.raises(ValueError, match="for CSV logs"):
        next(tavrel.follow(runs["one.txt"], units={"u1": "deg"}))


def test_delay_goes_with_fuse_and_is_finite():
    for kw, message in ((dict(delay=1.0), "go with fuse"),
                        (dict(fuse=True, drift_a=1, drift_psi=1, delay=math.inf), "delay must be finite"),
                        (dict(fuse=True, drift_a=1, drift_psi=1, delay=0), "delay takes a number of seconds")):
        with pytest.raises(ValueError, match=message):
            tavrel.Stepper(range(1, 11), [0.1] * 7, **kw)
