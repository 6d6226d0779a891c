"""Quenor from Python: influence maximization and seed minimization runs.

    import quenor
    g = quenor.Graph.from_file("nethept.txt")
    r = quenor.select(g, algorithm="ris", target=150, samples=10000)
    print(r["seed_count"], r["seeds"][:5])
    e = quenor.evaluate(g, r["seeds"], samples=10000, target=150)
    print(e["mean"], e["ci"], e["target_verdict"])
    quenor.to_frame([r, e])          # a pandas DataFrame, a row a record

quenor.select and quenor.evaluate are quenor-select and quenor-evaluate: the
same arguments give the same record (Record.to_json() is the text --json
writes, but for the timings and the command line, which names the call).
"""
import json as _json
import os as _os
import sys as _sys

from . import _core
from ._core import Error, Graph, Record, algorithms, models, __version__

__all__ = ["Error", "Graph", "Record", "algorithms", "evaluate", "models", "select", "to_frame", "__version__"]


class _ProgressBar:
    """progress=True: a tqdm bar per phase when tqdm is installed, else a line
    on standard error per change of at least a tenth."""

    def __init__(self):
        try:
            from tqdm.auto import tqdm
        except ImportError:
            tqdm = None
        self._tqdm = tqdm
        self._bar = None
        self._label = None
        self._shown = -1.0

    def __call__(self, label, done, total):
        if self._tqdm is None:
            fraction = done / total if total else 1.0
            if label != self._label or fraction >= self._shown + 0.1 or done == total:
                print(f"quenor: {label}: {done}/{total} ({100 * fraction:.0f}%)", file=_sys.stderr, flush=True)
                self._label, self._shown = label, fraction
            return
        if self._bar is None or label != self._label or done < self._bar.n:
            self.close()
            self._bar = self._tqdm(total=total, desc=label, leave=False)
            self._label = label
        self._bar.update(done - self._bar.n)

    def close(self):
        if self._bar is not None:
            self._bar.close()
            self._bar = None


def _run(call, progress, *args, **kwargs):
    if progress is True:
        bar = _ProgressBar()
        try:
            return call(*args, progress=bar, **kwargs)
        finally:
            bar.close()
    if progress is not None and progress is not False and not callable(progress):
        raise Error(f"progress: {progress!r} is neither a callable, True nor None.")
    return call(*args, progress=progress or None, **kwargs)


def select(graph, *, model="ic", probabilities=None, algorithm="ris", target=None, budget=None, samples=None,
           random_seed=1, deadline=None, threads=None, max_memory=None, compare=None, progress=None,
           **algorithm_options):
    """select(graph, *, model='ic', probabilities=None, algorithm='ris', target=None, budget=None,
       samples=None, random_seed=1, deadline=None, threads=None, max_memory=None, compare=None,
       progress=None, **algorithm_options) -> Record

    quenor-select's run: the seeds `algorithm` needs to reach the spread
    `target` under `model` with its probability setting (None: the model's
    default), or with budget=K the best K seeds. samples: Monte Carlo
    samples per estimate, for the algorithms that take them. deadline=T:
    a node counts only when it becomes active within T rounds of the seeds
    (quenor-select --deadline; None: no deadline). threads: None
    takes OMP_NUM_THREADS, else every core; the record is the same on any
    number. max_memory: the most the run may hold (bytes, or text such as
    '8G'); a run that needs more stops at once with quenor.Error.
    algorithm_options: the algorithm's own options by name
    (quenor.algorithms() lists them; target_slack for --target-slack), e.g.
    epsilon=0.1. compare: an adaptive algorithm's non-adaptive peer, run on
    the same realizations (quenor-select --compare). progress: a callable,
    called as progress(label, done, total) while a phase runs (the greedy's
    initial gains, the seeds, samples, RR sets of each round, realizations)
    and once with each phase's last count; or True for a tqdm bar (lines on
    standard error without tqdm). The GIL is released during the run;
    Ctrl-C stops it and raises KeyboardInterrupt. Bad arguments raise
    quenor.Error.

    >>> g = quenor.Graph.from_file("examples/graph.txt")
    >>> r = quenor.select(g, probabilities="wc", algorithm="ris", target=100)
    >>> r["seed_count"], r["seeds"]
    (2, [133, 347])
    >>> quenor.select(g, algorithm="greedy", budget=3, samples=100, progress=True)["seed_count"]
    3
    >>> quenor.select(g, probabilities="wc", algorithm="ris", target=100, deadline=2)["seed_count"]
    22
    """
    return _run(_core.select, progress, graph, model=model, probabilities=probabilities, algorithm=algorithm,
                target=target, budget=budget, samples=samples, random_seed=random_seed, deadline=deadline,
                threads=threads,
                max_memory=max_memory, compare=compare, **algorithm_options)


def evaluate(graph, seeds, *, model="ic", probabilities=None, samples=None, random_seed=1, deadline=None,
             confidence=0.95, target=None, threads=None, max_memory=None, progress=None):
    """evaluate(graph, seeds, *, model='ic', probabilities=None, samples=None, random_seed=1,
         deadline=None, confidence=0.95, target=None, threads=None, max_memory=None,
         progress=None) -> Record

    quenor-evaluate's run: the spread of `seeds` (the graph's labels) over
    `samples` samples, with its mean, standard deviation, standard error and
    confidence interval. With target=J the record adds `target`,
    `target_reached` (the mean is at least J) and `target_verdict`, where J
    lies against the interval: 'below the interval' (reached: the whole
    interval is at or above J), 'inside the interval' (the samples cannot
    tell) or 'above the interval' (not reached). deadline and progress as
    for select (progress's phase: the samples).

    >>> g = quenor.Graph.from_file("examples/graph.txt")
    >>> e = quenor.evaluate(g, [133, 347], probabilities="wc", samples=10000, random_seed=2, target=100)
    >>> e["mean"], e["target_verdict"]
    (112.9904, 'below the interval')
    """
    return _run(_core.evaluate, progress, graph, seeds, model=model, probabilities=probabilities, samples=samples,
                random_seed=random_seed, deadline=deadline, confidence=confidence, target=target, threads=threads,
                max_memory=max_memory)


# The columns a frame starts with, where its records have them.
_FIRST_COLUMNS = ["graph_path", "algorithm", "model", "probabilities", "random_seed", "samples", "target", "budget",
                  "seed_count", "seeds", "spread", "target_reached", "mean", "stderr", "ci_low", "ci_high",
                  "target_verdict", "cpu_seconds", "wall_seconds", "peak_rss_bytes"]


def _record_dict(item):
    if isinstance(item, Record):
        return item.to_dict()
    if isinstance(item, dict):
        return item
    if isinstance(item, (str, bytes, _os.PathLike)):
        with open(item) as f:
            return _json.load(f)
    raise Error(f"to_frame: {type(item).__name__} is not a quenor.Record, a record dict or a record file.")


def to_frame(records):
    """to_frame(records) -> pandas.DataFrame

    One row per run record: quenor.Record objects, their to_dict() dicts, or
    paths of record files (quenor-select --json, a sweep's record.json and
    evaluate.json). Nested objects become columns joined by '_' (graph_path,
    ci_low, ris_epsilon, ...); lists (seeds, spread_after_each, ...) stay
    lists in their cells. The common columns come first; a record that has
    no such field leaves it empty. Needs pandas (Debian: python3-pandas).

    >>> g = quenor.Graph.from_file("examples/graph.txt")
    >>> runs = [quenor.select(g, probabilities="wc", algorithm=a, target=100, samples=100)
    ...         for a in ("degree", "ris")]
    >>> quenor.to_frame(runs)[["algorithm", "seed_count"]]
      algorithm  seed_count
    0    degree           3
    1       ris           2
    """
    try:
        import pandas as pd
    except ImportError:
        raise Error("to_frame needs pandas (Debian: apt-get install python3-pandas).") from None
    if isinstance(records, (Record, dict, str, bytes, _os.PathLike)):
        records = [records]
    frame = pd.json_normalize([_record_dict(r) for r in records], sep="_")
    first = [c for c in _FIRST_COLUMNS if c in frame.columns]
    return frame[first + [c for c in frame.columns if c not in first]]


def _record_to_frame(self):
    """to_frame() -> pandas.DataFrame: this record as quenor.to_frame's one row.

    >>> r = quenor.select(quenor.Graph.from_file("examples/graph.txt"), probabilities="wc", target=100)
    >>> r.to_frame()[["algorithm", "seed_count", "target_reached"]]
      algorithm  seed_count  target_reached
    0       ris           2            True
    """
    return to_frame([self])


Record.to_frame = _record_to_frame


def _plain_id(label):
    return isinstance(label, int) and not isinstance(label, bool) and 0 <= label < 2**63


def _from_networkx(G, weight=None):
    """from_networkx(G, weight=None) -> Graph

    A NetworkX graph, directed or undirected (each undirected edge both ways,
    as --undirected reads an edge list), with any hashable node labels;
    results name the seeds by them. Vertices are numbered in order of first
    appearance over G.edges(), then the nodes without edges in G's order:
    the graph is the edge list nx.write_edgelist(G) writes. weight: the edge
    attribute holding each edge's value, for probabilities='column'.

    >>> G = networkx.DiGraph([("a", "b"), ("b", "c")])
    >>> g = quenor.Graph.from_networkx(G)
    >>> g.labels(), quenor.select(g, algorithm="degree", target=2, samples=10)["seeds"]
    (['a', 'b', 'c'], ['a', 'b'])
    """
    import numpy as np

    nodes = list(G.nodes())
    index = {}
    order = []

    def vertex(label):
        v = index.get(label)
        if v is None:
            v = index[label] = len(order)
            order.append(label)
        return v

    src, dst, values = [], [], []
    edges = G.edges(data=weight) if weight is not None else G.edges()
    for e in edges:
        src.append(vertex(e[0]))
        dst.append(vertex(e[1]))
        if weight is not None:
            if e[2] is None:
                raise Error(f"from_networkx: the edge ({e[0]!r}, {e[1]!r}) has no attribute {weight!r}.")
            values.append(float(e[2]))
    for label in nodes:
        vertex(label)
    undirected = not G.is_directed()
    vals = np.asarray(values, dtype=np.float64) if weight is not None else None
    s = np.asarray(src, dtype=np.int64)
    d = np.asarray(dst, dtype=np.int64)
    if len(order) == len(set(src) | set(dst)) and all(_plain_id(x) for x in order):
        # Integer labels are ids, as an edge list file has them: the records
        # name the seeds by them and equal the file's.
        ids = np.asarray(order, dtype=np.int64)
        return Graph._from_indices(ids[s], ids[d], None, vals, undirected, "<networkx>", None)
    return Graph._from_indices(s, d, len(order), vals, undirected, "<networkx>", list(order))


Graph.from_networkx = staticmethod(_from_networkx)
Error.__module__ = Graph.__module__ = Record.__module__ = "quenor"
