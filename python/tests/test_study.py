"""tavrel.study: one tidy table over many runs, on this machine or on a Dask cluster."""

import re

import numpy as np
import pytest

import tavrel
from conftest import optional


@pytest.fixture(scope="module")
def runs():
    return {f"noise {n}": tavrel.simulate(records=40, noise=n, seed=4) for n in (0.2, 0.9)}


def assert_study_is_the_runs_solved(table, named, **options):
    at = 0
    for name, run in named.items():
        alone = tavrel.solve(run, **options)
        rows = slice(at, at + len(alone))
        assert list(table["run"][rows]) == [name] * len(alone)
        for c in alone.columns:
            assert table[c][rows].tobytes() == alone[c].tobytes(), (name, c)
        at += len(alone)
    assert len(table) == at


def test_local_study_of_files_and_runs(data, runs):
    files = [data / "data_testcase1.txt", data / "data_testcase2.txt"]
    table = tavrel.study([*files, runs["noise 0.2"]], steps=(1, 20), budget=100)
    assert table.columns[0] == "run"
    named = {str(files[0]): tavrel.load(files[0]), str(files[1]): tavrel.load(files[1]),
             "simulated": runs["noise 0.2"]}
    assert_study_is_the_runs_solved(table, named, steps=(1, 20), budget=100)
    # The simulated run's options become columns; the files have none.
    assert np.isnan(table["noise"][:40]).all()
    assert (table["noise"][40:] == 0.2).all()


def test_the_simulator_options_are_columns(runs):
    table = tavrel.study(runs)
    assert table.columns[:4] == ("run", "records", "noise", "seed")
    assert sorted(set(table["noise"])) == [0.2, 0.9]
    assert set(table["seed"]) == {4.0}


def test_two_runs_with_one_name_are_refused(data):
    with pytest.raises(ValueError, match="same name"):
        tavrel.study([data / "data_testcase1.txt", data / "data_testcase1.txt"])


def test_a_bad_file_fails_before_any_work(data, tmp_path):
    with pytest.raises(tavrel.LoadError):
        tavrel.study([data / "data_testcase1.txt", tmp_path / "missing.txt"])


def test_no_boxes_in_a_study(runs):
    with pytest.raises(TypeError, match="boxes"):
        tavrel.study(runs, boxes=True)


def test_study_on_a_local_dask_cluster(runs, data):
    distributed = optional("distributed")
    named = dict(runs)
    named["testcase 2"] = tavrel.load(data / "data_testcase2.txt")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, scheduler_port=0) as cluster, \
            distributed.Client(cluster) as client:
        workers = set(client.scheduler_info()["workers"])
        assert len(workers) == 2
        with distributed.get_task_stream(client) as tasks:
            table = tavrel.study(named, client=client, prior_psi=(0, 6.3), jobs=2)
        where = set(client.run(lambda: __import__("os").getpid()).values())
    assert len(where) == 2
    # One task per run, each run on a worker of the cluster.
    assert len(tasks.data) == len(named)
    assert {t["worker"] for t in tasks.data} <= workers
    assert_study_is_the_runs_solved(table, named, prior_psi=(0, 6.3))
    frame = table.to_pandas()
    assert list(frame["run"].unique()) == list(named)


def test_a_study_of_runs_with_and_without_truth(data):
    path = data / "data_testcase1.txt"
    table = tavrel.study({"known": tavrel.load(path), "unknown": tavrel.load(path, truth=False)}, steps=(1, 5))
    covered = table["covered"]
    assert covered.dtype == np.float64
    assert (covered[:5] == 1).all() and np.isnan(covered[5:]).all()


class FakeClient:
    """Only the scheduler's address, which is all the check looks at."""

    def __init__(self, address):
        self.scheduler = type("Scheduler", (), {"address": address})()

    def submit(self, *a, **k):
        raise AssertionError("nothing is sent to a refused cluster")


@pytest.mark.parametrize("address,refused", [
    ("tcp://10.1.2.3:8786", True),
    ("tcp://scheduler.example.org:8786", True),
    ("tcp://[2001:db8::1]:8786", True),
    ("tcp://127.0.0.1:8786", False),
    ("tcp://localhost:8786", False),
    ("tcp://[::1]:8786", False),
    ("tls://10.1.2.3:8786", False),
    ("inproc://10.1.2.3/1/2", False),
])
def test_a_remote_cluster_in_the_clear_is_refused(runs, address, refused):
    client = FakeClient(address)
    if refused:
        with pytest.raises(ValueError, match="without TLS"):
            tavrel.study(runs, client=client)
        with pytest.raises(AssertionError, match="nothing is sent"):
            tavrel.study(runs, client=client, allow_insecure=True)
    else:
        with pytest.raises(AssertionError, match="nothing is sent"):
            tavrel.study(runs, client=client)


@pytest.mark.parametrize("files,error,message", [
    ("data_testcase1.txt", TypeError, "not one str; for one run, pass \\['data_testcase1.txt'\\]"),
    (b"data_testcase1.txt", TypeError, "not one bytes"),
    (42, TypeError, "must be a list or a dict of files and runs, not int"),
    ([42], TypeError, "a file of files_or_runs must be a path"),
], ids=["a str", "bytes", "a number", "a number in the list"])
def test_study_refuses_what_is_not_runs(files, error, message):
    with pytest.raises(error, match=message):
        tavrel.study(files)


def test_study_checks_the_solve_options_before_any_work(runs):
    client = FakeClient("tcp://127.0.0.1:8786")
    for options, message in [({"jobs": 2**31}, "jobs must be a whole number"),
                             ({"steps": (1.9, 2.9)}, "steps must be a whole number"),
                             ({"steps": (1, 41)}, "go past the last step, 39"),
                             ({"budjet": 3}, "unexpected keyword argument 'budjet'"),
                             ({"allow_insecure": "yes"}, "allow_insecure must be True or False")]:
        with pytest.raises((ValueError, TypeError), match=message):
            tavrel.study(runs, client=client, **options)
    with pytest.raises(ValueError, match="empty address"):
        tavrel.study(runs, client="")


@pytest.fixture
def no_network(monkeypatch):
    """Any name looked up or connection tried fails the test."""
    import socket

    def refuse(*a, **k):
        raise AssertionError(f"network traffic: {a!r}")

    for name in ("getaddrinfo", "gethostbyname", "create_connection"):
        monkeypatch.setattr(socket, name, refuse)
    for name in ("connect", "connect_ex", "sendto"):
        monkeypatch.setattr(socket.socket, name, refuse)


@pytest.mark.parametrize("address", ["tcp://10.1.2.3:8786", "10.1.2.3:8786", "tcp://scheduler.example.org:8786",
                                     "ws://[2001:db8::1]:8786", "tcp://0.0.0.0:8786"])
def test_an_address_in_the_clear_to_another_machine_is_refused_unconnected(runs, address, no_network):
    optional("distributed")
    with pytest.raises(ValueError, match=re.escape(f"the cluster at {address} is reached without TLS")):
        tavrel.study(runs, client=address)


def test_study_connects_to_a_loopback_address_itself(runs):
    distributed = optional("distributed")
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=None, scheduler_port=0) as cluster:
        address = cluster.scheduler_address
        assert address.startswith("tcp://127.0.0.1:")
        table = tavrel.study(runs, client=address, budget=50)
        assert_study_is_the_runs_solved(table, runs, budget=50)
