#!/usr/bin/python3
"""The Python module's two targets, measured against the command line.

overhead: NetHEPT, ris, IC with weighted cascade probabilities, J = 1% of the
  nodes: the time of a quenor.select call and of a quenor-select process,
  each against the algorithm's own time (the record's wall_seconds), median
  of --repeat runs of each.
memory: a random graph of --edges edges on --nodes ids, as NumPy arrays and as
  the edge list file they make: the peak resident memory of a process that
  builds the graph with Graph.from_edges (arrays included) and of quenor-select
  loading the file, each followed by the same short run (degree, J = 1).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_targets.py overhead --build build
    PYTHONPATH=build/python /usr/bin/python3 bench/python_targets.py memory --build build --edges 100000000
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.environ.get("QUENOR_DATA") or os.path.join(HERE, "..", "..", "shared", "data")
NETHEPT = os.path.join(DATA, "nethept", "nethept.txt")


def overhead(args):
    import quenor

    n = int(open(args.graph).readline().split()[0])
    J = max(1, round(n / 100))
    flags = ["--graph", args.graph, "--model", "ic", "--probabilities", "wc", "--algorithm", "ris",
             "--target", str(J), "--threads", str(args.threads)]
    cli, py = [], []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "r.json")
        for _ in range(args.repeat):
            t = time.perf_counter()
            subprocess.run([os.path.join(args.build, "quenor-select"), *flags, "--json", out], check=True,
                           stdout=subprocess.DEVNULL)
            total = time.perf_counter() - t
            cli.append((total, json.load(open(out))["wall_seconds"]))
            g = quenor.Graph.from_file(args.graph)  # once per notebook
            t = time.perf_counter()
            r = quenor.select(g, model="ic", probabilities="wc", algorithm="ris", target=J, threads=args.threads)
            total = time.perf_counter() - t
            py.append((total, r["wall_seconds"]))
    report = {}
    for name, runs in (("command line", cli), ("python", py)):
        total = statistics.median(t for t, _ in runs)
        algo = statistics.median(a for _, a in runs)
        report[name] = dict(total_s=total, algorithm_s=algo, overhead_s=total - algo)
        print(f"{name:12s}: call {total * 1e3:8.1f} ms, algorithm {algo * 1e3:8.1f} ms, "
              f"outside the algorithm {(total - algo) * 1e3:7.1f} ms ({100 * (total - algo) / algo:5.1f}%)")
    d = report["python"]["total_s"] - report["command line"]["total_s"]
    print(f"python call - command line: {d * 1e3:+.1f} ms = {100 * d / report['python']['algorithm_s']:+.1f}% "
          f"of the algorithm's time (J = {J}, {args.repeat} runs each, medians)")


CHILD = r"""
import resource, sys, numpy as np, quenor
n, m, seed = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(seed)
src = rng.integers(0, n, m, dtype=np.int32)
dst = rng.integers(0, n, m, dtype=np.int32)
arrays = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
g = quenor.Graph.from_edges(src, dst)
built = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
r = quenor.select(g, algorithm="degree", target=1, samples=1, probabilities="uniform:0.01")
print(arrays, built, r["peak_rss_bytes"], r["graph"]["nodes"], r["graph"]["edges"])
"""


def memory(args):
    with tempfile.TemporaryDirectory(dir=args.tmp) as tmp:
        p = subprocess.run([sys.executable, "-c", CHILD, str(args.nodes), str(args.edges), "7"], check=True,
                           capture_output=True, text=True)
        arrays, built, run_peak, nodes, edges = map(int, p.stdout.split())
        # The same arrays as an edge list file.
        import numpy as np

        rng = np.random.default_rng(7)
        src = rng.integers(0, args.nodes, args.edges, dtype=np.int32)
        dst = rng.integers(0, args.nodes, args.edges, dtype=np.int32)
        path = os.path.join(tmp, "edges.txt")
        with open(path, "w") as f:
            step = 5_000_000
            for a in range(0, args.edges, step):
                f.write("".join(f"{u} {v}\n" for u, v in zip(src[a:a + step].tolist(), dst[a:a + step].tolist())))
        del src, dst
        out = os.path.join(tmp, "r.json")
        subprocess.run([os.path.join(args.build, "quenor-select"), "--graph", path, "--model", "ic",
                        "--probabilities", "uniform:0.01", "--algorithm", "degree", "--target", "1",
                        "--samples", "1", "--json", out], check=True, stdout=subprocess.DEVNULL)
        rec = json.load(open(out))
    assert (rec["graph"]["nodes"], rec["graph"]["edges"]) == (nodes, edges)
    cli = rec["peak_rss_bytes"]
    g = 2**30
    print(f"{edges} edges, {nodes} nodes")
    print(f"python: arrays {arrays / g:.2f} GiB, after from_edges {built / g:.2f} GiB, after the run {run_peak / g:.2f} GiB")
    print(f"command line: load and run {cli / g:.2f} GiB")
    print(f"python / command line: from_edges {built / cli:.3f}, with the run {run_peak / cli:.3f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=["overhead", "memory"])
    ap.add_argument("--build", default="build")
    ap.add_argument("--graph", default=NETHEPT)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--nodes", type=int, default=10_000_000)
    ap.add_argument("--edges", type=int, default=100_000_000)
    ap.add_argument("--tmp", default=None)
    args = ap.parse_args()
    overhead(args) if args.what == "overhead" else memory(args)


if __name__ == "__main__":
    main()
