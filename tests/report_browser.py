#!/usr/bin/python3
"""The campaign report in a real browser: a small sweep writes report.html,
headless Chromium loads it from the disk with the network cut off, and the
rendered page must have one table row per run, every figure drawn (no broken
image), no script error in the console, a table that sorts, and no reference
to anything outside the page but the runs' own files.

Usage: report_browser.py BUILD_DIR   (exit 77: skipped, and why)
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

CHROMIUM, DRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"


def skip(why):
    print("skipped: " + why)
    sys.exit(77)


def check(ok, what):
    if not ok:
        print("FAILED: " + what)
        sys.exit(1)


def browser():
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        skip("Selenium is not installed (python3-selenium)")
    for p, package in ((CHROMIUM, "chromium"), (DRIVER, "chromium-driver")):
        if not os.access(p, os.X_OK):
            skip("%s is missing (%s)" % (p, package))
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>"):
        options.add_argument(a)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def main(build):
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        skip("matplotlib is not installed (python3-matplotlib)")
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    work = tempfile.mkdtemp(prefix="quenor-report-test-")
    try:
        shutil.copy(os.path.join(source, "examples", "graph.txt"), work)
        with open(os.path.join(work, "c.campaign"), "w") as f:
            f.write("graph = graph.txt\nalgorithms = degree ris asti\nmodels = ic\nprobabilities = wc\n"
                    "random_seeds = 1 2\nJ = 10 30\nbudgets = 5\nsample_n = 20\nevaluate = 200\n"
                    "batch = 1 2\nrealizations = 4\njobs = 4\n")
        sweep = subprocess.run([os.path.join(build, "quenor-sweep"), "c.campaign"], cwd=work,
                               capture_output=True, text=True)
        check(sweep.returncode == 0, "the sweep: " + sweep.stderr)
        page = os.path.join(work, "c-runs", "report.html")
        check(os.path.isfile(page), "the sweep wrote no report.html: " + sweep.stderr)
        with open(os.path.join(work, "c-runs", "results.csv"), newline="") as f:
            runs = list(csv.DictReader(f))
        driver = browser()
        try:
            driver.get("file://" + page)
            rows = driver.execute_script("return document.querySelectorAll('#runs tbody tr').length")
            check(rows == len(runs) and rows > 0, "%d table rows for %d runs" % (rows, len(runs)))
            figures = driver.execute_script(
                "return Array.from(document.querySelectorAll('img.figure')).map("
                "function (i) { return [i.alt, i.complete, i.naturalWidth, i.naturalHeight]; })")
            check(len(figures) == 5, "figures: %r" % figures)  # seeds, cpu, spread, reached, budget
            for alt, complete, width, height in figures:
                check(complete and width > 100 and height > 100, "the figure %r did not render" % alt)
            outside = driver.execute_script(
                "return Array.from(document.querySelectorAll('[src],[href]')).map("
                "function (e) { return e.getAttribute('src') || e.getAttribute('href'); })"
                ".filter(function (u) { return !/^data:/.test(u) && /^[a-z]+:|^\\/\\//i.test(u); })")
            check(outside == [], "references outside the page: %r" % outside)
            links = driver.execute_script(
                "return Array.from(document.querySelectorAll('#runs a')).map(function (a) {"
                " return a.getAttribute('href'); })")
            check(links and all(os.path.isfile(os.path.join(work, "c-runs", u)) for u in links),
                  "the record links: %r" % links[:5])
            # A click on "seeds" sorts the runs by their seeds, as numbers.
            driver.execute_script("Array.from(document.querySelectorAll('#runs th')).find("
                                  "function (h) { return h.textContent === 'seeds'; }).click()")
            seeds = driver.execute_script(
                "var i = Array.from(document.querySelectorAll('#runs th')).findIndex("
                "function (h) { return h.textContent.indexOf('seeds') === 0; });"
                "return Array.from(document.querySelectorAll('#runs tbody tr')).map("
                "function (r) { return r.cells[i].getAttribute('data-sort'); })")
            values = [float(s) for s in seeds if s not in (None, "")]
            check(values == sorted(values) and len(values) == len(runs), "not sorted by seeds: %r" % seeds)
            errors = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
            check(not errors, "console errors: %r" % errors)
        finally:
            driver.quit()
        print("report.html: %d runs, %d figures, sorted, no console error" % (rows, len(figures)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
