#!/usr/bin/env python3
"""The browser build's figures: the demo's self-test run as fast as it goes,
as a multiple of real time, under node and in a page of headless Chromium
(the best of several runs), and what a visitor of the demo page downloads,
gzipped.

    /usr/bin/python3 bench/bench_web.py [WEB_BUILD] [RUNS]    (default build-web, 5)
"""
import gzip
import json
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "web"))

# What the demo page loads (index.html, its scripts, the worker's and the worklet's).
DEMO_PAGE = ["index.html", "style.css", "ring.js", "screen.js", "demo.js", "worker.js", "engine.js", "retrace.js",
             "retrace.wasm", "worklet.js"]
CARD_RATE_HZ = 30870


def node_runs(web, runs):
    script = ("const fs=require('fs'),p=require('path');const d=process.argv[1];"
              "const c=require(p.resolve(d,'retrace.js'));const {Engine}=require(p.resolve(d,'engine.js'));"
              "(async()=>{const e=new Engine(c,await WebAssembly.compile(fs.readFileSync(p.join(d,'retrace.wasm'))));"
              f"for(let i=0;i<{runs};i++){{const s=await e.demoSelftest();"
              "console.log(JSON.stringify({runMs:s.runMs,frames:s.result.frames}));}})();")
    out = subprocess.run(["node", "-e", script, str(web)], capture_output=True, text=True, check=True).stdout
    return [json.loads(line) for line in out.splitlines()]


def page_runs(web, runs):
    import cdp
    from web_tests import Server
    server = Server(web, [])
    results = []
    try:
        with cdp.Browser() as browser:
            for _ in range(runs):
                page = browser.open(f"{server.url}index.html?selftest=demo")
                page.wait_for("document.getElementById('timing') && document.getElementById('timing').textContent", 120)
                timing = json.loads(page.evaluate("document.getElementById('timing').textContent"))
                frames = json.loads(page.evaluate("document.getElementById('result').textContent"))["frames"]
                results.append({"runMs": timing["runMs"], "frames": frames})
                page.call("Page.close")
    finally:
        server.close()
    return results


def report(what, runs):
    best = min(runs, key=lambda r: r["runMs"])
    seconds = best["frames"] / CARD_RATE_HZ
    print(f"{what}: {best['runMs']:.0f} ms for {seconds:.1f} s of demo, {seconds / (best['runMs'] / 1000):.0f} x real time"
          f" (best of {len(runs)})")


def main():
    web = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-web").resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if not (web / "retrace.wasm").is_file():
        print(f"bench_web: no browser build in {web} (scripts/web.sh)", file=sys.stderr)
        return 1
    report("under node", node_runs(web, runs))
    report("in headless Chromium", page_runs(web, runs))
    raw = sum((web / name).stat().st_size for name in DEMO_PAGE)
    packed = sum(len(gzip.compress((web / name).read_bytes(), 9)) for name in DEMO_PAGE)
    wasm = len(gzip.compress((web / "retrace.wasm").read_bytes(), 9))
    print(f"the demo page's download: {raw / 1024:.0f} KiB, {packed / 1024:.0f} KiB gzipped "
          f"(of which retrace.wasm with the assets {wasm / 1024:.0f} KiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
