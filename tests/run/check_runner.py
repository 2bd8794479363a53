#!/usr/bin/python3
"""Runs quindral-run (through the build's emulator, if any) over the sample
loader folder and over scratch folders, and checks what it writes: the
files the game received, the summary in ball numbers as map.txt counts them,
and the contact sheet pixel by pixel."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

RUNNER = sys.argv[1]
EMULATOR = [a for a in sys.argv[2:3] if a]
SAMPLE = sys.argv[3]
failures = []

# The contact sheet's drawing (tools/run/contact_sheet.cpp).
FRAME = (96, 96, 96)
CHECKER_CELL = 8
CHECKER_LIGHT = 255
CHECKER_DARK = 204
GREY = (40, 40, 40, 255)  # a texture the module could not convert


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    done = subprocess.run(EMULATOR + [RUNNER] + list(args), capture_output=True, cwd=tempfile.gettempdir())
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def summary(stdout):
    return stdout.split("\nsummary:\n", 1)[1].splitlines() if "\nsummary:\n" in stdout else []


def unpack(data):
    assert data[:8] == b"\x00\x01\x01WESYS", "no PackedFile header"
    compressed, size = struct.unpack_from("<II", data, 8)
    payload = zlib.decompress(data[16:16 + compressed])
    assert len(payload) == size
    return payload


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(path, width, height, rows, colour_type, palette=None, alpha=None):
    """rows: bytes per row, already packed for the colour type, 8 bits a sample."""
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    if palette:
        data += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if alpha:
        data += png_chunk(b"tRNS", bytes(alpha))
    data += png_chunk(b"IDAT", zlib.compress(b"".join(b"\0" + r for r in rows)))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def read_png_rgba(data):
    """An 8-bit RGBA, non-interlaced PNG (what the runner writes) as rows of pixels."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "previews.png is a PNG")
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour_type, interlace) == (8, 6, 0), "an RGBA sheet"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride, rows, previous = width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        previous = line
    return rows


def textures(payload):
    """The served preview file's textures as (width, height, [RGBA texel per pixel])."""
    out = []
    for i in range(struct.unpack_from("<I", payload, 0)[0]):
        offset, size = struct.unpack_from("<II", payload, 8 + 12 * i)
        width, height = struct.unpack_from("<HH", payload, offset + 8)
        palette = payload[offset + 16:offset + 1040]
        pixels = payload[offset + 1040:offset + 1040 + width * height]
        out.append((width, height, [tuple(palette[4 * p:4 * p + 4]) for p in pixels]))
    return out


def find_tiles(sheet, width, height):
    """Top-left texel of every framed width x height tile, in reading order."""
    found = []
    for y in range(len(sheet) - height - 1):
        row, x = sheet[y], 0
        while x < len(row) - width - 1:
            if row[x][:3] == FRAME and all(p[:3] == FRAME for p in row[x:x + width + 2]) \
                    and all(p[:3] == FRAME for p in sheet[y + height + 1][x:x + width + 2]) \
                    and all(sheet[y + k][x][:3] == FRAME and sheet[y + k][x + width + 1][:3] == FRAME
                            for k in range(height + 2)):
                found.append((x + 1, y + 1))
                x += width + 2
            else:
                x += 1
    return found


def over_checker(texel, x, y):
    """A texel as the sheet shows it: blended by its alpha over the checkerboard."""
    ground = CHECKER_DARK if (x // CHECKER_CELL + y // CHECKER_CELL) % 2 else CHECKER_LIGHT
    alpha = texel[3]
    return tuple((texel[c] * alpha + ground * (255 - alpha) + 127) // 255 for c in range(3))


def check_sheet(out, grey_tiles):
    """previews.png holds every served texture, framed, in order, exactly as the game
    holds it over the checkerboard; a tile the module left grey carries writing."""
    served = textures(unpack(read(out, "archive-11-file-36.bin")))
    sheet = read_png_rgba(read(out, "previews.png"))
    width, height = served[0][0], served[0][1]
    places = find_tiles(sheet, width, height)
    check(len(places) == len(served), "one framed tile per texture (%d of %d)" % (len(places), len(served)))
    for index, ((x0, y0), (_, _, texels)) in enumerate(zip(places, served)):
        shown = [sheet[y0 + y][x0 + x] for y in range(height) for x in range(width)]
        if index in grey_tiles:
            check(all(t == GREY for t in texels), "tile %d was left grey by the module" % index)
            amber = sum(1 for p in shown if p[0] > 150 and p[1] > 100 and p[2] < 80)
            check(amber > 30, "the grey tile %d carries its reason" % index)
        else:
            wrong = sum(1 for i, p in enumerate(shown) if p[:3] != over_checker(texels[i], i % width, i // width))
            check(wrong == 0, "tile %d shows its texture over the checkerboard (%d pixels differ)" % (index, wrong))
    return served


def sample_road(out):
    # A stale file from an earlier run must not survive.
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "archive-6-file-269.bin"), "wb") as f:
        f.write(b"stale")
    status, stdout, _ = run("--out", out, "--select", "2")
    check(status == 0, "the sample road exits 0")
    files = sorted(os.listdir(out))
    check("archive-6-file-269.bin" not in files, "stale files are removed (512 x 128 declines archive 6)")
    for name in ("log.txt", "console.txt", "archive-11-file-34.bin", "archive-11-file-36.bin", "archive-11-file-0.bin",
                 "ball-table.bin", "previews.png"):
        check(name in files, name + " is written")
    log = read(out, "log.txt").decode()
    check(log.startswith("Initializing Quindral Module\n"), "log.txt starts with the module's first line")
    check("\n\n" not in log, "a format ending in a newline gets no second one")
    check(log.endswith("Shutting down this module...\nbuffers deallocated.\nbuffers deallocated.\n"), "log.txt ends at unload")
    console = read(out, "console.txt").decode()
    check(console.startswith("Read ball stat! 010\n"), "console.txt holds the module's lines")
    check("summary" not in console, "the runner's own lines stay out of console.txt")
    # Ball 2 is index 1 in the module's own lines.
    check("Get ball ID : 1\n" in console and "Select ball : 1\n" in console, "the module's lines count from 0")

    balls = unpack(read(out, "archive-11-file-34.bin"))
    count = struct.unpack_from("<I", balls, 12)[0] // 72
    table = read(out, "ball-table.bin")
    check(len(table) == 72 * count, "one table record per served ball")
    names = [table[72 * i:72 * i + 64].split(b"\0")[0].decode() for i in range(count)]
    check(names == ["Classic Leather", "Winter Orange", "Final M\u00fcnchen 2026"], "the table is renamed: %r" % names)

    lines = summary(stdout)
    for line in ("menu files: the previews are not square (512 x 128): the module leaves archive 6 alone, "
                 "the game uses its own menu files",
                 "ball table: 3 balls: 1 Classic Leather, 2 Winter Orange, 3 Final M\u00fcnchen 2026",
                 "selected ball 2 \"Winter Orange\"",
                 "match ball: ball 2 \"Winter Orange\", file id pushed 0x0B000000",
                 "contact sheet previews.png: 1  Classic Leather | 2  Winter Orange | 3  Final M\u00fcnchen 2026 | "
                 "random entry"):
        check("  " + line in lines, "the summary says: " + line)
    check(not any(line.startswith("  previews left grey") for line in lines), "no preview of the sample is grey")

    served = check_sheet(out, grey_tiles=())
    check(len(served) == count + 1, "one texture per ball and the random entry")

    model = read(out, "archive-11-file-0.bin")
    check(model == read(os.path.join(SAMPLE, "GDB", "balls", "Winter Orange"), "ball.bin"), "the selected ball's model")


def refused_road(out):
    status, stdout, _ = run("--out", out, "--game-build", "2")
    check(status == 0, "a refusal is still a road that ran")
    check(read(out, "log.txt").decode() == "Sorry, your game version isn't supported!\nShutting down this module...\n",
          "the refusal's two lines")
    check(sorted(os.listdir(out)) == ["console.txt", "log.txt"], "nothing served when refused")


def random_and_missing_model(root, out):
    balls = os.path.join(root, "GDB", "balls")
    os.makedirs(balls)
    with open(os.path.join(balls, "map.txt"), "w") as f:
        f.write("[ball]\nball.count=2\n")
    os.makedirs(os.path.join(balls, "Ball 001"))
    with open(os.path.join(balls, "Ball 001", "ball.bin"), "wb") as f:
        f.write(b"first")
    # The random entry is selected and loaded: the record holds it too, so the load draws.
    status, stdout, _ = run("--loader", root, "--out", out, "--select", "random")
    check(status == 0, "the random road exits 0")
    console = read(out, "console.txt").decode()
    check("Random generate : " in console, "the random entry draws a ball")
    drawn = int(console.split("Random generate : ")[1].split("\n")[0])
    check(drawn in (0, 1), "a drawn ball of the catalogue")
    lines = summary(stdout)
    check("  selected the random entry" in lines, "the summary names the random entry")
    check(any(line.startswith("  match ball: the random entry drew ball %d \"Ball 00%d\"" % (drawn + 1, drawn + 1))
              for line in lines), "the summary gives the drawn ball's number, from 1: %r" % lines)
    if drawn == 1:  # ball 2 has no model: the game's own ball
        check(any(line.endswith("file id pushed 0x0B000011") for line in lines),
              "a missing model pushes the game's own ball")
        check("archive-11-file-17.bin" not in os.listdir(out), "the game's own ball is not answered")
    else:
        check(read(out, "archive-11-file-0.bin") == b"first", "the drawn ball's model")


def square_and_grey(root, out):
    """Square previews, a picture with transparency, an RGBA picture, a missing one,
    non-ASCII folder and display names."""
    balls = os.path.join(root, "GDB", "balls")
    folders = ["Caf\u00e9", "RGBA", "No Picture"]
    for folder in folders:
        os.makedirs(os.path.join(balls, folder))
        with open(os.path.join(balls, folder, "ball.bin"), "wb") as f:
            f.write(folder.encode("utf-8"))
    with open(os.path.join(balls, "map.txt"), "wb") as f:
        f.write(("[ball]\r\nball.count = 3\r\npreview.width = 64\r\npreview.heigh = 64\r\n[ball name]\r\n" +
                 "".join("%d = %s\r\n" % (n + 1, name) for n, name in enumerate(folders))).encode("cp1252"))
    with open(os.path.join(balls, "balls.txt"), "wb") as f:
        f.write("1,\u0416\u0451\u043b\u0442\u044b\u0439 \u043c\u044f\u0447 (l'\u00e9t\u00e9)\n2,Ra\u00fcm\n".encode("utf-8"))
    # Ball 1: an 8-bit palette picture, left half transparent, right half blue and red stripes.
    rows = [bytes((0 if x < 32 else 1 + (y // 4) % 2) for x in range(64)) for y in range(64)]
    write_png(os.path.join(balls, folders[0], "preview.png"), 64, 64, rows, 3,
              palette=[(255, 0, 255), (20, 60, 200), (220, 30, 30)], alpha=[0, 255, 255])
    # Ball 2: RGBA, which the module leaves grey.
    write_png(os.path.join(balls, folders[1], "preview.png"), 64, 64, [bytes((200, 100, 0, 255)) * 64] * 64, 6)

    for bad in (["--select", "0"], ["--select", "4"], ["--load", "two"]):
        status, _, stderr = run("--loader", root, *bad)
        check(status == 2, "%s is refused" % " ".join(bad))
        check("quindral-run:" in stderr and ("ball" in stderr), "%s: the error names balls: %r" % (bad, stderr))

    status, stdout, _ = run("--loader", root, "--out", out, "--select", "1", "--load", "3")
    check(status == 0, "the square road exits 0")
    lines = summary(stdout)
    served = [n for n in (269, 127, 833) if os.path.exists(os.path.join(out, "archive-6-file-%d.bin" % n))]
    # What the module does with archive 6 depends on the menu files it carries; the
    # runner says which, from what it saw.
    if served == [269, 127, 833]:
        expected = ("menu files: the previews are square (64 x 64) and this module carries the three menu files: "
                    "it served archive 6 files 269, 127 and 833 in place of the game's")
    else:
        check(served == [], "the module serves all three menu files or none: %r" % served)
        expected = ("menu files: the previews are square (64 x 64) and this module carries no menu files: "
                    "it declined the reads of archive 6 files 269, 127 and 833, the game uses its own")
    check("  " + expected in lines, "the summary says: " + expected)

    name = "\u0416\u0451\u043b\u0442\u044b\u0439 \u043c\u044f\u0447 (l'\u00e9t\u00e9)"
    for line in ("selected ball 1 \"%s\"" % name,
                 "match ball: ball 3 \"No Picture\", file id pushed 0x0B000000",
                 "previews left grey: ball 2 (RGBA picture), ball 3 (missing picture), random entry (missing picture)",
                 "contact sheet previews.png: 1  %s | 2  Ra\u00fcm | 3  No Picture | random entry" % name):
        check("  " + line in lines, "the summary says: " + line)
    check(read(out, "archive-11-file-0.bin") == b"No Picture", "ball 3's model is served")

    served = check_sheet(out, grey_tiles=(1, 2, 3))
    # The picture's transparent half shows the checkerboard, its stripes their colours.
    sheet = read_png_rgba(read(out, "previews.png"))
    (x0, y0) = find_tiles(sheet, 64, 64)[0]
    check(sheet[y0][x0][:3] == (255,) * 3 and sheet[y0][x0 + 8][:3] == (204,) * 3,
          "transparent texels show the checkerboard")
    check(sheet[y0][x0 + 40][:3] == (20, 60, 200) and sheet[y0 + 4][x0 + 40][:3] == (220, 30, 30),
          "opaque texels show their colour")


def main():
    scratch = tempfile.mkdtemp(prefix="quindral-run-test-")
    try:
        sample_road(os.path.join(scratch, "sample"))
        refused_road(os.path.join(scratch, "refused"))
        random_and_missing_model(os.path.join(scratch, "loader"), os.path.join(scratch, "random"))
        square_and_grey(os.path.join(scratch, "square"), os.path.join(scratch, "square-out"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
