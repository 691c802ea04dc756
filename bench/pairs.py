#!/usr/bin/env python3
"""Times two commands side by side: A B A B ..., each run preceded by its own untimed
preparation (the last run's output removed), and the ratio B/A taken per pair, so that the
machine's speed steps (on shared machines, tens of percent every few hundred milliseconds)
fall on both sides of a pair alike.

    python3 bench/pairs.py PLAN.json OUT.json

PLAN is a list of comparisons:
    {"name": "c-text", "pairs": 9, "warmup": 1,
     "a": {"label": "vyko", "cwd": "...", "argv": [...], "stdout": "path or null",
           "stdin": "path or null", "env": {"K": "V" or null to unset},
           "prepare": "shell text with absolute paths, run before cwd may exist, or null"},
     "b": {...}}
OUT gets per comparison the times of A and B (seconds), the ratios B/A per pair, and the
median and quartiles of the ratios and of each side's times. Commands run without a shell;
a command that fails ends the script with exit code 1.
"""
import json
import os
import statistics
import subprocess
import sys
import time


def quartiles(xs):
    xs = sorted(xs)
    if len(xs) == 1:
        return xs[0], xs[0], xs[0]
    q = statistics.quantiles(xs, n=4, method="inclusive")
    return q[0], statistics.median(xs), q[2]


def run(side):
    if side.get("prepare"):
        subprocess.run(side["prepare"], shell=True, check=True)  # absolute paths
    env = dict(os.environ)
    for k, v in side.get("env", {}).items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    out = open(side["stdout"], "wb") if side.get("stdout") else subprocess.DEVNULL
    inp = open(side["stdin"], "rb") if side.get("stdin") else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        p = subprocess.Popen(side["argv"], cwd=side.get("cwd"), env=env, stdin=inp, stdout=out,
                             stderr=subprocess.DEVNULL)
        rc = p.wait()
        took = time.perf_counter() - start
    finally:
        if out is not subprocess.DEVNULL:
            out.close()
        if inp is not subprocess.DEVNULL:
            inp.close()
    if rc != 0:
        sys.exit("pairs.py: %s exited with %d: %s" % (side["label"], rc, " ".join(side["argv"])))
    return took


def main():
    plan = json.load(open(sys.argv[1]))
    results = {}
    for c in plan:
        for _ in range(c.get("warmup", 1)):
            run(c["a"])
            run(c["b"])
        ta, tb = [], []
        for _ in range(c["pairs"]):
            ta.append(run(c["a"]))
            tb.append(run(c["b"]))
        ratios = [b / a for a, b in zip(ta, tb)]
        results[c["name"]] = {
            "a": c["a"]["label"], "b": c["b"]["label"], "times_a": ta, "times_b": tb,
            "ratios": ratios, "ratio": quartiles(ratios), "time_a": quartiles(ta),
            "time_b": quartiles(tb),
        }
        r = results[c["name"]]["ratio"]
        print("%-24s %-16s vs %-22s %.2fx (%.2f-%.2f)" % (c["name"], c["a"]["label"],
              c["b"]["label"], r[1], r[0], r[2]), file=sys.stderr)
    json.dump(results, open(sys.argv[2], "w"), indent=1)


if __name__ == "__main__":
    main()
