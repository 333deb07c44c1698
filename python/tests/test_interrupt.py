"""Ctrl-C stops the package's long calls: a solve, a study and a load raise
KeyboardInterrupt soon after SIGINT, in a process of their own. The delay is printed;
only a delay past the watchdog fails, the fraction of a second aimed at being measured
elsewhere."""

import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import optional

WATCHDOG = 5.0  # seconds from SIGINT to the process's end

# The child says "working" just before the call, and "finished" if it ever returns.
CHILD = """
import sys, tavrel
{setup}
print("working", flush=True)
{call}
print("finished", flush=True)
"""

LONG_RUN = "run = tavrel.simulate(records=50000, noise=0.5, seed=3)"


def interrupted(setup, call, wait=0.5, env=None):
    """Runs the child, sends SIGINT `wait` seconds after it started its call, and returns
    the delay from the signal to its end and its standard error."""
    p = subprocess.Popen([sys.executable, "-c", CHILD.format(setup=setup, call=call)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        line = p.stdout.readline()
        assert line == "working\n", (line, p.stderr.read())
        time.sleep(wait)
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=WATCHDOG)
        delay = time.monotonic() - sent
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        pytest.fail(f"no end {WATCHDOG} s after SIGINT")
    print(f"{call}: ended {delay * 1000:.0f} ms after SIGINT")
    assert "finished" not in out, "the call ended before the signal; the test proves nothing"
    assert err.rstrip().endswith("KeyboardInterrupt"), err
    return delay, err


@pytest.mark.parametrize("call", [
    "tavrel.solve(run, jobs=2, budget=2000)",
    "tavrel.solve(run, jobs=1, budget=2000)",
    "tavrel.study({'a': run, 'b': run}, jobs=2, budget=2000)",
], ids=["solve", "solve on one thread", "study"])
def test_ctrl_c_stops_a_long_solve(call):
    interrupted(LONG_RUN, call)


def test_ctrl_c_stops_a_load_from_a_pipe_that_gives_nothing(tmp_path):
    fifo = tmp_path / "run.txt"
    os.mkfifo(fifo)
    # A writer that never writes: the read blocks, as on a FIFO fed by a stalled program.
    writer = os.open(fifo, os.O_RDWR)
    try:
        interrupted("", f"tavrel.load({str(fifo)!r})")
    finally:
        os.close(writer)


def test_ctrl_c_stops_a_load_of_a_fifo_without_writer(tmp_path):
    fifo = tmp_path / "run.txt"
    os.mkfifo(fifo)
    interrupted("", f"tavrel.load({str(fifo)!r})")


def test_ctrl_c_stops_a_long_simulation():
    interrupted("", "tavrel.simulate(records=1000000, noise=0.5, seed=3)")


def test_ctrl_c_cancels_a_study_on_a_cluster():
    optional("distributed")
    setup = (LONG_RUN + "\n"
             "import distributed, time, warnings\n"
             "warnings.simplefilter('ignore')\n"
             "cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,"
             " dashboard_address=None, scheduler_port=0)\n"
             "client = distributed.Client(cluster)\n")
    call = ("try:\n"
            "    tavrel.study({'a': run, 'b': run}, client=client, jobs=1)\n"
            "except KeyboardInterrupt:\n"
            "    time.sleep(1)\n"
            "    print('tasks left', client.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks)),"
            " flush=True)\n"
            "    raise\n")
    p = subprocess.Popen([sys.executable, "-c", CHILD.format(setup=setup, call=call)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert p.stdout.readline() == "working\n"
        time.sleep(2)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        pytest.fail("the study went on after SIGINT")
    assert "finished" not in out, "the study ended before the signal; the test proves nothing"
    assert "tasks left 0\n" in out, (out, err)
    assert "KeyboardInterrupt" in err
