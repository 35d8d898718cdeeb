"""The page's figures (./check --bench, after the desktop's): the download,
the time to the first frame, the pacing in rallies at the browser's own rate
and with animation frames unthrottled, the script time a frame, and the
browser's CPU in rallies against a bare canvas moving three boxes, measured
in the same run. Ends with one "name: value" line a figure.
    python3 bench/web/web.py PAGE_FOLDER"""
import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
from selenium.webdriver.common.keys import Keys  # noqa: E402

from page import Browser, Server, wait_for  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def download(folder):
    raw = packed = 0
    for top, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                data = f.read()
            raw += len(data)
            packed += len(gzip.compress(data, 9))
    return raw, packed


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
    raw, packed = download(folder)
    server = Server(folder)
    bare = Server(os.path.dirname(os.path.abspath(__file__)))
    figures = {"web_download_kb": raw / 1000.0, "web_download_gzip_kb": packed / 1000.0}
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
            # CPU: the game in rallies and the bare canvas, in turns.
            pid = browser.driver.service.process.pid
            game, boxes = [], []
            for _ in range(3):
                cpu = tree_cpu(pid)
                rallies(browser, 10)
                game.append(tree_cpu(pid) - cpu)
                browser.open(bare.url + "bare.html")
                cpu = tree_cpu(pid)
                time.sleep(10)  # the bare page runs by itself
                boxes.append(tree_cpu(pid) - cpu)
                browser.open(server.url)
                wait_for("the first frame", browser.playing)
            figures["web_cpu_rally_pct"] = 10 * statistics.median(game)
            figures["web_cpu_bare_pct"] = 10 * statistics.median(boxes)
            figures["web_cpu_ratio"] = statistics.median(game) / max(statistics.median(boxes), 1e-9)
        finally:
            browser.close()
    server.close()
    bare.close()
    for name, value in figures.items():
        print("%s: %s" % (name, round(value, 3) if isinstance(value, float) else value))


if __name__ == "__main__":
    main()
