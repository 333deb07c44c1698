"""The README's blocks run as written: the Python examples make the files they say, and
every shell block runs as a user runs it, printing what the README shows."""

import csv
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

import matplotlib
import pytest

from conftest import ROOT, read_csv, run_batch_solve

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


# ---------------------------------------------------------------------------------------------
# Every code block of the README, run as a user runs it: from the top of a copy of the
# repository, with the programs of this build where the README says they are (build/tools/...,
# and on the PATH under their installed names), a home folder of its own for the virtual
# environment, and no PYTHONPATH, which a user's shell does not have.

README = ROOT / "README.md"


class Block:
    def __init__(self, line, lang, text):
        self.line, self.lang, self.text = line, lang, text
        self.first = text.split("\n", 1)[0]

    def __repr__(self):
        return f"README.md line {self.line} ({self.lang or 'no language'}): {self.first!r}"


def readme_blocks():
    lines = README.read_text().split("\n")
    blocks, fence, start, indented = [], None, 0, []
    for n, line in enumerate(lines, 1):
        if fence is None:
            m = re.match(r"```(\S*)\s*$", line)
            if m:
                fence, start = m.group(1), n
            elif re.match(r" {4,}\S", line) and n > 1 and lines[n - 2].strip() == "":
                # Markdown's indented code block: it has no language to say what it is.
                indented.append(n)
        elif line.startswith("```"):
            blocks.append(Block(start, fence, "\n".join(lines[start:n - 1]) + "\n"))
            fence = None
    assert fence is None, f"README.md line {start}: a code block that does not end"
    assert not indented, f"README.md lines {indented}: indented code blocks; fence them with their language"
    return blocks


def claim(table, block):
    """The one entry of table whose key begins the block."""
    keys = [k for k in table if block.text.startswith(k)]
    assert len(keys) <= 1, f"{block}: claimed by {keys}"
    return table[keys[0]] if keys else None


SHELL = ("sh", "bash")
# Shell blocks that are not run, and why. Every other shell block is run.
NOT_RUN = {
    "./run ": "opens the window after a whole build, and ./test is the whole test suite this test "
              "is part of (minutes each)",
    "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release\n":
        "builds and tests the build tree this test runs from (minutes)",
    "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr/local\n":
        "a whole build, installed into /usr/local as root",
}
# Commands left out of a block that is run: (its first command, why).
LEFT_OUT = {
    "sudo apt-get install ": "apt-get needs root and the network; the packages it names are the ones "
                             "this build and its tests run with",
}
# Blocks that run until the user stops them: Ctrl-C once the rows a block gives are out.
UNTIL_CTRL_C = {
    "tavrel-sim --records 300 -o work/run.txt\ntavrel-batch follow ": 299,
}
# The warnings a run block prints, which the README tells of beside it (or, for the prior's
# warning on the default psi prior, in its section on angles); any other warning fails.
PRIOR_EDGE = "a kept box reaches psi = 6.28, the default prior's upper bound"
WARNS = {
    # "at step 117 and three more steps"
    "build/tools/sim/tavrel-sim --records 300 --seed 5 -o work/run.txt\n":
        ["work/run.txt: step 117 (and at 3 more steps): " + PRIOR_EDGE],
    # "Bundled test case 1 ... prints this warning too (at step 214 and two more)"
    "build/tools/batch/tavrel-batch solve data/data_testcase1.txt --out work/out1 --boxes work/out1/boxes.csv":
        ["data/data_testcase1.txt: step 214 (and at 2 more steps): " + PRIOR_EDGE],
    # The log's columns left out, its text column, and its dropout.
    "tavrel-batch solve work/lab.csv ": ["no column for cond, deltas, ddtheta, fr, fs",
                                         "a column that nothing reads, ignored: 'note'",
                                         "1 record lacks a value that the estimate reads"],
}
# What text and csv blocks show, and what they are checked against:
#   ("output", None): what the sh block before prints, line for line in form;
#   ("file", PATH): the beginning of PATH as that block left it, in form;
#   ("synopsis", None): every option it names is in the help of its command;
#   ("csv log", None): the example log, which `records` must read with a parameters file.
SHOWN = {
    "work/run.txt: ": ("output", None),
    "k,t,": ("file", "work/results/estimates.csv"),
    "k,box,": ("file", "work/out1/boxes.csv"),
    "tavrel-batch info FILE ": ("synopsis", None),
    "build/tools/batch/tavrel-batch convert IN -o OUT ": ("synopsis", None),
    "# a comment line; blank lines are skipped too\n": ("csv log", None),
}
# Python blocks: run as scripts by test_readme_example_runs (by their BEGIN name), run here
# between code that sets up what the block takes as given and code that checks what it says
# it gives, or not run, and why.
PYTHON = {
    "import math\nimport tavrel\n": ("script", "python-example"),
    "import tavrel\nfrom distributed import Client, LocalCluster\n": ("script", "python-study"),
    "stepper = tavrel.Stepper(": ("around", (
        "import tavrel\n"
        "run = tavrel.load('data/data_testcase1.txt')\n"
        "messages = [{f: float(run[f][i]) for f in run.fields} for i in range(run.kmax)]\n",
        # and what it says the last row is
        "assert row['k'] == run.kmax - 1 and row['status'] == 'ok', row\n")),
    "from distributed.security import Security\n":
        ("not run", "connects to a scheduler on another machine over TLS, with its certificates"),
}


def test_every_readme_block_is_run_or_listed():
    blocks = readme_blocks()
    assert blocks
    for b in blocks:
        if b.lang in SHELL:
            continue  # run, unless NOT_RUN names it
        table = {"python": PYTHON, "text": SHOWN, "csv": SHOWN}.get(b.lang)
        assert table is not None, f"{b}: a block says what it is: sh, bash, python, text or csv"
        assert claim(table, b), f"{b}: neither run nor listed in this test"
        if b.lang == "python" and claim(PYTHON, b)[0] == "script":
            assert example(claim(PYTHON, b)[1]) == b.text, f"{b}: not the block test_readme_example_runs runs"
    for table in (NOT_RUN, LEFT_OUT, UNTIL_CTRL_C, WARNS, SHOWN, PYTHON):
        for key in table:
            assert any(b.text.startswith(key) for b in blocks), f"no README block begins {key!r}"


NUMBER = r"-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"


def form(shown):
    """A pattern of a shown line: its text as it is, any number where it has one, and
    anything where it has '...'."""
    out = []
    for part in re.split(rf"({NUMBER}|\.\.\.)", shown):
        if part == "...":
            out.append(".*")
        elif re.fullmatch(NUMBER, part):
            out.append(NUMBER)
        else:
            out.append(re.escape(part))
    return re.compile("".join(out))


def assert_in_form(shown, actual, what, whole=False):
    lines = [l for l in shown.splitlines() if l.strip()]
    got = actual.splitlines()
    assert len(got) == len(lines) if whole else len(got) >= len(lines), \
        f"{what}: {len(got)} lines, the README shows {len(lines)}:\n{actual}"
    for want, line in zip(lines, got):
        assert form(want).fullmatch(line), f"{what}: the README shows\n  {want}\nbut it is\n  {line}"


def assert_synopsis(block, env):
    commands = {}
    command = None
    for line in block.text.splitlines():
        m = re.match(r"(?:\S*/)?tavrel-batch (\w+)", line)
        if m:
            command = m.group(1)
        elif line.strip().startswith("tavrel-batch --version"):
            command = None
        if command:
            commands.setdefault(command, set()).update(re.findall(r"--[a-z][a-z0-9-]*", line.split("#")[0]))
    assert commands, f"{block}: names no command"
    if block.text.startswith("tavrel-batch info FILE "):
        # The synopsis of Batch use shows every command there is.
        top = subprocess.run(["tavrel-batch", "--help"], env=env, capture_output=True, text=True).stdout
        assert set(re.findall(r"^Command (\w+):", top, re.M)) == set(commands), sorted(commands)
    for command, options in commands.items():
        done = subprocess.run(["tavrel-batch", command, "--help"], env=env, capture_output=True, text=True)
        assert done.returncode == 0, f"{block}: tavrel-batch {command} --help: {done.stderr}"
        missing = sorted(o for o in options if not re.search(rf"{re.escape(o)}\b", done.stdout))
        assert not missing, f"{block}: tavrel-batch {command} has no {missing}"


def listed_names(block, output):
    """`ls DIR   # a b ... c`: the names of the comment must be in what ls printed."""
    for line in block.text.splitlines():
        m = re.match(r"ls \S+\s+#(.*)", line)
        if m:
            names = [w for w in m.group(1).split() if w != "..."]
            missing = [n for n in names if n not in output.split()]
            assert not missing, f"{block}: ls shows no {missing}"


def copy_of_repository(dest):
    tracked = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], capture_output=True)
    if tracked.returncode == 0 and tracked.stdout:
        for name in tracked.stdout.decode().split("\0"):
            src = ROOT / name
            if name and src.is_file():
                (dest / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(src, dest / name)
    else:
        shutil.copytree(ROOT, dest, dirs_exist_ok=True, ignore=lambda d, names: [
            n for n in names if n.startswith((".git", "build", "work")) or n == "__pycache__"])


def make_lab_log(sim, env, repo):
    """A boat's own log as the README's lab block takes it: ISO time stamps, latitude and
    longitude, degrees, a compass heading, a text column, a GPS dropout, no cond, fr or fs."""
    work = repo / "work"
    subprocess.run([sim, "--layout", "csv", "--records", "60", "--seed", "4", "-o", str(work / "sim.csv")],
                   env=env, check=True, capture_output=True)
    with open(work / "sim.csv", newline="") as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
    with open(work / "lab.csv", "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["stamp", "lat", "lon", "heading_deg", "rudder_deg", "sheet_deg", "vel_e", "vel_n",
                      "yaw_rate", "acc_e", "acc_n", "note"])
        for i, r in enumerate(rows):
            t = float(r["t"])
            stamp = f"2024-05-01T12:{30 + int(t) // 60:02d}:{t % 60:06.3f}+02:00"
            lat = 48.3 + float(r["y"]) / 111_132.0
            lon = -4.5 + float(r["x"]) / 74_200.0
            heading = (90.0 - math.degrees(float(r["theta"]))) % 360.0
            gps = i != 25
            out.writerow([stamp, lat if gps else "", lon if gps else "", heading,
                          math.degrees(float(r["u1"])), math.degrees(float(r["u2"])),
                          r["dx"] if gps else "NA", r["dy"] if gps else "NA", r["dtheta"], r["ddx"], r["ddy"],
                          "tack" if i == 10 else ""])
    shutil.copyfile(work / "sim.params", work / "lab.params")


def prepare(block, sim, env, repo):
    """What a block takes as given that no block before it made: the user's own logs."""
    # Only these: the folder work/ itself is the README's to make, before its first use.
    work = repo / "work"
    if block.text.startswith("build/tools/batch/tavrel-batch info data/data_testcase1.txt > work/run.params"):
        # The user's log work/run.csv, made with the header values of the bundled runs, which
        # the block is to give it.
        subprocess.run([sim, "--layout", "csv", "--wind-force", "8", "--wind-dir", "2.5", "--route",
                        "0,0,20,20,0,40,-20,20", "--start", "0,0,0", "--seed", "7", "-o", "work/run.csv"],
                       cwd=repo, env=env, check=True, capture_output=True)
        (work / "run.params").unlink()
    if "work/lab.csv" in block.text:
        make_lab_log(sim, env, repo)


def after(block, repo, done):
    """What a block that was run says it did, beyond running."""
    told = claim(WARNS, block) or ()
    for line in done.stderr.splitlines():
        if "warning" in line:
            assert any(w in line for w in told), f"{block}: a warning the README does not tell of: {line}"
    for w in told:
        assert w in done.stderr, f"{block}: the README tells of a warning it does not print: {w!r}"
    if block.text.startswith("build/tools/sim/tavrel-sim --layout 1 --records 300"):
        # The commands that made the bundled runs make them, byte for byte.
        for name in ("data_testcase1.txt", "data_testcase2.txt"):
            assert (repo / "data" / name).read_bytes() == (ROOT / "data" / name).read_bytes(), name
    if block.text.startswith("tavrel-batch solve work/lab.csv"):
        header, rows = read_csv(repo / "work/lab/estimates.csv")
        # The dropout's step says why it has no estimate; every other step has one.
        status = {r[0]: r[header.index("status")] for r in rows if r[header.index("status")]}
        assert status == {"25": "missing dx dy"}, status
        assert all(r[header.index("n_boxes")] for r in rows if r[0] != "25")
    listed_names(block, done.stdout)


def run_block(block, cmd, repo, env, limit=120):
    """The block's shell and everything it starts, ended if it outlasts limit seconds."""
    p = subprocess.Popen(cmd, cwd=repo, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, start_new_session=True)
    try:
        out, err = p.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        pytest.fail(f"{block}: still running after {limit} s")
    return subprocess.CompletedProcess(cmd, p.returncode, out, err)


def run_until_ctrl_c(block, cmd, repo, env, rows):
    p = subprocess.Popen(cmd, cwd=repo, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, start_new_session=True)
    got = []
    reader = threading.Thread(target=lambda: got.extend(p.stdout), daemon=True)
    reader.start()
    deadline = time.monotonic() + 60
    while len(got) < rows and p.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)  # nothing more comes: the follower waits at the end of the file
    os.killpg(p.pid, signal.SIGINT)
    try:
        p.wait(timeout=20)
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
    reader.join(5)
    err = p.stderr.read()
    assert p.returncode in (130, -signal.SIGINT), f"{block}: exit {p.returncode} after Ctrl-C: {err}"
    assert len(got) == rows, f"{block}: {len(got)} rows, {rows} expected; {err}"
    # "at its end follow says it is waiting and waits for more"
    assert "waiting for more" in err, err
    for k, line in enumerate(got, 1):
        row = json.loads(line)
        assert row["k"] == k and row["status"] == "ok", line


def test_readme_blocks_run_as_written(batch, sim, tmp_path):
    blocks = readme_blocks()
    repo, home = tmp_path / "repo", tmp_path / "home"
    repo.mkdir()
    home.mkdir()
    copy_of_repository(repo)
    # A repository of its own, all committed, so that git shows what the blocks leave behind.
    git = ["git", "-c", "user.name=t", "-c", "user.email=t@t", "-c", "commit.gpgsign=false"]
    for args in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "copy"]):
        subprocess.run(git + args, cwd=repo, check=True, capture_output=True)
    for relative, program in {"tools/batch/tavrel-batch": batch, "tools/sim/tavrel-sim": sim}.items():
        (repo / "build" / relative).parent.mkdir(parents=True, exist_ok=True)
        os.symlink(program, repo / "build" / relative)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "TAVREL_", "VIRTUAL_ENV"))}
    env.update(HOME=str(home), MPLBACKEND="Agg",
               PATH=os.pathsep.join([str(repo / "build/tools/batch"), str(repo / "build/tools/sim"),
                                     env.get("PATH", "/usr/bin:/bin")]),
               # Offline, and within the suite's share of the machine's cores: the packages the
               # install needs are Debian's, seen through --system-site-packages.
               PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", CMAKE_BUILD_PARALLEL_LEVEL="4")

    # The install block comes after the paving figure's block, which uses its venv.
    order = sorted(blocks, key=lambda b: (not b.text.startswith(tuple(LEFT_OUT)), b.line))
    last = None
    ran = []
    for b in order:
        if b.lang in SHELL:
            if claim(NOT_RUN, b):
                continue
            text = b.text
            if claim(LEFT_OUT, b):
                # The first command, with its continuation lines, is left out.
                lines = text.splitlines(keepends=True)
                while lines and lines[0].rstrip().endswith("\\"):
                    lines.pop(0)
                text = "".join(lines[1:])
            prepare(b, sim, env, repo)
            cmd = ["bash", "-e", "-o", "pipefail", "-c", text]
            rows = claim(UNTIL_CTRL_C, b)
            if rows:
                run_until_ctrl_c(b, cmd, repo, env, rows)
                last = None
            else:
                done = run_block(b, cmd, repo, env)
                assert done.returncode == 0, f"{b}: exit {done.returncode}\n{done.stderr[-3000:]}"
                after(b, repo, done)
                last = (b, done)
            ran.append(b.line)
        elif b.lang in ("text", "csv"):
            entry = claim(SHOWN, b)
            assert entry, f"{b}: not listed in this test"
            kind, path = entry
            if kind == "output":
                assert last, f"{b}: shows the output of a block that is not run"
                # All of it: a warning the user would see is shown too.
                assert_in_form(b.text, last[1].stdout + last[1].stderr, f"{b}, the output of line {last[0].line}",
                               whole=True)
            elif kind == "file":
                assert_in_form(b.text, (repo / path).read_text(), f"{b}: {path}")
            elif kind == "synopsis":
                assert_synopsis(b, env)
            else:
                (repo / "work").mkdir(exist_ok=True)
                (repo / "work/example.csv").write_text(b.text)
                shutil.copyfile(repo / "data/data_testcase1.txt", repo / "work/example.txt")
                params = subprocess.run(["tavrel-batch", "info", "work/example.txt"], cwd=repo, env=env,
                                        capture_output=True, text=True, check=True).stdout
                (repo / "work/example.params").write_text(params)
                done = subprocess.run(["tavrel-batch", "records", "--strict", "work/example.csv"], cwd=repo,
                                      env=env, capture_output=True, text=True)
                assert done.returncode == 0, f"{b}: {done.stderr}"
        elif b.lang == "python":
            entry = claim(PYTHON, b)
            assert entry, f"{b}: not listed in this test"
            kind, what = entry
            if kind == "around":
                before, after_block = what
                script = repo / "work" / f"block{b.line}.py"
                script.write_text(before + b.text + after_block)
                # The package as the install block put it in the venv.
                done = subprocess.run([str(home / "tavrel-env/bin/python"), str(script)], cwd=repo, env=env,
                                      capture_output=True, text=True, timeout=300)
                assert done.returncode == 0, f"{b}: {done.stderr[-3000:]}"
    assert ran
    # The examples write under work/, which git ignores: nothing lands beside the sources.
    strays = subprocess.run(["git", "status", "--porcelain", "--untracked-files=all"], cwd=repo,
                            env=env, capture_output=True, text=True, check=True).stdout
    assert not strays, f"the README's blocks leave files that git does not ignore:\n{strays}"


# ---------------------------------------------------------------------------------------------
# What the section on estimates across steps says the batch tool gives on the bundled runs.

def fusion_section():
    text = README.read_text()
    m = re.search(r"<!-- BEGIN fusion -->\n(.*?)<!-- END fusion -->", text, re.S)
    assert m, "README.md has no fusion section"
    return m.group(1)


def solve_columns(batch, tmp_path, file, options):
    out = tmp_path / re.sub(r"\W+", "_", " ".join([file.name, *options]))
    subprocess.run([batch, "solve", str(file), "--no-images", "--quiet", "--out", str(out), *options],
                   check=True, capture_output=True)
    header, rows = read_csv(out / "estimates.csv")
    return {name: [r[i] for r in rows] for i, name in enumerate(header)}


def widths(columns, lo, hi):
    import numpy as np
    return np.array([float(h) - float(l) for l, h in zip(columns[lo], columns[hi]) if l != ""])


def test_the_fusion_widths_table_is_what_solve_gives(batch, data, tmp_path):
    import numpy as np
    section = fusion_section()
    caption = re.search(r"Hull widths on the bundled runs \(`([^`]*)`, one run, every step's truth inside\s+"
                        r"both the per-step and the fused set, no restart\)", section)
    assert caption, "the widths table's caption"
    prior = caption.group(1).split()
    rows = [[c.strip() for c in line.strip().strip("|").split("|")]
            for line in section.splitlines() if re.match(r"\| (test case \d|\s*\|)", line)]
    assert len(rows) == 6, rows
    checked = 0
    for run, mode, median_a, p90_a, median_psi in rows:
        if run:
            case = re.match(r"test case (\d) .*`([^`]*)`$", run)
            file = data / f"data_testcase{case.group(1)}.txt"
            drift = case.group(2).split()
        options = prior + ([] if mode == "per step" else ["--fuse", *drift] + (["--filter"] if mode == "filter" else []))
        columns = solve_columns(batch, tmp_path, file, options)
        prefix = "" if mode == "per step" else "fused_"
        a = widths(columns, prefix + "a_lo", prefix + "a_hi")
        psi = widths(columns, prefix + "psi_arc_lo", prefix + "psi_arc_hi")
        got = [np.median(a), np.percentile(a, 90), np.median(psi)]
        for shown, value, what in zip((median_a, p90_a, median_psi), got, ("median a", "90th a", "median psi")):
            digits = len(shown.split(".")[1])
            assert f"{value:.{digits}f}" == shown, f"{run or file.name} {mode}: {what} is {value}, the table shows {shown}"
        assert set(columns["covered"]) == {"1"}, f"{file.name} {mode}: a step misses the truth"
        if prefix:
            assert set(columns["fused_covered"]) == {"1"} and set(columns["fused_reset"]) == {"0"}, f"{file.name} {mode}"
        checked += 1
    assert checked == 6


def test_the_too_small_bound_of_the_fusion_section(batch, data, tmp_path):
    section = " ".join(fusion_section().split())
    m = re.search(r"On bundled test case 2 \([^)]*\), `(--drift-a \S+ --drift-psi \S+)` keeps the truth at "
                  r"(\d+) of (\d+) steps without a single restart, where `(\S+)` and `(\S+)` keep it at all (\d+)\.",
                  section)
    assert m, "the sentence on a too-small bound"
    small, kept, steps, ra, rpsi, all_steps = m.groups()
    for drift, covered in ((small.split(), int(kept)), (["--drift-a", ra, "--drift-psi", rpsi], int(all_steps))):
        columns = solve_columns(batch, tmp_path, data / "data_testcase2.txt", ["--fuse", *drift])
        assert len(columns["k"]) == int(steps)
        assert columns["fused_covered"].count("1") == covered, drift
        assert set(columns["fused_reset"]) == {"0"}, drift


def test_the_turning_and_straight_widths_of_the_bundled_runs(batch, data, tmp_path):
    import numpy as np
    text = README.read_text()
    turning = re.search(r"\| turning steps, \\\|`dtheta`\\\| ≥ ([\d.]+) \(three steps in four\) \| (.*) \|\n", text)
    straight = re.search(r"\| straight steps, \\\|`dtheta`\\\| < ([\d.]+) \| (.*) \|\n", text)
    assert turning and straight, "the simulation section's table of widths"
    for m, keep in ((turning, lambda d, bound: abs(d) >= bound), (straight, lambda d, bound: abs(d) < bound)):
        bound, shown = float(m.group(1)), [c.strip() for c in m.group(2).split("|")]
        got = []
        for case in (1, 2):
            file = data / f"data_testcase{case}.txt"
            columns = solve_columns(batch, tmp_path, file, [])
            records = subprocess.run([batch, "records", str(file)], check=True, capture_output=True, text=True).stdout
            dtheta = [float(r["dtheta"]) for r in csv.DictReader(records.splitlines())]
            # Step k is solved from record k (the first record, k = 0, is no step).
            steps = [i for i, k in enumerate(columns["k"]) if keep(dtheta[int(k)], bound)]
            if m is turning:
                assert round(4 * len(steps) / len(columns["k"])) == 3, f"test case {case}: {len(steps)} turning steps"
            for lo, hi in (("a_lo", "a_hi"), ("psi_arc_lo", "psi_arc_hi")):
                got.append(np.median([float(columns[hi][i]) - float(columns[lo][i]) for i in steps]))
        for s, value in zip(shown, got):
            digits = len(s.split(".")[1])
            assert f"{value:.{digits}f}" == s, f"{m.group(0).strip()}: {value} where the table shows {s}"


def test_what_the_study_shows(tmp_path):
    import numpy as np
    import tavrel
    code = example("python-study")
    noises = eval(re.search(r"for n in (\([^)]*\))", code).group(1))
    seeds = eval(re.search(r"for s in (\([^)]*\))", code).group(1))
    runs = {f"noise {n} seed {s}": tavrel.simulate(records=300, noise=n, seed=s) for n in noises for s in seeds}
    table = tavrel.study(runs)
    text = " ".join(README.read_text().split())
    m = re.search(r"What the study shows, over (\d+) runs of (\d+) steps: the median hull width stays at "
                  r"([\d.]+) to ([\d.]+) for `a` and ([\d.]+) to ([\d.]+) rad for `psi` whatever the noise", text)
    assert m, "the paragraph on what the study shows"
    assert int(m.group(1)) == len(runs) and int(m.group(2)) == len(table["k"]) // len(runs)
    noise = np.asarray(table["noise"])
    a = np.asarray(table["a_hi"]) - np.asarray(table["a_lo"])
    psi = np.asarray(table["psi_arc_hi"]) - np.asarray(table["psi_arc_lo"])
    for (lo, hi), w in (((m.group(3), m.group(4)), a), ((m.group(5), m.group(6)), psi)):
        # Over the steps that kept a box: past the bounds some pavings are empty.
        medians = [np.median(w[(noise == n) & ~np.isnan(w)]) for n in noises]
        digits = len(lo.split(".")[1])
        assert (f"{min(medians):.{digits}f}", f"{max(medians):.{digits}f}") == (lo, hi), medians
    covered = {n: np.mean(np.asarray(table["covered"])[noise == n]) for n in noises}
    assert "up to a noise of 1 (every measurement within its bound) every step's boxes hold the true wind" in text
    assert all(covered[n] == 1.0 for n in noises if n <= 1)
    shares = re.search(r"drops to ([\d.]+) % at ([\d.]+), ([\d.]+) % at ([\d.]+) and ([\d.]+) % at ([\d.]+)\.", text)
    assert shares, "the shares of steps covering the truth"
    for share, n in zip(shares.groups()[::2], shares.groups()[1::2]):
        assert f"{100 * covered[float(n)]:.1f}" == share, (n, covered[float(n)])


def test_every_command_takes_the_options_the_readme_says(batch):
    text = " ".join(README.read_text().split())
    m = re.search(r"Every command also takes (.*?); see \[Your own runs\]", text)
    assert m, "the sentence on the options every command takes"
    options = set(re.findall(r"`(--[a-z][a-z0-9-]*)", m.group(1))) - {"--in-layout"}
    for first, last, prefix in (("--p1", "--p10", "--p"), ("--e1", "--e7", "--e")):
        assert {first, last} <= options
        options |= {f"{prefix}{i}" for i in range(int(first[3:]), int(last[3:]) + 1)}
    top = subprocess.run([batch, "--help"], capture_output=True, text=True, check=True).stdout
    commands = re.findall(r"^Command (\w+):", top, re.M)
    assert {"info", "records", "solve", "convert", "follow"} <= set(commands), commands
    for command in commands:
        help_text = subprocess.run([batch, command, "--help"], capture_output=True, text=True, check=True).stdout
        # convert's --layout is the layout it writes; the input's is --in-layout.
        wanted = (options | {"--in-layout"}) if command == "convert" else options
        missing = sorted(o for o in wanted if not re.search(rf"^\s*(?:-\w,)?{re.escape(o)}\b", help_text, re.M))
        assert not missing, f"tavrel-batch {command} takes no {missing}"


def test_the_readme_links_lead_somewhere():
    text = README.read_text()
    # Headings outside the code blocks, and their anchors as GitHub makes them.
    prose = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
    slugs = [re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-")
             for h in re.findall(r"^#+ (.*)$", prose, re.M)]
    # A link to a heading that is there twice lands on the first.
    assert len(slugs) == len(set(slugs)), sorted(s for s in slugs if slugs.count(s) > 1)
    for target in re.findall(r"\]\(([^)\s]+)\)", prose):
        if target.startswith("#"):
            assert target[1:] in slugs, f"README.md links to {target}, which no heading is"
        elif not re.match(r"\w+:", target):
            assert (ROOT / target).exists(), f"README.md links to {target}, which is not in the repository"


def test_the_build_options_table_is_the_build_s():
    table = dict(re.findall(r"^\| `(TAVREL_\w+)` \| ([^|]*?) \|", README.read_text(), re.M))
    cmake = (ROOT / "CMakeLists.txt").read_text()
    declared = dict(re.findall(r"^option\((TAVREL_\w+) \"[^\"]*\"\s*(\S*?)\)?$", cmake, re.M))
    declared.update(re.findall(r"^set\((TAVREL_\w+) (\"\"|\S+) CACHE", cmake, re.M))
    assert set(table) == set(declared), (sorted(table), sorted(declared))
    for name, default in declared.items():
        shown = {"\"\"": "empty"}.get(default, default)
        if shown in ("ON", "OFF", "empty"):
            assert table[name] == shown, f"{name}: the README says {table[name]}, the build {shown}"


def table_after(text, lead):
    """The names in backticks of the first column of the table after the sentence lead."""
    start = text.index(lead)
    rows = re.search(r"\n(\|.*\|\n)+", text[start:]).group(0)
    names = []
    for row in rows.strip().splitlines()[2:]:
        names += re.findall(r"`([^`]+)`", row.split("|")[1])
    return names


def test_the_column_tables_are_the_files_columns(batch, data, tmp_path):
    estimates, boxes = run_batch_solve(batch, tmp_path, data / "data_testcase1.txt")
    text = README.read_text()
    assert table_after(text, "The columns of `estimates.csv`, one row per step:") == read_csv(estimates)[0]
    assert table_after(text, "writes `work/out1/boxes.csv`") == read_csv(boxes)[0]


def test_the_layout_table_names_folders_that_are_there():
    text = README.read_text()
    folders = table_after(text, "## Layout of the repository")
    assert folders
    for folder in folders:
        assert (ROOT / folder).is_dir(), f"README.md: no folder {folder}"
