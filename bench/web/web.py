"""The page's figures (./check --bench, after the desktop's): the download,
the time to the first frame (on a return, on a first visit, over a phone's
link, and from the service worker's cache with the server gone), the pacing
in rallies at the browser's own rate and with animation frames unthrottled,
the script time a frame, and the browser's CPU in rallies against a bare
canvas moving three boxes, measured in the same run, at one and at two
device pixels a CSS pixel. Ends with one "name: value" line a figure.
    python3 bench/web/web.py PAGE_FOLDER"""
import functools
import gzip
import http.server
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
from selenium.webdriver.common.keys import Keys  # noqa: E402

from page import Browser, Server, wait_for  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def download(folder):
    """Every file's bytes, raw and gzip -9, and the gzip -9 bytes of those
    the page loads to play (all but the icons a browser installs it with)."""
    raw = packed = played = 0
    for top, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                data = f.read()
            raw += len(data)
            size = len(gzip.compress(data, 9))
            packed += size
            if os.path.relpath(top, folder) != "icons":
                played += size
    return raw, packed, played


class GzipServer:
    """The folder served as a web server would on the Internet: each file
    gzipped (-6, as servers do on the fly) for a browser that takes it."""

    def __init__(self, folder):
        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.translate_path(self.path)
                if os.path.isdir(path):
                    path = os.path.join(path, "index.html")
                if "gzip" not in self.headers.get("Accept-Encoding", "") or not os.path.isfile(path):
                    return super().do_GET()
                with open(path, "rb") as f:
                    body = gzip.compress(f.read(), 6)
                self.send_response(200)
                self.send_header("Content-Type", self.guess_type(path))
                self.send_header("Content-Encoding", "gzip")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-cache")
                self.end_headers()
                try:
                    self.wfile.write(body)
                except ConnectionError:
                    pass  # the browser went away, as a test's does at its end

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def first_frame(browser, url):
    """Milliseconds from the navigation's start to the first present."""
    browser.open(url)
    wait_for("the first frame", browser.playing, 60)
    return browser.js("return window.vantuPresents[0].t")


def first_visits(url, runs, link=None):
    """First frames of first visits, each in a browser of its own, over an
    emulated link (latency in ms, bytes a second) when given."""
    times = []
    for _ in range(runs):
        browser = Browser(unthrottled=False)
        try:
            browser.size(800, 600)
            if link:
                browser.driver.execute_cdp_cmd("Network.enable", {})
                browser.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                    "offline": False, "latency": link[0], "downloadThroughput": link[1],
                    "uploadThroughput": link[1]})
            times.append(first_frame(browser, url))
        finally:
            browser.close()
    return times


def offline_first_frames(folder, runs):
    """First frames of visits with the server gone, from the service
    worker's cache, which a first visit filled."""
    server = Server(folder)
    browser = Browser(unthrottled=False)
    try:
        browser.size(800, 600)
        first_frame(browser, server.url)
        wait_for("the service worker", lambda: browser.js(
            "return navigator.serviceWorker.getRegistration()"
            ".then(r => !!(r && r.active && r.active.state === 'activated'))"), 60)
        server.close()
        return [first_frame(browser, server.url) for _ in range(runs)]
    finally:
        browser.close()


def density(browser, ratio):
    browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": 800, "height": 600, "deviceScaleFactor": ratio, "mobile": False})


def cpu(browser, game_url, bare_url, ratio):
    """The browser's CPU in rallies and on the bare canvas, in turns, at
    `ratio` device pixels a CSS pixel: 800x600 CSS pixels, the canvases
    800 * ratio by 600 * ratio."""
    density(browser, ratio)
    want = [800 * ratio, 600 * ratio]
    canvas = "const c = document.getElementById('canvas'); return [c.width, c.height]"
    browser.open(game_url)
    wait_for("the first frame", browser.playing)
    wait_for("the game's canvas at %s" % want, lambda: browser.js(canvas) == want)
    pid = browser.driver.service.process.pid
    game, boxes = [], []
    for _ in range(3):
        before = tree_cpu(pid)
        rallies(browser, 10)
        game.append(tree_cpu(pid) - before)
        browser.open(bare_url)
        wait_for("the bare canvas at %s" % want, lambda: browser.js(canvas) == want)
        before = tree_cpu(pid)
        time.sleep(10)  # the bare page runs by itself
        boxes.append(tree_cpu(pid) - before)
        browser.open(game_url)
        wait_for("the first frame", browser.playing)
    return 10 * statistics.median(game), 10 * statistics.median(boxes), \
        statistics.median(game) / max(statistics.median(boxes), 1e-9)


def tree_cpu(pid):
    """User and system seconds of a process and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            children.setdefault(int(fields[1]), []).append((int(entry), int(fields[11]) + int(fields[12])))
    total, todo = 0, [pid]
    while todo:
        for child, ticks in children.get(todo.pop(), []):
            total += ticks
            todo.append(child)
    return total / TICK


def rallies(browser, seconds):
    """Presents in rallies for `seconds`, Space pressed now and then."""
    presents = []
    browser.presents()
    end = time.monotonic() + seconds

    def done():
        browser.press(Keys.SPACE)
        presents.extend(browser.presents())
        return time.monotonic() > end

    wait_for("rallies", done, seconds + 30, 0.3)
    return presents


def pacing(presents):
    """Presents a second within rallies (a gap of 100 ms or more is a still
    result screen), the most in any second, and the share of intervals
    over 25 ms within rallies."""
    times = [p["t"] / 1000.0 for p in presents]
    frames = span = late = intervals = 0
    most = start = 0
    for i, t in enumerate(times):
        while t - times[start] > 1.0:
            start += 1
        most = max(most, i - start + 1)
        if i:
            gap = t - times[i - 1]
            if gap < 0.1:
                frames += 1
                span += gap
                intervals += 1
                late += gap > 0.025
    return frames / span, most, 100.0 * late / max(intervals, 1)


def script_ms(browser, seconds, frames_of):
    """Script time a frame over `seconds`, from Chromium's own counters."""
    def metric():
        got = browser.driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        return {m["name"]: m["value"] for m in got}["ScriptDuration"]
    before = metric()
    frames = frames_of(seconds)
    return 1000.0 * (metric() - before) / max(frames, 1)


def main():
    folder = sys.argv[1]
    raw, packed, played = download(folder)
    server = Server(folder)
    bare = Server(os.path.dirname(os.path.abspath(__file__)))
    figures = {"web_download_kb": raw / 1000.0, "web_download_gzip_kb": packed / 1000.0,
               "web_download_gzip_kb_to_play": played / 1000.0}
    cold = first_visits(server.url, 5)
    figures["web_first_visit_first_frame_ms"] = statistics.median(cold)
    figures["web_first_visit_first_frame_worst_ms"] = max(cold)
    # A phone's 4G at its usual worst: 10 Mbit/s, 50 ms each way.
    gzipped = GzipServer(folder)
    try:
        slow = first_visits(gzipped.url, 3, (100, 10e6 / 8))
    finally:
        gzipped.close()
    figures["web_first_visit_first_frame_10mbit_ms"] = statistics.median(slow)
    if os.path.exists(os.path.join(folder, "sw.js")):  # an older page has no service worker
        figures["web_offline_first_frame_ms"] = statistics.median(offline_first_frames(folder, 5))
    for rate, unthrottled in (("own", False), ("unthrottled", True)):
        browser = Browser(unthrottled=unthrottled)
        try:
            browser.size(800, 600)
            firsts = []
            for _ in range(5):
                browser.open(server.url)
                wait_for("the first frame", browser.playing)
                firsts.append(browser.js("return window.vantuPresents[0].t"))
            fps, most, late = pacing(rallies(browser, 20))
            figures["web_fps_%s" % rate] = fps
            figures["web_max_presents_in_any_second_%s" % rate] = most
            figures["web_intervals_over_25ms_pct_%s" % rate] = late
            if unthrottled:
                continue
            figures["web_first_frame_ms"] = statistics.median(firsts)
            figures["web_first_frame_worst_ms"] = max(firsts)
            browser.driver.execute_cdp_cmd("Performance.enable", {})
            figures["web_script_ms_a_rally_frame"] = script_ms(browser, 10, lambda s: len(rallies(browser, s)))
            # Still: the result screen, no key; the game still runs 60 frames a second.
            wait_for("a still screen", lambda: not browser.presents() and not browser.presents(), 10, 0.3)
            figures["web_script_ms_a_still_frame"] = script_ms(browser, 5, lambda s: (time.sleep(s), 60 * s)[1])
            # CPU: the game in rallies and the bare canvas, in turns; then
            # as on a phone's screen, whose pixels are half a CSS pixel wide.
            for ratio, suffix in ((1, ""), (2, "_2x")):
                game, boxes, ratio_of = cpu(browser, server.url, bare.url + "bare.html", ratio)
                figures["web_cpu_rally%s_pct" % suffix] = game
                figures["web_cpu_bare%s_pct" % suffix] = boxes
                figures["web_cpu_ratio%s" % suffix] = ratio_of
        finally:
            browser.close()
    server.close()
    bare.close()
    for name, value in figures.items():
        print("%s: %s" % (name, round(value, 3) if isinstance(value, float) else value))


if __name__ == "__main__":
    main()
