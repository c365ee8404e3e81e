#!/usr/bin/env python3
"""One run of every performance figure of retrace, beside its peers.

usage: bench/report.py [BUILD] [--runs N] [--live-seconds S]

- `retrace play` rendering 120 s of a 4-, a 6- and an 8-channel module to a
  44.1 kHz 16-bit WAV (also at the card's own rate, and on two cores), beside
  xmp (`-i linear` and its default) and openmpt123, in interleaved runs:
  medians of wall and processor time (all threads), as ratios to xmp -i linear;
- the resampling's SNR against libsoxr's very high quality and its CPU
  (bench_resample), with the worst case over a corpus of modules;
- `retrace play --render -j N` over a folder of modules: throughput against
  one process;
- the demo headless without output and with --wav, as multiples of real time;
- the shared objects each kind of run loads, the process start, and the end
  of a render that replaces its last output;
- the live demo window and live play under Xvfb: share of one core.

Every figure is a whole process measured from outside (wall clock, and the
kernel's accounting of the child's user and system time).
"""

import argparse
import json
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import modules  # noqa: E402

SECONDS = 120
DEMO_SECONDS = 122.7  # the demo's music time, start to farewell


def log_file():
    """Where the runs' own output goes."""
    return open(os.path.join(tempfile.gettempdir(), "retrace-report.log"), "ab")


def timed(command, env=None, cwd=None):
    """(wall s, cpu s, exit code) of one run."""
    with log_file() as log:
        start = time.monotonic()
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env, cwd=cwd)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def medians(commands, runs):
    """Interleaved runs of each named command: {name: (wall, cpu)} medians."""
    samples = {name: [] for name in commands}
    for _ in range(runs + 1):  # the first round warms up
        for name, command in commands.items():
            samples[name].append(timed(command))
    result = {}
    for name, runs_of in samples.items():
        kept = runs_of[1:]
        if any(code != 0 for _, _, code in kept):
            result[name] = None
            continue
        result[name] = (statistics.median(w for w, _, _ in kept), statistics.median(c for _, c, _ in kept))
    return result


def play_commands(retrace, module, out):
    """The runs of one module: retrace (as it is, at the card's rate, and on two cores) and its peers."""
    rendered = [retrace, "play", str(module), "--loops", "0", "--seconds", str(SECONDS)]
    commands = {
        "retrace": rendered + ["--rate", "44100", "--wav", str(out / "retrace.wav")],
        "retrace native": rendered + ["--native-rate", "--wav", str(out / "native.wav")],
    }
    if shutil.which("taskset") and (os.cpu_count() or 1) >= 2:
        commands["retrace 2 cores"] = ["taskset", "-c", "0,1", *commands["retrace"]]
    if shutil.which("xmp"):
        xmp = ["xmp", "--quiet", "--nocmd", "--norc", "--frequency", "44100", "--loop", "--time", str(SECONDS),
               "-o", str(out / "xmp.wav"), str(module)]
        commands["xmp linear"] = xmp[:4] + ["--interpolation", "linear"] + xmp[4:]
        commands["xmp"] = xmp
    if shutil.which("openmpt123"):
        commands["openmpt123"] = ["openmpt123", "--batch", "--quiet", "--force", "--samplerate", "44100",
                                  "--channels", "2", "--no-float", "--repeat", "-1", "--end-time",
                                  str(SECONDS), "-o", str(out / "openmpt.wav"), str(module)]
    return commands


def report_play(retrace, scratch, runs):
    print(f"## retrace play: {SECONDS} s of music to a 44.1 kHz WAV (medians of {runs} interleaved runs)\n")
    print("Wall / CPU in ms (CPU: all threads). Ratios are to xmp `-i linear` on the same module and output;"
          " goals: wall ≤ 0.5 (with ≥ 3 cores), CPU ≤ 1.2 on 4 channels and ≤ 1.0 on 8, CPU at"
          " --native-rate ≤ 0.9.\n")
    print("| module | retrace | retrace --native-rate | retrace on 2 cores | xmp -i linear | xmp (spline) |"
          " openmpt123 (8 taps) | wall ÷ xmp linear | CPU ÷ | native CPU ÷ | 2-core wall ÷ | goals |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for label, module in modules.build(scratch):
        got = medians(play_commands(retrace, module, scratch), runs)

        def cell(name):
            return "—" if not got.get(name) else f"{1000 * got[name][0]:.0f} / {1000 * got[name][1]:.0f}"

        def ratio(name, part):
            if not got.get(name) or not got.get("xmp linear"):
                return None
            return got[name][part] / got["xmp linear"][part]

        wall, cpu, native, two = ratio("retrace", 0), ratio("retrace", 1), ratio("retrace native", 1), \
            ratio("retrace 2 cores", 0)
        verdict = "—"
        if wall is not None:
            # CPU goals for 4 and 8 channels only.
            cpu_goal = {"4ch": 1.2, "8ch": 1.0}.get(label)
            missed = [name for name, value, goal in (("wall", wall, 0.5), ("CPU", cpu, cpu_goal),
                                                     ("native CPU", native, 0.9))
                      if value is not None and goal is not None and value > goal]
            verdict = "met" if not missed else "not met: " + ", ".join(missed)

        def shown(value):
            return "—" if value is None else f"{value:.2f}"

        print(f"| {label} {module.name} | {cell('retrace')} | {cell('retrace native')} | {cell('retrace 2 cores')} |"
              f" {cell('xmp linear')} | {cell('xmp')} | {cell('openmpt123')} | {shown(wall)} | {shown(cpu)} |"
              f" {shown(native)} | {shown(two)} | {verdict} |")
    print()


def report_resampling(build, scratch):
    program = build / "bench_resample"
    print("## Resampling, 30870 Hz to 44100 / 48000 Hz\n")
    if not program.exists():
        print("bench_resample was not built\n")
        return
    # The corpus: the peer modules, tecnoballz's music and the modules built for the play figures.
    corpus = ":".join([str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "peer-mods"),
                       str(modules.MUSIC), str(scratch)])
    result = subprocess.run([str(program), "--benchmark_format=json",
                             "--benchmark_filter=project|soxr_hq_float|soxr_hq_int16|corpus"],
                            capture_output=True, text=True, env=dict(os.environ, RETRACE_SNR_CORPUS=corpus))
    try:
        rows = json.loads(result.stdout)["benchmarks"]
    except (ValueError, KeyError):
        print("bench_resample failed\n")
        return
    print("One channel, 120 s of tecnoballz.mod:\n")
    print("| resampler | CPU ms per 120 s | SNR against soxr VHQ, dB |")
    print("|---|---|---|")
    for row in rows:
        if "snr_db" not in row:
            continue
        name = row["name"].split("/")[1]
        used = " (the DAC filter, used)" if name.startswith("project") else ""
        print(f"| {name}{used} | {row['cpu_ms_per_120s']:.1f} | {row['snr_db']:.1f} |")
    print()
    print("Worst case over the corpus (the peer modules, tecnoballz's music, the built 6- and 8-channel modules),"
          " both channels, whole signals; goal ≥ 65 dB. A channel's ceiling is the SNR of the reference itself"
          " rounded to 16 bits: no 16-bit output does better.\n")
    print("| output rate | channels measured | worst SNR, dB (channel, its ceiling) |"
          " worst where the ceiling is above 66 dB | worst outside the peer test modules, dB | goal |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        if "worst_snr_db" not in row:
            continue
        rate = row["name"].split("_")[-1].split("/")[0]
        worst, ceiling = row["worst_snr_db"], row["ceiling_db"]
        reachable, music = row["reachable_worst_snr_db"], row["music_worst_snr_db"]
        if worst >= 65:
            verdict = "met"
        elif reachable >= 65 and worst >= ceiling - 1:
            verdict = "met wherever 16 bits allow it"
        else:
            verdict = "not met"
        print(f"| {rate} Hz | {row['channels']:.0f} | {worst:.1f} ({row.get('label', '?')}, {ceiling:.1f}) |"
              f" {reachable:.1f} | {music:.1f} | {verdict} |")
    print()


def supports_jobs(retrace):
    text = subprocess.run([retrace, "play", "--help"], capture_output=True, text=True).stdout
    return "--render" in text and "--jobs" in text


def report_jobs(retrace, scratch, runs):
    print("## Many modules: throughput against one process\n")
    # Only what the player takes: the folder also holds an XM named .mod.
    tags = (b"M.K.", b"M!K!", b"FLT4", b"4CHN", b"6CHN", b"8CHN", b"OCTA")
    music = [p for p in sorted(modules.MUSIC.glob("*.mod")) if p.read_bytes()[1080:1084] in tags]
    if not music:
        print("no modules to render\n")
        return
    folder = scratch / "many"
    folder.mkdir(exist_ok=True)
    files = []
    for k in range(4):
        for path in music:
            copy = folder / f"{k}-{path.name}"
            shutil.copyfile(path, copy)
            files.append(str(copy))
    cores = os.cpu_count() or 1
    counts = [n for n in (1, 2, 4, 8, 15, 16) if n <= cores]
    builtin = supports_jobs(retrace)
    print(f"{len(files)} modules of 30 s each, {'--render -j N' if builtin else 'N processes side by side'}"
          f" on {cores} cores\n")
    print("| N | wall s | throughput ÷ one process | goal ≥ 0.9 × N |")
    print("|---|---|---|---|")
    base = None
    for n in counts:
        walls = []
        for _ in range(max(1, runs // 3)):
            start = time.monotonic()
            if builtin:
                out = folder / "out"
                out.mkdir(exist_ok=True)
                code = timed([retrace, "play", "-q", "--render", "-j", str(n), "--loops", "0", "--seconds", "30",
                              "--rate", "44100", "--output-dir", str(out), *files])[2]
                failed = code != 0
            else:
                failed = False
                share = [files[i::n] for i in range(n)]
                with log_file() as log:
                    children = [subprocess.Popen([retrace, "play", *part, "--loops", "0", "--seconds", "30",
                                                  "--rate", "44100", "--wav", str(folder / f"out{i}.wav")],
                                                 stdin=subprocess.DEVNULL, stdout=log, stderr=log)
                                for i, part in enumerate(share)]
                    failed = any(child.wait() != 0 for child in children)
            walls.append(time.monotonic() - start)
            if failed:
                break
        wall = statistics.median(walls)
        if failed:
            print(f"| {n} | failed | | |")
            continue
        if base is None:
            base = wall
        speedup = base / wall
        print(f"| {n} | {wall:.2f} | {speedup:.2f} | {'met' if speedup >= 0.9 * n else 'not met'} |")
    print()


def report_demo(retrace, scratch, runs):
    print(f"## The demo headless ({DEMO_SECONDS} s of music), medians of {runs} runs\n")
    print("| run | wall ms | CPU ms | × real time | goal |")
    print("|---|---|---|---|---|")
    for name, extra, goal in (("no output", [], 3000), ("--wav", ["--wav", str(scratch / "demo.wav")], 2500)):
        got = medians({name: [retrace, "demo", "--headless", *extra]}, runs)[name]
        if not got:
            print(f"| {name} | failed | | | |")
            continue
        factor = DEMO_SECONDS / got[0]
        print(f"| {name} | {1000 * got[0]:.0f} | {1000 * got[1]:.0f} | {factor:.0f} |"
              f" ≥ {goal}×: {'met' if factor >= goal else 'not met'} |")
    print()


def cpu_share(command, seconds, env):
    """Share of one core a live run takes over its first `seconds` (after 1 s of start-up)."""
    with log_file() as log:
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env,
                                 start_new_session=True)

    def ticks():
        total = 0
        for task in pathlib.Path(f"/proc/{child.pid}/task").iterdir():
            fields = (task / "stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        return total

    try:
        time.sleep(1.0)
        if child.poll() is not None:
            return None
        before, start = ticks(), time.monotonic()
        time.sleep(seconds)
        if child.poll() is not None:
            return None
        used = (ticks() - before) / os.sysconf("SC_CLK_TCK")
        threads = len(list(pathlib.Path(f"/proc/{child.pid}/task").iterdir()))
        return used / (time.monotonic() - start), threads
    finally:
        os.killpg(child.pid, signal.SIGTERM)
        child.wait()


def report_live(retrace, seconds):
    print(f"## Live, under Xvfb with the software rasteriser ({seconds} s each)\n")
    if not shutil.which("Xvfb"):
        print("Xvfb is not installed\n")
        return
    display = ":97"
    with log_file() as log:
        server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    try:
        time.sleep(1.0)
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        env.pop("WAYLAND_DISPLAY", None)
        print("| run | share of one core | threads | goal |")
        print("|---|---|---|---|")
        module = modules.MUSIC / "tecnoballz.mod"
        for name, command, goal in (("demo window", [retrace, "demo"], 0.02),
                                    ("play", [retrace, "play", str(module)], 0.01)):
            got = cpu_share(command, seconds, env)
            if not got:
                print(f"| {name} | did not run | | |")
                continue
            share, threads = got
            print(f"| {name} | {100 * share:.1f} % | {threads} | ≤ {100 * goal:.0f} %:"
                  f" {'met' if share <= goal else 'not met'} |")
    finally:
        server.terminate()
        server.wait()
    print()


def loaded_libraries(command, env=None):
    """The shared objects a run loads, as the dynamic loader tells them; None when it failed."""
    env = dict(env or os.environ, LD_DEBUG="libs")
    run = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, errors="replace", env=env)
    if run.returncode != 0:
        return None
    marker = "calling init: "
    return sorted({line.split(marker, 1)[1].strip() for line in run.stderr.splitlines() if marker in line})


def report_start(retrace, scratch, runs):
    print(f"## Process start and end (medians of {5 * runs} interleaved runs)\n")
    module = str(modules.MUSIC / "tecnoballz.mod")
    live = dict(os.environ, SDL_AUDIODRIVER="dummy")
    print("Shared objects each kind of run loads (the program's modules among them):\n")
    print("| run | objects | SDL2 / ALSA | libpng | libav* |")
    print("|---|---|---|---|---|")
    kinds = (("a sound file (play --wav)", [retrace, "play", module, "-t", "1", "--wav", str(scratch / "s.wav")], None),
             ("the demo headless --wav", [retrace, "demo", "--headless", "--wav", str(scratch / "d.wav")], None),
             ("pictures (demo --frames)", [retrace, "demo", "--headless", "--frames", str(scratch / "pictures")],
              None),
             ("a video (play --video)", [retrace, "play", module, "-t", "1", "--video-size", "320x240", "--video",
                                         str(scratch / "v.mkv")], None),
             ("live play (dummy sound)", [retrace, "play", module, "-t", "0.2"], live))
    for name, command, env in kinds:
        got = loaded_libraries(command, env)
        if got is None:
            print(f"| {name} | failed | | | |")
            continue

        def has(*parts):
            return "yes" if any(part in path for path in got for part in parts) else "no"

        print(f"| {name} | {len(got)} | {has('libSDL2', 'libasound')} | {has('libpng')} | {has('libavcodec')} |")
    print()
    start = medians({"--version": [retrace, "--version"],
                     "render": [retrace, "play", module, "-t", "0.1", "--wav", str(scratch / "t.wav")]}, 5 * runs)
    print("| run | wall ms | CPU ms | goal |")
    print("|---|---|---|---|")
    # The process start is --version's whole run (loading, the modules'
    # initialisers, the command line); the short render adds the module's
    # upload through the card's ports and 0.1 s of music.
    for name, goal in (("--version", 2.5), ("render", None)):
        if not start[name]:
            print(f"| {name} | failed | | |")
            continue
        wall, cpu = (1000 * x for x in start[name])
        verdict = "" if goal is None else f"≤ {goal} ms: {'met' if wall <= goal else 'not met'}"
        shown = "retrace --version (the process start)" if name == "--version" else \
            "play -t 0.1 --wav (start, the module's upload, 0.1 s of music)"
        print(f"| {shown} | {wall:.2f} | {cpu:.2f} | {verdict} |")
    print()
    # 120 s into a WAV (21 MB) that is there from the run before, or that was
    # removed before the run (outside its time): the replacing costs the end
    # of the run nothing when the old file is freed past the exit.
    out = scratch / "replaced.wav"
    render = [retrace, "play", module, "--loops", "0", "--seconds", str(SECONDS), "--wav", str(out)]
    walls = {"replacing": [], "new": []}
    timed(render)
    for _ in range(runs):
        walls["replacing"].append(timed(render)[0])
        out.unlink()
        walls["new"].append(timed(render)[0])
    replacing, new = (1000 * statistics.median(walls[k]) for k in ("replacing", "new"))
    print(f"{SECONDS} s into a WAV: {replacing:.1f} ms wall replacing the last run's file, {new:.1f} ms into a new"
          f" one (difference {replacing - new:+.1f} ms)\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default="build", help="the build folder (default: build)")
    parser.add_argument("--runs", type=int, default=9, help="runs per figure (default: 9)")
    parser.add_argument("--live-seconds", type=float, default=10, help="seconds per live figure (default: 10)")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    retrace = str(build / "retrace")
    if not os.access(retrace, os.X_OK):
        sys.exit(f"report.py: no retrace in {build} (build it first)")
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"{os.cpu_count()} cores, load average {load} at the start (other work on the machine slows every"
          " figure; the play ratios are taken from interleaved runs)\n")
    with tempfile.TemporaryDirectory(prefix="retrace-report-") as folder:
        scratch = pathlib.Path(folder)
        report_play(retrace, scratch, args.runs)
        report_resampling(build, scratch)
        report_jobs(retrace, scratch, args.runs)
        report_demo(retrace, scratch, args.runs)
        report_start(retrace, scratch, args.runs)
        report_live(retrace, args.live_seconds)


if __name__ == "__main__":
    main()
