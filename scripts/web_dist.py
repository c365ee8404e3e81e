#!/usr/bin/env python3
"""Makes what a static host serves from a browser build: exactly the files
the pages need, and retrace-demo.html, the demo page as one self-contained
file (its scripts, the WebAssembly module and the assets inside) that runs
when opened from disk.

    web_dist.py WEB_BUILD NATIVE_BUILD DIR

NATIVE_BUILD's retrace makes the sharing preview, a picture of the demo.
With RETRACE_WEB_URL (the address the folder will be served at), the
sharing metadata names the page and the preview by their full addresses, as
sites that show previews want.
esbuild bundles the single file's scripts. DIR is replaced whole, and only
when it holds nothing but such files (or is empty, or not there).
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PAGES = ["index.html", "play.html", "style.css", "favicon.svg"]
MODULES = ["protocol.js", "ring.js", "engine.js", "resources.js", "boot.js", "screen.js", "sound.js", "worker.js",
           "worklet.js", "scopes.js", "demo.js", "player.js", "retrace.js", "retrace-paced.js"]
# The engine whose runs never wait at a poll, and the one whose runs can (the
# single file carries the second alone: from disk there is no shared memory).
WASM = ["retrace.wasm", "retrace-paced.wasm"]
PREVIEW = "preview.png"
SINGLE = "retrace-demo.html"
# The preview: the picture on the screen at this retrace, at this size.
PREVIEW_RETRACE = 1964
PREVIEW_SIZE = "1200x900"


def fail(message):
    print(f"web_dist: {message}", file=sys.stderr)
    sys.exit(1)


def preview(native, out):
    with tempfile.TemporaryDirectory(prefix="retrace-preview-") as tmp:
        frames = Path(tmp) / "frames"
        env = dict(os.environ)
        env.pop("ULTRASND", None)
        subprocess.run([str(native / "retrace"), "demo", "--headless", "--frames", str(frames),
                        "--frames-size", PREVIEW_SIZE], check=True, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # Named by the retrace they first show at.
        shown = [p for p in sorted(frames.glob("retrace-*.png")) if int(p.stem.split("-")[1]) <= PREVIEW_RETRACE]
        if not shown:
            fail("the demo showed no picture for the preview")
        shutil.copyfile(shown[-1], out)


def bundle(web, entry, kind="esm"):
    """One script of entry and what it imports: an ES module, or a classic
    script (iife), which knows no import.meta (only its pages' paths use it)."""
    out = subprocess.run(["esbuild", str(web / entry), "--bundle", f"--format={kind}", "--minify",
                          "--external:node:crypto", "--log-level=warning",
                          "--log-override:empty-import-meta=silent"],
                         check=True, capture_output=True, text=True)
    return out.stdout


def inline_script(code):
    if "</script" in code.lower():
        raise ValueError("a script holds </script")
    return code


def with_address(dist):
    """The pages' sharing metadata with the full addresses, when known."""
    url = os.environ.get("RETRACE_WEB_URL", "")
    if not url:
        return
    url = url.rstrip("/") + "/"
    page = (dist / "index.html").read_text()
    old = '<meta property="og:image" content="preview.png">'
    if old not in page:
        fail("index.html has no og:image any more")
    page = page.replace(old, f'<meta property="og:url" content="{url}">\n<meta property="og:image" content="{url}preview.png">')
    (dist / "index.html").write_text(page)


def single_file(web, dist):
    """index.html with its style, icon and scripts inside; the worker's and
    worklet's code, the module's script and the module in #retrace-bundle."""
    page = (web / "index.html").read_text()
    style = (web / "style.css").read_text()
    icon = base64.b64encode((web / "favicon.svg").read_bytes()).decode()
    parts = {
        "worker": bundle(web, "worker.js", "iife"),
        "worklet": bundle(web, "worklet.js"),
        "retrace": (web / "retrace-paced.js").read_text(),
        "wasm": base64.b64encode((web / "retrace-paced.wasm").read_bytes()).decode(),
    }
    data = json.dumps(parts, separators=(",", ":")).replace("<", "\\u003c")
    replacements = [
        ('<link rel="stylesheet" href="style.css">', f"<style>\n{style}</style>"),
        ('href="favicon.svg"', f'href="data:image/svg+xml;base64,{icon}"'),
        ('<meta property="og:image" content="preview.png">\n', ""),
        ('<meta property="og:image:alt" content="A picture from the demo">\n', ""),
        ('<a href="play.html" id="player-link">Play a module</a>\n', ""),
        ('<script type="module" src="demo.js"></script>',
         f'<script type="application/json" id="retrace-bundle">{data}</script>\n'
         f'<script type="module">\n{inline_script(bundle(web, "demo.js"))}</script>'),
    ]
    for old, new in replacements:
        if old not in page:
            fail(f"index.html has no {old.strip()!r} any more")
        page = page.replace(old, new)
    (dist / SINGLE).write_text(page)


def replace_folder(made, target):
    if target.exists():
        if not target.is_dir():
            fail(f"{target} is not a folder")
        ours = set(PAGES + MODULES + WASM + [PREVIEW, SINGLE])
        if any(p.name not in ours for p in target.iterdir()):
            fail(f"{target} holds files that this script did not make; give an empty or new folder")
        old = target.with_name(f".{target.name}.old.{os.getpid()}")
        target.rename(old)
        made.rename(target)
        shutil.rmtree(old)
    else:
        made.rename(target)


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    web, native, target = Path(sys.argv[1]), Path(sys.argv[2]), Path(os.path.abspath(sys.argv[3]))
    for name in PAGES + MODULES + WASM:
        if not (web / name).is_file():
            fail(f"no {name} in {web}: build it first (scripts/web.sh)")
    if not shutil.which("esbuild"):
        fail("esbuild not found (Debian's esbuild; scripts/setup.sh installs it)")
    target.parent.mkdir(parents=True, exist_ok=True)
    made = Path(tempfile.mkdtemp(prefix=f".{target.name}.", dir=target.parent))
    try:
        for name in PAGES + MODULES + WASM:
            shutil.copyfile(web / name, made / name)
        preview(native, made / PREVIEW)
        single_file(web, made)
        with_address(made)
        os.chmod(made, 0o755)
        replace_folder(made, target)
    except (subprocess.CalledProcessError, ValueError, OSError) as error:
        shutil.rmtree(made, ignore_errors=True)
        fail(str(error))
    except BaseException:
        shutil.rmtree(made, ignore_errors=True)
        raise
    files = list(target.iterdir())
    print(f"web_dist: {len(files)} files in {target} ({SINGLE} runs on its own)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
