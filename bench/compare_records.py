#!/usr/bin/env python3
"""Runs quenor-select and quenor-evaluate of two builds over a matrix of
settings on the shared real graphs and compares their JSON records field by
field, leaving out what differs between any two runs (times, resident memory,
the program's own path, the record's file). A refactoring that changes no behaviour leaves every
record identical.

    bench/compare_records.py OLD_BIN_DIR NEW_BIN_DIR [--data DIR] [--jobs J]
                             [--threads T] [--quick]

Each BIN_DIR holds quenor-select and quenor-evaluate (a build directory).
Prints one line per differing record and a closing count; exits 1 when any
record differs or any run's status or standard error differs.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

VOLATILE = {"wall_seconds", "cpu_seconds", "peak_rss_bytes", "phases"}

# (graph file under the data folder, J as a fraction of n)
GRAPHS = [
    "email-eu-core/email-eu-core.txt",
    "ca-grqc/ca-grqc.txt",
    "ca-hepth/ca-hepth-simple.txt",
    "wiki-vote/wiki-vote.txt",
    "nethept/nethept.txt",
    "ego-facebook/ego-facebook.txt",
]
SETTINGS = [("ic", "levels"), ("ic", "wc"), ("ic", "uniform:0.01"), ("ic", "trivalency"), ("lt", "indegree")]
# (algorithm, samples, fraction of n for J, graphs it runs on: None = all)
ALGORITHMS = [
    ("degree", 50, 0.02, None),
    ("random", 20, 0.01, None),
    ("ris", 0, 0.05, None),
    ("full-coverage", 20, 0.05, None),
    ("instance-greedy", 3, 0.02, 5),
    ("centrality", 10, 0.01, 3),
    ("greedy", 10, 0.01, 3),
    ("brute-force", 5, 0.002, 1),
]


def normalise(record):
    record = {k: v for k, v in record.items() if k not in VOLATILE}
    if "command_line" in record:  # without the program's path and the record's own file
        line = record["command_line"][1:]
        if "--json" in line:
            at = line.index("--json")
            del line[at:at + 2]
        record["command_line"] = line
    return record


def node_count(path):
    with open(path) as f:
        return int(f.readline().split()[0])


def cases(data, quick):
    graphs = GRAPHS[:4] if quick else GRAPHS
    for gi, rel in enumerate(graphs):
        path = os.path.join(data, rel)
        if not os.path.exists(path):
            continue
        n = node_count(path)
        for model, prob in SETTINGS:
            for alg, samples, frac, most in ALGORITHMS:
                if most is not None and gi >= most:
                    continue
                target = max(2, int(frac * n))
                args = ["--graph", path, "--model", model, "--probabilities", prob,
                        "--algorithm", alg, "--target", str(target), "--random-seed", "7"]
                if samples:
                    args += ["--samples", str(samples)]
                yield ("select", f"{rel} {model}/{prob} {alg} J={target}", args)
            yield ("evaluate", f"{rel} {model}/{prob} evaluate",
                   ["--graph", path, "--model", model, "--probabilities", prob,
                    "--seed-list", "0,1,2,3,5,8,13", "--samples", "2000", "--random-seed", "3"])


def run(bindir, kind, args, threads, tmp):
    fd, out = tempfile.mkstemp(dir=tmp, suffix=".json")
    os.close(fd)
    exe = os.path.join(bindir, "quenor-" + kind)
    p = subprocess.run([exe] + args + ["--threads", str(threads), "--json", out],
                       capture_output=True, text=True)
    try:
        with open(out) as f:
            text = f.read()
        rec = normalise(json.loads(text)) if text else None
    finally:
        os.unlink(out)
    return p.returncode, p.stderr, rec


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--data", default=os.path.join(here, "..", "..", "shared", "data"))
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 4))
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--quick", action="store_true", help="the four smallest graphs only")
    a = ap.parse_args()
    todo = list(cases(a.data, a.quick))
    bad = 0
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        def both(case):
            kind, label, args = case
            return label, run(a.old, kind, args, a.threads, tmp), run(a.new, kind, args, a.threads, tmp)
        for label, old, new in pool.map(both, todo):
            if old != new:
                bad += 1
                why = "status" if old[0] != new[0] else "stderr" if old[1] != new[1] else "record"
                print(f"differs ({why}): {label}")
                if why == "record" and old[2] and new[2]:
                    for k in sorted(set(old[2]) | set(new[2])):
                        if old[2].get(k) != new[2].get(k):
                            print(f"    {k}: {str(old[2].get(k))[:120]} -> {str(new[2].get(k))[:120]}")
                elif why == "stderr":
                    print(f"    {old[1].strip()[:200]!r} -> {new[1].strip()[:200]!r}")
    print(f"{len(todo) - bad} of {len(todo)} records identical")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
