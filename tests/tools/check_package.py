#!/usr/bin/python3
"""The Windows package as a modder gets it: made with CPack, unpacked into a
folder of its own, its layout checked, and each tool run from it under Wine
on its sample: the checker, the converter (on a copy of the sample with a
true-colour picture to convert), and the runner, which loads the package's
quindral.dll and draws a contact sheet.

    check_package.py --build BUILD-DIR --wine WINE-RUN --work DIR"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

LAYOUT = [
    "quindral.dll", "User guide.txt", "LICENSE.txt",
    "tools/quindral-check.exe", "tools/quindral-convert.exe",
    "tools/runner/quindral-run.exe", "tools/runner/tremix.dll", "tools/runner/parvex.dll",
    "tools/runner/README - not for the game.txt",
    "sample/GDB/balls/map.txt",
    "licences/README.txt", "licences/zlib.txt", "licences/libpng.txt", "licences/SimpleIni.txt",
    "licences/libimagequant.txt", "licences/GPL-3.0.txt", "licences/stb.txt", "licences/DejaVu fonts.txt",
]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

problems = []


def fail(text):
    problems.append(text)
    print("FAIL:", text)


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(args, wine, *command):
    result = subprocess.run([wine] + list(command), capture_output=True, text=True, encoding="utf-8",
                            errors="replace")
    return result.returncode, result.stdout.replace("\r\n", "\n")


def true_colour_png(width, height):
    """An RGB picture (colour type 2), which the module leaves grey."""
    rows = b"".join(b"\x00" + b"".join(bytes((x * 2 % 256, y * 4 % 256, (x + y) % 256)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    made = subprocess.run(["cmake", "--build", args.build, "--target", "package"], capture_output=True, text=True)
    if made.returncode != 0:
        sys.exit(f"FAIL: the package could not be made:\n{made.stdout}\n{made.stderr}")
    packages = [f for f in os.listdir(args.build) if f.startswith("quindral-") and f.endswith("-win32.zip")]
    if len(packages) != 1:
        sys.exit(f"FAIL: expected one quindral-<version>-win32.zip in {args.build}, found {packages}")
    shutil.rmtree(args.work, ignore_errors=True)
    unpacked = os.path.join(args.work, "Quindral package")
    with zipfile.ZipFile(os.path.join(args.build, packages[0])) as z:
        names = set(z.namelist())
        z.extractall(unpacked)
    print(f"{packages[0]}: {len(names)} entries, unpacked into {unpacked}")

    for entry in LAYOUT:
        if entry not in names:
            fail(f"the package has no {entry}")
    sources = [n for n in names if n.startswith("source/") and n.endswith(".tar.gz")]
    if not any("quindral-" in n for n in sources) or not any("libimagequant" in n for n in sources):
        fail(f"the package lacks the converter's corresponding source: {sources}")
    top_dlls = [n for n in names if "/" not in n and n.lower().endswith(".dll")]
    if top_dlls != ["quindral.dll"]:
        fail(f"the package's top folder holds the DLLs {top_dlls}: only quindral.dll belongs there")

    sample = os.path.join(unpacked, "sample")
    tools = os.path.join(unpacked, "tools")

    status, out = run(args, args.wine, os.path.join(tools, "quindral-check.exe"), wine_path(sample))
    if status != 0 or "3 balls: 3 ready" not in out:
        fail(f"quindral-check.exe on the sample: exit {status}\n{out}")
    else:
        print("quindral-check.exe: the sample is clean:", out.strip().splitlines()[-1])

    status, out = run(args, args.wine, os.path.join(tools, "quindral-convert.exe"), "--dry-run", wine_path(sample))
    if status != 0:
        fail(f"quindral-convert.exe --dry-run on the sample: exit {status}\n{out}")

    # A copy of the sample with a picture that stays grey until converted.
    grey = os.path.join(args.work, "loader with a true-colour picture")
    shutil.copytree(sample, grey)
    picture = os.path.join(grey, "GDB", "balls", "Classic", "preview.png")
    with open(picture, "wb") as f:
        f.write(true_colour_png(512, 128))
    status, out = run(args, args.wine, os.path.join(tools, "quindral-check.exe"), wine_path(grey))
    if "grey" not in out:
        fail(f"quindral-check.exe does not call the true-colour picture grey:\n{out}")
    status, out = run(args, args.wine, os.path.join(tools, "quindral-convert.exe"), wine_path(grey))
    if status != 0 or not os.path.exists(os.path.join(os.path.dirname(picture), "preview.orig.png")):
        fail(f"quindral-convert.exe did not convert the picture (exit {status}):\n{out}")
    status, out = run(args, args.wine, os.path.join(tools, "quindral-check.exe"), wine_path(grey))
    if status != 0 or "3 balls: 3 ready" not in out:
        fail(f"after quindral-convert.exe the checker still finds faults (exit {status}):\n{out}")
    else:
        print("quindral-convert.exe: the true-colour picture now converts")

    out_dir = os.path.join(args.work, "runner out")
    status, out = run(args, args.wine, os.path.join(tools, "runner", "quindral-run.exe"), "--loader", wine_path(grey),
                      "--out", wine_path(out_dir))
    sheet = os.path.join(out_dir, "previews.png")
    if status != 0 or "preview textures (archive 11, file 36): served" not in out:
        fail(f"quindral-run.exe from the package: exit {status}\n{out}")
    elif not os.path.exists(sheet) or open(sheet, "rb").read(8) != PNG_SIGNATURE:
        fail("quindral-run.exe drew no contact sheet")
    elif "previews left grey" in out:
        fail(f"the runner shows grey previews after the conversion:\n{out}")
    else:
        print(f"quindral-run.exe: the package's quindral.dll served every file; contact sheet {sheet}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
