#!/usr/bin/python3
"""Plots a quenor-sweep results.csv.

Writes two PNG files:
  <prefix>-seeds.png  seeds needed against J, one line per algorithm, one panel per model
  <prefix>-cpu.png    CPU seconds against J, same layout (log scale when the times spread widely)

Usage: /usr/bin/python3 tools/quenor_plot.py <results.csv> [<prefix>]
The prefix defaults to the CSV path without ".csv". Failed runs are left out
and counted on standard error. Needs Debian's python3-matplotlib.
"""

import csv
import os
import sys

ALGORITHMS = {
    1: "Greedy 1 (lazy greedy)",
    2: "Greedy 2 (per sample)",
    3: "Random",
    4: "Degree",
    5: "Centrality",
    6: "Brute force",
    7: "Full coverage",
}
MODELS = {1: "Independent Cascade", 2: "Linear Threshold"}
COLUMNS = ["graph", "algorithm", "model", "J", "sample_n", "seeds", "cpu_seconds", "status", "error"]


def fail(message):
    sys.stderr.write("quenor_plot: %s\n" % message)
    sys.exit(1)


def read_rows(path):
    try:
        with open(path, newline="") as f:
            reader = csv.DictReader(f)
            missing = [c for c in COLUMNS if c not in (reader.fieldnames or [])]
            if missing:
                fail("%s: not a quenor-sweep results file (missing columns: %s)" % (path, ", ".join(missing)))
            rows, failed = [], 0
            for line, r in enumerate(reader, start=2):
                if r["status"] != "0" or r["error"] or r["seeds"] == "":
                    failed += 1
                    continue
                try:
                    rows.append({
                        "graph": r["graph"],
                        "alg": int(r["algorithm"]),
                        "model": int(r["model"]),
                        "J": int(r["J"]),
                        "sample_n": int(r["sample_n"]),
                        "seeds": int(r["seeds"]),
                        "cpu": float(r["cpu_seconds"]),
                    })
                except ValueError as e:
                    fail("%s:%d: %s" % (path, line, e))
    except OSError as e:
        fail("cannot read %s: %s" % (path, e.strerror))
    if failed:
        sys.stderr.write("quenor_plot: %d failed run(s) left out\n" % failed)
    if not rows:
        fail("%s: no successful runs to plot" % path)
    return rows


def series(rows, model):
    """(label, [J], [row]) per algorithm (and sample count when there are several)."""
    several_n = len({r["sample_n"] for r in rows}) > 1
    keys = sorted({(r["alg"], r["sample_n"]) for r in rows if r["model"] == model})
    out = []
    for alg, n in keys:
        pts = sorted((r for r in rows if r["model"] == model and r["alg"] == alg and r["sample_n"] == n),
                     key=lambda r: r["J"])
        label = "%d: %s" % (alg, ALGORITHMS.get(alg, "algorithm %d" % alg))
        if several_n:
            label += ", sample_n %d" % n
        out.append((label, pts))
    return out


def plot(rows, value, ylabel, title, path, plt):
    models = sorted({r["model"] for r in rows})
    fig, axes = plt.subplots(1, len(models), figsize=(6.2 * len(models), 4.6), squeeze=False)
    markers = "osD^vP*X"
    for ax, model in zip(axes[0], models):
        for i, (label, pts) in enumerate(series(rows, model)):
            if value == "cpu":
                pts = [p for p in pts if p["cpu"] > 0]  # zero times have no place on a log scale
            # Later series get smaller markers, so points that coincide stay visible
            # as nested markers.
            ax.plot([p["J"] for p in pts], [p[value] for p in pts], marker=markers[i % len(markers)],
                    markersize=max(3.0, 10.0 - 2.0 * i), markerfacecolor="none" if i % 2 == 0 else None,
                    linewidth=1.4, label=label)
        ax.set_title("Model %d: %s" % (model, MODELS.get(model, "model %d" % model)))
        js = sorted({r["J"] for r in rows if r["model"] == model})
        if len(js) <= 12:
            ax.set_xticks(js)
        ax.set_xlabel("target J (influenced nodes)")
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
        if value == "cpu":
            times = [r["cpu"] for r in rows if r["cpu"] > 0]
            if times and max(times) > 100 * min(times):
                ax.set_yscale("log")
        else:
            seeds = [r["seeds"] for r in rows if r["seeds"] > 0]
            if seeds and max(seeds) > 20 * min(seeds):
                # Seed counts from 1 to hundreds: a log scale keeps the small ones apart.
                from matplotlib.ticker import FixedLocator, NullLocator, ScalarFormatter
                ax.set_yscale("log")
                ticks = [t for t in (1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000)
                         if t <= 1.5 * max(seeds)]
                ax.yaxis.set_major_locator(FixedLocator(ticks))
                ax.yaxis.set_minor_locator(NullLocator())
                ax.yaxis.set_major_formatter(ScalarFormatter())
            else:
                ax.yaxis.get_major_locator().set_params(integer=True)
        ax.legend(fontsize=8)
    graphs = sorted({r["graph"] for r in rows})
    ns = sorted({r["sample_n"] for r in rows})
    fig.suptitle("%s on %s (sample_n %s)" % (title, ", ".join(graphs), ", ".join(map(str, ns))))
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    print(path)


def main(argv):
    if len(argv) not in (2, 3) or argv[1] in ("-h", "--help"):
        sys.stdout.write(__doc__)
        return 0 if len(argv) == 2 else 1
    csv_path = argv[1]
    prefix = argv[2] if len(argv) == 3 else (csv_path[:-4] if csv_path.endswith(".csv") else csv_path)
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        fail("matplotlib is not importable by %s: apt-get install -y python3-matplotlib, "
             "then run this script with /usr/bin/python3" % sys.executable)
    rows = read_rows(csv_path)
    out_dir = os.path.dirname(prefix)
    if out_dir and not os.path.isdir(out_dir):
        fail("no directory %s for the plots" % out_dir)
    plot(rows, "seeds", "seeds needed", "Seeds needed to reach J", prefix + "-seeds.png", plt)
    plot(rows, "cpu", "CPU seconds", "CPU time of the algorithm", prefix + "-cpu.png", plt)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
