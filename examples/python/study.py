#!/usr/bin/python3
"""A small study with the Python module: how many seeds do degree, greedy
and ris need to reach three targets on NetHEPT (IC, weighted cascade), over
five random seeds; each seed set is evaluated on fresh samples, and the
seeds are plotted against J with error bars.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/study.py [--threads T]

The graph is NetHEPT from the data folder ($QUENOR_DATA, else ../shared/data
beside the checkout) unless --graph names another; the figure and its JSON go
to nethept-study.png and nethept-study.json in the current directory unless
--out names another file (the copies beside this script, which the manual
shows, are written only when --out names them). --quick runs the same study
on the repository's small example graph with fewer samples (CI runs it)."""
import argparse
import json
import os
import sys
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import networkx as nx  # noqa: E402
import numpy as np  # noqa: E402

import quenor  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.environ.get("QUENOR_DATA") or os.path.join(HERE, "..", "..", "..", "shared", "data")


def read_graph(path):
    """A graph data file (N M, then one pair a line) or an edge list, as a
    NetworkX DiGraph: the way a notebook would have its graph."""
    G = nx.DiGraph()
    with open(path) as f:
        first = f.readline().split()
        rows = [line.split()[:2] for line in f if line.strip() and not line.startswith("#")]
    header = len(first) == 2 and len(rows) == int(first[1])
    if not header:
        rows.insert(0, first[:2])
    else:
        G.add_nodes_from(range(int(first[0])))
    G.add_edges_from((int(u), int(v)) for u, v in rows)
    return G


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--graph", default=os.path.join(DATA, "nethept", "nethept.txt"),
                    help="the graph (default: nethept/nethept.txt in $QUENOR_DATA, else ../shared/data)")
    ap.add_argument("--out", default="nethept-study.png", help="the figure; its JSON goes beside it "
                    "(default: nethept-study.png in the current directory)")
    ap.add_argument("--threads", type=int, default=None, help="threads per run (default: every core)")
    ap.add_argument("--quick", action="store_true", help="the small example graph, few samples (for CI)")
    args = ap.parse_args()
    if args.quick:
        args.graph = os.path.join(HERE, "..", "graph.txt")
    samples, evaluations = (50, 200) if args.quick else (1000, 10000)

    if not os.path.exists(args.graph):
        sys.exit(f"study.py: {args.graph} not found: give --graph, or set QUENOR_DATA to the folder of the real graphs.")
    G = read_graph(args.graph)
    graph = quenor.Graph.from_networkx(G)
    n = graph.n
    targets = [max(2, round(n * f)) for f in (0.01, 0.02, 0.05)]
    algorithms = ["degree", "greedy", "ris"]
    random_seeds = [1, 2, 3, 4, 5]
    print(f"{os.path.basename(args.graph)}: {n} nodes, {graph.m} edges; targets {targets}")

    rows = []
    for algorithm in algorithms:
        for J in targets:
            for seed in random_seeds:
                t = time.monotonic()
                r = quenor.select(graph, model="ic", probabilities="wc", algorithm=algorithm, target=J,
                                  samples=samples, random_seed=seed, threads=args.threads, progress=sys.stderr.isatty())
                e = quenor.evaluate(graph, r["seeds"], model="ic", probabilities="wc", samples=evaluations,
                                    random_seed=1000 + seed, threads=args.threads)
                rows.append(dict(algorithm=algorithm, target=J, random_seed=seed, seeds=r["seed_count"],
                                 reached=r["target_reached"], spread=e["mean"], stderr=e["stderr"],
                                 seconds=time.monotonic() - t))
                print(f"{algorithm:7s} J={J:4d} seed {seed}: {r['seed_count']:3d} seeds, "
                      f"evaluated spread {e['mean']:.1f} ± {e['stderr']:.1f}")

    fig, ax = plt.subplots(1, 2, figsize=(10, 4))
    for algorithm, marker in zip(algorithms, "osd"):
        mine = [[x for x in rows if x["algorithm"] == algorithm and x["target"] == J] for J in targets]
        seeds = np.array([[x["seeds"] for x in m] for m in mine], dtype=float)
        spread = np.array([[x["spread"] for x in m] for m in mine])
        ax[0].errorbar(targets, seeds.mean(1), yerr=seeds.std(1, ddof=1), marker=marker, capsize=3, label=algorithm)
        ax[1].errorbar(targets, spread.mean(1) / np.array(targets), yerr=spread.std(1, ddof=1) / np.array(targets),
                       marker=marker, capsize=3, label=algorithm)
    ax[0].set(xlabel="target spread J", ylabel="seeds needed", title="seeds to reach J (5 random seeds, ±1 sd)")
    ax[1].axhline(1.0, color="grey", lw=0.8, ls="--")
    ax[1].set(xlabel="target spread J", ylabel="evaluated spread / J", title="spread of the sets on fresh samples")
    for a in ax:
        a.legend()
        a.grid(alpha=0.3)
    fig.suptitle(f"{os.path.basename(args.graph)} ({n} nodes), IC with weighted cascade probabilities")
    fig.tight_layout()
    fig.savefig(args.out, dpi=110)
    with open(os.path.splitext(args.out)[0] + ".json", "w") as f:
        json.dump(rows, f, indent=1)
    print(f"wrote {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
