// The Python module quenor._core: graphs from files (text or a store, read
// once and shared by every run on them), NumPy arrays and (through the
// package's __init__.py) NetworkX, and the selection and evaluation runs.
// A call fills the library's request from its keywords, checked there with
// the messages the command line gives for the same flags, loads its problem
// through the one loader and builds its record with the one record builder,
// so the record is quenor-select's or quenor-evaluate's byte for byte but for
// the timings, the command line (which names the call) and, for a graph held
// in memory, its source fields.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "core/errors.h"
#include "core/memory.h"
#include "models/model_registry.h"
#include "models/problem.h"
#include "runs/record.h"
#include "runs/request.h"
#include "runs/run.h"

namespace py = pybind11;
using namespace quenor;

namespace {

// ---------------------------------------------------------------- graphs

// A graph as the module holds it: the loader's graph data, read once (a
// store's rows in place), which every run's problem shares; the edges get
// their values run by run.
struct py_graph {
    std::shared_ptr<graph_data> data;
    bool in_memory = false;          // from arrays: no file to name
    py::object labels = py::none();  // NetworkX labels in vertex order, when they are no ids
    std::mutex busy;                 // a run adds the in-edges it searches

    int n() const { return data->graph.size; }
    uint64_t m() const { return data->graph.m(); }
};

using graph_ptr = std::shared_ptr<py_graph>;

// An id -> vertex table by open addressing; ids are below 2^63, so all ones
// marks a free slot.
class id_table {
public:
    explicit id_table(size_t expect) {
        size_t cap = 1024;
        while (cap < 2 * expect) cap *= 2;
        slot_.assign(cap, entry{FREE, 0});
    }
    // The vertex of id, made the next one when new.
    int vertex(uint64_t id, std::vector<uint64_t>& raw_id, const char* caller) {
        if (2 * (count_ + 1) > slot_.size()) grow();
        size_t i = find(id);
        if (slot_[i].key == FREE) {
            if (raw_id.size() >= (size_t)INT_MAX)
                fail("%s: more nodes than Quenor can hold (at most %d).\n", caller, INT_MAX);
            slot_[i] = entry{id, (int)raw_id.size()};
            raw_id.push_back(id);
            ++count_;
        }
        return slot_[i].value;
    }
    int existing(uint64_t id) const { return slot_[find(id)].value; }

private:
    static constexpr uint64_t FREE = ~(uint64_t)0;
    struct entry {
        uint64_t key;
        int value;
    };
    size_t find(uint64_t id) const {
        const size_t mask = slot_.size() - 1;
        size_t i = (size_t)((id * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
        while (slot_[i].key != FREE && slot_[i].key != id) i = (i + 1) & mask;
        return i;
    }
    void grow() {
        std::vector<entry> old(slot_.size() * 2, entry{FREE, 0});
        old.swap(slot_);
        count_ = 0;
        for (const entry& e : old)
            if (e.key != FREE) slot_[find(e.key)] = e, ++count_;
    }
    std::vector<entry> slot_;
    size_t count_ = 0;
};

// An id as an array holds it, signed or unsigned: every value of every
// integer dtype.
using array_id = __int128;
// Ids are below 2^63, as an edge list's are.
constexpr array_id LARGEST_ID = INT64_MAX;

// The ids of an edge array read in place: any integer dtype, any stride.
struct id_column {
    const char* base = nullptr;
    ssize_t stride = 0;
    char kind = 'i';  // 'i' signed, 'u' unsigned
    int size = 8;
    size_t length = 0;

    array_id operator[](size_t k) const {
        const char* p = base + (ssize_t)k * stride;
        switch (size * (kind == 'u' ? -1 : 1)) {
        case 1: return *(const int8_t*)p;
        case 2: return *(const int16_t*)p;
        case 4: return *(const int32_t*)p;
        case 8: return *(const int64_t*)p;
        case -1: return *(const uint8_t*)p;
        case -2: return *(const uint16_t*)p;
        case -4: return *(const uint32_t*)p;
        default: return *(const uint64_t*)p;
        }
    }
};

// The Python function a graph from arrays comes through, for its messages.
const char* caller_of(const std::string& source) {
    return source == "<networkx>" ? "from_networkx" : "from_edges";
}

id_column column_of(const py::array& a, const char* name, const char* caller) {
    if (a.ndim() != 1) fail("%s: %s must be a one-dimensional array.\n", caller, name);
    const char kind = a.dtype().kind();
    if (kind != 'i' && kind != 'u') fail("%s: %s must hold integers, not dtype %s.\n", caller, name,
                                         std::string(py::str(a.dtype())).c_str());
    id_column c;
    c.base = static_cast<const char*>(a.data());
    c.stride = a.strides(0);
    c.kind = kind;
    c.size = (int)a.itemsize();
    c.length = (size_t)a.shape(0);
    return c;
}

// The layout of the edge-list reader over src[k] -> dst[k] (each k twice,
// both ways, when undirected and not a loop): vertices in order of first
// appearance unless n is given (the ids are the vertices then), each run in
// reverse input order. No copy of the columns is made: a pass counts, a pass
// places.
void build_graph(graph_data& g, const id_column& src, const id_column& dst, std::optional<int64_t> n,
                 const char* caller) {
    const size_t lines = src.length;
    if (dst.length != lines) fail("%s: src has %zu ids, dst %zu.\n", caller, lines, dst.length);
    if (lines == 0) fail("%s: the graph holds no edges.\n", caller);
    uint64_t m = 0;
    for (size_t k = 0; k < lines; ++k) m += g.undirected && src[k] != dst[k] ? 2 : 1;
    if (m > (uint64_t)INT_MAX) fail("%s: more edges than Quenor can hold (at most %d).\n", caller, INT_MAX);
    std::vector<uint64_t> raw_id;
    std::optional<id_table> table;
    if (n) {
        if (*n < 0 || *n > INT_MAX) fail("%s: n = %lld is not a node count.\n", caller, (long long)*n);
    } else {
        table.emplace(lines / 4);
    }
    // The vertex of one id; the first pass numbers them.
    auto vertex = [&](array_id id, size_t k, bool first) -> int {
        if (id < 0) fail("%s: edge %zu has the negative id %lld.\n", caller, k, (long long)id);
        if (id > LARGEST_ID)
            fail("%s: edge %zu has the id %llu, out of range (ids are below 2^63).\n", caller, k,
                 (unsigned long long)id);
        if (n) {
            if (id >= *n) fail("%s: edge %zu names node %lld, not below n = %lld.\n", caller, k, (long long)id,
                               (long long)*n);
            return (int)id;
        }
        return first ? table->vertex((uint64_t)id, raw_id, caller) : table->existing((uint64_t)id);
    };
    std::vector<uint32_t> degree;
    if (n) degree.assign((size_t)*n, 0);
    for (size_t k = 0; k < lines; ++k) {
        const int u = vertex(src[k], k, true), v = vertex(dst[k], k, true);
        if (degree.size() < raw_id.size()) degree.resize(raw_id.size(), 0);
        ++degree[(size_t)u];
        if (g.undirected && u != v) ++degree[(size_t)v];
    }
    const int nodes = n ? (int)*n : (int)raw_id.size();
    raw_id.shrink_to_fit();
    g.raw_id = std::move(raw_id);
    graph_store& G = g.graph;
    G.size = nodes;
    G.edge_n = (int)m;
    G.off.assign((size_t)nodes + 1, 0);
    for (int i = 0; i < nodes; ++i) G.off[(size_t)i + 1] = G.off[(size_t)i] + degree[(size_t)i];
    std::vector<uint32_t>().swap(degree);
    std::vector<uint32_t> cursor(G.off.begin() + 1, G.off.end());
    G.target.resize(m);
    std::vector<uint32_t> file_order(m);
    size_t e = 0;
    auto place = [&](int u, int v) {
        const uint32_t at = --cursor[(size_t)u];
        file_order[e++] = at;
        G.target[at] = (uint32_t)v;
    };
    for (size_t k = 0; k < lines; ++k) {
        const int u = vertex(src[k], k, false), v = vertex(dst[k], k, false);
        place(u, v);
        if (g.undirected && u != v) place(v, u);
    }
    g.file_order = std::move(file_order);
}

// A file read as the command line's loader reads it, with its messages: a
// graph data file, an edge list or a store (mapped), kept with what any
// setting's values need.
graph_ptr graph_from_file(const std::string& path, const std::string& format, bool undirected) {
    if (path == "-") fail("from_file: standard input is read by the command line only; give a file.\n");
    auto g = std::make_shared<py_graph>();
    py::gil_scoped_release nogil;
    problem_inputs in;
    in.graph_path = path;
    in.format = format;
    in.undirected = undirected;
    run_context ctx(0);
    g->data = read_graph(ctx, in, read_request{});
    return g;
}

graph_ptr graph_from_arrays(const py::array& src, const py::array& dst, std::optional<int64_t> n,
                            const py::object& values, bool undirected, const std::string& source,
                            const py::object& labels) {
    auto g = std::make_shared<py_graph>();
    g->in_memory = true;
    g->labels = labels;
    g->data = std::make_shared<graph_data>();
    graph_data& d = *g->data;
    d.path = source;
    d.format = "edges";
    d.undirected = undirected;
    const char* caller = caller_of(source);
    const id_column s = column_of(src, "src", caller), t = column_of(dst, "dst", caller);
    std::optional<py::array_t<double, py::array::forcecast>> vals;
    if (!values.is_none()) {
        vals = py::array_t<double, py::array::forcecast>::ensure(values);
        if (!*vals || vals->ndim() != 1 || (size_t)vals->shape(0) != s.length)
            fail("%s: values must be one number per edge (%zu).\n", caller, s.length);
    }
    {
        py::gil_scoped_release nogil;
        build_graph(d, s, t, n, caller);
        if (vals) {
            // By forward position, each undirected edge's value twice, as the
            // reader keeps them; the first outside [0, 1] is told when a run
            // reads them.
            auto v = vals->unchecked<1>();
            std::vector<float> column(d.graph.m());
            size_t k = 0;
            auto take = [&](double x) {
                if (!(x >= 0.0 && x <= 1.0) && d.column_missing.empty()) {
                    char text[160];
                    std::snprintf(text, sizeof text, ": the value %g of edge %zu is outside [0, 1].\n", x, k + 1);
                    d.column_missing = source + text;
                }
                column[d.file_order[k++]] = (float)x;
            };
            for (size_t i = 0; i < s.length; ++i) {
                take(v((ssize_t)i));
                if (undirected && s[i] != t[i]) take(v((ssize_t)i));
            }
            d.column = std::move(column);
            d.has_column = d.column_missing.empty();
        } else {
            d.column_missing =
                "--probabilities column: " + source + " has no values; give them with values= (or weight=).\n";
        }
        run_context ctx(0);
        add_in_degrees(ctx, d.graph);
    }
    return g;
}

// ------------------------------------------------------------------ runs

// The events of a run, kept for the calling thread: progress as counters
// it polls (and every phase's last count, so that a phase shorter than a
// poll is still told), warnings to raise once the run is over.
class python_events : public event_sink {
public:
    void warning(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mu_);
        warnings_.push_back(text);
    }
    void progress_begin(const char* label, uint64_t total) override {
        std::lock_guard<std::mutex> lock(mu_);
        label_ = label;
        total_ = total;
        done_.store(0, std::memory_order_relaxed);
        active_ = true;
        ++phase_;
    }
    void progress_step(uint64_t steps) override { done_.fetch_add(steps, std::memory_order_relaxed); }
    void progress_end() override {
        std::lock_guard<std::mutex> lock(mu_);
        if (!active_) return;
        active_ = false;
        ended_.push_back(snapshot{label_, std::min(done_.load(std::memory_order_relaxed), total_), total_, phase_});
    }

    struct snapshot {
        std::string label;
        uint64_t done, total;
        unsigned phase;
    };
    // The phases ended since the last call, then the one under way (if any).
    std::vector<snapshot> take() {
        std::lock_guard<std::mutex> lock(mu_);
        std::vector<snapshot> out;
        out.swap(ended_);
        if (active_) out.push_back(snapshot{label_, std::min(done_.load(std::memory_order_relaxed), total_), total_, phase_});
        return out;
    }
    std::vector<std::string> warnings() {
        std::lock_guard<std::mutex> lock(mu_);
        return warnings_;
    }

private:
    std::mutex mu_;
    std::string label_;
    uint64_t total_ = 0;
    unsigned phase_ = 0;
    bool active_ = false;
    std::atomic<uint64_t> done_{0};
    std::vector<snapshot> ended_;
    std::vector<std::string> warnings_;
};

// Tells the progress callback what changed since it was last called: each
// phase's count once per change, and every ended phase's last count. An
// exception the callback raises is kept and stops the run.
class progress_reporter {
public:
    explicit progress_reporter(const py::object& callback) : callback_(callback) {}
    void report(python_events& events, std::optional<py::error_already_set>& pending, std::atomic<bool>& cancel) {
        if (callback_.is_none() || pending) return;
        for (const python_events::snapshot& s : events.take()) {
            if (s.phase == shown_phase_ && s.done == shown_done_) continue;
            shown_phase_ = s.phase;
            shown_done_ = s.done;
            try {
                callback_(s.label, s.done, s.total);
            } catch (py::error_already_set& e) {
                pending.emplace(std::move(e));
                cancel.store(true);
                return;
            }
        }
    }

private:
    py::object callback_;
    unsigned shown_phase_ = 0;
    uint64_t shown_done_ = ~(uint64_t)0;
};

// Runs body on a thread of its own while the calling thread, without the
// GIL, wakes every 50 ms to handle signals (Ctrl-C raises the run's cancel
// flag; its KeyboardInterrupt is raised once the run has stopped) and to
// report progress.
void run_outside_gil(const std::function<void()>& body, std::atomic<bool>& cancel, python_events& events,
                     const py::object& progress) {
    std::exception_ptr failure;
    std::optional<py::error_already_set> pending;  // a signal's exception, or the callback's
    bool done = false;
    std::mutex mu;
    std::condition_variable finished;
    progress_reporter reporter(progress);
    {
        py::gil_scoped_release nogil;
        std::thread worker([&] {
            try {
                body();
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mu);
            done = true;
            finished.notify_all();
        });
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mu);
                if (finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) break;
            }
            if (pending) continue;
            py::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0) {
                pending.emplace();
                cancel.store(true);
                continue;
            }
            reporter.report(events, pending, cancel);
        }
        worker.join();
    }
    reporter.report(events, pending, cancel);  // the phases of the last poll's interval
    for (const std::string& w : events.warnings())
        // Told at the line that called quenor.select or quenor.evaluate.
        if (PyErr_WarnEx(PyExc_RuntimeWarning, w.c_str(), 3) < 0) throw py::error_already_set();
    if (pending) throw std::move(*pending);
    if (failure) std::rethrow_exception(failure);
}

// A record: the JSON object of the command line, and for a graph with
// labels of its own the seeds as those labels.
struct py_record {
    record json;
    py::object seeds = py::none();  // the labels, when they are no ids

    std::string to_json() const { return json.dump(2) + "\n"; }
    py::dict to_dict() const {
        py::dict d = py::module_::import("json").attr("loads")(json.dump());
        if (!seeds.is_none()) d["seeds"] = seeds;
        return d;
    }
};

// What a call names: its keywords as "key=value" words, for the record's
// command line.
struct call_words {
    std::vector<std::string> words;
    void add(const char* key, const py::handle& value) {
        if (!value.is_none()) words.push_back(std::string(key) + "=" + std::string(py::str(py::repr(value))));
    }
};

// A count keyword as an int64, refused as the command line refuses the
// flag's text otherwise.
int64_t count_of(const py::handle& v, const count_range& range) {
    if (!py::isinstance<py::int_>(v) || py::isinstance<py::bool_>(v))
        fail("%s: Value %s not in range %lld to %lld\n", range.flag, std::string(py::str(v)).c_str(),
             (long long)range.low, (long long)range.high);
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (overflow) fail("%s: Value %s not in range %lld to %lld\n", range.flag, std::string(py::str(v)).c_str(),
                       (long long)range.low, (long long)range.high);
    check_in_range(range, x);
    return x;
}

std::string text_of(const py::handle& v) {
    if (py::isinstance<py::float_>(v)) return py::str(py::repr(v));  // shortest round trip
    return py::str(v);
}

// The keywords every run takes, into its request.
run_request common_request(const py_graph& g, const std::string& model, const py::object& probabilities,
                           const py::object& samples, uint32_t random_seed, const py::object& deadline,
                           const py::object& threads, const py::object& max_memory, call_words& call) {
    run_request r;
    r.graph_path = g.data->path;
    r.format = g.data->format;
    r.undirected = g.data->undirected;
    r.model = model;
    if (!probabilities.is_none()) r.probabilities = text_of(probabilities);
    if (!samples.is_none()) r.samples = (int)count_of(samples, SAMPLES_RANGE);
    r.random_seed = random_seed;
    if (!deadline.is_none()) r.deadline = count_of(deadline, DEADLINE_RANGE);
    if (!threads.is_none()) r.threads = (int)count_of(threads, THREADS_RANGE);
    if (!max_memory.is_none() && !parse_bytes(text_of(max_memory), r.max_memory))
        fail("--max-memory: Value %s is not a byte count (digits with K, M, G or T)\n", text_of(max_memory).c_str());
    call.add("max_memory", max_memory);
    call.words.push_back("model=" + model);
    call.add("probabilities", probabilities);
    call.add("samples", samples);
    call.words.push_back("random_seed=" + std::to_string(random_seed));
    call.add("deadline", deadline);
    call.add("threads", threads);
    return r;
}

// The header of a run's record; a graph in memory has no file to name.
record run_header(const call_words& call, const run_request& r, const problem& p, const py_graph& g, int threads,
                  uint32_t values_crc32, const run_clock& clock) {
    record h = record_header(record(call.words), r, p, threads, values_crc32, clock);
    if (g.in_memory) {
        record& graph = h["graph"];
        graph["format"] = g.data->path.substr(1, g.data->path.size() - 2);  // numpy or networkx
        graph["bytes"] = nullptr;
        graph["crc32"] = nullptr;
    }
    return h;
}

// The seeds of a record in the graph's labels.
void label_seeds(py_record& r, const py_graph& g, const std::vector<int>& vertices) {
    if (g.labels.is_none() || !r.json.contains("seeds")) return;  // adaptive: seeds per realization
    py::list labels = g.labels;
    py::list seeds;
    record shown = record::array();
    for (int v : vertices) {
        py::object l = labels[(size_t)v];
        seeds.append(l);
        if (py::isinstance<py::int_>(l) && !py::isinstance<py::bool_>(l))
            shown.push_back(l.cast<int64_t>());
        else
            shown.push_back(std::string(py::str(l)));
    }
    r.json["seeds"] = shown;
    r.seeds = seeds;
}

// A run's context and problem on the graph, then `run` on them.
template <typename Run>
void with_problem(py_graph& g, const run_request& r, python_events& events, std::atomic<bool>& cancel,
                  const Run& run) {
    run_context ctx(thread_count(r), &events);
    start_context(ctx, r);
    ctx.set_cancel_flag(&cancel);
    std::lock_guard<std::mutex> lock(g.busy);
    if (r.in_edges) add_in_edges(ctx, *g.data);
    const problem p = make_problem(ctx, g.data, problem_of(r), *r.models);
    run(ctx, p);
}

// An algorithm option's keyword (underscores for the flag's hyphens) into
// the request, checked as its flag is.
void add_option(select_request& req, const algorithm_row* row, const std::string& key, const py::handle& value,
                call_words& call) {
    std::string name = key;
    for (char& c : name)
        if (c == '_') c = '-';
    if (!row) return;  // the algorithm's own message comes first
    const algorithm_option* found = nullptr;
    std::string known;
    for (const algorithm_option& o : row->options) {
        if (o.name == name) found = &o;
        known += (known.empty() ? "" : ", ") + o.name;
    }
    if (!found)
        fail("select: the algorithm %s has no option %s (%s).\n", row->name.c_str(), key.c_str(),
             known.empty() ? "it has none" : ("its options: " + known).c_str());
    call.add(key.c_str(), value);
    if (found->type == algorithm_option::kind::real) {
        double x = 0.0;
        if (py::isinstance<py::float_>(value) || (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)))
            x = value.cast<double>();
        else
            fail("%s: Value %s is not a finite number in %s\n", found->flag.c_str(), std::string(py::str(value)).c_str(),
                 option_range_text(*found).c_str());
        check_option_value(*found, x);
        req.options.set(found->name, x);
        return;
    }
    int overflow = 0;
    const unsigned long long x = py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)
                                     ? PyLong_AsUnsignedLongLong(value.ptr())
                                     : (overflow = 1, 0ull);
    if (overflow || PyErr_Occurred()) {
        PyErr_Clear();
        refuse_count(found->flag, std::string(py::str(value)));
    }
    req.options.set(found->name, (uint64_t)x);
}

py_record select_call(const graph_ptr& graph, const std::string& model, const py::object& probabilities,
                      const std::string& algorithm, const py::object& target, const py::object& budget,
                      const py::object& samples, uint32_t random_seed, const py::object& deadline,
                      const py::object& threads, const py::object& max_memory, const py::object& compare,
                      const py::object& progress, const py::kwargs& options) {
    py_graph& g = *graph;
    const algorithm_row* row = find_algorithm(builtin_algorithms(), algorithm);
    if (!budget.is_none()) {
        if (!target.is_none()) fail("select: give target=J or budget=K, not both.\n");
        if (row && !row->answers_budget)
            fail("budget: the algorithm %s finds the seeds that reach a target; give target=J.\n",
                 row->name.c_str());
    } else if (target.is_none()) {
        fail("select: give target=J.\n");
    }
    call_words call;
    call.words.push_back("quenor.select");
    select_request req;
    req.common = common_request(g, model, probabilities, samples, random_seed, deadline, threads, max_memory, call);
    req.algorithm = algorithm;
    call.words.push_back("algorithm=" + algorithm);
    if (!target.is_none()) req.target = (int)count_of(target, TARGET_RANGE), call.add("target", target);
    if (!budget.is_none()) req.budget = (int)count_of(budget, BUDGET_RANGE), call.add("budget", budget);
    if (!compare.is_none()) req.compare = text_of(compare), req.compare_given = true, call.add("compare", compare);
    for (const auto& [key, value] : options) add_option(req, row, py::str(key), value, call);
    check_select(req);

    python_events events;
    std::atomic<bool> cancel{false};
    py_record out;
    std::vector<int> vertices;
    run_outside_gil(
        [&] {
            with_problem(g, req.common, events, cancel, [&](run_context& ctx, const problem& p) {
                check_selection(ctx, req, p);
                run_clock clock;
                const selection_problem problem = selection_of(req, p);
                selection_outcome sel;
                const auto start = std::chrono::steady_clock::now();
                sel.result = req.row->run(ctx, problem);
                if (sel.result.interrupted) throw run_cancelled();  // Ctrl-C here is KeyboardInterrupt
                if (req.compare_row) sel.comparison = compare_in_realizations(ctx, *req.compare_row, problem);
                // The graph was loaded before the call: its loading is no part of it.
                sel.selection_seconds = seconds_since(start);
                record header = run_header(call, req.common, p, g, ctx.threads(), edge_values_crc32(ctx, p), clock);
                out.json = selection_record(std::move(header), req, p, sel, ctx, clock, events);
                vertices = sel.result.seeds;
            });
        },
        cancel, events, progress);
    label_seeds(out, g, vertices);
    return out;
}

py_record evaluate_call(const graph_ptr& graph, const py::iterable& seeds, const std::string& model,
                        const py::object& probabilities, const py::object& samples, uint32_t random_seed,
                        const py::object& deadline, double confidence, const py::object& target,
                        const py::object& threads,
                        const py::object& max_memory, const py::object& progress) {
    py_graph& g = *graph;
    call_words call;
    call.words.push_back("quenor.evaluate");
    evaluate_request req;
    req.common = common_request(g, model, probabilities, samples, random_seed, deadline, threads, max_memory, call);
    req.confidence = confidence;
    call.add("confidence", py::float_(confidence));
    if (!target.is_none()) req.target = (int)count_of(target, TARGET_RANGE), call.add("target", target);
    // Labels become vertices here; ids are the graph's as a seed list gives them.
    if (!g.labels.is_none()) {
        py::dict vertex;
        py::list labels = g.labels;
        for (size_t v = 0; v < labels.size(); ++v) vertex[labels[v]] = v;
        py::set given;  // told by its label, as the caller wrote it
        for (py::handle s : seeds) {
            if (!vertex.contains(s))
                fail("seeds: %s is not a node of the graph.\n", std::string(py::repr(s)).c_str());
            if (given.contains(s)) fail("seeds: %s is given twice.\n", std::string(py::repr(s)).c_str());
            given.add(s);
            req.seeds.push_back({vertex[s].cast<uint64_t>(), "seeds"});
        }
    } else {
        for (py::handle s : seeds) req.seeds.push_back({parse_seed_id(text_of(s), "--seed-list"), "--seed-list"});
    }
    req.seeds_given = !req.seeds.empty();
    check_evaluate(req);

    python_events events;
    std::atomic<bool> cancel{false};
    py_record out;
    std::vector<int> vertices;
    run_outside_gil(
        [&] {
            with_problem(g, req.common, events, cancel, [&](run_context& ctx, const problem& p) {
                vertices = check_evaluation(ctx, req, p);
                seed_list set;
                set.ids = vertices;
                run_clock clock;
                const auto start = std::chrono::steady_clock::now();
                const spread_statistics st = evaluate_seed_set(ctx, *p.state, set, req.common.samples, req.confidence);
                const double sampling_seconds = seconds_since(start);
                record header = run_header(call, req.common, p, g, ctx.threads(), edge_values_crc32(ctx, p), clock);
                out.json = evaluation_record(std::move(header), file_ids(p, vertices), st, req.target, ctx, clock, 0.0,
                                             sampling_seconds);
            });
        },
        cancel, events, progress);
    label_seeds(out, g, vertices);
    return out;
}

py::array_t<int64_t> degrees(const py_graph& g, bool in) {
    const graph_store& G = g.data->graph;
    py::array_t<int64_t> out((size_t)G.size);
    auto d = out.mutable_unchecked<1>();
    const row_array<uint32_t>& off = in ? G.in_off : G.off;
    for (int v = 0; v < G.size; ++v) d(v) = (int64_t)(off[(size_t)v + 1] - off[(size_t)v]);
    return out;
}

py::object models_list() { return py::module_::import("json").attr("loads")(models_record(builtin_models()).dump()); }

}  // namespace

PYBIND11_MODULE(_core, mod) {
    mod.doc() = "Quenor's engine: graphs and the runs of quenor-select and quenor-evaluate.";
    mod.attr("__version__") = QUENOR_VERSION;

    static py::exception<error> quenor_error(mod, "Error", PyExc_ValueError);
    quenor_error.doc() =
        "A bad argument, file or value, with the message quenor-select and quenor-evaluate print for it.";
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const run_cancelled&) {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
        } catch (const error& e) {
            std::string text = e.what();
            while (!text.empty() && text.back() == '\n') text.pop_back();
            // A message may quote a file's bytes that are no UTF-8: shown
            // escaped, never lost.
            PyObject* message = PyUnicode_DecodeUTF8(text.data(), (Py_ssize_t)text.size(), "backslashreplace");
            PyErr_SetObject(quenor_error.ptr(), message);
            Py_XDECREF(message);
        }
    });

    py::class_<py_graph, graph_ptr>(mod, "Graph",
                                    "A directed graph: from a file, from NumPy edge arrays or from NetworkX.")
        .def_static("from_file", &graph_from_file, py::arg("path"), py::arg("format") = "auto",
                    py::arg("undirected") = false,
                    "from_file(path, format='auto', undirected=False) -> Graph\n\n"
                    "A graph file as quenor-select's --graph reads it: a graph data file, an edge list\n"
                    "(optionally gzip-compressed) or a binary graph store (read in place); format is\n"
                    "'auto', 'graph', 'edges' or 'binary'. The file is read once; every run gives its\n"
                    "edges their values as the command line's load does.\n\n"
                    ">>> quenor.Graph.from_file(\"examples/graph.txt\")\n"
                    "<quenor.Graph examples/graph.txt: 500 nodes, 1000 edges>")
        .def_static(
            "from_edges",
            [](const py::array& src, const py::array& dst, std::optional<int64_t> n, const py::object& values) {
                return graph_from_arrays(src, dst, n, values, false, "<numpy>", py::none());
            },
            py::arg("src"), py::arg("dst"), py::arg("n") = py::none(), py::arg("values") = py::none(),
            "from_edges(src, dst, n=None, values=None) -> Graph\n\n"
            "The edges src[k] -> dst[k] of integer arrays (any integer dtype, read in place).\n"
            "Without n the ids are labels, numbered in order of first appearance as in an edge\n"
            "list file (the same arrays written as one gives the same records); with n the ids\n"
            "are the vertices 0..n-1, as in a graph data file. values: one number per edge, for\n"
            "probabilities='column'.\n\n"
            ">>> g = quenor.Graph.from_edges(numpy.array([10, 20, 20]), numpy.array([20, 30, 10]))\n"
            ">>> g.n, g.m, list(g.labels())\n"
            "(3, 3, [10, 20, 30])")
        .def_static("_from_indices", &graph_from_arrays, py::arg("src"), py::arg("dst"), py::arg("n"),
                    py::arg("values"), py::arg("undirected"), py::arg("source"), py::arg("labels"))
        .def_property_readonly("n", &py_graph::n, "The number of vertices.")
        .def_property_readonly("m", &py_graph::m, "The number of directed edges (an undirected edge counts twice).")
        .def_property_readonly("undirected", [](const py_graph& g) { return g.data->undirected; })
        .def("out_degree", [](const py_graph& g) { return degrees(g, false); },
             "out_degree() -> numpy.ndarray: each vertex's out-degree, in vertex order (see labels()).\n\n"
             ">>> quenor.Graph.from_file(\"examples/graph.txt\").out_degree()[:5]\n"
             "array([2, 2, 1, 2, 1])")
        .def("in_degree", [](const py_graph& g) { return degrees(g, true); },
             "in_degree() -> numpy.ndarray: each vertex's in-degree, in vertex order (see labels()).\n\n"
             ">>> quenor.Graph.from_file(\"examples/graph.txt\").in_degree()[:5]\n"
             "array([3, 3, 3, 1, 2])")
        .def(
            "labels",
            [](const py_graph& g) -> py::object {
                if (!g.labels.is_none()) return g.labels;
                if (g.data->raw_id.empty()) return py::module_::import("numpy").attr("arange")(g.n());
                return py::array_t<uint64_t>(g.data->raw_id.size(), g.data->raw_id.data());
            },
            "labels() -> each vertex's label (its id in the input), in vertex order.\n\n"
            ">>> quenor.Graph.from_edges(numpy.array([7, 5]), numpy.array([5, 9])).labels()\n"
            "array([7, 5, 9], dtype=uint64)")
        .def("__repr__", [](const py_graph& g) {
            return "<quenor.Graph " + g.data->path + ": " + std::to_string(g.n()) + " nodes, " + std::to_string(g.m()) +
                   " edges>";
        });

    py::class_<py_record>(mod, "Record",
                          "The run record of quenor-select or quenor-evaluate: to_json() is the text its --json\n"
                          "writes; to_dict() the same as Python objects, seeds in the graph's labels.")
        .def("to_json", &py_record::to_json,
             "to_json() -> str: the record as --json writes it.\n\n"
             ">>> r = quenor.select(quenor.Graph.from_file(\"examples/graph.txt\"), probabilities=\"wc\", target=100)\n"
             ">>> json.loads(r.to_json())[\"seeds\"]\n"
             "[133, 347]")
        .def("to_dict", &py_record::to_dict,
             "to_dict() -> dict: the record's fields.\n\n"
             ">>> r = quenor.select(quenor.Graph.from_file(\"examples/graph.txt\"), probabilities=\"wc\", target=100)\n"
             ">>> r.to_dict()[\"graph\"][\"nodes\"]\n"
             "500")
        .def("__getitem__", [](const py_record& r, const std::string& key) {
            py::dict d = r.to_dict();
            if (!d.contains(key)) throw py::key_error(key);
            return py::object(d[py::str(key)]);
        })
        .def("__contains__", [](const py_record& r, const std::string& key) { return r.json.contains(key); })
        .def("keys", [](const py_record& r) {
            std::vector<std::string> k;
            for (auto it = r.json.begin(); it != r.json.end(); ++it) k.push_back(it.key());
            return k;
        })
        .def("__repr__", [](const py_record& r) { return "<quenor.Record " + r.json.dump() + ">"; });

    mod.def("select", &select_call, py::arg("graph"), py::kw_only(), py::arg("model") = "ic",
            py::arg("probabilities") = py::none(), py::arg("algorithm") = "ris", py::arg("target") = py::none(),
            py::arg("budget") = py::none(), py::arg("samples") = py::none(), py::arg("random_seed") = 1u,
            py::arg("deadline") = py::none(), py::arg("threads") = py::none(), py::arg("max_memory") = py::none(),
            py::arg("compare") = py::none(), py::arg("progress") = py::none(),
            "The run behind quenor.select, whose docstring says what it takes.");
    mod.def("evaluate", &evaluate_call, py::arg("graph"), py::arg("seeds"), py::kw_only(), py::arg("model") = "ic",
            py::arg("probabilities") = py::none(), py::arg("samples") = py::none(), py::arg("random_seed") = 1u,
            py::arg("deadline") = py::none(), py::arg("confidence") = 0.95, py::arg("target") = py::none(),
            py::arg("threads") = py::none(), py::arg("max_memory") = py::none(), py::arg("progress") = py::none(),
            "The run behind quenor.evaluate, whose docstring says what it takes.");
    mod.def(
        "algorithms", [] { return py::module_::import("json").attr("loads")(algorithms_record(builtin_algorithms()).dump()); },
        "algorithms() -> list of dict: the selection algorithms with their options (quenor-select\n"
        "--list-algorithms --json).\n\n"
        ">>> [a[\"name\"] for a in quenor.algorithms()][-3:]\n"
        "['ris', 'static-greedy', 'asti']");
    mod.def("models", &models_list,
            "models() -> list of dict: the diffusion models with their probability settings\n"
            "(quenor-select --list-models --json).\n\n"
            ">>> [m[\"name\"] for m in quenor.models()]\n"
            "['ic', 'lt']");
}
