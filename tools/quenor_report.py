#!/usr/bin/python3
"""Writes the report of a quenor-sweep campaign: one self-contained HTML page.

Usage: PROGRAM [--out <file>] <campaign output folder>

The folder is the one quenor-sweep wrote (its results.csv, runs/ and the
campaign.txt it keeps). The page, <folder>/report.html unless --out names
another file, holds the campaign's settings, a table of every run that sorts
on any column (seeds, the evaluated spread with its interval, reached, time,
peak memory, status) with links to each run's record, the figures of
quenor-plot as inline SVG (the same figures, error bars named in their
legends), and each graph's provenance from the records: its file, CRC-32,
sizes, and the version and commit of the programs that ran. It needs no
network to be viewed: the style, the script and the figures are in the page.
The same folder gives the same page.

quenor-sweep writes it at the end of every sweep (unless the campaign says
report = no). The figures come from quenor-plot beside this script, which
names the algorithms and models as quenor-select lists them.
Needs Debian's python3-matplotlib.
"""

import base64
import csv
import html
import importlib.machinery
import json
import os
import shutil
import sys
import tempfile
import types

FIGURE_TITLES = {
    "seeds": "Seeds needed against the target J",
    "cpu": "CPU seconds against J",
    "spread": "Spread against the number of seeds",
    "reached": "Share of the runs that reach J when evaluated",
    "budget": "Spread against the budget K",
}


def program_name():
    name = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "quenor_report.py"
    return "/usr/bin/python3 " + sys.argv[0] if name.endswith(".py") else name


def fail(message):
    sys.stderr.write("quenor-report: %s\n" % message)
    sys.exit(1)


def plot_module():
    """quenor-plot beside this program (tools/quenor_plot.py in the sources)."""
    for d in (os.path.dirname(os.path.abspath(sys.argv[0])), os.path.dirname(os.path.realpath(__file__))):
        for name in ("quenor-plot", "quenor_plot.py"):
            path = os.path.join(d, name)
            if os.path.isfile(path):
                loader = importlib.machinery.SourceFileLoader("quenor_plot", path)
                module = types.ModuleType(loader.name)
                module.__file__ = path
                loader.exec_module(module)
                return module
    fail("no quenor-plot beside %s to draw the figures" % sys.argv[0])


def read_json(path):
    try:
        with open(path) as f:
            value = json.load(f)
        return value if isinstance(value, dict) else None
    except (OSError, ValueError):
        return None


def read_rows(path):
    """results.csv's rows as dictionaries, in order."""
    try:
        with open(path, newline="") as f:
            return [r for r in csv.DictReader(f) if r.get("graph")]
    except OSError as e:
        fail("cannot read %s: %s" % (path, e.strerror))
    except csv.Error as e:
        fail("%s: %s" % (path, e))


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def run_files(folder, row):
    """The run's folder relative to the campaign's, and its record and
    evaluation where it has them."""
    seeds_file = row.get("seeds_file", "")
    if not seeds_file:
        return None, None, None
    run_dir = os.path.dirname(seeds_file)
    record = read_json(os.path.join(folder, run_dir, "record.json"))
    evaluation = read_json(os.path.join(folder, run_dir, "evaluate.json"))
    return run_dir, record, evaluation


def bytes_text(n):
    if n is None:
        return ""
    for unit in ("B", "KiB", "MiB", "GiB", "TiB"):
        if n < 1024 or unit == "TiB":
            return ("%.0f %s" if unit == "B" else "%.1f %s") % (n, unit)
        n /= 1024.0
    return ""


def cell(text, sort=None, cls=""):
    """A table cell; `sort` is the value the column sorts by (text otherwise)."""
    attrs = ""
    if sort is not None:
        attrs += ' data-sort="%s"' % html.escape(str(sort))
    if cls:
        attrs += ' class="%s"' % cls
    return "<td%s>%s</td>" % (attrs, text)


def interval_text(mean, low, high):
    if mean is None:
        return ""
    text = "%.6g" % mean
    if low is not None and high is not None:
        text += ' <span class="ci">[%.6g, %.6g]</span>' % (low, high)
    return text


def algorithm_text(plot, row):
    label = row["algorithm"]
    if label.isdigit():
        label = "%s: %s" % (label, plot.algorithm_name(int(label)))
    if row.get("batch"):
        label += ", batch " + row["batch"]
    if row.get("epsilon"):
        label += ", epsilon " + row["epsilon"]
    if row.get("deadline"):
        label += ", deadline " + row["deadline"]
    return html.escape(label)


COLUMNS = ["graph", "algorithm", "model", "probabilities", "random seed", "J", "budget", "samples", "seeds",
           "evaluated spread [95% CI]", "reached", "wall s", "CPU s", "peak memory", "status", "files"]


def table_row(plot, folder, row):
    """A run's row of the table; also its record (or None)."""
    run_dir, record, evaluation = run_files(folder, row)
    model = plot.MODEL_NAMES.get(row["model"], row["model"]) if row["model"].isdigit() else row["model"]
    seeds = number(row.get("seeds"))
    seeds_text = html.escape(row.get("seeds", ""))
    if row.get("seeds_low"):
        seeds_text += ' <span class="ci">[%s, %s]</span>' % (html.escape(row["seeds_low"]),
                                                            html.escape(row["seeds_high"]))
    spread = number(row.get("evaluated_mean"))
    reached = row.get("evaluated_reached") or row.get("target_reached", "")
    peak = record.get("peak_rss_bytes") if record else None
    status = row.get("status", "")
    ok = status == "0" and not row.get("error")
    status_text = "ok" if ok else html.escape("%s: %s" % (status, row.get("error", "")))
    if row.get("partial") == "true":
        status_text += " (partial)"
    links = []
    if run_dir:
        for name, label in (("record.json", "record"), ("evaluate.json", "evaluation"), ("seeds.txt", "seeds"),
                            ("stderr.txt", "stderr")):
            if os.path.isfile(os.path.join(folder, run_dir, name)):
                links.append('<a href="%s">%s</a>' % (html.escape(run_dir + "/" + name, quote=True), label))
    cells = [
        cell(html.escape(row["graph"])),
        cell(algorithm_text(plot, row)),
        cell(html.escape(model)),
        cell(html.escape(row.get("probabilities", ""))),
        cell(html.escape(row.get("random_seed", "")), number(row.get("random_seed")), "n"),
        cell(html.escape(row.get("J", "")), number(row.get("J")), "n"),
        cell(html.escape(row.get("budget", "")), number(row.get("budget")), "n"),
        cell(html.escape(row.get("sample_n", "")), number(row.get("sample_n")), "n"),
        cell(seeds_text, seeds, "n"),
        cell(interval_text(spread, number(row.get("evaluated_low")), number(row.get("evaluated_high"))), spread, "n"),
        cell(html.escape(reached)),
        cell(html.escape(row.get("wall_seconds", "")), number(row.get("wall_seconds")), "n"),
        cell(html.escape(row.get("cpu_seconds", "")), number(row.get("cpu_seconds")), "n"),
        cell(bytes_text(peak), peak, "n"),
        cell(status_text, None, "" if ok else "failed"),
        cell(" ".join(links)),
    ]
    return '<tr class="run">%s</tr>' % "".join(cells), record


def provenance_section(records):
    """Each graph's file, CRC-32 and sizes, and what ran on it, from the records."""
    graphs = {}
    for rec in records:
        g = rec.get("graph") if isinstance(rec.get("graph"), dict) else {}
        key = (g.get("path"), g.get("crc32"))
        entry = graphs.setdefault(key, {"graph": g, "versions": set(), "commits": set(), "builds": set(),
                                        "hosts": set(), "started": []})
        p = rec.get("provenance") if isinstance(rec.get("provenance"), dict) else {}
        entry["versions"].add(str(rec.get("version", "")))
        entry["commits"].add(str(p.get("commit", "not recorded")))
        entry["builds"].add("%s, %s" % (p.get("build_type", "?"), p.get("compiler", "?")) if p else "not recorded")
        if p.get("host"):
            entry["hosts"].add(p["host"])
        if p.get("started"):
            entry["started"].append(p["started"])
    if not graphs:
        return "<p>No run records to take the graphs' provenance from.</p>"
    out = ['<table class="plain"><tr><th>graph file</th><th>CRC-32</th><th>nodes</th><th>edges</th><th>bytes</th>'
           '<th>version</th><th>commit</th><th>build</th><th>hosts</th><th>runs started</th></tr>']
    for (path, crc), e in sorted(graphs.items(), key=lambda kv: str(kv[0])):
        g = e["graph"]
        started = sorted(e["started"])
        out.append("<tr>" + "".join("<td>%s</td>" % html.escape(str(v)) for v in (
            path or "", crc or "", g.get("nodes", ""), g.get("edges", ""), g.get("bytes", ""),
            ", ".join(sorted(e["versions"])), ", ".join(sorted(e["commits"])), "; ".join(sorted(e["builds"])),
            ", ".join(sorted(e["hosts"])), "%s to %s" % (started[0], started[-1]) if started else "")) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def settings_section(folder, rows):
    """The campaign file as the sweep kept it, and what the runs cover."""
    out = []
    kept = os.path.join(folder, "campaign.txt")
    if os.path.isfile(kept):
        with open(kept, errors="replace") as f:
            out.append("<p>The campaign file:</p><pre>%s</pre>" % html.escape(f.read()))
    else:
        out.append("<p>No campaign.txt in the folder (a sweep of an older version): the settings below are the "
                   "runs' own.</p>")
    summary = []
    for column, title in (("graph", "graphs"), ("algorithm", "algorithms"), ("model", "models"),
                          ("probabilities", "probability settings"), ("random_seed", "random seeds"),
                          ("J", "targets J"), ("budget", "budgets K"), ("sample_n", "samples per estimate"),
                          ("batch", "batch sizes"), ("epsilon", "epsilons"), ("deadline", "deadlines")):
        values = []
        for r in rows:
            v = r.get(column, "")
            if v and v not in values:
                values.append(v)
        if values:
            if all(number(v) is not None for v in values):
                values.sort(key=float)
            summary.append("<tr><th>%s</th><td>%s</td></tr>" % (title, html.escape(", ".join(values))))
    failed = sum(1 for r in rows if r.get("status") != "0" or r.get("error"))
    wall = sum(number(r.get("wall_seconds")) or 0.0 for r in rows)
    summary.append("<tr><th>runs</th><td>%d, %d failed; %.1f s of wall time in all</td></tr>"
                   % (len(rows), failed, wall))
    out.append('<table class="plain">%s</table>' % "".join(summary))
    return "\n".join(out)


def figures_section(plot, folder, csv_path):
    """quenor-plot's figures of the campaign, each an SVG inside the page."""
    rows, failed = [], []
    plot.read_csv(csv_path, rows, failed)
    if not rows:
        return "<p>No successful run to draw.</p>"
    plot.assign_styles(rows + failed)
    plt = plot.load_matplotlib()
    out = []
    scratch = tempfile.mkdtemp(prefix="quenor-report-")
    try:
        figures, _ = plot.make_figures(rows, failed, os.path.join(scratch, "figure"), "svg", plt)
        for figure, path in figures:
            with open(path, "rb") as f:
                svg = base64.b64encode(f.read()).decode("ascii")
            title = FIGURE_TITLES.get(figure, figure)
            out.append('<figure id="figure-%s"><img class="figure" alt="%s" src="data:image/svg+xml;base64,%s">'
                       '<figcaption>%s</figcaption></figure>' % (figure, html.escape(title, quote=True), svg,
                                                               html.escape(title)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return "\n".join(out)


STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.6em; }
table { border-collapse: collapse; font-size: 0.85em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
table.runs th { background: #eee; cursor: pointer; user-select: none; position: sticky; top: 0; }
table.runs th.sorted-up::after { content: " \\25B2"; } table.runs th.sorted-down::after { content: " \\25BC"; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
td.failed { color: #a00; }
span.ci { color: #666; }
table.plain th { background: #f4f4f4; }
pre { background: #f6f6f6; padding: 0.6em; border: 1px solid #ddd; }
figure { margin: 1em 0; } img.figure { max-width: 100%; border: 1px solid #eee; }
figcaption { font-size: 0.9em; color: #444; }
"""

# Sorts the table of runs by a column on a click (again: the other way);
# numbers by their value, words as words, empty cells last.
SCRIPT = """
(function () {
  var table = document.getElementById('runs');
  var heads = table.tHead.rows[0].cells;
  function key(row, i) {
    var c = row.cells[i];
    var s = c.getAttribute('data-sort');
    return s !== null ? s : c.textContent;
  }
  function sortBy(i) {
    var up = !heads[i].classList.contains('sorted-up');
    var body = table.tBodies[0];
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = key(a, i), y = key(b, i);
      if (x === '' || y === '') return x === y ? 0 : x === '' ? 1 : -1;
      var nx = parseFloat(x), ny = parseFloat(y), d;
      if (!isNaN(nx) && !isNaN(ny) && String(nx) !== 'NaN') d = nx - ny;
      else d = x < y ? -1 : x > y ? 1 : 0;
      return up ? d : -d;
    });
    rows.forEach(function (r) { body.appendChild(r); });
    for (var k = 0; k < heads.length; k++) heads[k].classList.remove('sorted-up', 'sorted-down');
    heads[i].classList.add(up ? 'sorted-up' : 'sorted-down');
  }
  for (var i = 0; i < heads.length; i++)
    heads[i].addEventListener('click', sortBy.bind(null, i));
})();
"""


def report(folder, out_path):
    csv_path = os.path.join(folder, "results.csv")
    if not os.path.isfile(csv_path):
        fail("%s: no results.csv (give the output folder of a quenor-sweep campaign)" % folder)
    plot = plot_module()
    rows = read_rows(csv_path)
    table, records = [], []
    for r in rows:
        line, record = table_row(plot, folder, r)
        table.append(line)
        if record:
            records.append(record)
    name = os.path.basename(os.path.normpath(os.path.abspath(folder)))
    page = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<title>Quenor campaign %(name)s</title>
<style>%(style)s</style></head>
<body>
<h1>Quenor campaign %(name)s</h1>
<h2>Settings</h2>
%(settings)s
<h2>Runs</h2>
<p>%(count)d runs; click a column's title to sort by it.</p>
<table class="runs" id="runs"><thead><tr>%(heads)s</tr></thead>
<tbody>
%(table)s
</tbody></table>
<h2>Figures</h2>
%(figures)s
<h2>Provenance of each graph</h2>
%(provenance)s
<script>%(script)s</script>
</body></html>
""" % {"name": html.escape(name), "style": STYLE, "settings": settings_section(folder, rows), "count": len(rows),
       "heads": "".join("<th>%s</th>" % html.escape(c) for c in COLUMNS), "table": "\n".join(table),
       "figures": figures_section(plot, folder, csv_path), "provenance": provenance_section(records),
       "script": SCRIPT}
    # Whole or not at all: a reader never finds half a page.
    tmp = out_path + ".tmp"
    try:
        with open(tmp, "w") as f:
            f.write(page)
        os.replace(tmp, out_path)
    except OSError as e:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        fail("cannot write %s: %s" % (out_path, e.strerror))
    print(out_path)


def main(argv):
    args = argv[1:]
    if args and args[0] in ("-h", "--help"):
        sys.stdout.write(__doc__.replace("PROGRAM", program_name()))
        return 0
    out = None
    if "--out" in args:
        i = args.index("--out")
        if i + 1 >= len(args):
            fail("--out needs a file")
        out = args[i + 1]
        del args[i:i + 2]
    for a in args:
        if a.startswith("-"):
            fail("unknown option %s (see --help)" % a)
    if len(args) != 1:
        fail("give one campaign output folder (see --help)")
    folder = args[0]
    if not os.path.isdir(folder):
        fail("%s is not a folder" % folder)
    out = out or os.path.join(folder, "report.html")
    if not os.path.isdir(os.path.dirname(os.path.abspath(out))):
        fail("--out %s: no folder %s" % (out, os.path.dirname(os.path.abspath(out))))
    report(folder, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
