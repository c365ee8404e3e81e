#!/usr/bin/env python3
"""The browser build's figures: the demo's self-test run as fast as it goes,
as a multiple of real time, under node and in a page of headless Chromium
(the median and the best of several runs, each in a fresh page), and what a
visitor of the demo page downloads, gzipped.

    /usr/bin/python3 bench/bench_web.py [WEB_BUILD] [RUNS]    (default build-web, 5)
"""
import gzip
import json
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "web"))

# What the demo page loads from the dist folder (index.html, its modules, the worker's and the worklet's)
# on a host without cross-origin isolation: the engine whose runs can wait (with isolation, retrace.js and
# retrace.wasm instead).
DEMO_PAGE = ["index.html", "style.css", "favicon.svg", "protocol.js", "ring.js", "engine.js", "resources.js",
             "boot.js", "screen.js", "sound.js", "demo.js", "worker.js", "worklet.js", "retrace-paced.js",
             "retrace-paced.wasm"]
SINGLE = "retrace-demo.html"


def node_runs(web, runs):
    script = ("import fs from 'node:fs';import p from 'node:path';import {pathToFileURL} from 'node:url';"
              "const d=process.argv[1];const from=(n)=>import(pathToFileURL(p.resolve(d,n)).href);"
              "const c=(await from('retrace.js')).default;const {Engine}=await from('engine.js');"
              "const e=new Engine(c,await WebAssembly.compile(fs.readFileSync(p.join(d,'retrace.wasm'))));"
              f"for(let i=0;i<{runs};i++){{const s=await e.demoSelftest();"
              "console.log(JSON.stringify({runMs:s.runMs,frames:s.result.frames,rateHz:s.rateHz}));}")
    out = subprocess.run(["node", "--input-type=module", "-e", script, str(web)], capture_output=True, text=True,
                         check=True).stdout
    return [json.loads(line) for line in out.splitlines()]


def page_runs(web, runs):
    import cdp
    import shutil
    from web_tests import Server, served_root
    root = served_root(web, [])
    server = Server(root, False)
    results = []
    try:
        with cdp.Browser() as browser:
            for _ in range(runs):
                page = browser.open(f"{server.url}index.html?selftest=demo")
                page.wait_for("document.getElementById('timing') && document.getElementById('timing').textContent", 120)
                timing = json.loads(page.evaluate("document.getElementById('timing').textContent"))
                frames = json.loads(page.evaluate("document.getElementById('result').textContent"))["frames"]
                rate = timing["realTime"] * timing["runMs"] / 1000
                results.append({"runMs": timing["runMs"], "frames": frames, "rateHz": frames / rate})
                page.call("Page.close")
    finally:
        server.close()
        shutil.rmtree(root, ignore_errors=True)
    return results


def report(what, runs):
    seconds = runs[0]["frames"] / runs[0]["rateHz"]
    times = sorted(r["runMs"] for r in runs)
    median = times[len(times) // 2]
    print(f"{what}: {median:.0f} ms for {seconds:.1f} s of demo, {seconds / (median / 1000):.0f} x real time"
          f" (median of {len(runs)}; best {seconds / (times[0] / 1000):.0f} x)")


def main():
    web = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-web").resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    dist = web / "dist"
    if not (dist / SINGLE).is_file():
        print(f"bench_web: no dist folder in {web} (scripts/web.sh dist)", file=sys.stderr)
        return 1
    report("under node", node_runs(web, runs))
    report("in headless Chromium", page_runs(web, runs))
    raw = sum((dist / name).stat().st_size for name in DEMO_PAGE)
    packed = sum(len(gzip.compress((dist / name).read_bytes(), 9)) for name in DEMO_PAGE)
    wasm = len(gzip.compress((dist / "retrace-paced.wasm").read_bytes(), 9))
    single = dist / SINGLE
    print(f"the demo page's download: {raw / 1024:.0f} KiB, {packed / 1024:.0f} KiB gzipped "
          f"(of which retrace-paced.wasm with the assets {wasm / 1024:.0f} KiB); {SINGLE}: "
          f"{single.stat().st_size / 1024:.0f} KiB, {len(gzip.compress(single.read_bytes(), 9)) / 1024:.0f} KiB gzipped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
