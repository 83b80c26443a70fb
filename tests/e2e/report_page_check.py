#!/usr/bin/env python3
"""The report page renders in headless Chromium with its charts drawn and no console message,
asks the network for nothing, and carries no script but the two its Content-Security-Policy names.

usage: report_page_check.py ORRINDEL page DRIVE [MARKS...]
       report_page_check.py ORRINDEL compare DRIVE_A DRIVE_B
A page: the drive is run for its report; MARKS name the timeline's marks its page must show
besides the charts every page has ("warning", "lock", "gap"). A comparison: both drives are run
and their page must show both drives' lines. Each page is rendered at 1100 and at 800 pixels wide.
"""
import base64
import hashlib
import json
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import zlib

WIDTHS = (1100, 800)
HEIGHT = 2600
CHROMIUM_SECONDS = 120
# Chromium's wait for the page's scripts before the screenshot, in milliseconds of virtual time.
VIRTUAL_TIME_BUDGET = 5000
# The colour each chart draws its data in, and the least number of its pixels that shows the
# chart was drawn (the dots of comparable intervals alone have hundreds).
PLOT_COLOURS = {
    "CPU line": (0x0A, 0x84, 0xFF),
    "memory line": (0x30, 0xA1, 0x4E),
    "frame-rate line": (0xBF, 0x5A, 0xF2),
    "active-phase shading": (0xE3, 0xF4, 0xE6),
}
# The second drive of a comparison.
SECOND_COLOURS = {
    "B's CPU line": (0xFF, 0x9F, 0x0A),
    "B's memory line": (0xFF, 0x37, 0x5F),
    "B's frame-rate line": (0x64, 0xD2, 0xFF),
}
MARK_COLOURS = {
    "warning": (0xD3, 0x54, 0x00),
    "lock": (0x2C, 0x3E, 0x50),
    "gap": (0xC0, 0x39, 0x2B),
}
LEAST_PIXELS = 100
# The phase legend's swatch has the active phase's colour too: shading across the charts has far more.
LEAST_SHADING_PIXELS = 10000
# A mark is a short line across its timeline row, or the bar above a gap: a few are enough.
LEAST_MARK_PIXELS = 20
# The drives this check runs are on the virtual clock: a few seconds each.
DRIVE_SECONDS = 300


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


def run_drive(tool, drive, folder):
    report = pathlib.Path(folder) / (pathlib.Path(drive).stem + ".json")
    run = subprocess.run([tool, "drive", "--script", drive, "--save-report", str(report)], capture_output=True,
                         text=True, timeout=DRIVE_SECONDS)
    if run.returncode != 0:
        fail(f"the drive {drive} ended with status {run.returncode}:\n{run.stdout}{run.stderr}")
    return report


def check_self_contained(html):
    """Nothing outside the page: no reference to another document, and exactly the inline scripts
    the Content-Security-Policy allows by their digests."""
    policy = re.search(r"""<meta http-equiv='Content-Security-Policy' content="([^"]*)">""", html)
    if not policy:
        fail("the page has no Content-Security-Policy")
    directives = dict((part.split()[0], part.split()[1:]) for part in policy.group(1).split(";") if part.strip())
    if directives.get("default-src") != ["'none'"]:
        fail(f"the policy does not refuse everything by default: {policy.group(1)}")
    scripts = re.findall(r"<script>(.*?)</script>", html, re.S)
    hashes = sorted("'sha256-" + base64.b64encode(hashlib.sha256(s.encode()).digest()).decode() + "'" for s in scripts)
    if len(scripts) != 2 or hashes != sorted(directives.get("script-src", [])):
        fail(f"the policy's scripts {directives.get('script-src')} are not the page's {len(scripts)} inline scripts")
    data = re.findall(r"<script type='application/json' id='report-data'>(.*?)</script>", html, re.S)
    if len(data) != 1:
        fail("the page does not carry its charts' data")
    json.loads(data[0])
    markup = re.sub(r"<script[^>]*>.*?</script>", "", html, flags=re.S)
    outside = [u for u in re.findall(r"""(?:src|href|url)\s*[=(]\s*['"]?([^'")\s>]+)""", markup) if not u.startswith("#")]
    if outside or "<script" in markup or "@import" in markup:
        fail(f"the page refers to something outside itself: {outside[:5]}")


def requests_made(net_log):
    """URLs the page asked for, from Chromium's network log: the requests that a document started
    (the browser's own, such as its update checks, have "not an origin" as their initiator)."""
    text = net_log.read_text()
    try:
        log = json.loads(text)
    except ValueError:
        # Chromium may end the log without closing its JSON; the events written are still whole.
        log = json.loads(text.rstrip().rstrip(",") + "]}")
    start_job = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
    urls = set()
    for event in log.get("events", []):
        params = event.get("params") or {}
        if event.get("type") == start_job and params.get("initiator") != "not an origin" and params.get("url"):
            urls.add(params["url"])
    return sorted(url for url in urls if not url.startswith("file:"))


def render(page, shot, width, folder):
    net_log = pathlib.Path(folder) / "net.json"
    try:
        run = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                              "--force-device-scale-factor=1", "--enable-logging=stderr", "--v=0",
                              f"--log-net-log={net_log}", f"--virtual-time-budget={VIRTUAL_TIME_BUDGET}",
                              f"--window-size={width},{HEIGHT}", f"--screenshot={shot}", page.as_uri()],
                             capture_output=True, text=True, timeout=CHROMIUM_SECONDS)
    except FileNotFoundError:
        fail("chromium is not installed (scripts/setup installs it)")
    except subprocess.TimeoutExpired:
        fail(f"chromium did not render the page within {CHROMIUM_SECONDS} s")
    console = [line for line in run.stderr.splitlines() if "CONSOLE" in line or "Uncaught" in line]
    if console:
        fail(f"the page wrote to the console at {width} px:\n" + "\n".join(console[:10]))
    if run.returncode != 0 or not shot.exists():
        fail(f"chromium ended with status {run.returncode} and no screenshot:\n{run.stderr[-2000:]}")
    if net_log.exists():
        requests = requests_made(net_log)
        if requests:
            fail(f"the page asked the network for {requests[:5]}")
    return decode_png(shot.read_bytes())


def count_colours(rows, size, colours):
    counts = dict.fromkeys(colours, 0)
    wanted = {colour: name for name, colour in colours.items()}
    for row in rows:
        for x in range(0, len(row), size):
            name = wanted.get((row[x], row[x + 1], row[x + 2]))
            if name:
                counts[name] += 1
    return counts


def main():
    tool, mode, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    with tempfile.TemporaryDirectory() as folder:
        page = pathlib.Path(folder) / "report.html"
        if mode == "compare":
            first, second = (run_drive(tool, drive, folder) for drive in rest[:2])
            command = [tool, "report", "--compare", str(first), str(second), "--html", str(page)]
            colours = dict({k: v for k, v in PLOT_COLOURS.items() if "phase" not in k}, **SECOND_COLOURS)
        else:
            drive, marks = rest[0], rest[1:]
            command = [tool, "report", str(run_drive(tool, drive, folder)), "--html", str(page)]
            colours = dict(PLOT_COLOURS, **{name + " marks": MARK_COLOURS[name] for name in marks})
        made = subprocess.run(command, capture_output=True, text=True, timeout=60)
        if made.returncode != 0:
            fail(f"orrindel report --html ended with status {made.returncode}:\n{made.stdout}{made.stderr}")
        check_self_contained(page.read_text())
        for width in WIDTHS:
            rows, size = render(page, pathlib.Path(folder) / f"report-{width}.png", width, folder)
            counts = count_colours(rows, size, colours)
            least = {name: LEAST_MARK_PIXELS if name.endswith("marks") else
                     LEAST_SHADING_PIXELS if name.endswith("shading") else LEAST_PIXELS for name in counts}
            blank = [f"{name} ({count} pixels)" for name, count in counts.items() if count < least[name]]
            if blank:
                fail(f"charts not drawn at {width} px: " + ", ".join(blank))
            print(f"page rendered at {width} px; pixels per colour: " + ", ".join(f"{n} {c}" for n, c in counts.items()))


if __name__ == "__main__":
    main()
