"""tavrel.solve against tavrel-batch solve: the same columns and the same bits, cell for
cell, on the bundled runs and on a simulated one, with the kept boxes too."""

import math
import os
import sys
import threading

import numpy as np
import pytest

import tavrel
from conftest import optional, read_csv, run_batch_solve


def same_double(a, b):
    return np.float64(a).tobytes() == np.float64(b).tobytes()


def assert_table_equals_csv(result, csv_path):
    header, rows = read_csv(csv_path)
    assert list(result.columns) == header
    assert len(result) == len(rows)
    for c, name in enumerate(header):
        col = result[name]
        for i, row in enumerate(rows):
            text, value = row[c], col[i]
            where = f"{csv_path.name} row {i + 1} column {name}: {text!r} vs {value!r}"
            if text == "":
                assert col.dtype == np.float64 and math.isnan(value), where
            elif col.dtype == np.float64:
                assert same_double(float(text), value), where
            elif col.dtype == bool:
                assert text in ("0", "1") and bool(int(text)) == value, where
            else:
                assert col.dtype == np.int64 and int(text) == value, where


@pytest.fixture(scope="module")
def simulated(tmp_path_factory):
    path = tmp_path_factory.mktemp("sim") / "run.txt"
    run = tavrel.simulate(path=path, records=80, seed=11, noise=0.7, wind_dir=2.2, wind_turn=0.002,
                          scenario="ladder", layout=2)
    return path, run


CASES = [
    # name, file (or "simulated"), solve options, the same as batch options
    ("testcase 1", "data_testcase1.txt", {}, []),
    ("testcase 2", "data_testcase2.txt", {}, []),
    ("simulated", "simulated", {}, []),
    ("certified", "data_testcase1.txt", {"certified": True, "steps": (1, 40)}, ["--certified", "--steps", "1:40"]),
    ("empty pavings", "data_testcase2.txt", {"prior_a": (20, 30), "steps": (5, 30)},
     ["--prior-a", "20:30", "--steps", "5:30"]),
    ("prior past 2 pi", "data_testcase1.txt", {"prior_psi": (3, 9), "budget": 120},
     ["--prior-psi", "3:9", "--budget", "120"]),
    ("no bisection", "simulated", {"budget": 0}, ["--budget", "0"]),
]


@pytest.mark.parametrize("name,file,options,batch_options", CASES, ids=[c[0] for c in CASES])
def test_solve_equals_the_batch_tool(name, file, options, batch_options, batch, data, simulated, tmp_path):
    if file == "simulated":
        path, run = simulated
    else:
        path = data / file
        run = tavrel.load(path)
    estimates_csv, boxes_csv = run_batch_solve(batch, tmp_path, path, *batch_options)
    result = tavrel.solve(run, boxes=True, **options)
    assert_table_equals_csv(result, estimates_csv)
    assert_table_equals_csv(result.boxes, boxes_csv)


def test_every_core_column_is_handed_over(data):
    result = tavrel.solve(data / "data_testcase1.txt", steps=(1, 3))
    assert result.columns == tavrel.ESTIMATE_COLUMNS
    assert result["k"].dtype == np.int64 and result["covered"].dtype == bool


def test_the_threads_do_not_change_the_table(data):
    run = tavrel.load(data / "data_testcase2.txt")
    one = tavrel.solve(run, jobs=1, boxes=True)
    many = tavrel.solve(run, jobs=7, boxes=True)
    for c in one.columns:
        assert one[c].tobytes() == many[c].tobytes(), c
    for c in one.boxes.columns:
        assert one.boxes[c].tobytes() == many.boxes[c].tobytes(), c


def test_a_file_and_its_run_give_the_same_table(data):
    path = data / "data_testcase1.txt"
    a = tavrel.solve(path, steps=(10, 30))
    b = tavrel.solve(tavrel.load(path, layout=1), steps=(10, 30))
    for c in a.columns:
        assert a[c].tobytes() == b[c].tobytes(), c


def test_solving_lets_other_python_threads_run(data):
    # With a switch interval far longer than the solve, the main thread can run during
    # the solve only if the solve lets go of the interpreter lock.
    run = tavrel.load(data / "data_testcase1.txt")
    started, done = threading.Event(), threading.Event()
    seen_during = 0

    def work():
        started.set()
        tavrel.solve(run, budget=2000, jobs=1)
        done.set()

    old = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        t = threading.Thread(target=work)
        t.start()
        started.wait()
        while not done.is_set():
            seen_during += 1
            if seen_during > 1000:
                break
        t.join()
    finally:
        sys.setswitchinterval(old)
    assert seen_during > 0


def test_steps_of_a_step_or_a_range(data):
    run = tavrel.load(data / "data_testcase1.txt")
    assert list(tavrel.solve(run, steps=7)["k"]) == [7]
    assert list(tavrel.solve(run, steps=range(3, 6))["k"]) == [3, 4, 5]
    assert tavrel.solve(run, steps=(298, 299)).step(299)["k"] == 299


@pytest.mark.parametrize("options,message", [
    ({"steps": (0, 3)}, "1 <= first <= last"),
    ({"steps": (5, 4)}, "1 <= first <= last"),
    ({"steps": (290, 300)}, "go past the last step, 299"),
    ({"prior_a": (15, 0)}, "lo > hi"),
    ({"prior_psi": (0, math.inf)}, "finite"),
    ({"prior_a": 3}, "pair"),
    ({"budget": -1}, "from 0 to 1000000"),
    ({"budget": 1000001}, "from 0 to 1000000"),
    ({"budget": 2.5}, "whole number"),
    ({"jobs": 0}, "from 1 to 4096"),
], ids=["step 0", "reversed steps", "past the end", "reversed prior", "infinite prior", "not a pair",
        "negative budget", "budget too large", "real budget", "no thread"])
def test_bad_options_raise(data, options, message):
    with pytest.raises(ValueError, match=message):
        tavrel.solve(data / "data_testcase1.txt", **options)


def test_boxes_only_when_asked(data):
    result = tavrel.solve(data / "data_testcase1.txt", steps=(100, 101))
    assert result.boxes is None
    with pytest.raises(ValueError, match="boxes=True"):
        result.boxes_of(100)
    kept = tavrel.solve(data / "data_testcase1.txt", steps=(100, 101), boxes=True)
    b = kept.boxes_of(100)
    assert b.shape == (kept.step(100)["n_boxes"], 6)
    assert same_double(b[:, 0].min(), kept.step(100)["a_lo"])
    assert same_double(b[:, 3].max(), kept.step(100)["psi_hi"])


def test_to_pandas_keeps_every_bit(data):
    pd = optional("pandas")
    result = tavrel.solve(data / "data_testcase2.txt", steps=(1, 50))
    frame = result.to_pandas()
    assert isinstance(frame, pd.DataFrame)
    assert list(frame.columns) == list(result.columns)
    for c in result.columns:
        assert frame[c].to_numpy().tobytes() == result[c].tobytes(), c


def test_read_estimates_gives_back_the_same_bits(batch, data, tmp_path):
    estimates_csv, boxes_csv = run_batch_solve(batch, tmp_path, data / "data_testcase1.txt", "--steps", "1:60")
    read = tavrel.read_estimates(estimates_csv, boxes=boxes_csv)
    solved = tavrel.solve(data / "data_testcase1.txt", steps=(1, 60), boxes=True)
    for c in solved.columns:
        assert read[c].tobytes() == solved[c].tobytes(), c
    for c in solved.boxes.columns:
        assert read.boxes[c].tobytes() == solved.boxes[c].tobytes(), c


def test_columns_are_read_only(data):
    result = tavrel.solve(data / "data_testcase1.txt", steps=1)
    with pytest.raises(ValueError):
        result["a_lo"][0] = 0


def write_log_and_params(run, folder, truth=True):
    names = [n for n in run.fields if truth or n not in ("a_true", "psi_true")]
    log, params = folder / "run.csv", folder / "run.params"
    with open(log, "w") as f:
        f.write(",".join(names) + "\n")
        for i in range(run.kmax):
            f.write(",".join(repr(float(run[n][i])) for n in names) + "\n")
    with open(params, "w") as f:
        for name, value in {**run.params, **run.bounds}.items():
            f.write(f"{name} = {value!r}\n")
    return log, params


LOG_CASES = [
    # name, with the truth columns, load keywords, batch options
    ("csv log", True, {}, []),
    ("csv log without truth", False, {}, []),
    ("no truth", True, {"truth": False}, ["--no-truth"]),
    ("assumed bound", True, {"e6": 0.3, "p1": 0.11}, ["--e6", "0.3", "--p1", "0.11"]),
]


@pytest.mark.parametrize("name,truth,keywords,batch_options", LOG_CASES, ids=[c[0] for c in LOG_CASES])
def test_logs_and_header_values_equal_the_batch_tool(name, truth, keywords, batch_options, batch, data, tmp_path):
    run = tavrel.load(data / "data_testcase1.txt")
    log, params = write_log_and_params(run, tmp_path, truth)
    estimates_csv, boxes_csv = run_batch_solve(batch, tmp_path, log, "--params", str(params), "--steps", "1:60",
                                               *batch_options)
    result = tavrel.solve(tavrel.load(log, params=params, **keywords), steps=(1, 60), boxes=True)
    assert_table_equals_csv(result, estimates_csv)
    assert_table_equals_csv(result.boxes, boxes_csv)


@pytest.mark.parametrize("options,error,message", [
    ({"jobs": 2**31}, ValueError, "jobs must be a whole number from 1 to 4096, not 2147483648"),
    ({"jobs": 4097}, ValueError, "jobs must be a whole number from 1 to 4096"),
    ({"jobs": True}, TypeError, "jobs must be a whole number, not True"),
    ({"jobs": "4"}, TypeError, "jobs must be a whole number, not str"),
    ({"jobs": 2.0}, ValueError, "jobs must be a whole number, not the real 2.0"),
    ({"steps": (1.9, 2.9)}, ValueError, "steps must be a whole number, not the real 1.9"),
    ({"steps": 2.0}, ValueError, "steps must be a whole number, not the real 2.0"),
    ({"steps": (True, 3)}, TypeError, "steps must be a whole number, not True"),
    ({"steps": (1, 2**40)}, ValueError, "steps must be a whole number from"),
    ({"steps": (1, 2, 3)}, ValueError, "a pair \\(first, last\\) or a range"),
    ({"steps": range(1, 9, 2)}, ValueError, "range of step 1"),
    ({"steps": "1:3"}, TypeError, "steps must be a whole number, not str"),
    ({"budget": True}, TypeError, "budget must be a whole number, not True"),
    ({"budget": 2**64}, ValueError, "budget must be a whole number from 0 to 1000000"),
    ({"certified": "yes"}, TypeError, "certified must be True or False"),
    ({"boxes": 1}, TypeError, "boxes must be True or False"),
    ({"prior_a": ("0", 15)}, TypeError, "prior_a must be a number, not str"),
    ({"prior_psi": (False, 6)}, TypeError, "prior_psi must be a number, not bool"),
    ({"prior_a": "ab"}, ValueError, "prior_a must be a pair"),
    ({"layout": 1}, ValueError, "layout goes with a file"),
], ids=["jobs 2**31", "jobs 4097", "bool jobs", "text jobs", "real jobs", "real steps", "real step",
        "bool step", "step past int32", "three steps", "range by 2", "text steps", "bool budget",
        "budget 2**64", "text certified", "int boxes", "text prior", "bool prior", "text pair",
        "layout of a run"])
def test_bad_arguments_name_themselves(data, options, error, message):
    run = tavrel.load(data / "data_testcase1.txt")
    with pytest.raises(error, match=message):
        tavrel.solve(run, **options)


def test_whole_numbers_of_numpy_are_taken(data):
    run = tavrel.load(data / "data_testcase1.txt")
    r = tavrel.solve(run, steps=(np.int64(3), np.int32(4)), jobs=np.int16(2), budget=np.uint32(50))
    assert list(r["k"]) == [3, 4] and r.options["budget"] == 50
    with pytest.raises(TypeError, match="run_or_path must be a path"):
        tavrel.solve(42)


# Run as a user of its own when root, whom the limit on processes does not hold: one that
# no other test's processes count against.
FEW_THREADS = """
import os, resource, warnings, numpy as np, tavrel
run = tavrel.load({data!r})
want = tavrel.solve(run, jobs=1)
if os.getuid() == 0:
    os.setgid(62000 + {more})
    os.setuid(62000 + {more})
mine = 0
for p in filter(str.isdigit, os.listdir("/proc")):
    try:  # a process may end while it is counted
        mine += sum(1 for t in os.listdir(f"/proc/{{p}}/task")
                    if os.stat(f"/proc/{{p}}/task/{{t}}").st_uid == os.getuid())
    except OSError:
        pass
resource.setrlimit(resource.RLIMIT_NPROC, (mine + {more}, mine + {more}))
with warnings.catch_warnings(record=True) as seen:
    warnings.simplefilter("always")
    got = tavrel.solve(run, jobs=16)
assert any("threads asked for could start" in str(w.message) for w in seen), [str(w.message) for w in seen]
assert all(np.array_equal(np.asarray(got[c]), np.asarray(want[c]), equal_nan=True) for c in want.columns)
print("same")
"""


@pytest.mark.parametrize("more", [0, 3])
def test_a_solve_whose_threads_cannot_all_start_goes_on_with_a_warning(more):
    import subprocess
    import sys
    data = os.path.join(os.path.dirname(__file__), "..", "..", "data", "data_testcase1.txt")
    p = subprocess.run([sys.executable, "-c", FEW_THREADS.format(data=os.path.abspath(data), more=more)],
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0 and p.stdout.strip() == "same", p.stderr


@pytest.mark.parametrize("prior", [(0, 1e12), (-1e300, 0), (0, math.inf)])
def test_a_psi_prior_the_sweep_cannot_take_is_refused_not_emptied(prior):
    run = tavrel.load(os.path.join(os.path.dirname(__file__), "..", "..", "data", "data_testcase1.txt"))
    with pytest.raises(ValueError, match="prior_psi"):
        tavrel.solve(run, prior_psi=prior, steps=(1, 2))
    with pytest.raises(ValueError, match="prior_psi"):
        tavrel.study({"one": run}, prior_psi=prior)
    assert tavrel.solve(run, prior_psi=(0, 1e10), steps=(1, 2))["n_boxes"].min() > 0
