// Runs the end-to-end cases of one golden category against the Quenor
// executable: golden_runner <Quenor> <category dir> [case name filter].
// Each case's in/ is copied into a fresh directory, the executable runs there
// with the arguments of args.json, and stdout, stderr, the exit status and
// every file of the directory are compared with out/.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

static std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A JSON array of strings.
static bool parse_args(const std::string& js, std::vector<std::string>& out) {
    size_t i = 0;
    auto ws = [&] { while (i < js.size() && std::isspace((unsigned char)js[i])) ++i; };
    ws();
    if (i >= js.size() || js[i] != '[') return false;
    ++i;
    ws();
    if (i < js.size() && js[i] == ']') return true;
    while (i < js.size()) {
        ws();
        if (js[i] != '"') return false;
        ++i;
        std::string s;
        while (i < js.size() && js[i] != '"') {
            char c = js[i++];
            if (c != '\\') { s += c; continue; }
            char e = js[i++];
            switch (e) {
            case 'n': s += '\n'; break;
            case 't': s += '\t'; break;
            case 'r': s += '\r'; break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'u': {
                unsigned cp = std::stoul(js.substr(i, 4), nullptr, 16);
                i += 4;
                if (cp < 0x80) s += (char)cp;
                else if (cp < 0x800) { s += (char)(0xC0 | (cp >> 6)); s += (char)(0x80 | (cp & 63)); }
                else { s += (char)(0xE0 | (cp >> 12)); s += (char)(0x80 | ((cp >> 6) & 63)); s += (char)(0x80 | (cp & 63)); }
                break;
            }
            default: s += e;
            }
        }
        ++i;
        out.push_back(s);
        ws();
        if (i < js.size() && js[i] == ',') { ++i; continue; }
        if (i < js.size() && js[i] == ']') return true;
        return false;
    }
    return false;
}

static std::map<std::string, fs::path> regular_files(const fs::path& root) {
    std::map<std::string, fs::path> files;
    if (!fs::exists(root)) return files;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = e.path();
    return files;
}

static bool statistic_matches(const std::string& got, const std::string& want) {
    size_t g1 = got.find('\n'), w1 = want.find('\n');
    if (g1 == std::string::npos || w1 == std::string::npos) return got == want;
    std::string first = got.substr(0, g1);
    size_t dot = first.find('.');
    bool form = dot != std::string::npos && first.size() - dot - 1 == 6 && dot > 0;
    for (size_t k = 0; form && k < first.size(); ++k)
        if (k != dot && !std::isdigit((unsigned char)first[k]) && !(k == 0 && first[k] == '-')) form = false;
    return form && got.substr(g1) == want.substr(w1);
}

static std::string run_case(const std::string& exe, const fs::path& dir) {
    fs::path work = fs::temp_directory_path() / ("quenor-golden-XXXXXX");
    std::string tmpl = work.string();
    if (!mkdtemp(tmpl.data())) return "cannot create a temporary directory";
    fs::path root = tmpl;
    fs::path run = root / "run";
    fs::create_directory(run);
    if (fs::exists(dir / "in")) fs::copy(dir / "in", run, fs::copy_options::recursive);
    std::vector<std::string> args;
    if (!parse_args(slurp(dir / "args.json"), args)) return "cannot parse args.json";

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(run.c_str()) != 0) _exit(127);
        std::freopen((root / "stdout").c_str(), "w", stdout);
        std::freopen((root / "stderr").c_str(), "w", stderr);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        alarm(120);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string problems;
    auto fail = [&](const std::string& what) { problems += "  " + what + "\n"; };
    if (!WIFEXITED(status)) fail("did not exit normally (signal " + std::to_string(WTERMSIG(status)) + ")");
    else {
        int want = std::atoi(slurp(dir / "out" / "exit").c_str());
        if (WEXITSTATUS(status) != want)
            fail("exit status " + std::to_string(WEXITSTATUS(status)) + ", expected " + std::to_string(want));
    }
    if (slurp(root / "stdout") != slurp(dir / "out" / "stdout")) fail("stdout differs:\n" + slurp(root / "stdout"));
    if (slurp(root / "stderr") != slurp(dir / "out" / "stderr")) fail("stderr differs:\n" + slurp(root / "stderr"));

    std::map<std::string, fs::path> want = regular_files(dir / "in");
    for (auto& [rel, p] : regular_files(dir / "out" / "files")) want[rel] = p;
    std::map<std::string, fs::path> got = regular_files(run);
    for (auto& [rel, p] : got)
        if (!want.count(rel)) fail("unexpected file " + rel);
    for (auto& [rel, p] : want) {
        auto it = got.find(rel);
        if (it == got.end()) { fail("missing file " + rel); continue; }
        std::string g = slurp(it->second), w = slurp(p);
        bool same = fs::path(rel).filename() == "statistic.txt" ? statistic_matches(g, w) : g == w;
        if (!same) fail("file " + rel + " differs:\n" + g.substr(0, 2000));
    }
    fs::remove_all(root);
    return problems;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: golden_runner <Quenor> <category dir> [case filter]\n");
        return 2;
    }
    std::string exe = fs::absolute(argv[1]).string();
    std::vector<fs::path> cases;
    for (auto& e : fs::directory_iterator(argv[2]))
        if (e.is_directory() && (argc < 4 || e.path().filename().string().find(argv[3]) != std::string::npos))
            cases.push_back(e.path());
    std::sort(cases.begin(), cases.end());
    if (cases.empty()) {
        std::fprintf(stderr, "no cases in %s\n", argv[2]);
        return 1;
    }
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    std::mutex out;
    unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < cases.size();) {
                std::string p = run_case(exe, cases[i]);
                std::lock_guard<std::mutex> lock(out);
                if (p.empty()) std::printf("ok   %s\n", cases[i].filename().c_str());
                else { ++failed; std::printf("FAIL %s\n%s", cases[i].filename().c_str(), p.c_str()); }
            }
        });
    for (auto& t : pool) t.join();
    std::printf("%zu passed, %d failed\n", cases.size() - failed, (int)failed);
    return failed ? 1 : 0;
}
