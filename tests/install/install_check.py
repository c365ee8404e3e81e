#!/usr/bin/env python3
"""What an install puts in place, checked against the program itself.

    install_check.py docs SOURCE BUILD
        every option each command's --help lists is an item of its man page's
        OPTIONS, and one the bash completion offers, and neither names an
        option --help does not list; the completion offers the commands; each
        page names the program's version.
    install_check.py prefix CMAKE BUILD MODULE
        `cmake --install` into a temporary DESTDIR puts every file in place;
        the installed program, run from another folder (and once its prefix
        is moved), finds its data and modules: --version names them, the
        demo runs headless into a WAV and pictures, a module renders into a
        WAV and a video; copied away alone, it says where it looked and refuses the demo
        in one line. RETRACE.ZIP, where the build makes one, holds the DOS
        release.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

COMMANDS = ["demo", "play", "card-test"]
FRAME_FILES = ["START.DAT", "SOR.DAT", "YES.DAT", "GLOBVEN.DAT", "FROSSZ.DAT", "BUMM1.DAT", "BUMM2.DAT", "END.DAT"]
failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL {message}")


def run(args, **kwargs):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)


def help_options(retrace, command):
    """The options a command's --help lists (the top level's for None)."""
    out = run([retrace, *([command] if command else []), "--help"])
    assert out.returncode == 0, out.stderr
    options = set()
    for line in out.stdout.splitlines():
        match = re.match(r"^  (-\S+)", line)
        if match:
            options.update(name for name in match.group(1).split(",") if name.startswith("-"))
    assert options, f"no options in {command or 'retrace'} --help"
    return options


def help_commands(retrace):
    out = run([retrace, "--help"]).stdout
    section = out.split("Subcommands:", 1)[1]
    return {m.group(1) for m in re.finditer(r"^  (\S+)", section, re.MULTILINE)}


def man_options(page):
    """The options named in the item headings of a man page's OPTIONS."""
    text = page.read_text()
    section = re.search(r"^\.SH OPTIONS\n(.*?)(?=^\.SH )", text, re.MULTILINE | re.DOTALL)
    assert section, f"{page.name} has no OPTIONS"
    lines = section.group(1).splitlines()
    options = set()
    for previous, line in zip(lines, lines[1:]):
        if previous.strip() == ".TP":
            plain = re.sub(r"\\f[BIRP]", "", line.replace("\\-", "-"))
            options.update(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", plain))
    return options


def completion(script, *words):
    """What the bash completion offers after the words (the last one being typed)."""
    program = f'source "{script}"; COMP_WORDS=("$@"); COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1)); _retrace; ' \
              'printf "%s\\n" "${COMPREPLY[@]}"'
    out = run(["bash", "-c", program, "retrace", "retrace", *words])
    assert out.returncode == 0, out.stderr
    return set(out.stdout.split())


def check_docs(source, build):
    retrace = build / "retrace"
    man = source / "dist/man"
    script = source / "dist/completion/retrace.bash"
    sections = [".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH EXIT STATUS", ".SH ENVIRONMENT",
                ".SH EXAMPLES", ".SH SEE ALSO"]
    version = run([retrace, "--version"]).stdout.splitlines()[0]
    for command in [None, *COMMANDS]:
        name = "retrace" + (f"-{command}" if command else "")
        page = man / f"{name}.1"
        if f'"{version}"' not in page.read_text().splitlines()[0]:
            fail(f"{page.name}'s .TH line does not name the program's version, {version}")
        wanted = help_options(retrace, command)
        documented = man_options(page)
        for option in sorted(wanted - documented):
            fail(f"{page.name}: {option} (in {name.replace('-', ' ', 1)} --help) is not among its OPTIONS")
        for option in sorted(documented - wanted):
            fail(f"{page.name}: {option} is among its OPTIONS but not in --help")
        text = page.read_text()
        for heading in sections:
            if heading not in text:
                fail(f"{page.name} has no {heading[4:]}")
        offered = completion(script, *([command] if command else []), "-")
        for option in sorted(wanted - offered):
            fail(f"completion: {option} of {name} is not offered")
        for option in sorted(offered - wanted):
            fail(f"completion: {option} is offered for {name} but not in its --help")
    commands = help_commands(retrace)
    if completion(script, "") != commands:
        fail(f"completion offers the commands {sorted(completion(script, ''))}, --help lists {sorted(commands)}")
    top = (man / "retrace.1").read_text()
    for command in commands:
        if f"retrace\\-{command.replace('-', chr(92) + '-')} (1)" not in top.replace(".BR ", "").replace("\n", " "):
            fail(f"retrace.1 does not point to retrace-{command}(1)")


def check_release_zip(zip_path, assets):
    with zipfile.ZipFile(zip_path) as archive:
        names = sorted(archive.namelist())
        want = sorted(["RETRACE.COM", *FRAME_FILES, "MERVOLAN.MOD", "README.TXT"])
        if names != want:
            fail(f"RETRACE.ZIP holds {names}, not {want}")
            return
        for name in FRAME_FILES:
            if archive.read(name) != (assets / name).read_bytes():
                fail(f"RETRACE.ZIP: {name} is not the bundled one")
        if archive.read("MERVOLAN.MOD") != (assets / "mervolan.mod").read_bytes():
            fail("RETRACE.ZIP: MERVOLAN.MOD is not the bundled mervolan.mod")
        readme = archive.read("README.TXT")
        if any(b > 0x7E or (b < 0x20 and b not in (0x0A, 0x0D)) for b in readme):
            fail("RETRACE.ZIP: README.TXT is not plain ASCII")
        lines = readme.split(b"\n")
        if lines[-1] != b"" or not all(line.endswith(b"\r") for line in lines[:-1]):
            fail("RETRACE.ZIP: README.TXT's lines do not all end in CR LF")
        if b"ULTRASND" not in readme or b"gus=true" not in readme:
            fail("RETRACE.ZIP: README.TXT says nothing of ULTRASND or dosbox's [gus]")


def check_installed(prefix, elsewhere, module, with_zip):
    retrace = prefix / "bin/retrace"
    version = run([retrace, "--version"], cwd=elsewhere)
    modules = prefix / "lib/retrace"
    for line in [f"data: {prefix / 'share/retrace'}", f"video module: {modules / 'retrace_video.so'}",
                 f"live module: {modules / 'retrace_live.so'}", f"PNG module: {modules / 'retrace_png.so'}",
                 f"DOS release: {prefix / 'share/retrace/dos/RETRACE.ZIP'}" if with_zip else "DOS release: none"]:
        if line not in version.stdout.splitlines():
            fail(f"{retrace} --version does not say '{line}': {version.stdout!r} {version.stderr!r}")
    shutil.rmtree(elsewhere / "pictures", ignore_errors=True)
    demo = run([retrace, "demo", "--headless", "--wav", "demo.wav", "--frames", "pictures"], cwd=elsewhere)
    if demo.returncode != 0 or "warning" in demo.stderr:
        fail(f"installed demo: exit {demo.returncode}: {demo.stderr.strip()}")
    elif (elsewhere / "demo.wav").stat().st_size < 48000 * 4 * 100:
        fail("installed demo: demo.wav is shorter than 100 s")
    elif len(list((elsewhere / "pictures").glob("retrace-*.png"))) < 100:
        fail("installed demo: fewer than 100 pictures")
    play = run([retrace, "play", "-q", module, "-t", "2", "--wav", "play.wav", "--video", "play.mkv",
                "--video-size", "320x240"], cwd=elsewhere)
    if play.returncode != 0 or not (elsewhere / "play.wav").is_file() or not (elsewhere / "play.mkv").is_file():
        fail(f"installed play into a WAV and a video: exit {play.returncode}: {play.stderr.strip()}")


def check_lone_program(program, folder):
    """The program copied away from its files: it says where it looked."""
    folder.mkdir()
    lone = folder / "retrace"
    shutil.copy(program, lone)
    version = run([lone, "--version"], cwd=folder).stdout
    if f"data: none found (looked in {folder.parent / 'share/retrace'} and {folder / 'assets'}" not in version:
        fail(f"a lone program's --version does not say where it looked for its data: {version!r}")
    demo = run([lone, "demo", "--headless", "--wav", "demo.wav"], cwd=folder)
    if demo.returncode != 2 or not re.fullmatch(r"retrace: no bundled data found \(looked in .*\): "
                                                 r"give a folder with --data\n", demo.stderr):
        fail(f"a lone program's demo: exit {demo.returncode}: {demo.stderr!r}")
    if (folder / "demo.wav").exists():
        fail("a lone program's demo wrote a sound file without its data")


def check_prefix(cmake, build, module):
    work = Path(tempfile.mkdtemp(prefix="retrace-install-"))
    try:
        destdir = work / "root"
        out = run([cmake, "--install", build, "--prefix", "/usr"], env={**os.environ, "DESTDIR": str(destdir)})
        if out.returncode != 0:
            fail(f"cmake --install: {out.stderr.strip()}")
            return
        prefix = destdir / "usr"
        with_zip = (build / "RETRACE.ZIP").is_file()
        files = ["bin/retrace", *[f"lib/retrace/retrace_{name}.so" for name in ["video", "live", "png"]],
                 "share/retrace/mervolan.mod",
                 *[f"share/retrace/{name}" for name in FRAME_FILES],
                 *[f"share/man/man1/retrace{page}.1" for page in ["", "-demo", "-play", "-card-test"]],
                 "share/bash-completion/completions/retrace", "share/doc/retrace/README.md"]
        if with_zip:
            files.append("share/retrace/dos/RETRACE.ZIP")
        for name in files:
            if not (prefix / name).is_file():
                fail(f"cmake --install put no {name} into the prefix")
        if failures:
            return
        if with_zip:
            check_release_zip(prefix / "share/retrace/dos/RETRACE.ZIP", build / "assets")
        elsewhere = work / "elsewhere"
        elsewhere.mkdir()
        check_installed(prefix, elsewhere, module, with_zip)
        moved = work / "moved/opt/retrace"
        moved.parent.mkdir(parents=True)
        shutil.move(prefix, moved)
        shutil.rmtree(elsewhere)
        elsewhere.mkdir()
        check_installed(moved, elsewhere, module, with_zip)
        check_lone_program(moved / "bin/retrace", work / "lone")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    command, *args = sys.argv[1:]
    if command == "docs":
        check_docs(Path(args[0]), Path(args[1]))
    elif command == "prefix":
        check_prefix(args[0], Path(args[1]), Path(args[2]).resolve())
    else:
        sys.exit(__doc__)
    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
