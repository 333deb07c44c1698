#!/usr/bin/python3
"""Measures a speed trick with and without it in one run.

    bench/interleave.py [--counter=NAME] ROUNDS FILTER NAME=PROGRAM [NAME=PROGRAM ...]

Each PROGRAM is a build of the same Google Benchmark program (one with the trick, one
without; the first is the baseline). Every round runs each of them once, in a fresh random
order, on the benchmarks that FILTER selects; the table gives the median real time of each
program over the rounds and its difference from the baseline, then the fastest time. On a shared machine compare only
figures from one table: the machine's speed drifts between runs. --counter=NAME gives the
same tables for a counter the benchmarks report (cpu_ms, say) beside the real time.
"""
import json
import random
import statistics
import subprocess
import sys


def main():
    args = sys.argv[1:]
    counter = None
    if args and args[0].startswith('--counter='):
        counter = args.pop(0).split('=', 1)[1]
    if len(args) < 3:
        sys.exit(__doc__)
    rounds, flt = int(args[0]), args[1]
    progs = [a.split('=', 1) for a in args[2:]]
    times = {}
    for _ in range(rounds):
        order = progs[:]
        random.shuffle(order)
        for name, program in order:
            out = subprocess.run([program, '--benchmark_filter=' + flt, '--benchmark_format=json',
                                  '--benchmark_min_time=0.2'], capture_output=True, text=True,
                                 check=True).stdout
            for b in json.loads(out)['benchmarks']:
                times.setdefault((b['name'], name), []).append(b['real_time'])
                if counter is not None and counter in b:
                    times.setdefault((b['name'] + ' ' + counter, name), []).append(b[counter])
    base = progs[0][0]
    for title, pick in (('median', statistics.median), ('fastest', min)):
        print('%-40s' % ('benchmark (%s)' % title) + ''.join('%16s' % n for n, _ in progs))
        for bench in sorted({k[0] for k in times}):
            t0 = pick(times[(bench, base)])
            cells = ['%10.1f      ' % t0]
            for n, _ in progs[1:]:
                t = pick(times[(bench, n)])
                cells.append('%10.1f %+5.1f%%' % (t, 100 * (t / t0 - 1)))
            print('%-40s' % bench + ''.join('%16s' % c for c in cells))


if __name__ == '__main__':
    main()
