"""The Python module against quenor-select and quenor-evaluate: the same
inputs give the same records, and the same messages for bad ones."""
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

quenor = pytest.importorskip("quenor")

SOURCE = os.environ.get("QUENOR_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
SELECT = os.environ.get("QUENOR_SELECT", "quenor-select")
EVALUATE = os.environ.get("QUENOR_EVALUATE", "quenor-evaluate")
GRAPH = os.path.join(SOURCE, "examples", "graph.txt")  # a graph data file: 500 nodes, 1000 edges

# What differs between a call and the command line: the timings, the
# provenance (the start time), and the command line, which for a call names
# the call.
VARYING = ("command_line", "cpu_seconds", "wall_seconds", "peak_rss_bytes", "phases", "provenance")


def stable(record):
    record = {k: v for k, v in record.items() if k not in VARYING}
    if "realizations" in record:  # each one's selection time varies
        record["realizations"] = [{k: v for k, v in w.items() if k != "selection_seconds"} for w in record["realizations"]]
    return record


def stable_text(text):
    """The record's text less the varying fields, byte for byte otherwise."""
    text = re.sub(r'  "command_line": \[\n(    .*\n)*?  \],\n', "", text)
    text = re.sub(r'  "(phases|provenance)": \{\n(    .*\n)*?  \},\n', "", text)
    return "".join(l for l in text.splitlines(True)
                   if not re.match(r'  "(cpu_seconds|wall_seconds|peak_rss_bytes)"', l)
                   and not re.match(r' +"selection_seconds"', l))


def command(program, args, tmp_path):
    out = tmp_path / "record.json"
    p = subprocess.run([program, *args, "--json", str(out)], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    return out.read_text()


def cli_error(program, args):
    p = subprocess.run([program, *args], capture_output=True, text=True)
    assert p.returncode == 1
    return p.stderr.splitlines()[0]


def graph_pairs():
    with open(GRAPH) as f:
        words = f.read().split()
    n = int(words[0])
    ids = np.array(words[2:], dtype=np.int64)
    return n, ids[0::2], ids[1::2]


@pytest.fixture(scope="module")
def edge_file(tmp_path_factory):
    """The fixture graph as an edge list whose ids are not the vertices."""
    _, src, dst = graph_pairs()
    path = tmp_path_factory.mktemp("graphs") / "edges.txt"
    with open(path, "w") as f:
        for u, v in zip(src, dst):
            f.write(f"{7 * u + 3} {7 * v + 3}\n")
    return str(path), 7 * src + 3, 7 * dst + 3


ALGORITHMS = [a["name"] for a in quenor.algorithms()]


@pytest.mark.parametrize("algorithm", ALGORITHMS)
@pytest.mark.parametrize("probabilities", [None, "wc"])
def test_select_records_equal_the_command_line(algorithm, probabilities, tmp_path):
    args = ["--graph", GRAPH, "--model", "ic", "--algorithm", algorithm, "--target", "25", "--samples", "100",
            "--random-seed", "3", "--threads", "2"]
    if probabilities:
        args += ["--probabilities", probabilities]
    text = command(SELECT, args, tmp_path)
    r = quenor.select(quenor.Graph.from_file(GRAPH), model="ic", probabilities=probabilities, algorithm=algorithm,
                      target=25, samples=100, random_seed=3, threads=2)
    assert stable_text(r.to_json()) == stable_text(text)
    assert stable(r.to_dict()) == stable(json.loads(text))


def test_a_budget_gives_the_record_of_the_command_line(tmp_path):
    args = ["--graph", GRAPH, "--model", "ic", "--probabilities", "wc", "--algorithm", "ris", "--budget", "5",
            "--threads", "2"]
    text = command(SELECT, args, tmp_path)
    r = quenor.select(quenor.Graph.from_file(GRAPH), model="ic", probabilities="wc", algorithm="ris", budget=5,
                      threads=2)
    assert stable_text(r.to_json()) == stable_text(text)
    assert r["seed_count"] == 5 and "budget" in r.to_dict()


def test_algorithm_options_reach_the_algorithm(tmp_path):
    args = ["--graph", GRAPH, "--model", "ic", "--algorithm", "ris", "--target", "40", "--epsilon", "0.3"]
    text = command(SELECT, args, tmp_path)
    r = quenor.select(quenor.Graph.from_file(GRAPH), algorithm="ris", target=40, epsilon=0.3)
    assert r["ris"]["epsilon"] == 0.3
    assert stable_text(r.to_json()) == stable_text(text)


@pytest.mark.parametrize("model,probabilities", [("ic", None), ("ic", "wc"), ("lt", None)])
def test_evaluate_records_equal_the_command_line(model, probabilities, tmp_path):
    args = ["--graph", GRAPH, "--model", model, "--seed-list", "5,17,230", "--samples", "500",
            "--confidence", "0.9"]
    if probabilities:
        args += ["--probabilities", probabilities]
    text = command(EVALUATE, args, tmp_path)
    r = quenor.evaluate(quenor.Graph.from_file(GRAPH), [5, 17, 230], model=model, probabilities=probabilities,
                        samples=500, confidence=0.9)
    assert stable_text(r.to_json()) == stable_text(text)


@pytest.mark.parametrize("model", ["ic", "lt"])
def test_a_deadline_gives_the_records_of_the_command_line(model, tmp_path):
    g = quenor.Graph.from_file(GRAPH)
    text = command(SELECT, ["--graph", GRAPH, "--model", model, "--algorithm", "ris", "--target", "25",
                            "--deadline", "2"], tmp_path)
    r = quenor.select(g, model=model, algorithm="ris", target=25, deadline=2)
    assert r["deadline"] == 2
    assert stable_text(r.to_json()) == stable_text(text)
    text = command(EVALUATE, ["--graph", GRAPH, "--model", model, "--seed-list", "5,17", "--samples", "500",
                              "--deadline", "0"], tmp_path)
    e = quenor.evaluate(g, [5, 17], model=model, samples=500, deadline=0)
    assert e["mean"] == 2.0
    assert stable_text(e.to_json()) == stable_text(text)


def in_memory_equal(r, text, source):
    """A graph held in memory: the file's record but for the source fields."""
    mine, theirs = stable(r.to_dict()), stable(json.loads(text))
    assert mine["graph"]["format"] == source and mine["graph"]["bytes"] is None
    for g in (mine["graph"], theirs["graph"]):
        for k in ("path", "format", "bytes", "crc32"):
            del g[k]
    # The values' checksum is over their lines with the graph's own ids,
    # which a graph in memory names its own way.
    for rec in (mine, theirs):
        rec.pop("probabilities_crc32", None)
    assert mine == theirs


@pytest.mark.parametrize("probabilities", [None, "wc", "trivalency"])
def test_numpy_edges_equal_the_edge_list_file(edge_file, probabilities, tmp_path):
    path, src, dst = edge_file
    args = ["--graph", path, "--model", "ic", "--algorithm", "greedy", "--target", "25", "--samples", "100"]
    if probabilities:
        args += ["--probabilities", probabilities]
    g = quenor.Graph.from_edges(src.astype(np.int32), dst)  # any integer dtype, read in place
    r = quenor.select(g, probabilities=probabilities, algorithm="greedy", target=25, samples=100)
    text = command(SELECT, args, tmp_path)
    in_memory_equal(r, text, "numpy")
    f = quenor.select(quenor.Graph.from_file(path), probabilities=probabilities, algorithm="greedy", target=25,
                      samples=100)
    assert stable_text(f.to_json()) == stable_text(text)
    # The graph serves another run with other values.
    r2 = quenor.select(g, algorithm="greedy", target=25, samples=100)
    assert r2["graph"]["nodes"] == 500
    e = quenor.evaluate(g, r["seeds"], probabilities=probabilities, samples=300)
    args = ["--graph", path, "--model", "ic", "--seed-list", ",".join(map(str, r["seeds"])), "--samples", "300"]
    if probabilities:
        args += ["--probabilities", probabilities]
    in_memory_equal(e, command(EVALUATE, args, tmp_path), "numpy")


def test_numpy_with_n_equals_the_graph_data_file(tmp_path):
    n, src, dst = graph_pairs()
    g = quenor.Graph.from_edges(src, dst, n=n)
    assert (g.n, g.m) == (500, 1000)
    assert np.array_equal(g.out_degree(), np.bincount(src, minlength=n))
    assert np.array_equal(g.in_degree(), np.bincount(dst, minlength=n))
    r = quenor.select(g, algorithm="ris", target=25)
    args = ["--graph", GRAPH, "--model", "ic", "--algorithm", "ris", "--target", "25"]
    in_memory_equal(r, command(SELECT, args, tmp_path), "numpy")


def test_column_values(edge_file, tmp_path):
    path, src, dst = edge_file
    values = (np.arange(len(src)) % 7 + 1) / 20.0
    column = tmp_path / "column.txt"
    column.write_text("".join(f"{u} {v} {w!r}\n" for u, v, w in zip(src, dst, values)))
    g = quenor.Graph.from_edges(src, dst, values=values)
    r = quenor.select(g, probabilities="column", algorithm="ris", target=30)
    args = ["--graph", str(column), "--model", "ic", "--probabilities", "column", "--algorithm", "ris",
            "--target", "30"]
    text = command(SELECT, args, tmp_path)
    in_memory_equal(r, text, "numpy")
    f = quenor.select(quenor.Graph.from_file(str(column)), probabilities="column", algorithm="ris", target=30)
    assert stable_text(f.to_json()) == stable_text(text)
    with pytest.raises(quenor.Error) as e:
        quenor.select(quenor.Graph.from_file(GRAPH), probabilities="column", algorithm="ris", target=30)
    assert str(e.value) == cli_error(SELECT, ["--graph", GRAPH, *args[2:]])


def test_a_file_graph_serves_many_runs(tmp_path):
    g = quenor.Graph.from_file(GRAPH)
    for seed, probabilities in ((4, "trivalency"), (5, None), (4, "trivalency")):
        r = quenor.select(g, probabilities=probabilities, algorithm="greedy", target=25, samples=100,
                          random_seed=seed)
        args = ["--graph", GRAPH, "--model", "ic", "--algorithm", "greedy", "--target", "25", "--samples", "100",
                "--random-seed", str(seed)]
        if probabilities:
            args += ["--probabilities", probabilities]
        assert stable_text(r.to_json()) == stable_text(command(SELECT, args, tmp_path))


@pytest.mark.parametrize("directed", [True, False])
def test_networkx_equals_the_file_it_writes(edge_file, directed, tmp_path):
    nx = pytest.importorskip("networkx")
    _, src, dst = edge_file
    G = (nx.DiGraph if directed else nx.Graph)()
    G.add_edges_from(zip(src.tolist(), dst.tolist()))
    path = tmp_path / "nx.txt"
    nx.write_edgelist(G, path, data=False)
    args = ["--graph", str(path), "--model", "ic", "--algorithm", "greedy", "--target", "25", "--samples", "100"]
    if not directed:
        args.append("--undirected")
    r = quenor.select(quenor.Graph.from_networkx(G), algorithm="greedy", target=25, samples=100)
    in_memory_equal(r, command(SELECT, args, tmp_path), "networkx")


def test_labels_are_mapped_back(edge_file):
    nx = pytest.importorskip("networkx")
    _, src, dst = edge_file
    G = nx.DiGraph()
    G.add_edges_from(zip(src.tolist(), dst.tolist()))
    named = nx.relabel_nodes(G, {v: ("node", v) if v % 2 else f"v{v}" for v in G.nodes()})
    named.add_node("alone")  # a node without edges
    plain = quenor.Graph.from_networkx(G)
    labelled = quenor.Graph.from_networkx(named)
    assert labelled.n == plain.n + 1 and labelled.labels()[-1] == "alone"
    a = quenor.select(plain, algorithm="degree", target=40, samples=100)
    b = quenor.select(labelled, algorithm="degree", target=40, samples=100)
    assert b["seeds"] == [("node", v) if v % 2 else f"v{v}" for v in a["seeds"]]
    assert json.loads(b.to_json())["seeds"] == [str(s) for s in b["seeds"]]
    first = labelled.labels()[0]
    with pytest.raises(quenor.Error, match=re.escape(f"seeds: {first!r} is given twice")):
        quenor.evaluate(labelled, [first, first], samples=5)
    ea = quenor.evaluate(plain, a["seeds"], samples=200)
    eb = quenor.evaluate(labelled, b["seeds"], samples=200)
    assert eb["mean"] == ea["mean"] and eb["seeds"] == b["seeds"]
    with pytest.raises(quenor.Error, match="'nobody' is not a node of the graph"):
        quenor.evaluate(labelled, ["nobody"], samples=10)


# Bad arguments: the call, and the command line whose message it must give.
BAD = [
    (dict(model="sir"), ["--model", "sir", "--algorithm", "ris", "--target", "5"]),
    (dict(probabilities="wc2"), ["--model", "ic", "--probabilities", "wc2", "--algorithm", "ris", "--target", "5"]),
    (dict(model="lt", probabilities="wc"), ["--model", "lt", "--probabilities", "wc", "--algorithm", "ris",
                                            "--target", "5"]),
    (dict(algorithm="celf"), ["--model", "ic", "--algorithm", "celf", "--target", "5"]),
    (dict(target=0), ["--model", "ic", "--algorithm", "ris", "--target", "0"]),
    (dict(algorithm="greedy", target=5), ["--model", "ic", "--algorithm", "greedy", "--target", "5"]),
    (dict(epsilon=2.0), ["--model", "ic", "--algorithm", "ris", "--target", "5", "--epsilon", "2.0"]),
    (dict(threads=-1), ["--model", "ic", "--algorithm", "ris", "--target", "5", "--threads", "-1"]),
    (dict(samples=0, algorithm="greedy"), ["--model", "ic", "--algorithm", "greedy", "--target", "5",
                                           "--samples", "0"]),    (dict(deadline=-1), ["--model", "ic", "--algorithm", "ris", "--target", "5", "--deadline", "-1"]),
    (dict(algorithm="instance-greedy", samples=10, deadline=1),
     ["--model", "ic", "--algorithm", "instance-greedy", "--target", "5", "--samples", "10", "--deadline", "1"]),
]


@pytest.mark.parametrize("call,args", BAD)
def test_bad_select_arguments_give_the_command_line_messages(call, args):
    kwargs = dict(algorithm="ris", target=5)
    kwargs.update(call)
    with pytest.raises(quenor.Error) as e:
        quenor.select(quenor.Graph.from_file(GRAPH), **kwargs)
    assert str(e.value) == cli_error(SELECT, ["--graph", GRAPH, *args])
    assert isinstance(e.value, ValueError)


BAD_EVALUATE = [
    (dict(seeds=[5, 900]), ["--seed-list", "5,900"]),
    (dict(seeds=[5, 5]), ["--seed-list", "5,5"]),
    (dict(seeds=[]), []),
    (dict(confidence=1.5), ["--seed-list", "5", "--confidence", "1.5"]),
    (dict(samples=None), ["--seed-list", "5"]),    (dict(deadline=-1), ["--seed-list", "5", "--deadline", "-1"]),
]


@pytest.mark.parametrize("call,args", BAD_EVALUATE)
def test_bad_evaluate_arguments_give_the_command_line_messages(call, args):
    kwargs = dict(seeds=[5], samples=10)
    kwargs.update(call)
    seeds = kwargs.pop("seeds")
    with pytest.raises(quenor.Error) as e:
        quenor.evaluate(quenor.Graph.from_file(GRAPH), seeds, **kwargs)
    cli = ["--graph", GRAPH, "--model", "ic", *args]
    if kwargs["samples"] is not None:
        cli += ["--samples", str(kwargs["samples"])]
    assert str(e.value) == cli_error(EVALUATE, cli)


@pytest.mark.parametrize("call,message", [
    (lambda g: quenor.select(g, algorithm="ris", target=5, epsilon_typo=1), "has no option epsilon_typo"),
    (lambda g: quenor.select(g, algorithm="degree", target=5, epsilon=0.1), "has no option epsilon"),
    (lambda g: quenor.select(g, algorithm="4", target=5, samples=10, epsilon=0.1), "has no option epsilon"),
    (lambda g: quenor.select(g, algorithm="2", budget=5), "give target=J"),
    (lambda g: quenor.select(g, algorithm="instance-greedy", budget=5), "give target=J"),
    (lambda g: quenor.select(g, algorithm="ris"), "give target=J"),
    (lambda g: quenor.Graph.from_edges(np.array([0, 1]), np.array([1])), "src has 2 ids, dst 1"),
    (lambda g: quenor.Graph.from_edges(np.array([0.0]), np.array([1])), "must hold integers"),
    (lambda g: quenor.Graph.from_edges(np.array([0, -1]), np.array([1, 0])), "negative id"),
    (lambda g: quenor.Graph.from_edges(np.array([0, 4]), np.array([1, 0]), n=4), "not below n = 4"),
    (lambda g: quenor.Graph.from_edges(np.array([0, 2**64 - 1], dtype=np.uint64), np.array([1, 0])),
     "edge 1 has the id 18446744073709551615, out of range"),
    # The function called is the one named.
    (lambda g: quenor.Graph.from_networkx(__import__("networkx").DiGraph()), "^from_networkx: the graph holds no edges"),
    (lambda g: quenor.select(quenor.Graph.from_edges(np.array([0]), np.array([1])), probabilities="column",
                             algorithm="degree", target=1, samples=5), "has no values"),
    (lambda g: quenor.Graph.from_file("/nonexistent/graph.txt"), "nonexistent"),
    (lambda g: quenor.select(g, algorithm="degree", target=5, samples=10, max_memory="1M"),
     "needs about .*; --max-memory leaves"),
    (lambda g: quenor.select(g, algorithm="degree", target=5, samples=10, max_memory="lots"), "not a byte count"),
])
def test_bad_python_arguments(call, message):
    with pytest.raises(quenor.Error, match=message):
        call(quenor.Graph.from_file(GRAPH))


@pytest.mark.parametrize("content", [
    b"QNRSTORE\x01\x00\x00\x00\xe2\x80",  # a store's start cut short
    b"\x00NRSTORE\x01\x00\x00\x00\x10\x00\xe2\x00",  # a damaged magic: read as text
    b"0 1\n1 \xff\xfe\n",  # bytes past ASCII in a token
])
def test_every_error_has_its_message(content, tmp_path):
    bad = tmp_path / "bad.qs"
    bad.write_bytes(content)
    with pytest.raises(quenor.Error) as e:
        quenor.Graph.from_file(str(bad))
    assert str(bad) in str(e.value)


def test_a_store_opens_in_place_and_gives_the_text_records(tmp_path):
    store = tmp_path / "g.qs"
    p = subprocess.run([os.path.join(os.path.dirname(SELECT), "quenor-import"), "--binary", GRAPH, str(store),
                        str(tmp_path / "g.ids")], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    g = quenor.Graph.from_file(str(store))
    assert (g.n, g.m) == (500, 1000)
    for algorithm in ("ris", "degree"):
        args = ["--graph", str(store), "--model", "ic", "--probabilities", "wc", "--algorithm", algorithm,
                "--target", "25", "--samples", "50"]
        r = quenor.select(g, probabilities="wc", algorithm=algorithm, target=25, samples=50)
        assert stable_text(r.to_json()) == stable_text(command(SELECT, args, tmp_path))
    e = quenor.evaluate(g, [1, 2, 3], probabilities="wc", samples=100, target=10)
    assert e["graph"]["format"] == "binary" and "target_reached" in e.to_dict()


def test_a_bad_store_raises_an_error_naming_the_file(tmp_path):
    store = tmp_path / "g.qs"
    p = subprocess.run([os.path.join(os.path.dirname(SELECT), "quenor-import"), "--binary", GRAPH, str(store),
                        str(tmp_path / "g.ids")], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    good = store.read_bytes()
    for name, data, message in [("cut", good[:100], "truncated graph store"),
                                ("magic", b"QNRSTXRE" + good[8:], "its magic reads"),
                                ("header", good[:20] + bytes([good[20] ^ 1]) + good[21:], "header checksum"),
                                ("rows", good[:len(good) // 2] + bytes([good[len(good) // 2] ^ 1]) +
                                 good[len(good) // 2 + 1:], "checksum does not match")]:
        bad = tmp_path / f"{name}.qs"
        bad.write_bytes(data)
        with pytest.raises(quenor.Error, match=re.escape(str(bad)) + ": .*" + message):
            quenor.Graph.from_file(str(bad))


def test_options_take_underscores_for_their_hyphens(tmp_path):
    args = ["--graph", GRAPH, "--model", "ic", "--algorithm", "ris", "--target", "40", "--target-slack", "0.2"]
    r = quenor.select(quenor.Graph.from_file(GRAPH), algorithm="ris", target=40, target_slack=0.2)
    assert r["ris"]["target_slack"] == 0.2
    assert stable_text(r.to_json()) == stable_text(command(SELECT, args, tmp_path))
    capped = quenor.select(quenor.Graph.from_file(GRAPH), algorithm="ris", target=40, max_rr_bytes=1 << 30)
    assert "max_rr_bytes=1073741824" in capped["command_line"]


def test_record_is_the_same_on_any_number_of_threads():
    g = quenor.Graph.from_file(GRAPH)
    runs = [quenor.select(g, algorithm=a, target=30, samples=200, probabilities="wc", threads=t)
            for a in ("greedy", "ris") for t in (1, 4)]
    for one, four in (runs[0:2], runs[2:4]):
        a, b = stable(one.to_dict()), stable(four.to_dict())
        assert (a.pop("threads"), b.pop("threads")) == (1, 4)
        assert a == b


# A run of about 15 s on two threads.
LONG = dict(algorithm="greedy", target=200, samples=20000, threads=2)


def test_ctrl_c_stops_a_run_and_leaves_the_interpreter_usable():
    # The timer thread needs the GIL to send the signal: a run that held it
    # would finish first.
    g = quenor.Graph.from_edges(*graph_pairs()[1:])
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        quenor.select(g, **LONG)
    assert time.monotonic() - start < 2.0
    # The graph and the module work as before.
    assert stable(quenor.select(g, algorithm="ris", target=25).to_dict()) == \
        stable(quenor.select(quenor.Graph.from_edges(*graph_pairs()[1:]), algorithm="ris", target=25).to_dict())


def test_progress_reaches_the_callback_and_its_exception_stops_the_run():
    seen = []

    def progress(label, done, total):
        seen.append((label, done, total))
        raise RuntimeError("enough")

    start = time.monotonic()
    with pytest.raises(RuntimeError, match="enough"):
        quenor.select(quenor.Graph.from_file(GRAPH), progress=progress, **LONG)
    assert time.monotonic() - start < 5.0
    assert seen and seen[0][0] == "initial gains" and seen[0][2] == 500


def test_help_has_signatures():
    assert "select(graph, *, model='ic'" in quenor.select.__doc__
    assert "from_edges(src, dst, n=None, values=None)" in quenor.Graph.from_edges.__doc__
    assert "from_networkx(G, weight=None)" in quenor.Graph.from_networkx.__doc__


# The phase each algorithm's progress names (of several, one that it must
# tell), on the fixture graph with few samples.
PHASES = {
    "greedy": "initial gains", "instance-greedy": "samples", "random": "selection", "degree": "selection",
    "centrality": "centrality visits", "brute-force": "seed sets of size 1", "full-coverage": "samples",
    "ris": "RR sets, round 1", "static-greedy": "snapshots", "asti": "realizations",
}


@pytest.mark.parametrize("algorithm", ALGORITHMS)
def test_progress_reaches_the_callback_for_every_algorithm(algorithm):
    seen = []
    target = 3 if algorithm == "brute-force" else 30
    samples = None if algorithm in ("ris", "asti") else 20
    extra = dict(realizations=4) if algorithm == "asti" else {}
    quenor.select(quenor.Graph.from_file(GRAPH), probabilities="wc", algorithm=algorithm, target=target,
                  samples=samples, progress=lambda *a: seen.append(a), **extra)
    assert PHASES[algorithm] in {label for label, _, _ in seen}, seen
    assert all(0 <= done <= total for _, done, total in seen), seen
    # Every phase is told its last count: one that runs to the end ends at
    # its total (a search for a target may stop short of it).
    last = {label: (done, total) for label, done, total in seen}
    if PHASES[algorithm] not in ("selection", "seed sets of size 1"):
        assert last[PHASES[algorithm]][0] == last[PHASES[algorithm]][1], seen


def test_progress_of_an_evaluation_counts_its_samples():
    seen = []
    quenor.evaluate(quenor.Graph.from_file(GRAPH), [1, 2], samples=3000, progress=lambda *a: seen.append(a))
    assert seen and seen[-1] == ("samples", 3000, 3000), seen


def test_progress_true_is_a_tqdm_bar_or_lines_without_tqdm(monkeypatch, capsys):
    pytest.importorskip("tqdm")
    g = quenor.Graph.from_file(GRAPH)
    r = quenor.evaluate(g, [1, 2], samples=3000, progress=True)
    assert "samples" in capsys.readouterr().err
    monkeypatch.setitem(sys.modules, "tqdm", None)
    monkeypatch.setitem(sys.modules, "tqdm.auto", None)
    again = quenor.evaluate(g, [1, 2], samples=3000, progress=True)
    assert "quenor: samples: 3000/3000 (100%)" in capsys.readouterr().err.splitlines()
    assert stable(r.to_dict()) == stable(again.to_dict())
    with pytest.raises(quenor.Error, match="progress: 'yes' is neither"):
        quenor.evaluate(g, [1, 2], samples=10, progress="yes")


@pytest.mark.parametrize("offset,verdict,reached", [
    (-1.0, "below the interval", True), (0.0, "inside the interval", None), (1.0, "above the interval", False)])
def test_evaluate_target_gives_where_it_lies_against_the_interval(offset, verdict, reached, tmp_path):
    g = quenor.Graph.from_file(GRAPH)
    e = quenor.evaluate(g, [1, 2, 3], probabilities="wc", samples=2000, random_seed=5)
    lo, hi, mean = e["ci"]["low"], e["ci"]["high"], e["mean"]
    J = {-1.0: int(lo) - 1, 0.0: round(mean), 1.0: int(hi) + 2}[offset]
    t = quenor.evaluate(g, [1, 2, 3], probabilities="wc", samples=2000, random_seed=5, target=J)
    assert t["target_verdict"] == verdict
    assert t["target_reached"] == (mean >= J) and (reached is None or t["target_reached"] == reached)
    args = ["--graph", GRAPH, "--model", "ic", "--probabilities", "wc", "--seed-list", "1,2,3", "--samples", "2000",
            "--random-seed", "5", "--target", str(J)]
    assert stable_text(t.to_json()) == stable_text(command(EVALUATE, args, tmp_path))
    summary = subprocess.run([EVALUATE, *args], capture_output=True, text=True).stdout
    assert f"target {J}: {verdict.split()[0]} the 95% interval, " in summary


def test_to_frame_has_a_row_a_record_from_records_dicts_and_files(tmp_path):
    pd = pytest.importorskip("pandas")
    g = quenor.Graph.from_file(GRAPH)
    runs = [quenor.select(g, probabilities="wc", algorithm=a, target=30, samples=50) for a in ("degree", "ris")]
    e = quenor.evaluate(g, runs[1]["seeds"], probabilities="wc", samples=500, target=30)
    path = tmp_path / "record.json"
    path.write_text(runs[0].to_json())
    frame = quenor.to_frame([*runs, e.to_dict(), str(path)])
    assert isinstance(frame, pd.DataFrame) and len(frame) == 4
    assert list(frame.columns[:3]) == ["graph_path", "algorithm", "model"]
    assert list(frame["algorithm"][:2]) == ["degree", "ris"] and pd.isna(frame["algorithm"][2])
    assert frame["seeds"][1] == runs[1]["seeds"] and frame["seed_count"][3] == runs[0]["seed_count"]
    assert frame["ci_low"][2] == e["ci"]["low"] and frame["target_verdict"][2] == e["target_verdict"]
    assert frame["ris_epsilon"][1] == runs[1]["ris"]["epsilon"]
    one = runs[1].to_frame()
    assert len(one) == 1 and one["seed_count"][0] == runs[1]["seed_count"]
    # Labels of a NetworkX graph stay labels.
    nx = pytest.importorskip("networkx")
    G = nx.relabel_nodes(nx.read_edgelist(GRAPH, nodetype=int, create_using=nx.DiGraph), lambda v: f"n{v}")
    assert all(s.startswith("n") for s in quenor.select(quenor.Graph.from_networkx(G), target=30).to_frame()["seeds"][0])
    with pytest.raises(quenor.Error, match="int is not a quenor.Record"):
        quenor.to_frame([1])


def test_every_function_has_an_example_that_runs(monkeypatch):
    import doctest
    nx = pytest.importorskip("networkx")
    pytest.importorskip("pandas")
    monkeypatch.chdir(SOURCE)
    functions = [quenor.select, quenor.evaluate, quenor.to_frame, quenor.algorithms, quenor.models,
                 quenor.Graph.from_file, quenor.Graph.from_edges, quenor.Graph.from_networkx, quenor.Graph.out_degree,
                 quenor.Graph.in_degree, quenor.Graph.labels, quenor.Record.to_json, quenor.Record.to_dict,
                 quenor.Record.to_frame]
    finder, runner = doctest.DocTestFinder(), doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for f in functions:
        tests = finder.find(f, f.__name__, globs={"quenor": quenor, "numpy": np, "networkx": nx, "json": json})
        assert tests and tests[0].examples, f"{f.__name__} has no example"
        for t in tests:
            runner.run(t)
    assert runner.summarize(verbose=False).failed == 0


def test_an_adaptive_runs_seed_count_is_its_mean_as_the_command_lines():
    r = quenor.select(quenor.Graph.from_file(GRAPH), model="ic", probabilities="wc", algorithm="asti", target=25,
                      realizations=6, threads=2)
    assert r["seed_count"] == r["seeds_mean"]
    assert "seeds" not in r.to_dict() and len(r["realizations"]) == 6
    assert r["asti"]["rr_sets_drawn"] == sum(w["rr_sets"] for w in r["realizations"])
