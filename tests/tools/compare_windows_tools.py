#!/usr/bin/python3
"""The Windows tools under Wine against their Linux builds.

The Windows runner (quindral-run.exe with the real quindral.dll) and the i386
Linux runner (through qemu-i386) run over the same loader folders: the game
must receive the same bytes from both (every served file, the ball table),
the same console lines and summary, and the same loader log once each
runner's loader folder is replaced by a placeholder. The folders: the
bundled sample, and a catalogue of 254 balls at 512 x 128 generated here.
quindral-check.exe and the Linux checker, over the sample folders, must
report the same findings with the same exit status.

    compare_windows_tools.py --wine WINE-RUN --windows-runner EXE
        --linux-runner PROGRAM [--emulator qemu-i386]
        --windows-checker EXE --linux-checker PROGRAM
        --examples DIR --work DIR

Exits 77 (skipped) when the Linux builds are not there."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import zlib

SKIPPED = 77
BALLS = 254
WIDTH, HEIGHT = 512, 128


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pictures():
    """Four pixel layouts (8-bit and 4-bit palette rows, compressed once) that
    the generated balls share; each ball gets a palette of its own."""
    layouts = []
    for variant in range(4):
        depth = 8 if variant % 2 == 0 else 4
        rows = bytearray()
        for y in range(HEIGHT):
            rows.append(0)
            if depth == 8:
                rows += bytes(((x * (variant + 1) + y * 3) // 5) % 256 for x in range(WIDTH))
            else:
                rows += bytes(((x // 7 + y // 5 + variant) % 16) << 4 | ((x // 3 + y) % 16) for x in range(WIDTH // 2))
        layouts.append((depth, chunk(b"IDAT", zlib.compress(bytes(rows), 6))))
    return layouts


def png(layout, ball):
    depth, idat = layout
    entries = 256 if depth == 8 else 16
    palette = bytes((ball * 7 + i * 3) % 256 if c == 0 else (ball * 13 + i * 5 * c) % 256
                    for i in range(entries) for c in range(3))
    alphas = bytes([0] + [255] * 3)  # entry 0 transparent, as modders cut balls out
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, depth, 3, 0, 0, 0)) +
            chunk(b"PLTE", palette) + chunk(b"tRNS", alphas) + idat + chunk(b"IEND", b""))


def make_catalogue(loader):
    balls = os.path.join(loader, "GDB", "balls")
    os.makedirs(balls, exist_ok=True)
    layouts = pictures()
    lines = ["[ball]", f"ball.count = {BALLS}", f"preview.width = {WIDTH}", f"preview.heigh = {HEIGHT}", "",
             "[ball name]"]
    for n in range(1, BALLS + 1):
        folder = f"Ball {n:03d} Model"
        lines.append(f"{n} = {folder}")
        os.makedirs(os.path.join(balls, folder), exist_ok=True)
        with open(os.path.join(balls, folder, "preview.png"), "wb") as out:
            out.write(png(layouts[n % 4], n))
        if n % 5 != 0:  # every fifth ball without a model: the game's own ball
            with open(os.path.join(balls, folder, "ball.bin"), "wb") as out:
                out.write(f"model of ball {n}\n".encode() * (n % 7 + 1))
    with open(os.path.join(balls, "ball_random.png"), "wb") as out:
        out.write(png(layouts[0], 0))
    with open(os.path.join(balls, "map.txt"), "w", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")
    with open(os.path.join(balls, "balls.txt"), "w", encoding="utf-8") as out:
        for n in range(1, BALLS + 1, 3):
            out.write(f"{n},Match ball {n}\n")


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(command, what, statuses=(0,)):
    result = subprocess.run(command, capture_output=True, text=True, encoding="utf-8", errors="replace")
    if result.returncode not in statuses:
        sys.exit(f"FAIL: {what} exited with {result.returncode}:\n{result.stdout}\n{result.stderr}")
    # A Windows console program ends its lines with CR LF.
    return result.stdout.replace("\r\n", "\n"), result.returncode


def outcome(stdout, out):
    """The runner's loader folder, summary lines and written files."""
    first = stdout.splitlines()[0]
    prefix = "quindral-run: loader folder "
    if not first.startswith(prefix):
        sys.exit(f"FAIL: unexpected first line {first!r}")
    loader = first[len(prefix):].rsplit(", game build", 1)[0]
    summary = stdout.split("\nsummary:\n", 1)[1].splitlines() if "\nsummary:\n" in stdout else []
    files = {}
    for name in sorted(os.listdir(out)):
        if name != "previews.png":  # drawn for people, not served to the game
            with open(os.path.join(out, name), "rb") as f:
                files[name] = f.read()
    log = files.pop("log.txt").decode("utf-8").replace(loader, "<loader>\\")
    return loader, summary, files, log


def compare(args, name, loader, options):
    work = os.path.join(args.work, name)
    windows_out, linux_out = os.path.join(work, "windows"), os.path.join(work, "linux")
    for out in (windows_out, linux_out):
        shutil.rmtree(out, ignore_errors=True)
    windows, _ = run([args.wine, args.windows_runner, "--loader", wine_path(loader), "--out", wine_path(windows_out)] +
                     options, f"{name}: quindral-run.exe")
    linux, _ = run(([args.emulator] if args.emulator else []) +
                   [args.linux_runner, "--loader", loader, "--out", linux_out] + options, f"{name}: quindral-run")
    w_loader, w_summary, w_files, w_log = outcome(windows, windows_out)
    l_loader, l_summary, l_files, l_log = outcome(linux, linux_out)
    problems = []
    if sorted(w_files) != sorted(l_files):
        problems.append(f"written files differ: {sorted(w_files)} vs {sorted(l_files)}")
    for file in sorted(set(w_files) & set(l_files)):
        if w_files[file] != l_files[file]:
            problems.append(f"{file} differs ({len(w_files[file])} vs {len(l_files[file])} bytes)")
    if w_summary != l_summary:
        problems.append("summaries differ:\n  " + "\n  ".join(w_summary) + "\nvs\n  " + "\n  ".join(l_summary))
    if w_log != l_log:
        w_lines, l_lines = w_log.splitlines(), l_log.splitlines()
        first = next((i for i, (a, b) in enumerate(zip(w_lines, l_lines)) if a != b), min(len(w_lines), len(l_lines)))
        problems.append(f"logs differ from line {first + 1}: "
                        f"{w_lines[first:first + 1]} vs {l_lines[first:first + 1]}")
    served = [f for f in w_files if f.startswith("archive-")]
    for problem in problems:
        print(f"FAIL: {name}: {problem}")
    if not problems:
        sizes = ", ".join(f"{f} {len(w_files[f])}" for f in served)
        print(f"{name}: the DLL under Wine and the i386 build served the same bytes ({sizes}), "
              f"the same ball table, console lines, summary and log (loaders {w_loader} and {l_loader})")
    return not problems


def compare_checkers(args, folder):
    """The same findings, in the same order, and the same exit status; only
    the first line, which names the folder as each system writes it, may
    differ."""
    statuses = (0, 1, 2)
    windows, w_status = run([args.wine, args.windows_checker, wine_path(folder)], "quindral-check.exe", statuses)
    linux, l_status = run(([args.emulator] if args.emulator else []) + [args.linux_checker, folder], "quindral-check",
                          statuses)
    w_lines, l_lines = windows.splitlines()[1:], linux.splitlines()[1:]
    name = os.path.basename(folder)
    if w_status != l_status or w_lines != l_lines:
        first = next((i for i, (a, b) in enumerate(zip(w_lines, l_lines)) if a != b), min(len(w_lines), len(l_lines)))
        print(f"FAIL: checkers on {name}: exit {w_status} vs {l_status}, first difference at line {first + 2}: "
              f"{w_lines[first:first + 1]} vs {l_lines[first:first + 1]}")
        return False
    print(f"checkers on {name}: the same {len(w_lines)} lines and exit status {w_status}")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine", required=True)
    parser.add_argument("--windows-runner", required=True)
    parser.add_argument("--linux-runner", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--windows-checker", required=True)
    parser.add_argument("--linux-checker", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    for program in (args.linux_runner, args.linux_checker):
        if not os.path.exists(program):
            print(f"{program} is not built (cmake --build --preset i386): nothing to compare the Windows tools with")
            return SKIPPED
    os.makedirs(args.work, exist_ok=True)
    catalogue = os.path.join(args.work, "catalogue-254")
    if not os.path.exists(os.path.join(catalogue, "GDB", "balls", "map.txt")):
        make_catalogue(catalogue)
    ok = True
    for folder in ("loader", "broken"):
        ok = compare_checkers(args, os.path.join(args.examples, folder)) and ok
    ok = compare(args, "sample", os.path.join(args.examples, "loader"), ["--select", "2"]) and ok
    ok = compare(args, "catalogue-254", catalogue, ["--select", "7"]) and ok
    ok = compare(args, "catalogue-254-ball-without-model", catalogue, ["--select", "10"]) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
