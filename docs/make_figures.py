#!/usr/bin/python3
"""Makes the README's figures with the tavrel package: the estimates and study figures of
the section "From Python", the paving figure of "For researchers", the per-step against
fused hulls of "Estimates across steps" and the band a long run is drawn as.

    PYTHONPATH=build/python /usr/bin/python3 docs/make_figures.py

Needs the package (built by the project's CMake build, or installed) and matplotlib.
"""

import math
import pathlib

import matplotlib

matplotlib.use("Agg")

import tavrel  # noqa: E402

DOCS = pathlib.Path(__file__).resolve().parent
ROOT = DOCS.parent


def save(fig, name):
    path = DOCS / name
    fig.savefig(path, dpi=90)
    print(f"{path.relative_to(ROOT)}: written")


def main():
    # The worked example of the README, as it is written there.
    run = tavrel.simulate(records=300, seed=3, wind_dir=6.0, wind_turn=0.008)
    result = tavrel.solve(run, prior_psi=(0, 2 * math.pi))
    save(tavrel.plot.estimates(result, title="simulated run: the wind turns through 2π"),
         "python-estimates.png")

    runs = {f"noise {n} seed {s}": tavrel.simulate(records=300, noise=n, seed=s)
            for n in (0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0) for s in (1, 2, 3)}
    save(tavrel.plot.study(tavrel.study(runs), x="noise"), "python-study.png")

    solved = tavrel.solve(ROOT / "data" / "data_testcase1.txt", boxes=True)
    save(tavrel.plot.paving(solved, 100), "paving.png")

    fusion()
    long_run()


def fusion():
    # A wind that turns through 2π at 0.008 rad/s, fused with bounds above its drift.
    run = tavrel.simulate(records=300, seed=5, noise=0.5, wind_dir=6.0, wind_turn=0.008)
    fused = tavrel.solve(run, prior_psi=(0, 2 * math.pi), fuse=(0.03, 0.01))
    save(tavrel.plot.estimates(fused, title="per-step and fused hulls (smoother, drift-a 0.03, drift-psi 0.01)"),
         "fusion.png")



def long_run():
    # 3,000 records: too many steps for a bar each, so the hulls are drawn as a band.
    run = tavrel.simulate(records=3000, seed=7, noise=0.5, wind_dir=5.5, wind_turn=0.004)
    fused = tavrel.solve(run, prior_psi=(0, 2 * math.pi), fuse=(0.03, 0.01))
    save(tavrel.plot.estimates(fused, title="a long run, drawn as a band: 3,000 steps, fused"), "long-run.png")


if __name__ == "__main__":
    main()
