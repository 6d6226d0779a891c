"""Quenor from Python: influence maximization and seed minimization runs.

    import quenor
    g = quenor.Graph.from_file("nethept.txt")
    r = quenor.select(g, algorithm="ris", target=150, samples=10000)
    print(r["seed_count"], r["seeds"][:5])
    e = quenor.evaluate(g, r["seeds"], samples=10000)
    print(e["mean"], e["ci"])

quenor.select and quenor.evaluate are quenor-select and quenor-evaluate: the
same arguments give the same record (Record.to_json() is the text --json
writes, but for the timings and the command line, which names the call).
"""
from ._core import Error, Graph, Record, algorithms, evaluate, models, select, __version__

__all__ = ["Error", "Graph", "Record", "algorithms", "evaluate", "models", "select", "__version__"]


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
