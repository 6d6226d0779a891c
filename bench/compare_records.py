#!/usr/bin/env python3
"""Runs quenor-select and quenor-evaluate of two builds over a matrix of
settings on the shared real graphs and compares their JSON records field by
field, leaving out what differs between any two runs (times, resident memory,
the program's own path, the record's file). A refactoring that changes no behaviour leaves every
record identical. The matrix covers every algorithm in target mode, those that
answer a budget in budget mode, the adaptive one, every probability setting
(a column exported from a run), the values' own stream, and the same runs from
the graphs' binary stores (made by the old build's quenor-import).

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

VOLATILE = {"wall_seconds", "cpu_seconds", "peak_rss_bytes", "phases", "provenance"}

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
# (algorithm, samples, budget K, graphs it runs on)
BUDGETS = [
    ("greedy", 10, 5, 2),
    ("degree", 30, 10, None),
    ("random", 20, 5, 3),
    ("centrality", 10, 3, 2),
    ("ris", 0, 20, None),
    ("static-greedy", 20, 10, 3),
    ("brute-force", 5, 1, 1),
]
# (algorithm, samples, fraction of n for J, graphs it runs on: None = all)
ALGORITHMS = [
    ("static-greedy", 20, 0.02, 3),
    ("degree", 50, 0.02, None),
    ("random", 20, 0.01, None),
    ("ris", 0, 0.05, None),
    ("full-coverage", 20, 0.05, None),
    ("instance-greedy", 3, 0.02, 5),
    ("centrality", 10, 0.01, 3),
    ("greedy", 10, 0.01, 3),
    ("brute-force", 5, 0.002, 1),
]


def without_timings(value):
    """The value without any phase's seconds, at any depth (a realization's too)."""
    if isinstance(value, dict):
        return {k: without_timings(v) for k, v in value.items() if not k.endswith("_seconds")}
    if isinstance(value, list):
        return [without_timings(v) for v in value]
    return value


def normalise(record):
    record = without_timings({k: v for k, v in record.items() if k not in VOLATILE})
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


def graph_cases(rel, path, gi, n, settings, tag):
    for model, prob in settings:
        common = ["--graph", path, "--model", model, "--probabilities", prob, "--random-seed", "7"]
        for alg, samples, frac, most in ALGORITHMS:
            if most is not None and gi >= most:
                continue
            target = max(2, int(frac * n))
            args = common + ["--algorithm", alg, "--target", str(target)]
            if samples:
                args += ["--samples", str(samples)]
            yield ("select", f"{tag}{rel} {model}/{prob} {alg} J={target}", args)
        for alg, samples, k, most in BUDGETS:
            if most is not None and gi >= most:
                continue
            args = common + ["--algorithm", alg, "--budget", str(k)]
            if samples:
                args += ["--samples", str(samples)]
            yield ("select", f"{tag}{rel} {model}/{prob} {alg} K={k}", args)
        if gi < 3:
            target = max(2, int(0.02 * n))
            yield ("select", f"{tag}{rel} {model}/{prob} asti J={target}",
                   common + ["--algorithm", "asti", "--target", str(target), "--realizations", "4", "--batch", "2"])
        yield ("evaluate", f"{tag}{rel} {model}/{prob} evaluate",
               ["--graph", path, "--model", model, "--probabilities", prob,
                "--seed-list", "0,1,2,3,5,8,13", "--samples", "2000", "--random-seed", "3"])


def column_file(old, path, model, prob, tmp):
    """An edge list "u v value" of the values a run gives the graph's edges."""
    fd, out = tempfile.mkstemp(dir=tmp, suffix=".txt")
    os.close(fd)
    subprocess.run([os.path.join(old, "quenor-evaluate"), "--graph", path, "--model", model, "--probabilities", prob,
                    "--seed-list", "0", "--samples", "1", "--export-probabilities", out],
                   capture_output=True, check=True)
    return out


def store_file(old, path, tmp):
    base = os.path.join(tmp, os.path.basename(path))
    subprocess.run([os.path.join(old, "quenor-import"), "--binary", path, base + ".qs", base + ".ids"],
                   capture_output=True, check=True)
    return base + ".qs"


def cases(data, quick, old, tmp):
    graphs = GRAPHS[:4] if quick else GRAPHS
    for gi, rel in enumerate(graphs):
        path = os.path.join(data, rel)
        if not os.path.exists(path):
            continue
        n = node_count(path)
        yield from graph_cases(rel, path, gi, n, SETTINGS, "")
        # The values' own stream.
        yield ("select", f"{rel} ic/levels probability seed",
               ["--graph", path, "--model", "ic", "--probabilities", "levels", "--probability-seed", "5",
                "--algorithm", "degree", "--target", str(max(2, n // 50)), "--samples", "20"])
        if gi < 3:
            ic_column = column_file(old, path, "ic", "trivalency", tmp)
            lt_column = column_file(old, path, "lt", "indegree", tmp)
            yield from graph_cases(rel, ic_column, gi, n, [("ic", "column")], "ic column of ")
            yield from graph_cases(rel, lt_column, gi, n, [("lt", "column")], "lt column of ")
            yield from graph_cases(rel, store_file(old, ic_column, tmp), gi, n, [("ic", "column")], "store of ic column of ")
        if gi < 4:
            yield from graph_cases(rel, store_file(old, path, tmp), gi, n, SETTINGS, "store of ")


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
    ap.add_argument("--data", default=os.environ.get("QUENOR_DATA") or os.path.join(here, "..", "..", "shared", "data"),
                    help="the folder of the real graphs (default: $QUENOR_DATA, else ../shared/data)")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 4))
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--quick", action="store_true", help="the four smallest graphs only")
    a = ap.parse_args()
    bad = 0
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        todo = list(cases(a.data, a.quick, a.old, tmp))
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
