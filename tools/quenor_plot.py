#!/usr/bin/python3
"""Plots quenor-sweep results.csv files (Quenor runs or quenor-select runs).

Writes these PNG files:
  <prefix>-seeds.png    seeds needed against J
  <prefix>-cpu.png      CPU seconds of the run (all threads) against J
  <prefix>-spread.png   spread against the number of seeds (quenor-select runs):
                        the evaluated spread of each J's seed sets when the CSV
                        has it (evaluate = S), else each algorithm's own
                        estimates from its runs' record.json
  <prefix>-reached.png  share of the runs whose evaluated spread reaches J
                        (with evaluate = S)
  <prefix>-budget.png   spread against the budget K (with budgets = K)
One panel row per graph, one column per model (and probability setting),
one line per algorithm variant (its batch size, its sample count), each with
a colour and a marker of its own, the same in every figure: an algorithm's
colour is its place in quenor-select's listing, its variants shades of it.
Error bars are of one kind in every figure, named in its legend: the 95%
confidence interval of the mean, Student's t over the repeated random seeds,
or a single run's own interval (asti's over its realizations, quenor-evaluate's
over its samples). J-independent algorithms (full coverage) are a horizontal
reference line. Coinciding series stay visible (line styles and marker sizes
differ; the shares of the reached figure are offset a little). Titles name
only the settings the runs used. Values spanning more than two decades go on
a log axis. Failed runs are listed on standard error and marked x on the
figures, never replaced by another run's value.

Usage: PROGRAM [--describe] [--format png|svg] <results.csv>... [--prefix <prefix>]
       PROGRAM [--describe] <results.csv> <prefix>
       PROGRAM [--format png|svg] --deadlines <T..T> --graph <graph> --seeds <seed file>
               [--model M] [--probabilities P] [--samples S] [--random-seed K] --prefix <prefix>
The prefix defaults to the (first) CSV path without ".csv". Several CSVs may
also be concatenated into one file; every header line starts a new part.
--format svg writes SVG files (<prefix>-seeds.svg, ...) instead of PNG.
--describe prints one JSON line per panel after the file names.
A campaign's deadline column (deadlines = ...) makes each deadline a series
of its own. With --deadlines the script draws one seed set's spread against
the deadline T instead: quenor-evaluate (beside quenor-select) at each T of
the list (integers and ranges a..b; default model ic, S = 10000 samples,
random seed 1), with each estimate's 95% interval and the spread without a
deadline as a horizontal line, into <prefix>-deadline.png.
The algorithms' names, numbers, order and legend words are quenor-select's
(--list-algorithms --json), the models' titles too (--list-models --json):
$QUENOR_SELECT, else the quenor-select next to this script, in ../build, or
on the PATH.
Needs Debian's python3-matplotlib.
"""

import csv
import json
import math
import os
import shutil
import subprocess
import sys

# The algorithms' names, numbers, order, legend words and whether their
# answer depends on J all come from quenor-select (see algorithms()).
# Quenor 1's model numbers, as quenor-sweep's runner = quenor writes them.
MODEL_NAMES = {"1": "ic", "2": "lt"}
QUENOR_COLUMNS = ["graph", "algorithm", "model", "J", "sample_n", "seeds", "cpu_seconds", "status", "error"]
SELECT_COLUMNS = QUENOR_COLUMNS + ["probabilities", "random_seed", "spread", "seeds_file"]
MARKERS = "osD^vP*Xph<>"
LINESTYLES = ["-", "--", "-.", ":"]
REACHED_OFFSET = 0.012  # the reached figure's distance between series' shares
# Student's t quantile 0.975 for 1..30 degrees of freedom.
T975 = [12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.160, 2.145, 2.131,
        2.120, 2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042]
MAX_LISTED = 20  # failed rows listed one by one on standard error


def program_name():
    """How the user runs this script: the installed quenor-plot, or the script."""
    name = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "quenor_plot.py"
    if name.endswith(".py"):
        return "/usr/bin/python3 " + (sys.argv[0] if sys.argv and sys.argv[0] else "tools/quenor_plot.py")
    return name


def usage_text():
    return __doc__.replace("PROGRAM", program_name())


def fail(message):
    sys.stderr.write("quenor_plot: %s\n" % message)
    sys.exit(1)


def note(message):
    sys.stderr.write("quenor_plot: %s\n" % message)


_algorithms = None
_models = None
_select = None


def select_program():
    """The quenor-select whose listings name the algorithms and models."""
    global _select
    if _select is not None:
        return _select
    given = os.environ.get("QUENOR_SELECT")
    here = os.path.dirname(os.path.abspath(sys.argv[0] if sys.argv and sys.argv[0] else __file__))
    real = os.path.dirname(os.path.realpath(__file__))
    candidates = [given] if given else [os.path.join(here, "quenor-select"), os.path.join(real, "quenor-select"),
                                        os.path.join(real, "..", "build", "quenor-select"),
                                        shutil.which("quenor-select")]
    _select = next((p for p in candidates if p and os.access(p, os.X_OK)), "")
    return _select


def listing(flag):
    """quenor-select's listing `flag` --json, or None."""
    program = select_program()
    if not program:
        return None
    try:
        out = subprocess.run([program, flag, "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout
        return json.loads(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return None


def algorithms():
    """The registered algorithms in order, as quenor-select lists them (read once)."""
    global _algorithms
    if _algorithms is not None:
        return _algorithms
    _algorithms = listing("--list-algorithms")
    if _algorithms is None:
        if os.environ.get("QUENOR_SELECT"):
            fail("QUENOR_SELECT=%s does not list the algorithms (--list-algorithms --json)"
                 % os.environ["QUENOR_SELECT"])
        note("no quenor-select to name the algorithms (set QUENOR_SELECT): Quenor's numbers stay numbers")
        _algorithms = []
    return _algorithms


def models():
    """The registered models as quenor-select lists them (read once; none from
    a quenor-select without the listing, when the models keep their names)."""
    global _models
    if _models is None:
        _models = listing("--list-models") if select_program() else None
        _models = _models if isinstance(_models, list) else []
    return _models


def model_title(name):
    """A model's title from the registry: its own title, or its description
    up to the colon, or its name."""
    for m in models():
        if isinstance(m, dict) and m.get("name") == name:
            if m.get("title"):
                return m["title"]
            if m.get("description"):
                return m["description"].split(":")[0]
    return name


def algorithm_name(number):
    for a in algorithms():
        if a.get("number") == number:
            return a["name"]
    return "algorithm %d" % number


def algorithm_entry(name):
    for a in algorithms():
        if a.get("name") == name:
            return a
    return {}


def depends_on_target(name):
    return algorithm_entry(name).get("depends_on_target", True)


def is_header(fields):
    return bool(fields) and fields[0] == "graph" and "status" in fields


def read_csv(path, rows, failed):
    """Appends the successful rows of `path` to rows and the failed ones to failed."""
    try:
        f = open(path, newline="")
    except OSError as e:
        fail("cannot read %s: %s" % (path, e.strerror))
    base = os.path.dirname(os.path.abspath(path))
    header = None
    with f:
        for line, fields in enumerate(csv.reader(f), start=1):
            if not fields or fields == [""]:
                continue
            if is_header(fields) or header is None:
                # A concatenation of results files repeats the header; each one
                # starts a part of its own (the two forms may be mixed).
                missing = [c for c in QUENOR_COLUMNS if c not in fields]
                if missing:
                    fail("%s:%d: not a quenor-sweep results file (missing columns: %s)"
                         % (path, line, ", ".join(missing)))
                header = fields
                select = all(c in fields for c in SELECT_COLUMNS)
                continue
            if len(fields) != len(header):
                fail("%s:%d: %d fields where the header has %d" % (path, line, len(fields), len(header)))
            r = dict(zip(header, fields))
            try:
                row = parse(r, select, base)
            except ValueError as e:
                fail("%s:%d: %s" % (path, line, e))
            row["where"] = "%s:%d" % (path, line)
            ok = r["status"] == "0" and not r["error"] and r["seeds"] != ""
            (rows if ok else failed).append(row)


def parse(r, select, base):
    alg = r["algorithm"]
    if alg.isdigit():
        number = int(alg)
        name = algorithm_name(number)
    else:
        number, name = None, alg
    model = MODEL_NAMES.get(r["model"], r["model"])
    row = {
        "runner": "select" if select else "quenor",
        "graph": r["graph"],
        "alg": name,
        "alg_given": alg,
        "label": (name if select else "%d: %s" % (number, algorithm_entry(name).get("label", name))),
        "model": model,
        "prob": r.get("probabilities", "") if select else "",
        "J": int(r["J"]) if r["J"] != "" else None,
        "budget": int(r["budget"]) if r.get("budget") else None,
        "evaluated": float(r["evaluated_mean"]) if r.get("evaluated_mean") else None,
        "evaluated_low": float(r["evaluated_low"]) if r.get("evaluated_low") else None,
        "evaluated_high": float(r["evaluated_high"]) if r.get("evaluated_high") else None,
        "evaluated_reached": {"true": True, "false": False}.get(r.get("evaluated_reached", "")),
        # None: a run that takes no samples (ris, asti; heuristics' budget runs).
        "sample_n": int(r["sample_n"]) if r["sample_n"] != "" else None,
        "batch": int(r["batch"]) if r.get("batch") else None,
        "random_seed": r.get("random_seed", ""),
        "status": r["status"],
        "error": r["error"],
        # An adaptive run's seeds are the mean over its realizations, with an interval.
        "seeds": (float(r["seeds"]) if "." in r["seeds"] else int(r["seeds"])) if r["seeds"] != "" else None,
        "seeds_ci": (float(r["seeds_low"]), float(r["seeds_high"])) if r.get("seeds_low") else None,
        "cpu": float(r["cpu_seconds"]) if r["cpu_seconds"] != "" else None,
        "spread": float(r["spread"]) if r.get("spread") else None,
        "deadline": int(r["deadline"]) if r.get("deadline") else None,
        "record": None,
    }
    if row["batch"] is not None:
        row["label"] += ", batch %d" % row["batch"]
    if r.get("epsilon"):
        row["label"] += ", epsilon " + r["epsilon"]
    if row["deadline"] is not None:
        row["label"] += ", deadline %d" % row["deadline"]
    if row["J"] is None and row["budget"] is None:
        raise ValueError("a row with neither J nor budget")
    if select and r.get("seeds_file"):
        row["record"] = os.path.join(os.path.dirname(os.path.join(base, r["seeds_file"])), "record.json")
    return row


def alg_order(alg):
    order = [a["name"] for a in algorithms()]
    return (order.index(alg) if alg in order else len(order), alg)


def panel_grid(plt, graphs, columns):
    """A figure of one panel per graph (rows) and model setting (columns)."""
    return plt.subplots(len(graphs), len(columns), figsize=(5.6 * len(columns), 4.2 * len(graphs)), squeeze=False)


def panel_rows(rows, failed, graph, model, prob):
    """The successful and the failed rows of one panel."""
    def at(r):
        return r["graph"] == graph and (r["model"], r["prob"]) == (model, prob)
    return [r for r in rows if at(r)], [r for r in failed if at(r)]


def panel_layout(rows):
    graphs = sorted({r["graph"] for r in rows})
    columns = sorted({(r["model"], r["prob"]) for r in rows}, key=lambda c: (c[0] != "ic", c))
    return graphs, columns


def series_keys(rows):
    return sorted({series_of(r) for r in rows}, key=lambda k: (k[0], alg_order(k[1]), k[3] or 0, k[2]))


def algorithm_colour(alg):
    """The algorithm's colour: from its place in quenor-select's listing, so it
    is the same in every figure and every campaign."""
    order = [a["name"] for a in algorithms()]
    if alg in order:
        i = order.index(alg)
    else:
        i = len(order) + sum(map(ord, alg))  # stable for names the listing lacks
    return "C%d" % (i % 10)


_styles = {}


def shade(colour, i):
    """Variant i of an algorithm's colour: the colour itself, then darker and
    lighter mixes in turn."""
    from matplotlib.colors import to_hex, to_rgb
    rgb = to_rgb(colour)
    if i == 0:
        return to_hex(rgb)
    mix = min(0.6, 0.3 * ((i + 1) // 2))
    towards = (0.0, 0.0, 0.0) if i % 2 else (1.0, 1.0, 1.0)
    return to_hex(tuple(c + (t - c) * mix for c, t in zip(rgb, towards)))


def assign_styles(rows):
    """Every series of the campaign its colour (the algorithm's, a shade of it
    per variant), marker and line style, the same in every panel and figure."""
    keys = series_keys(rows)
    variants = {}
    for k in keys:
        variants.setdefault(k[1], []).append(k)
    for i, k in enumerate(keys):
        colour = shade(algorithm_colour(k[1]), variants[k[1]].index(k))
        _styles[k] = {"color": colour, "marker": MARKERS[i % len(MARKERS)],
                      "linestyle": LINESTYLES[i % len(LINESTYLES)], "markersize": 9.0 - 1.0 * (i % 5),
                      "markerfacecolor": "none" if i % 2 == 0 else colour, "linewidth": 1.4, "zorder": 2 + 0.01 * i}


def styles(keys):
    """The series' colours and markers (assign_styles made them)."""
    missing = [k for k in keys if k not in _styles]
    if missing:
        assign_styles([{"runner": k[0], "alg": k[1], "label": k[2], "sample_n": k[3]} for k in list(_styles) + missing])
    return {k: (_styles[k]["color"], _styles[k]["marker"]) for k in keys}


def trial_counts(rows):
    """Random seeds per series: the trials behind each of its points."""
    seeds = {}
    for r in rows:
        k = series_of(r)
        seeds.setdefault(k, {}).setdefault((r["graph"], r["model"], r["prob"]), set()).add(r["random_seed"])
    return {k: [len(v) for v in panels.values()] for k, panels in seeds.items()}


def mean_sd(values):
    m = sum(values) / len(values)
    if len(values) < 2:
        return m, 0.0
    return m, math.sqrt(sum((v - m) ** 2 for v in values) / (len(values) - 1))


def t975(df):
    """Student's t quantile 0.975 for df degrees of freedom (Cornish-Fisher past 30)."""
    if df <= len(T975):
        return T975[df - 1]
    z = 1.959964
    return z + (z ** 3 + z) / (4 * df) + (5 * z ** 5 + 16 * z ** 3 + 3 * z) / (96 * df ** 2)


def point(values, own=None):
    """A point's mean and its error bar (below, above): the 95% t-interval of
    the mean over the trials' values, or with one trial its own 95% interval
    `own` (low, high) where it has one. The third value says which: "trials",
    "own" or None (no bar)."""
    m = sum(values) / len(values)
    if len(values) > 1:
        half = t975(len(values) - 1) * mean_sd(values)[1] / math.sqrt(len(values))
        return m, (half, half), "trials"
    if own is not None and own[1] > own[0]:
        return m, (max(0.0, m - own[0]), max(0.0, own[1] - m)), "own"
    return m, (0.0, 0.0), None


def bars_text(sources, own_what):
    """The legend's words for the error bars of a figure."""
    parts = []
    if "trials" in sources:
        parts.append("over the random seeds (Student's t)")
    if "own" in sources:
        parts.append(("a single seed: " if parts else "of each run: ") + own_what)
    return "error bars: 95% CI of the mean" + (", " if parts else "") + "; ".join(parts)


def bars_handle(ax):
    """A legend entry that stands for the error bars."""
    from matplotlib.lines import Line2D
    return Line2D([], [], color="0.35", marker="|", markersize=11, markeredgewidth=1.2, linestyle="none")


def samples_text(rows):
    """The sample counts of the runs that took samples, for a title: "" when
    none did or the series' labels name several."""
    ns = sorted({r["sample_n"] for r in rows if r["sample_n"] is not None})
    if len(ns) != 1:
        return ""
    algs = sorted({r["alg"] for r in rows if r["sample_n"] is not None}, key=alg_order)
    return " (%s: %d samples per estimate)" % (", ".join(algs), ns[0])


def trials_text(counts):
    lo, hi = min(counts), max(counts)
    if hi <= 1:
        return ""
    return " (%d trials)" % hi if lo == hi else " (%d-%d trials)" % (lo, hi)


def set_j_axis(ax, js):
    from matplotlib.ticker import FixedLocator, NullLocator, ScalarFormatter
    if js and max(js) > 10 * min(js):
        ax.set_xscale("log")
        ax.xaxis.set_minor_locator(NullLocator())
        ax.xaxis.set_major_formatter(ScalarFormatter())
        if len(js) > 12:
            ax.xaxis.set_major_locator(FixedLocator([t for t in (1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000,
                                                                 5000, 10000, 20000, 50000, 100000)
                                                     if min(js) <= t <= max(js)] or js))
    if len(js) <= 12:
        ax.xaxis.set_major_locator(FixedLocator(js))
        ax.xaxis.set_major_formatter(ScalarFormatter())


def set_seed_axis(ax, values):
    from matplotlib.ticker import FixedLocator, NullLocator, ScalarFormatter
    values = [v for v in values if v > 0]
    if values and max(values) > 20 * min(values):
        # Seed counts from 1 to hundreds: a log scale keeps the small ones apart.
        ax.set_yscale("log")
        ticks = [t for t in (1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000)
                 if t <= 1.5 * max(values)]
        ax.yaxis.set_major_locator(FixedLocator(ticks))
        ax.yaxis.set_minor_locator(NullLocator())
        ax.yaxis.set_major_formatter(ScalarFormatter())
        return True
    ax.yaxis.get_major_locator().set_params(integer=True)
    return False


def column_title(model, prob):
    return model_title(model) + (", " + prob if prob else "")


def finish(fig, axes, handles, title, path, plt, sources=(), own_what=""):
    """Legend to the right of the panels, the error bars' kind last in it,
    then save (an SVG without its date, so the same results give the same file)."""
    seen = {}
    for key, h, label in handles:
        seen.setdefault(key, (h, label))
    if sources:
        seen["error bars"] = (bars_handle(axes[0][0]), bars_text(sources, own_what))
    fig.suptitle(title)
    fig.tight_layout()
    if seen:
        fig.legend([h for h, _ in seen.values()], [l for _, l in seen.values()], loc="upper left", bbox_to_anchor=(1.0, 0.95),
                   fontsize=8, frameon=False)
    if path.endswith(".svg"):
        fig.savefig(path, bbox_inches="tight", metadata={"Date": None})
    else:
        fig.savefig(path, dpi=110, bbox_inches="tight")
    plt.close(fig)


def plot_j(rows, failed, value, path, plt, describe):
    """Seeds or CPU seconds against J."""
    graphs, columns = panel_layout(rows + failed)
    keys = series_keys(rows + failed)
    style = styles(keys)
    trials = trial_counts(rows)
    fig, axes = panel_grid(plt, graphs, columns)
    handles, panels, sources = [], [], set()
    cpu = value == "cpu"
    positive = [r["cpu"] for r in rows if r["cpu"] and r["cpu"] > 0]
    log_y_cpu = cpu and positive and max(positive) > 100 * min(positive)
    for gi, graph in enumerate(graphs):
        for ci, (model, prob) in enumerate(columns):
            ax = axes[gi][ci]
            here, bad = panel_rows(rows, failed, graph, model, prob)
            js = sorted({r["J"] for r in here + bad})
            info = {"figure": value, "row": gi, "graph": graph, "column": ci, "model": model,
                    "probabilities": prob, "series": [], "failed": len(bad), "undrawn": 0,
                    "xscale": "linear", "yscale": "linear"}
            shown = []
            for k in keys:
                mine = [r for r in here if series_of(r) == k]
                lost = [r for r in bad if series_of(r) == k]
                if not mine and not lost:
                    continue
                colour, marker = style[k]
                label = series_label(k, keys, {})
                by_j, own = {}, {}
                for r in mine:
                    v = r["cpu"] if cpu else r["seeds"]
                    if v is not None:
                        by_j.setdefault(r["J"], []).append(v)
                        if not cpu and r.get("seeds_ci"):
                            own[r["J"]] = r["seeds_ci"]  # an adaptive run's interval of its mean seeds
                gaps = {r["J"] for r in lost if r["J"] not in by_j}
                if not depends_on_target(k[1]):
                    # One value whatever J is: a reference line, not a series.
                    vals = [v for vs in by_j.values() for v in vs]
                    if vals and not (log_y_cpu and mean_sd(vals)[0] <= 0):
                        m, err, source = point(vals)
                        text = ("%.0f seeds" % m) if not cpu else ("%.3g s" % m)
                        if source and err[0] > 0:
                            # The figure's one kind of interval, in words on the line.
                            text += " (95%% CI \u00b1%.2g)" % err[0]
                        h = ax.axhline(m, color=colour, linestyle="--", linewidth=1.2)
                        handles.append((k, h, "%s: J-independent reference" % label))
                        # Written under the line at the left, where seed counts are low.
                        ax.annotate("%s: %s" % (k[2], text), xy=(0.0, m), xycoords=("axes fraction", "data"),
                                    xytext=(4, -3), textcoords="offset points", ha="left", va="top",
                                    fontsize=7, color=colour)
                        shown.append(m)
                    info["series"].append({"label": label, "reference": True, "points": len(by_j),
                                           "errorbars": False, "trials": max([len(v) for v in by_j.values()] or [0]),
                                           "colour": colour, "marker": marker})
                    for j in sorted(gaps):
                        ax.plot([j], [0], transform=ax.get_xaxis_transform(), marker="x", color=colour,
                                linestyle="none", markersize=7, clip_on=False)
                    continue
                pts = []
                for j in sorted(set(by_j) | gaps):
                    if j in by_j:
                        m, err, source = point(by_j[j], own.get(j) if len(by_j[j]) == 1 else None)
                        err = err if source else None
                        if log_y_cpu and m <= 0:
                            gaps.add(j)
                            info["undrawn"] += 1
                            pts.append((j, float("nan"), None, 0))
                        else:
                            pts.append((j, m, err, len(by_j[j])))
                            if source:
                                sources.add(source)
                    else:
                        pts.append((j, float("nan"), None, 0))
                counts = [p[3] for p in pts if p[3]]
                label += trials_text(trials.get(k, [0]))
                xs, ys = [p[0] for p in pts], [p[1] for p in pts]
                # A NaN point breaks the line, so a gap is never bridged.
                h = draw(ax, xs, ys, [p[2] for p in pts], line_style(k, style))
                errorbars = any(p[2] is not None for p in pts)
                handles.append((k, h, label))
                shown += [y for y in ys if not math.isnan(y)]
                zero = {p[0] for p in pts if p[3] == 0 and p[0] in by_j}
                for j in sorted(gaps):
                    # Missing points sit on the bottom edge: x a failed run, v a time of 0 s.
                    ax.plot([j], [0], transform=ax.get_xaxis_transform(), marker="v" if j in zero else "x",
                            color=colour, markerfacecolor="none", linestyle="none", markersize=7, clip_on=False)
                info["series"].append({"label": label, "reference": False, "points": len(counts),
                                       "missing": sorted(gaps), "errorbars": errorbars,
                                       "trials": max(counts or [0]), "colour": colour, "marker": marker,
                                       "linestyle": _styles[k]["linestyle"]})
            set_j_axis(ax, js)
            info["xscale"] = ax.get_xscale()
            if cpu:
                if log_y_cpu:
                    ax.set_yscale("log")
            else:
                set_seed_axis(ax, shown)
            info["yscale"] = ax.get_yscale()
            ax.set_xlabel("target J (influenced nodes)")
            ax.set_ylabel("CPU seconds (all threads)" if cpu else "seeds needed")
            ax.grid(True, alpha=0.3)
            title = "%s\n%s" % (graph, column_title(model, prob))
            notes = []
            if bad:
                notes.append("%d failed run(s) (x)" % len(bad))
            if info["undrawn"]:
                notes.append("%d time(s) of 0 s, off the log axis (v)" % info["undrawn"])
            if notes:
                title += "\n" + "; ".join(notes)
            ax.set_title(title, fontsize=10)
            if not here:
                ax.text(0.5, 0.5, "no successful run", transform=ax.transAxes, ha="center", va="center")
            panels.append(info)
    what = "CPU time of the runs (cpu_seconds)" if cpu else "Seeds needed to reach J"
    own_what = "asti's over its realizations"
    title = what + samples_text(rows)
    finish(fig, axes, handles, title, path, plt, sources, own_what)
    for p in panels:
        p["errorbars_kind"] = bars_text(sources, own_what) if sources else ""
        p["title"] = title
    return panels


def read_record(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def spans_decades(values):
    """Whether positive values span more than two decades: then a log axis."""
    values = [v for v in values if v is not None and v > 0]
    return bool(values) and max(values) > 100 * min(values)


def series_of(r):
    return (r["runner"], r["alg"], r["label"], r["sample_n"])


def series_label(k, keys, trials):
    """The series' legend words: its algorithm and variant, and its sample
    count where the figure's sampling series have several."""
    several = len({kk[3] for kk in keys if kk[3] is not None}) > 1
    label = k[2] + (", %d samples" % k[3] if several and k[3] is not None else "")
    return label + trials_text(trials.get(k, [0]))


def line_style(k, style):
    """The series' own style (assign_styles), the same in every figure."""
    styles([k])
    return dict(_styles[k])


def draw(ax, xs, ys, errs, kw):
    """A series, with its error bars (below, above; None: a point without)."""
    if any(e is not None for e in errs):
        errs = [e or (0.0, 0.0) for e in errs]
        yerr = [[e[0] for e in errs], [e[1] for e in errs]]
        return ax.errorbar(xs, ys, yerr=yerr, capsize=3, elinewidth=0.9, **kw)
    (h,) = ax.plot(xs, ys, **kw)
    return h


def mark_failed(ax, xs, colour):
    """Failed points: an x on the bottom edge at their x, never another run's value."""
    for x in xs:
        ax.plot([x], [0], transform=ax.get_xaxis_transform(), marker="x", color=colour, linestyle="none",
                markersize=7, clip_on=False)


def set_log_axes(ax, xs, ys, info):
    if spans_decades(xs):
        ax.set_xscale("log")
    if spans_decades(ys):
        ax.set_yscale("log")
    info["xscale"], info["yscale"] = ax.get_xscale(), ax.get_yscale()


def evaluated(rows):
    return any(r["evaluated"] is not None for r in rows)


def evaluated_interval(at):
    """The evaluation's own 95% interval of a point of one run, or None."""
    if len(at) == 1 and at[0]["evaluated_low"] is not None and at[0]["evaluated_high"] is not None:
        return (at[0]["evaluated_low"], at[0]["evaluated_high"])
    return None


def plot_spread(rows, failed, path, plt):
    """The spread of the chosen seed sets against their size. With evaluated
    spreads in the CSV (evaluate = S), one point per J: the evaluated mean of
    the trials' sets; otherwise each trial's record.json spread_after_each for
    its largest J. A failed run is marked at its place, never replaced by the
    set of another J."""
    rows = [r for r in rows if r["runner"] == "select" and r["J"] is not None]
    failed = [r for r in failed if r["runner"] == "select" and r["J"] is not None]
    use_evaluated = evaluated(rows)
    graphs, columns = panel_layout(rows + failed)
    keys = series_keys(rows + failed)
    style = styles(keys)
    trials = trial_counts(rows)
    fig, axes = panel_grid(plt, graphs, columns)
    handles, panels, unread, without, sources = [], [], 0, set(), set()
    for gi, graph in enumerate(graphs):
        for ci, (model, prob) in enumerate(columns):
            ax = axes[gi][ci]
            here, bad = panel_rows(rows, failed, graph, model, prob)
            info = {"figure": "spread", "row": gi, "graph": graph, "column": ci, "model": model,
                    "probabilities": prob, "series": [],
                    "source": "evaluated" if use_evaluated else "estimates"}
            all_x, all_y = [], []
            for k in keys:
                mine = [r for r in here if series_of(r) == k]
                lost = [r for r in bad if series_of(r) == k]
                if not mine and not lost:
                    continue
                xs, ys, errs, counts, failed_at = [], [], [], [], []
                if use_evaluated:
                    if mine and not lost and all(r["evaluated"] is None for r in mine):
                        without.add(k[1])  # a seed count without a set (full coverage)
                        continue
                    if not depends_on_target(k[1]):
                        # One seed set whatever J is: its point once.
                        mine = [r for r in mine if r["J"] == max(rr["J"] for rr in mine)]
                        lost = []
                    for j in sorted({r["J"] for r in mine + lost}):
                        at = [r for r in mine if r["J"] == j and r["evaluated"] is not None]
                        if not at:
                            failed_at.append(j)
                            continue
                        xs.append(mean_sd([r["seeds"] for r in at])[0])
                        m, err, source = point([r["evaluated"] for r in at], evaluated_interval(at))
                        ys.append(m)
                        errs.append(err if source else None)
                        sources.add(source)
                        counts.append(len(at))
                else:
                    # Each trial's set for the largest J it was asked for; a
                    # trial whose largest J failed has no curve.
                    largest = {}
                    for r in mine + lost:
                        t = r["random_seed"]
                        if t not in largest or r["J"] > largest[t]["J"]:
                            largest[t] = r
                    curves = []
                    for r in largest.values():
                        if r in lost or r["seeds"] is None:
                            failed_at.append(r["J"])
                            continue
                        if not r["record"]:
                            without.add(k[1])  # no seed file: a set per sample, no one curve
                            continue
                        rec = read_record(r["record"])
                        if rec is None:
                            unread += 1
                        elif isinstance(rec.get("spread_after_each"), list) and rec["spread_after_each"]:
                            curves.append([float(v) for v in rec["spread_after_each"]])
                        else:
                            without.add(k[1])
                    for i in range(max([len(c) for c in curves] or [0])):
                        vals = [c[i] for c in curves if len(c) > i]
                        m, err, source = point(vals)
                        xs.append(i + 1)
                        ys.append(m)
                        errs.append(err if source else None)
                        sources.add(source)
                        counts.append(len(vals))
                colour = style[k][0]
                if failed_at and use_evaluated:
                    # The target of a failed run, on the left edge: its set has no size to place it at.
                    for j in sorted(set(failed_at)):
                        ax.plot([0], [j], transform=ax.get_yaxis_transform(), marker="x", color=colour,
                                linestyle="none", markersize=7, clip_on=False)
                elif failed_at:
                    mark_failed(ax, [1], colour)
                if not xs:
                    if failed_at:
                        info["series"].append({"label": series_label(k, keys, trials), "points": 0,
                                               "failed": sorted(set(failed_at)), "colour": colour})
                    continue
                label = series_label(k, keys, trials)
                h = draw(ax, xs, ys, errs, line_style(k, style))
                handles.append((k, h, label))
                all_x += xs
                all_y += ys
                info["series"].append({"label": label, "points": len(xs), "errorbars": any(e is not None for e in errs),
                                       "trials": max(counts), "failed": sorted(set(failed_at)), "colour": colour,
                                       "marker": style[k][1]})
            js = sorted({r["J"] for r in here})
            for j in js:
                ax.axhline(j, color="0.6", linestyle=":", linewidth=0.8)
            if js:
                handles.append(("targets", ax.axhline(js[0], color="0.6", linestyle=":", linewidth=0.8),
                                "targets J"))
            if not info["series"]:
                ax.text(0.5, 0.5, "no spread_after_each in the records", transform=ax.transAxes,
                        ha="center", va="center")
            set_log_axes(ax, all_x, all_y + js, info)
            ax.set_xlabel("seeds (mean over the trials)" if use_evaluated else "number of seeds")
            ax.set_ylabel("evaluated spread (quenor-evaluate mean)" if use_evaluated
                          else "algorithm's own spread estimate")
            if ax.get_xscale() == "linear":
                ax.xaxis.get_major_locator().set_params(integer=True)
            ax.grid(True, alpha=0.3)
            title = "%s\n%s" % (graph, column_title(model, prob))
            if bad:
                title += "\n%d failed run(s) (x)" % len(bad)
            ax.set_title(title, fontsize=10)
            panels.append(info)
    if unread:
        note("spread: %d record.json file(s) not readable, left out" % unread)
    if without:
        note("spread: no %s for %s, left out" % ("seed set to evaluate" if use_evaluated else "spread_after_each",
                                                ", ".join(sorted(without, key=alg_order))))
    if use_evaluated:
        title = "Evaluated spread of the seed sets for each J (quenor-evaluate, another random seed)"
    else:
        title = ("Each algorithm's own spread estimate after each seed (seed set of the largest J per trial; "
                 "a point averages the trials with that many seeds)")
    if without:
        title += "; none for " + ", ".join(sorted(without, key=alg_order))
    sources.discard(None)
    own_what = "quenor-evaluate's over its samples"
    finish(fig, axes, handles, title, path, plt, sources, own_what)
    for p in panels:
        p["errorbars_kind"] = bars_text(sources, own_what) if sources else ""
        p["title"] = title
    return panels


def plot_reached(rows, failed, path, plt):
    """The share of the runs whose evaluated spread reaches J, against J; a
    failed run counts as not reaching it."""
    rows = [r for r in rows if r["J"] is not None and r["evaluated_reached"] is not None]
    failed = [r for r in failed if r["runner"] == "select" and r["J"] is not None]
    graphs, columns = panel_layout(rows)
    keys = series_keys(rows)
    style = styles(keys)
    trials = trial_counts(rows)
    fig, axes = panel_grid(plt, graphs, columns)
    handles, panels = [], []
    for gi, graph in enumerate(graphs):
        for ci, (model, prob) in enumerate(columns):
            ax = axes[gi][ci]
            here, bad = panel_rows(rows, failed, graph, model, prob)
            info = {"figure": "reached", "row": gi, "graph": graph, "column": ci, "model": model,
                    "probabilities": prob, "series": []}
            js = sorted({r["J"] for r in here + bad})
            drawn = [k for k in keys if any(series_of(r) == k for r in here)]
            for k in keys:
                mine = [r for r in here if series_of(r) == k]
                lost = [r for r in bad if series_of(r) == k]
                if not mine:
                    continue
                # Shares tie often (0 and 1 above all): each series sits a
                # little off the others, so none hides another.
                offset = (drawn.index(k) - (len(drawn) - 1) / 2.0) * REACHED_OFFSET
                xs, ys, shares = [], [], []
                for j in sorted({r["J"] for r in mine + lost}):
                    runs = [r for r in mine if r["J"] == j]
                    n = len(runs) + len([r for r in lost if r["J"] == j])
                    hit = sum(1 for r in runs if r["evaluated_reached"])
                    xs.append(j)
                    ys.append(hit / n + offset)
                    shares.append("%d/%d" % (hit, n))
                label = series_label(k, keys, trials)
                (h,) = ax.plot(xs, ys, **line_style(k, style))
                handles.append((k, h, label))
                info["series"].append({"label": label, "points": len(xs), "shares": shares,
                                       "colour": style[k][0], "marker": style[k][1], "offset": round(offset, 4)})
            set_j_axis(ax, js)
            info["xscale"] = ax.get_xscale()
            ax.set_ylim(-0.05 - REACHED_OFFSET * len(drawn) / 2, 1.05 + REACHED_OFFSET * len(drawn) / 2)
            ax.set_xlabel("target J (influenced nodes)")
            ax.set_ylabel("share of runs whose evaluated spread reaches J" +
                          ("\n(series offset by %.3f apart)" % REACHED_OFFSET if len(drawn) > 1 else ""))
            ax.grid(True, alpha=0.3)
            ax.set_title("%s\n%s" % (graph, column_title(model, prob)), fontsize=10)
            panels.append(info)
    finish(fig, axes, handles, "Share of the runs that reach J when evaluated (failed runs count as misses)",
           path, plt)
    return panels


def plot_budget(rows, failed, path, plt):
    """Spread against the budget K: the evaluated mean when the CSV has it,
    else the algorithm's own last estimate."""
    rows = [r for r in rows if r["budget"] is not None]
    failed = [r for r in failed if r["budget"] is not None]
    use_evaluated = evaluated(rows)
    graphs, columns = panel_layout(rows + failed)
    keys = series_keys(rows + failed)
    style = styles(keys)
    trials = trial_counts(rows)
    fig, axes = panel_grid(plt, graphs, columns)
    handles, panels, sources = [], [], set()
    for gi, graph in enumerate(graphs):
        for ci, (model, prob) in enumerate(columns):
            ax = axes[gi][ci]
            here, bad = panel_rows(rows, failed, graph, model, prob)
            info = {"figure": "budget", "row": gi, "graph": graph, "column": ci, "model": model,
                    "probabilities": prob, "series": [],
                    "source": "evaluated" if use_evaluated else "estimates"}
            all_x, all_y = [], []
            for k in keys:
                mine = [r for r in here if series_of(r) == k]
                lost = [r for r in bad if series_of(r) == k]
                xs, ys, errs, counts = [], [], [], []
                missing = sorted({r["budget"] for r in lost} - {r["budget"] for r in mine})
                for b in sorted({r["budget"] for r in mine}):
                    at = [r for r in mine if r["budget"] == b and
                          (r["evaluated"] if use_evaluated else r["spread"]) is not None]
                    if not at:
                        missing.append(b)
                        continue
                    vals = [r["evaluated"] if use_evaluated else r["spread"] for r in at]
                    m, err, source = point(vals, evaluated_interval(at) if use_evaluated else None)
                    xs.append(b)
                    ys.append(m)
                    errs.append(err if source else None)
                    sources.add(source)
                    counts.append(len(vals))
                mark_failed(ax, missing, style[k][0])
                if not xs:
                    continue
                label = series_label(k, keys, trials)
                h = draw(ax, xs, ys, errs, line_style(k, style))
                handles.append((k, h, label))
                all_x += xs
                all_y += ys
                info["series"].append({"label": label, "points": len(xs), "errorbars": any(e is not None for e in errs),
                                       "trials": max(counts), "missing": sorted(missing), "colour": style[k][0],
                                       "marker": style[k][1]})
            set_log_axes(ax, all_x, all_y, info)
            ax.set_xlabel("budget K (seeds)")
            ax.set_ylabel("evaluated spread (quenor-evaluate mean)" if use_evaluated
                          else "algorithm's own spread estimate")
            ax.grid(True, alpha=0.3)
            title = "%s\n%s" % (graph, column_title(model, prob))
            if bad:
                title += "\n%d failed run(s) (x)" % len(bad)
            ax.set_title(title, fontsize=10)
            panels.append(info)
    sources.discard(None)
    own_what = "quenor-evaluate's over its samples"
    title = "Spread of the best K seeds against the budget K" + samples_text(rows)
    finish(fig, axes, handles, title, path, plt, sources, own_what)
    for p in panels:
        p["errorbars_kind"] = bars_text(sources, own_what) if sources else ""
        p["title"] = title
    return panels


def report_failed(failed):
    if not failed:
        return
    for r in failed[:MAX_LISTED]:
        goal = "J %d" % r["J"] if r["J"] is not None else "budget %d" % r["budget"]
        note("%s: failed: graph %s, algorithm %s, model %s, %s%s%s: status %s%s"
             % (r["where"], r["graph"], r["alg_given"], r["model"], goal,
                ", sample_n %d" % r["sample_n"] if r["sample_n"] is not None else "",
                ", random seed " + r["random_seed"] if r["random_seed"] else "", r["status"],
                ": " + r["error"] if r["error"] else ""))
    if len(failed) > MAX_LISTED:
        note("... and %d more" % (len(failed) - MAX_LISTED))
    note("%d failed run(s) left out" % len(failed))


def load_matplotlib():
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        fail("matplotlib is not importable by %s: apt-get install -y python3-matplotlib, "
             "then run this script with /usr/bin/python3" % sys.executable)
    plt.rcParams["svg.hashsalt"] = "quenor"  # an SVG's ids the same on every run
    return plt


def read_results(paths):
    """The successful and the failed rows of the results files, the failed
    ones listed on standard error."""
    rows, failed = [], []
    for a in paths:
        read_csv(a, rows, failed)
    report_failed(failed)
    if not rows:
        fail("%s: no successful runs to plot" % ", ".join(paths))
    assign_styles(rows + failed)
    return rows, failed


def make_figures(rows, failed, prefix, fmt, plt):
    """Writes every figure the rows have, as <prefix>-<figure>.<fmt>; returns
    [(figure, path)] in order and the panels' descriptions."""
    figures, panels = [], []
    target_rows = [r for r in rows if r["J"] is not None]
    target_failed = [r for r in failed if r["J"] is not None]

    def add(figure, draw_figure):
        path = "%s-%s.%s" % (prefix, figure, fmt)
        panels.extend(draw_figure(path))
        figures.append((figure, path))
    if target_rows:
        for value in ("seeds", "cpu"):
            add(value, lambda path: plot_j(target_rows, target_failed, value, path, plt, False))
    if any(r["runner"] == "select" for r in target_rows):
        add("spread", lambda path: plot_spread(target_rows, target_failed, path, plt))
    elif target_rows:
        note("no spread figure: the spread after each seed is recorded by quenor-select runs only")
    if any(r["evaluated_reached"] is not None for r in target_rows):
        add("reached", lambda path: plot_reached(target_rows, target_failed, path, plt))
    if any(r["budget"] is not None for r in rows):
        add("budget", lambda path: plot_budget(rows, failed, path, plt))
    for p in panels:
        p["column_title"] = column_title(p["model"], p["probabilities"])
    return figures, panels


def deadline_list(text):
    """"0..3, 5" -> [0, 1, 2, 3, 5]."""
    out = []
    for word in text.replace(",", " ").split():
        a, _, b = word.partition("..")
        try:
            lo, hi = int(a), int(b) if b else int(a)
        except ValueError:
            fail("--deadlines: %s is not a count of rounds or a range a..b" % word)
        if lo < 0 or hi < lo:
            fail("--deadlines: %s is not a count of rounds from 0 or a range a..b" % word)
        out.extend(range(lo, hi + 1))
    if not out:
        fail("--deadlines lists no deadline")
    return sorted(set(out))


def evaluate_at(base, deadline):
    """quenor-evaluate's record of the seed set under `deadline` (None: none)."""
    program = os.path.join(os.path.dirname(select_program()), "quenor-evaluate") if select_program() else ""
    if not program or not os.access(program, os.X_OK):
        fail("no quenor-evaluate beside quenor-select (set QUENOR_SELECT)")
    args = [program] + base + ["--json", "-"] + (["--deadline", str(deadline)] if deadline is not None else [])
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if done.returncode != 0:
        fail("quenor-evaluate%s: %s" % (" --deadline %d" % deadline if deadline is not None else "",
                                        done.stderr.strip()))
    return json.loads(done.stdout)


def plot_deadline(options, path, plt):
    """One seed set's spread against the deadline, with the spread without one."""
    for flag in ("--graph", "--seeds"):
        if options[flag] is None:
            fail("--deadlines needs %s" % flag)
    base = ["--graph", options["--graph"], "--seeds", options["--seeds"], "--model", options["--model"] or "ic",
            "--samples", options["--samples"] or "10000", "--random-seed", options["--random-seed"] or "1"]
    if options["--probabilities"]:
        base += ["--probabilities", options["--probabilities"]]
    ts = deadline_list(options["--deadlines"])
    records = [evaluate_at(base, t) for t in ts]
    unbounded = evaluate_at(base, None)
    fig, ax = plt.subplots(figsize=(6.4, 4.2))
    means = [r["mean"] for r in records]
    low = [r["mean"] - r["ci"]["low"] for r in records]
    high = [r["ci"]["high"] - r["mean"] for r in records]
    handle = ax.errorbar(ts, means, yerr=[low, high], marker="o", capsize=3, color="C0")
    line = ax.axhline(unbounded["mean"], color="0.4", linestyle="--")
    ax.set_xlabel("deadline T (rounds)")
    ax.set_ylabel("spread within T rounds")
    ax.set_xticks(ts if len(ts) <= 16 else ts[::max(1, len(ts) // 12)])
    model = records[0]["model"]
    prob = records[0].get("probabilities", "")
    title = "%s: %d seeds, %s%s" % (os.path.basename(options["--graph"]), len(records[0]["seeds"]),
                                    model_title(model), ", " + prob if prob else "")
    handles = [("spread", handle, "spread within T rounds"), ("none", line, "no deadline")]
    finish(fig, [[ax]], handles, title, path, plt, sources=("own",), own_what="quenor-evaluate's over its samples")
    return [{"figure": "deadline", "deadlines": ts, "means": means, "no_deadline": unbounded["mean"]}]


def main(argv):
    args = argv[1:]
    if not args or args[0] in ("-h", "--help"):
        sys.stdout.write(usage_text())
        return 0 if args else 1
    describe = "--describe" in args
    args = [a for a in args if a != "--describe"]
    options = {"--prefix": None, "--format": "png", "--deadlines": None, "--graph": None, "--seeds": None,
               "--model": None, "--probabilities": None, "--samples": None, "--random-seed": None}
    for flag in options:
        if flag in args:
            i = args.index(flag)
            if i + 1 >= len(args):
                fail("%s needs a value" % flag)
            options[flag] = args[i + 1]
            del args[i:i + 2]
    prefix, fmt = options["--prefix"], options["--format"]
    if fmt not in ("png", "svg"):
        fail("--format is png or svg, not %s" % fmt)
    if options["--deadlines"] is not None:
        if args:
            fail("--deadlines draws one seed set: no results file goes with it (%s)" % args[0])
        if prefix is None:
            fail("--deadlines needs --prefix")
        plt = load_matplotlib()
        path = "%s-deadline.%s" % (prefix, fmt)
        panels = plot_deadline(options, path, plt)
        print(path)
        if describe:
            for p in panels:
                print("panel " + json.dumps(p, sort_keys=True))
        return 0
    if prefix is None and len(args) == 2 and not args[1].endswith(".csv"):
        prefix = args.pop()  # the old form: <results.csv> <prefix>
    if not args:
        fail("no results file given")
    for a in args:
        if a.startswith("-"):
            fail("unknown option %s" % a)
    if prefix is None:
        prefix = args[0][:-4] if args[0].endswith(".csv") else args[0]
    plt = load_matplotlib()
    rows, failed = read_results(args)
    out_dir = os.path.dirname(prefix)
    if out_dir and not os.path.isdir(out_dir):
        fail("no directory %s for the plots" % out_dir)
    figures, panels = make_figures(rows, failed, prefix, fmt, plt)
    for _, path in figures:
        print(path)
    if describe:
        for p in panels:
            print("panel " + json.dumps(p, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
