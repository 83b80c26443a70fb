#!/usr/bin/env python3
"""The report page renders in headless Chromium with its plots drawn and no console error, and
asks the network for nothing.

usage: report_page_check.py ORRINDEL DRIVE [MARKS...]
The drive is run for its report; MARKS name the timeline's marks its page must show besides the
plots every page has ("warning", "lock", "gap").
"""
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import zlib

WINDOW = (1100, 2400)
CHROMIUM_SECONDS = 120
# The colour each plot draws its data in, and the least number of its pixels that shows the plot
# was drawn (a line across the plot has hundreds).
PLOT_COLOURS = {
    "CPU line": (0x0A, 0x84, 0xFF),
    "memory line": (0x30, 0xA1, 0x4E),
    "frame-rate line": (0xBF, 0x5A, 0xF2),
    "active-phase shading": (0xE3, 0xF4, 0xE6),
}
MARK_COLOURS = {
    "warning": (0xD3, 0x54, 0x00),
    "lock": (0x2C, 0x3E, 0x50),
    "gap": (0xC0, 0x39, 0x2B),
}
LEAST_PIXELS = 100
# A mark is a 2-pixel line across its timeline row, or the bar above a gap: one is enough.
LEAST_MARK_PIXELS = 20


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def decode_png(data):
    """Pixels of an 8-bit RGB or RGBA, non-interlaced PNG, as rows of bytes and the pixel size."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("the screenshot is not a PNG file")
    position, chunks, header = 8, [], None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail(f"unexpected PNG format (depth {depth}, colour type {colour}, interlace {interlace})")
    size = 4 if colour == 6 else 3
    raw, stride, rows, previous = zlib.decompress(b"".join(chunks)), width * size, [], bytearray(width * size)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - size] if x >= size else 0
            up, corner = previous[x], (previous[x - size] if x >= size else 0)
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[x] = (line[x] + paeth(left, up, corner)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return rows, size


def main():
    tool, drive, marks = sys.argv[1], sys.argv[2], sys.argv[3:]
    colours = dict(PLOT_COLOURS, **{name + " marks": MARK_COLOURS[name] for name in marks})
    with tempfile.TemporaryDirectory() as folder:
        page = pathlib.Path(folder) / "report.html"
        shot = pathlib.Path(folder) / "report.png"
        report = pathlib.Path(folder) / "report.json"
        run = subprocess.run([tool, "drive", "--script", drive, "--save-report", str(report)], capture_output=True,
                             text=True, timeout=300)
        if run.returncode != 0:
            fail(f"the drive ended with status {run.returncode}:\n{run.stdout}{run.stderr}")
        made = subprocess.run([tool, "report", str(report), "--html", str(page)], capture_output=True, text=True, timeout=60)
        if made.returncode != 0:
            fail(f"orrindel report --html ended with status {made.returncode}:\n{made.stdout}{made.stderr}")
        html = page.read_text()
        outside = [u for u in re.findall(r"""(?:src|href|url)\s*[=(]\s*['"]?([^'")\s>]+)""", html) if not u.startswith("#")]
        if outside or "<script" in html or "@import" in html:
            fail(f"the page refers to something outside itself: {outside[:5]}")
        try:
            run = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                                  "--enable-logging=stderr", "--v=0", f"--window-size={WINDOW[0]},{WINDOW[1]}",
                                  f"--screenshot={shot}", page.as_uri()],
                                 capture_output=True, text=True, timeout=CHROMIUM_SECONDS)
        except FileNotFoundError:
            fail("chromium is not installed (scripts/setup installs it)")
        except subprocess.TimeoutExpired:
            fail(f"chromium did not render the page within {CHROMIUM_SECONDS} s")
        console = [line for line in run.stderr.splitlines() if "CONSOLE" in line or "Uncaught" in line]
        if console:
            fail("the page wrote to the console:\n" + "\n".join(console[:10]))
        if run.returncode != 0 or not shot.exists():
            fail(f"chromium ended with status {run.returncode} and no screenshot:\n{run.stderr[-2000:]}")
        rows, size = decode_png(shot.read_bytes())
        counts = dict.fromkeys(colours, 0)
        wanted = {colour: name for name, colour in colours.items()}
        for row in rows:
            for x in range(0, len(row), size):
                name = wanted.get((row[x], row[x + 1], row[x + 2]))
                if name:
                    counts[name] += 1
        blank = [f"{name} ({count} pixels)" for name, count in counts.items()
                 if count < (LEAST_PIXELS if name in PLOT_COLOURS else LEAST_MARK_PIXELS)]
        if blank:
            fail("plots not drawn: " + ", ".join(blank))
        print("page rendered; pixels per plot colour: " + ", ".join(f"{n} {c}" for n, c in counts.items()))


if __name__ == "__main__":
    main()
