#!/usr/bin/env python3
"""The receiver's read-only web view in headless Chromium: two drives deliver their reports to
`orrindel receive --viewer-token`; the browser logs in through the form, sees the list, opens a
report and a comparison (charts drawn, no console message, nothing asked of the network but the
page itself); a browser without the token gets 401 and nothing of any report.

usage: receiver_view_check.py ORRINDEL DRIVE_A DRIVE_B

TLS is verified as for any site: Chromium on Linux trusts what the NSS database in its HOME trusts,
so the browser gets a HOME of its own whose database (made by certutil, Debian's libnss3-tools)
trusts the receiver's throwaway CA. No certificate error is ignored. Chromium is driven over the
DevTools protocol on a pipe (--remote-debugging-pipe), so nothing but the receiver listens.
"""
import base64
import json
import os
import pathlib
import re
import secrets
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from report_page_check import (LEAST_PIXELS, LEAST_SHADING_PIXELS, PLOT_COLOURS, SECOND_COLOURS,  # noqa: E402
                               count_colours, decode_png, fail)

DRIVE_SECONDS = 300
# Each step in the browser (a page loaded, a script run) gets this long.
STEP_SECONDS = 60
WIDTH, HEIGHT = 1100, 2600
STORED = re.compile(r" ([0-9a-f-]{36}) \d+ bytes: 201 stored")


class Receiver:
    """`orrindel receive` with the viewer on, on a port the system picks."""

    def __init__(self, tool, folder, token):
        self.code = secrets.token_urlsafe(24)
        codes, self.code_file, token_file = (pathlib.Path(folder) / name for name in ("codes", "code", "viewer-token"))
        for path, text in ((codes, self.code + "\n"), (self.code_file, self.code + "\n"), (token_file, token + "\n")):
            path.write_text(text)
            path.chmod(0o600)
        self.log_file = pathlib.Path(folder) / "receive.log"
        with open(self.log_file, "w") as log:
            self.process = subprocess.Popen([tool, "receive", "--data", str(pathlib.Path(folder) / "data"), "--codes",
                                             str(codes), "--listen", "127.0.0.1:0", "--viewer-token", str(token_file)],
                                            stdout=subprocess.PIPE, stderr=log, text=True)
        said = ""
        while "Web view:" not in said:
            line = self.process.stdout.readline()
            if not line:
                fail(f"orrindel receive ended before it served:\n{said}{self.log()}")
            said += line
        self.endpoint = re.search(r"Receiving reports at (https://\S+)", said).group(1)
        self.ca_file = re.search(r"--ca-file (\S+)", said).group(1)
        self.origin = re.search(r"Web view: (https://[^/\s]+)/reports", said).group(1)

    def log(self):
        return self.log_file.read_text()

    def deliver(self, tool, drive):
        """Runs the drive against the receiver: the identifier of the report it stored."""
        before = len(STORED.findall(self.log()))
        run = subprocess.run([tool, "drive", "--script", drive, "--receiver", self.endpoint, "--code-file",
                              str(self.code_file), "--ca-file", self.ca_file], capture_output=True, text=True,
                             timeout=DRIVE_SECONDS)
        stored = STORED.findall(self.log())
        if run.returncode != 0 or len(stored) != before + 1:
            fail(f"the drive {drive} did not deliver one report (status {run.returncode}):\n{run.stdout}{run.stderr}")
        return stored[-1]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=60)
        self.process.stdout.close()
        return self.log()


class Browser:
    """Headless Chromium over the DevTools protocol: JSON messages ended by NUL, written to its
    descriptor 3 and read from its descriptor 4."""

    def __init__(self, folder):
        home = pathlib.Path(folder) / "browser-home"
        self.home = home
        (home / ".pki" / "nssdb").mkdir(parents=True)
        self.database = "sql:" + str(home / ".pki" / "nssdb")
        self._run(["certutil", "-N", "-d", self.database, "--empty-password"])
        commands, self._to_browser = os.pipe()
        self._from_browser, replies = os.pipe()

        def give_pipes():
            # Out of the way first, so that neither lands on the other's number.
            ours, theirs = os.dup(commands), os.dup(replies)
            os.dup2(ours, 3)
            os.dup2(theirs, 4)

        self._log = open(pathlib.Path(folder) / "chromium.log", "w")
        try:
            self.process = subprocess.Popen(
                ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
             "--force-device-scale-factor=1", f"--window-size={WIDTH},{HEIGHT}", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
                 f"--user-data-dir={home / 'profile'}", "about:blank"],
                pass_fds=(3, 4), preexec_fn=give_pipes, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=self._log, env=dict(os.environ, HOME=str(home)))
        except FileNotFoundError:
            fail("chromium is not installed (scripts/setup installs it)")
        os.close(commands)
        os.close(replies)
        self._buffer, self._next_id, self.events = b"", 0, []

    @staticmethod
    def _run(command):
        try:
            made = subprocess.run(command, capture_output=True, text=True, timeout=60)
        except FileNotFoundError:
            fail(f"{command[0]} is not installed (scripts/setup installs it)")
        if made.returncode != 0:
            fail(f"{' '.join(command)} ended with status {made.returncode}: {made.stderr}")

    def trust(self, ca_file):
        self._run(["certutil", "-A", "-d", self.database, "-n", "orrindel receiver test CA", "-t", "C,,", "-i", ca_file])

    def _receive(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_browser], [], [], left)[0]:
                fail("chromium did not answer in time")
            more = os.read(self._from_browser, 1 << 20)
            if not more:
                fail("chromium ended")
            self._buffer += more
        message, _, self._buffer = self._buffer.partition(b"\0")
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + STEP_SECONDS
        while True:
            reply = self._receive(deadline)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    fail(f"{method}: {reply['error']}")
                return reply["result"]
            self.events.append(reply)

    def wait_for(self, matches, what):
        """The first event, kept or still to come, that `matches`; it and those before it are used up."""
        deadline, checked = time.monotonic() + STEP_SECONDS, 0
        while True:
            for index in range(checked, len(self.events)):
                if matches(self.events[index]):
                    event = self.events[index]
                    del self.events[:index + 1]
                    return event
            checked = len(self.events)
            if time.monotonic() > deadline:
                fail(f"chromium did not {what} in time")
            self.events.append(self._receive(deadline))

    def close(self):
        try:
            self.call("Browser.close")
        finally:
            self.process.wait(timeout=60)
            os.close(self._to_browser)
            os.close(self._from_browser)
            self._log.close()


class Tab:
    """A page in a browser context of its own (its own cookies), with what it sent and logged."""

    def __init__(self, browser, origin):
        self.browser, self.origin = browser, origin
        context = browser.call("Target.createBrowserContext")["browserContextId"]
        target = browser.call("Target.createTarget", {"url": "about:blank", "browserContextId": context})["targetId"]
        self.session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.call(domain + ".enable")
        self.seen = []  # this page's events: requests, responses, console messages

    def call(self, method, params=None):
        return self.browser.call(method, params, self.session)

    def _ours(self, event):
        return event.get("sessionId") == self.session

    def _keep(self):
        kept = [e for e in self.browser.events if self._ours(e)]
        self.browser.events = [e for e in self.browser.events if not self._ours(e)]
        self.seen += kept

    def _loaded(self, start):
        """Waits for the page's next load, started by `start`: the URL it ended on, and its events."""
        self._keep()
        self.seen = []
        start()
        seen = []

        def matches(event):
            if self._ours(event):
                seen.append(event)
                return event.get("method") == "Page.loadEventFired"
            return False

        self.browser.wait_for(matches, "load a page")
        self.seen = seen
        # Two frames drawn after the load: the charts are on the canvas.
        self.evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))")
        self._keep()
        return self.evaluate("location.href")

    def open(self, url):
        return self._loaded(lambda: self.call("Page.navigate", {"url": url}))

    def click(self, selector):
        script = f"document.querySelector({json.dumps(selector)}).click()"
        return self._loaded(lambda: self.evaluate(script))

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True, "returnByValue": True})
        if "exceptionDetails" in result:
            fail(f"the script {expression[:80]} failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    def document_status(self):
        statuses = [e["params"]["response"]["status"] for e in self.seen
                    if e.get("method") == "Network.responseReceived" and e["params"].get("type") == "Document"]
        return statuses[-1] if statuses else None

    def console(self, allow_network_errors=False):
        messages = []
        for event in self.seen:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.consoleAPICalled":
                messages.append(" ".join(str(a.get("value", a.get("description"))) for a in params.get("args", [])))
            elif method == "Runtime.exceptionThrown":
                messages.append(params["exceptionDetails"].get("text", "an exception"))
            elif method == "Log.entryAdded":
                entry = params["entry"]
                # Verbose entries are the browser's hints (DevTools hides them by default).
                if entry["level"] != "verbose" and not (allow_network_errors and entry["source"] == "network"):
                    messages.append(entry["text"])
        return messages

    def requests(self):
        """What the page asked for besides its own document and the browser's look for an icon."""
        asked = []
        for event in self.seen:
            if event.get("method") != "Network.requestWillBeSent":
                continue
            params = event["params"]
            url = params["request"]["url"]
            own = url.startswith(self.origin + "/") and (params.get("type") == "Document" or url == self.origin + "/favicon.ico")
            if not own:
                asked.append(url)
        return asked

    def screenshot(self):
        shot = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        return decode_png(base64.b64decode(shot))

    def html(self):
        return self.evaluate("document.documentElement.outerHTML")


def check_page(tab, what, colours):
    messages, asked = tab.console(), tab.requests()
    if messages:
        fail(f"{what} wrote to the console:\n" + "\n".join(messages[:10]))
    if asked:
        fail(f"{what} asked the network for {asked[:5]}")
    if colours:
        rows, size = tab.screenshot()
        counts = count_colours(rows, size, colours)
        blank = [f"{name} ({count} pixels)" for name, count in counts.items()
                 if count < (LEAST_SHADING_PIXELS if name.endswith("shading") else LEAST_PIXELS)]
        if blank:
            fail(f"{what}: charts not drawn: " + ", ".join(blank))
        print(f"{what}: pixels per colour: " + ", ".join(f"{n} {c}" for n, c in counts.items()))


def main():
    tool, first_drive, second_drive = sys.argv[1:4]
    token = secrets.token_urlsafe(32)
    with tempfile.TemporaryDirectory() as folder:
        receiver = Receiver(tool, folder, token)
        browser = None
        try:
            first = receiver.deliver(tool, first_drive)
            second = receiver.deliver(tool, second_drive)
            browser = Browser(folder)
            browser.trust(receiver.ca_file)
            origin = receiver.origin

            # Without the token: 401, and nothing of any report.
            stranger = Tab(browser, origin)
            for path in ("/reports", f"/reports/{first}", f"/compare/{first}/{second}"):
                stranger.open(origin + path)
                html = stranger.html()
                if stranger.document_status() != 401:
                    fail(f"{path} without the token answered {stranger.document_status()}, not 401")
                if first in html or second in html or "<canvas" in html or "report-data" in html:
                    fail(f"{path} without the token showed something of a report:\n{html[:2000]}")
                messages = stranger.console(allow_network_errors=True)
                if messages or stranger.requests():
                    fail(f"{path} without the token: console {messages[:5]}, requests {stranger.requests()[:5]}")

            # The token given once at the form.
            tester = Tab(browser, origin)
            tester.open(origin + "/login")
            check_page(tester, "the login form", None)
            tester.evaluate("document.querySelector('input[name=token]').focus()")
            tester.call("Input.insertText", {"text": token})
            landed = tester.click("button[type=submit]")
            if landed != origin + "/reports" or tester.document_status() != 200:
                fail(f"logging in led to {landed} with status {tester.document_status()}")
            check_page(tester, "the list", None)
            listed = tester.evaluate("[...document.querySelectorAll('#reports a')].map(a => a.getAttribute('href'))")
            if f"/reports/{first}" not in listed or f"/reports/{second}" not in listed:
                fail(f"the list does not link both reports: {listed}")
            print(f"logged in through the form; the list links {len(listed)} pages")

            landed = tester.click(f"a[href='/reports/{first}']")
            if landed != f"{origin}/reports/{first}" or tester.document_status() != 200:
                fail(f"the report's link led to {landed} with status {tester.document_status()}")
            check_page(tester, "the report's page", PLOT_COLOURS)

            tester.open(origin + "/reports")
            landed = tester.click(f"a[href='/compare/{first}/{second}']")
            if landed != f"{origin}/compare/{first}/{second}" or tester.document_status() != 200:
                fail(f"the comparison's link led to {landed} with status {tester.document_status()}")
            colours = dict({k: v for k, v in PLOT_COLOURS.items() if "phase" not in k}, **SECOND_COLOURS)
            check_page(tester, "the comparison's page", colours)
        finally:
            if browser:
                browser.close()
            log = receiver.stop()
        if token in log or receiver.code in log:
            fail("a secret was logged")
        for line in (f"GET /reports/{first}: 200 viewed (session)", f"GET /compare/{first}/{second}: 200 viewed (session)",
                     f"GET /reports/{first}: 401 refused: no token", "POST /login: 303 logged in"):
            if line not in log:
                fail(f"the receiver's log has no line \"{line}\":\n{log}")
        print("the web view served the logged-in browser and refused the other")


if __name__ == "__main__":
    main()
