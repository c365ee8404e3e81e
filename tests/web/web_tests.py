#!/usr/bin/env python3
"""The browser build of retrace against this build's retrace.

    web_tests.py build SOURCE BUILD WEB [cmake options...]   scripts/web.sh into WEB, then its dist folder
    web_tests.py node BUILD WEB     the WebAssembly module's self-tests under node, the dist folder's files
    web_tests.py pages BUILD WEB    both pages in headless Chromium (DevTools protocol)
    web_tests.py serve              scripts/web_serve.py: its folder only, localhost only

The self-tests of the demo and of three modules must give what
`retrace demo --headless --native-rate --wav --frame-log` and
`retrace play M --seconds S --tick-log --native-rate --wav` give, byte for byte:
under node (also with polls that answer later, as without shared memory) and
in pages of the dist folder served with no special headers (python3 -m
http.server), cross-origin isolated (scripts/web_serve.py), as the single
file from file:// and in a frame of another origin. The demo also runs in
real time for 10 s each way but the frame (pictures advance, the worklet
takes the sound, no underrun after the first 200 ms), and the player page
plays, pauses, seeks, stops and renders a 48 kHz WAV. Screenshots of both
pages at 390x844, 2560x1440 and 1024x768 land in WEB/screens/.
Exit code 77 (skipped) when emscripten, node, chromium or python3-websocket is
missing, or the dist folder was not made (esbuild missing).
"""
import gzip
import hashlib
import json
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
PEER_MODS = SOURCE / "tests" / "fixtures" / "peer-mods"
# Modules and seconds: one that ends by itself early, one later, one cut by the cap.
MODULES = [("TempoChange.mod", 30), ("VibratoReset.mod", 30), ("PTRetrigger.mod", 20)]
SKIPPED = 77
REAL_TIME_SECONDS = 10


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIPPED)


def native_env():
    env = dict(os.environ)
    env.pop("ULTRASND", None)  # the page's machine has none
    return env


def wav_data(path):
    data = path.read_bytes()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    at = 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


def wav_format(path):
    with wave.open(str(path)) as w:
        return w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()


def expected_demo(build, work):
    wav, log = work / "demo.wav", work / "demo.log"
    subprocess.run([str(build / "retrace"), "demo", "--headless", "--native-rate", "--wav", str(wav),
                    "--frame-log", str(log)], check=True, env=native_env(), capture_output=True)
    crcs = [json.loads(line)["crc32"] for line in log.read_text().splitlines()]
    pcm = wav_data(wav)
    return {"retraces": len(crcs), "crc32": crcs, "frames": len(pcm) // 4,
            "audio_sha256": hashlib.sha256(pcm).hexdigest()}


def expected_play(build, work, module, seconds):
    wav, ticks = work / "play.wav", work / "play.ticks"
    subprocess.run([str(build / "retrace"), "play", str(module), "--seconds", str(seconds), "--tick-log", str(ticks),
                    "--native-rate", "--wav", str(wav)], check=True, env=native_env(), capture_output=True)
    pcm = wav_data(wav)
    log = ticks.read_bytes()
    return {"frames": len(pcm) // 4, "ticks": log.count(b"\n"), "ticks_sha256": hashlib.sha256(log).hexdigest(),
            "audio_sha256": hashlib.sha256(pcm).hexdigest()}


def differences(expected, actual):
    """What differs, one line each; empty when the same."""
    if not isinstance(actual, dict) or "error" in actual:
        return [f"no result: {actual}"]
    lines = []
    for key, want in expected.items():
        got = actual.get(key)
        if got == want:
            continue
        if isinstance(want, list) and isinstance(got, list):
            first = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
            lines.append(f"{key}: {len(got)} entries where {len(want)} are expected, the first difference at {first}")
        else:
            lines.append(f"{key}: {got!r} where {want!r} is expected")
    return lines


class Checks:
    def __init__(self):
        self.failures = []

    def compare(self, what, expected, actual):
        problems = differences(expected, actual)
        print(f"{what}: {'the same as the native build' if not problems else 'DIFFERENT'}")
        for line in problems:
            print(f"  {line}")
            self.failures.append(f"{what}: {line}")

    def expect(self, what, ok, detail=""):
        print(f"{what}: {'ok' if ok else 'FAILED'}{' (' + detail + ')' if detail else ''}")
        if not ok:
            self.failures.append(what)

    def exit_code(self):
        if self.failures:
            print(f"{len(self.failures)} failure(s)")
            return 1
        return 0


def command_build(source, build, web, options):
    for tool in ("em++", "emcmake", "wasm-opt", "node"):
        if not shutil.which(tool):
            skip(f"{tool} not found (Debian's emscripten, binaryen, nodejs)")
    env = dict(os.environ, RETRACE_NATIVE_BUILD=str(build), RETRACE_WEB_BUILD=str(web))
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")  # beside the other tests
    script = str(Path(source) / "scripts" / "web.sh")
    code = subprocess.run(["bash", script, "build", *options], env=env).returncode
    if code != 0:
        return code
    if not shutil.which("esbuild"):
        print("the dist folder is not made: esbuild not found (Debian's esbuild)")
        return 0
    return subprocess.run(["bash", script, "dist"], env=env).returncode


def node_selftest(web, *args):
    out = subprocess.run(["node", str(HERE / "node_selftest.mjs"), str(web), *args], capture_output=True, text=True)
    if out.returncode != 0:
        return {"error": out.stderr.strip()}
    print(f"  {out.stderr.strip()}")
    return json.loads(out.stdout)


def require_build(web):
    # Without emscripten web_build was skipped: an older build is not tested.
    if not shutil.which("em++") or not all((web / name).is_file() for name in ("retrace.wasm", "retrace-paced.wasm")):
        skip(f"no browser build in {web} (see web_build)")


def command_node(build, web):
    if not shutil.which("node"):
        skip("node not found")
    require_build(web)
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="retrace-web-") as tmp:
        work = Path(tmp)
        demo = expected_demo(build, work)
        checks.compare("demo under node", demo, node_selftest(web, "demo"))
        checks.compare("demo under node, its polls answered later (the run sleeps)", demo, node_selftest(web, "paced"))
        refused = node_selftest(web, "unpaced").get("refused", "")
        checks.expect("retrace.js ends a run whose poll answers later, saying so", "cannot wait" in refused, refused)
        for name, seconds in MODULES:
            checks.compare(f"{name} under node", expected_play(build, work, PEER_MODS / name, seconds),
                           node_selftest(web, "play", str(PEER_MODS / name), str(seconds)))
        # play.wav is the last module's now.
        name, seconds = MODULES[-1]
        download = work / "download.wav"
        node_selftest(web, "wav", str(PEER_MODS / name), str(seconds), str(download))
        checks.expect("the player page's WAV download holds the sound of retrace play --native-rate --wav",
                      download.is_file() and wav_format(download) == wav_format(work / "play.wav")
                      and wav_data(download) == wav_data(work / "play.wav"))
    dist_contents(web, checks)
    shown = node_selftest(web, "pictures")
    last = shown.get("last") or {}
    checks.expect("the demo's last picture is the text screen with its farewell line",
                  (last.get("width"), last.get("height")) == (720, 400) and last.get("lit", 0) > 0, str(last))
    return checks.exit_code()


DIST_FILES = {"index.html", "play.html", "style.css", "favicon.svg", "preview.png", "retrace-demo.html", "retrace.js",
              "retrace.wasm", "retrace-paced.js", "retrace-paced.wasm", "protocol.js", "ring.js", "engine.js", "resources.js", "boot.js", "screen.js", "sound.js",
              "scopes.js", "worker.js", "worklet.js", "demo.js", "player.js"}


def dist_contents(web, checks):
    """The dist folder: the pages' files and nothing of the build; the pages'
    references all inside it; the single file needing no other."""
    import re
    dist = Path(web) / "dist"
    if not dist.is_dir():
        print(f"no dist folder in {web}: its contents are not checked (see web_build)")
        return
    names = {p.name for p in dist.iterdir()}
    checks.expect("the dist folder holds exactly the pages' files", names == DIST_FILES,
                  f"more: {sorted(names - DIST_FILES)}, missing: {sorted(DIST_FILES - names)}")
    reference = re.compile(r'(?:src|href|content)="([^"#:]+\.(?:js|css|svg|png|html|wasm))"')
    for page in ("index.html", "play.html"):
        text = (dist / page).read_text()
        missing = [r for r in reference.findall(text) if not (dist / r).is_file()]
        checks.expect(f"{page}'s references are all in the dist folder", not missing, str(missing))
    index = (dist / "index.html").read_text()
    checks.expect("the demo page has a favicon and sharing metadata with a preview picture",
                  'rel="icon"' in index and 'property="og:title"' in index and 'property="og:image" content="preview.png"'
                  in index and (dist / "preview.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n")
    single = (dist / "retrace-demo.html").read_text()
    outside = re.findall(r'(?:src|href)="(?!data:|#)([^"]*)"', single)
    checks.expect("retrace-demo.html needs no other file", not outside, str(outside))


class Server:
    """A plain static server (python3 -m http.server: no special headers) or
    scripts/web_serve.py (cross-origin isolated) over a copy of the dist
    folder with, under mods/, the test modules."""

    def __init__(self, root, isolated):
        command = ([sys.executable, str(SOURCE / "scripts" / "web_serve.py"), str(root), "0"] if isolated else
                   [sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", str(root), "0"])
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if isolated:
            if "http://localhost:" not in line:
                raise RuntimeError(f"the server did not start: {line}")
            self.url = line.split(" at ", 1)[1].split(" ", 1)[0]
        else:
            if " port " not in line:
                raise RuntimeError(f"the server did not start: {line}")
            self.url = f"http://localhost:{line.split(' port ', 1)[1].split(' ', 1)[0]}/"

    def close(self):
        self.process.terminate()
        self.process.wait()


def served_root(web, modules):
    """A folder with the dist folder's files and mods/."""
    root = Path(tempfile.mkdtemp(prefix="retrace-web-root-"))
    shutil.copytree(Path(web) / "dist", root, dirs_exist_ok=True)
    (root / "mods").mkdir()
    for module in modules:
        shutil.copyfile(module, root / "mods" / module.name)
    return root


def selftest_result(browser, url):
    page = browser.open(url)
    text = page.wait_for("document.getElementById('result') && document.getElementById('result').textContent", 120)
    timing = json.loads(page.evaluate("document.getElementById('timing').textContent || '{}'"))
    page.call("Page.close")
    return json.loads(text), timing


def real_time_demo(browser, url, what, screens, checks):
    """10 s of the demo in real time; what: the way the page was opened."""
    page = browser.open(url)
    page.wait_for("window.retraceStats && window.retraceStats.ready", 30)
    page.call("Emulation.setDeviceMetricsOverride", {"width": 1024, "height": 768, "deviceScaleFactor": 1,
                                                     "mobile": False})
    time.sleep(0.3)
    page.click(512, 384)  # the start button: the click that autoplay rules ask for
    played = "window.retraceStats.contextSeconds"
    page.wait_for(f"({played}) >= 1", 30)
    early = page.evaluate("JSON.stringify(window.retraceStats)")
    page.wait_for(f"({played}) >= {REAL_TIME_SECONDS}", REAL_TIME_SECONDS + 30)
    page.key("s", "KeyS", 83)  # the stats line
    time.sleep(0.2)
    if screens:
        for width, height in ((390, 844), (2560, 1440), (1024, 768)):
            page.screenshot(str(screens / f"demo-{width}x{height}.png"), width, height)
            time.sleep(0.3)
    early, late = json.loads(early), json.loads(page.evaluate("JSON.stringify(window.retraceStats)"))
    rate = late["rateHz"]
    way = "shared ring" if late["shared"] else "messages"
    print(f"  {what} ({way}), after 1 s: {early}\n  after {REAL_TIME_SECONDS} s: {late}")
    checks.expect(f"{what}: real time: the pictures advance", late["pictures"] > early["pictures"] > 0)
    checks.expect(f"{what}: real time: the worklet takes the sound",
                  late["framesPlayed"] - early["framesPlayed"] > (REAL_TIME_SECONDS - 1) * rate * 0.9,
                  f"{late['framesPlayed'] - early['framesPlayed']} frames in {REAL_TIME_SECONDS - 1} s at {rate} Hz")
    checks.expect(f"{what}: real time: no underrun after the first 200 ms", late["lateUnderruns"] == 0,
                  f"{late['underruns']} in all")
    checks.expect(f"{what}: real time: latency within 50 ms", late["latencyMs"] <= 50, f"{late['latencyMs']:.1f} ms")
    page.key("Pause", "Pause", 19, 2)  # Ctrl+Break: the demo sees it at its end
    sign = page.evaluate("!document.getElementById('break-sign').hidden")
    checks.expect(f"{what}: the break key shows its sign at once", sign)
    page.key("Escape", "Escape", 27)
    code = page.wait_for("window.retraceStats.exitCode", 10)
    words = page.evaluate("document.getElementById('message').textContent")
    checks.expect(f"{what}: Esc ends the run in plain words", code == 130 and words == "Stopped.",
                  f"exit code {code}: {words!r}")
    page.call("Page.close")
    return late["shared"]


def framed_selftest(browser, outer_url):
    """The demo's self-test in a frame of another origin: the result read in
    the frame's own target (a frame of another site runs in a process of
    its own)."""
    import cdp
    page = browser.open(outer_url)
    page.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": False, "flatten": True})
    end = time.monotonic() + 120
    frame = None
    while time.monotonic() < end:
        page.evaluate("1")  # collects the browser's events
        for event in browser.events:
            info = event.get("params", {}).get("targetInfo", {})
            if event.get("method") == "Target.attachedToTarget" and info.get("type") == "iframe":
                frame = cdp.Page(browser, event["params"]["sessionId"])
        if frame:
            break
        time.sleep(0.2)
    if not frame:
        page.call("Page.close")
        return {"error": "the frame's target was not found"}
    frame.call("Runtime.enable")
    text = frame.wait_for("document.getElementById('result') && document.getElementById('result').textContent", 120)
    page.call("Page.close")
    return json.loads(text)


def start_screens(browser, url, screens):
    """The demo page before the click, at a phone's size and a large screen's."""
    page = browser.open(url)
    page.wait_for("window.retraceStats && window.retraceStats.ready", 30)
    boxes = {}
    for width, height in ((390, 844), (2560, 1440)):
        page.screenshot(str(screens / f"start-{width}x{height}.png"), width, height)
        boxes[width] = json.loads(page.evaluate("JSON.stringify(document.getElementById('start').getBoundingClientRect())"))
    page.call("Page.close")
    return boxes[390]


def player_page(browser, url, build, screens, checks):
    page = browser.open(url)
    page.wait_for("window.retraceStats && window.retraceStats.ready", 30)
    page.call("Emulation.setDeviceMetricsOverride", {"width": 1024, "height": 768, "deviceScaleFactor": 1,
                                                     "mobile": False})
    page.click(900, 700)  # a gesture for the sound
    short = Path(tempfile.mkdtemp(prefix="retrace-web-")) / "short.mod"
    short.write_bytes(b"\0" * 100)
    renamed = short.parent / "renamed.mod"  # an XM named .mod
    renamed.write_bytes(b"Extended Module: song" + bytes(range(256)) * 8)
    said = subprocess.run([str(build / "retrace"), "play", renamed.name, "-o", "out.wav"], cwd=short.parent,
                          capture_output=True, text=True, env=native_env())
    renamed_line = said.stderr.splitlines()[0].removeprefix("retrace: ")
    document = page.call("DOM.getDocument")["root"]["nodeId"]
    files = page.call("DOM.querySelector", {"nodeId": document, "selector": "#files"})["nodeId"]
    song = build / "assets" / "mervolan.mod"  # 20 order positions
    # Packed as retrace play reads them: gzip unpacked, xz refused by name.
    gzipped, xzed = short.parent / "packed.mod.gz", short.parent / "packed.mod.xz"
    gzipped.write_bytes(gzip.compress(song.read_bytes()))
    xzed.write_bytes(lzma.compress(song.read_bytes()))
    xz_line = "packed.mod.xz: xz-compressed data, which this page cannot unpack: unxz it first, or play it with retrace play"
    page.call("DOM.setFileInputFiles", {"nodeId": files, "files": [str(short), str(song), str(renamed), str(gzipped),
                                                                     str(xzed)]})
    page.wait_for("window.retraceStats.playing === 'mervolan.mod' && window.retraceStats.status", 30)
    first = page.evaluate("window.retraceStats.status")
    page.wait_for(f"window.retraceStats.status[0] > {first[0]} + 1500", 30)
    for width, height in ((390, 844), (2560, 1440), (1024, 768)):
        page.screenshot(str(screens / f"player-{width}x{height}.png"), width, height)
        time.sleep(0.3)
    refused = page.evaluate("window.retraceStats.refused")
    checks.expect("the player refuses a short file and a renamed XM with the lines of retrace play, "
                  "and an xz-compressed module by name",
                  refused == ["short.mod: 100 bytes, too short to be a module (at least 600)", renamed_line, xz_line]
                  and said.returncode == 2, str(refused))
    queue = page.evaluate("[...document.querySelectorAll('#queue li')].map((e) => e.textContent)")
    checks.expect("the player unpacks a gzip-compressed module and names it as retrace play does",
                  len(queue) == 5 and queue[3] == queue[1].replace("mervolan.mod", "packed.mod", 1), str(queue))
    status = page.evaluate("window.retraceStats.status")
    checks.expect("the player's status advances", status[0] > first[0], f"{first[:4]} then {status[:4]}")
    page.key(" ", "Space", 32)
    time.sleep(0.5)
    held = page.evaluate("window.retraceStats.status[0]")
    time.sleep(1)
    still = page.evaluate("window.retraceStats.status[0]")
    page.key(" ", "Space", 32)
    page.wait_for(f"window.retraceStats.status[0] > {still} + 300", 10)
    checks.expect("Space pauses the play and goes on", still == held, f"{held} ms, then {still} ms")
    status = page.evaluate("window.retraceStats.status")
    page.key("ArrowRight", "ArrowRight", 39)
    page.wait_for(f"window.retraceStats.status && window.retraceStats.status[1] > {status[1]}", 30)
    checks.expect("Right goes on at the next order position", True)
    page.evaluate("document.getElementById('from').value = '3:16'; document.querySelector('#queue li:nth-child(2)').click()")
    page.wait_for("window.retraceStats.status && window.retraceStats.status[1] === 3", 30)
    at = page.evaluate("window.retraceStats.status")
    checks.expect("Start at 3:16 plays from order position 3, row 16", 16 <= at[3] < 24, f"order {at[1]}, row {at[3]}")
    page.key("Escape", "Escape", 27)
    page.wait_for("window.retraceStats.playing === null", 10)
    time.sleep(0.3)
    rest = page.evaluate("JSON.stringify([document.getElementById('position').textContent, "
                         "[...document.querySelectorAll('#scopes .level')].map((e) => e.style.height), "
                         "window.retraceStats.status])")
    position, levels, after = json.loads(rest)
    checks.expect("after Stop the position and the levels are at rest",
                  position == "" and all(h == "0%" for h in levels) and after is None, rest)
    download_wav(browser, page, build, song, checks)
    shutil.rmtree(short.parent, ignore_errors=True)
    page.call("Page.close")


def download_wav(browser, page, build, song, checks):
    """The player's WAV at 48 kHz: as long as `retrace play --rate 48000`'s
    and as loud (the browser's resampler, not libsoxr: not the same bytes)."""
    import array
    with tempfile.TemporaryDirectory(prefix="retrace-web-") as tmp:
        folder = Path(tmp)
        browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(folder)})
        page.evaluate("document.getElementById('download').click()")
        end = time.monotonic() + 60
        got = folder / "mervolan.wav"
        while not got.is_file() and time.monotonic() < end:
            time.sleep(0.2)
        if not got.is_file():
            checks.expect("the player's WAV download at 48 kHz", False, "no file")
            return
        native = folder / "native.wav"
        subprocess.run([str(build / "retrace"), "play", str(song), "--rate", "48000", "-o", str(native)], check=True,
                       env=native_env(), capture_output=True)

        def rms(path):
            samples = array.array("h", wav_data(path))
            return (sum(x * x for x in samples[::7]) / max(1, len(samples[::7]))) ** 0.5

        ours, theirs = wav_format(got), wav_format(native)
        loud_ours, loud_theirs = rms(got), rms(native)
        checks.expect("the player's WAV download: 48 kHz, as long and as loud as retrace play --rate 48000's",
                      ours[:3] == theirs[:3] == (2, 2, 48000) and abs(ours[3] - theirs[3]) <= 48
                      and abs(loud_ours - loud_theirs) <= 0.02 * loud_theirs,
                      f"{ours} and {theirs}, RMS {loud_ours:.0f} and {loud_theirs:.0f}")


def command_pages(build, web):
    try:
        import cdp
    except ImportError:
        skip("python3-websocket not found (for /usr/bin/python3)")
    if not cdp.chromium_path():
        skip("chromium not found")
    require_build(web)
    if not (Path(web) / "dist" / "retrace-demo.html").is_file():
        skip(f"no dist folder in {web} (see web_build)")
    screens = Path(web) / "screens"
    screens.mkdir(exist_ok=True)
    checks = Checks()
    root = served_root(web, [PEER_MODS / name for name, _ in MODULES])
    plain, isolated = Server(root, False), Server(root, True)
    try:
        with tempfile.TemporaryDirectory(prefix="retrace-web-") as tmp, cdp.Browser() as browser:
            work = Path(tmp)
            demo = expected_demo(build, work)
            single = (root / "retrace-demo.html").as_uri()
            for what, url in (("a plain static server", plain.url + "index.html"),
                              ("the single file from file://", single),
                              ("the cross-origin isolated server", isolated.url + "index.html")):
                result, timing = selftest_result(browser, f"{url}?selftest=demo")
                checks.compare(f"the demo page's self-test, {what}", demo, result)
                if timing:
                    print(f"  the demo in the page: {timing['runMs']:.0f} ms, {timing['realTime']:.0f} x real time")
            inner = plain.url + "index.html?selftest=demo"
            (root / "frame.html").write_text(f'<!doctype html><iframe src="{inner}" width="800" height="600"></iframe>')
            outer = plain.url.replace("localhost", "127.0.0.1") + "frame.html"
            checks.compare("the demo page's self-test in a frame of another origin", demo,
                           framed_selftest(browser, outer))
            for name, seconds in MODULES:
                result, _ = selftest_result(browser, f"{plain.url}index.html?selftest=play&module=mods/{name}"
                                                     f"&seconds={seconds}")
                checks.compare(f"the page's self-test of {name}", expected_play(build, work, PEER_MODS / name, seconds),
                               result)
            page = browser.open((root / "index.html").as_uri())
            time.sleep(1)
            words = page.evaluate("document.getElementById('start-title').textContent")
            page.call("Page.close")
            checks.expect("the dist folder's index.html opened from disk points to the single file",
                          words == "To run the demo from disk, open retrace-demo.html.", words)
            box = start_screens(browser, plain.url + "index.html", screens)
            checks.expect("the start box fits a 390 px wide phone", 0 <= box["left"] and box["right"] <= 390, str(box))
            ways = []
            ways.append(real_time_demo(browser, plain.url + "index.html", "a plain static server", screens, checks))
            ways.append(real_time_demo(browser, single, "the single file from file://", None, checks))
            ways.append(real_time_demo(browser, isolated.url + "index.html", "the cross-origin isolated server", None,
                                       checks))
            checks.expect("the sound travels as messages without isolation and through the shared ring with it",
                          ways == [False, False, True], str(ways))
            player_page(browser, f"{plain.url}play.html", build, screens, checks)
            for line in browser.console():
                print(f"  page: {line}")
    finally:
        plain.close()
        isolated.close()
        shutil.rmtree(root, ignore_errors=True)
    print(f"screenshots in {screens}")
    return checks.exit_code()


def serve_request(port, path, host="localhost"):
    """(status, body) of a GET."""
    import http.client
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.putrequest("GET", path, skip_host=True)
    connection.putheader("Host", host)
    connection.endheaders()
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, body


def command_serve():
    import socket
    checks = Checks()
    server_script = SOURCE / "scripts" / "web_serve.py"
    for port in ("99999", "x"):
        out = subprocess.run([sys.executable, str(server_script), str(SOURCE), port], capture_output=True, text=True)
        lines = out.stderr.strip().splitlines()
        checks.expect(f"port {port} is refused in one line", out.returncode == 2 and len(lines) == 1
                      and "Traceback" not in out.stderr, out.stderr.strip())
    with tempfile.TemporaryDirectory(prefix="retrace-serve-") as tmp:
        top = Path(tmp)
        root = top / "dist"
        root.mkdir()
        (root / "index.html").write_text("<!doctype html><title>t</title>")
        (root / "a b.js").write_text("export {};")
        (top / "secret.txt").write_text("not to be served")
        (root / "out").symlink_to(top)
        (root / "leak.txt").symlink_to(top / "secret.txt")
        process = subprocess.Popen([sys.executable, str(server_script), str(root), "0"], stdout=subprocess.PIPE,
                                   text=True, env=dict(os.environ, RETRACE_WEB_IDLE_SECONDS="2"))
        try:
            line = process.stdout.readline()
            port = int(line.split("http://localhost:", 1)[1].split("/", 1)[0])
            status, body = serve_request(port, "/")
            checks.expect("the folder's index.html is served", status == 200 and b"<title>t" in body, str(status))
            status, _ = serve_request(port, "/a%20b.js?x=1")
            checks.expect("a name with an escaped space is served", status == 200, str(status))
            for path in ("/leak.txt", "/out/secret.txt", "/../secret.txt", "/%2e%2e/secret.txt"):
                status, body = serve_request(port, path)
                checks.expect(f"{path} (out of the folder) is not served", status == 404 and b"not to be" not in body,
                              str(status))
            status, _ = serve_request(port, "/", host="127.0.0.1:1234")
            checks.expect("Host 127.0.0.1 is answered", status == 200, str(status))
            for host in ("example.com", "localhost.example.com", "evil:80"):
                status, _ = serve_request(port, "/", host=host)
                checks.expect(f"Host {host} is not answered", status == 421, str(status))
            # A request that never ends is dropped once it has been idle.
            idle = socket.create_connection(("127.0.0.1", port))
            idle.sendall(b"GET / HTTP/1.1\r\n")
            idle.settimeout(60)
            start = time.monotonic()
            try:
                closed = idle.recv(1) == b""
            except (ConnectionResetError, socket.timeout):
                closed = False
            waited = time.monotonic() - start
            idle.close()
            checks.expect("a half-sent request is closed after its idle time", closed and waited < 30, f"{waited:.1f} s")
        finally:
            process.terminate()
            process.wait()
    return checks.exit_code()


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "serve":
        return command_serve()
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    command = sys.argv[1]
    if command == "build" and len(sys.argv) >= 5:
        return command_build(sys.argv[2], Path(sys.argv[3]).resolve(), Path(sys.argv[4]).resolve(), sys.argv[5:])
    build, web = Path(sys.argv[2]).resolve(), Path(sys.argv[3]).resolve()
    if command == "node":
        return command_node(build, web)
    if command == "pages":
        return command_pages(build, web)
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
