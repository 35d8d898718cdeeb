"""The page of scripts/build-web served on 127.0.0.1 and played in Debian's
headless Chromium through chromedriver, as a player would: keys, and
screenshots of what the browser shows."""
import base64
import functools
import http.server
import math
import os
import shutil
import subprocess
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder

import png

# Wrapped before the page's own scripts run: every putImageData, grouped
# into presents (one present's calls come in one task), with its area.
WATCH_PRESENTS = """
(() => {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  window.vantuPresents = [];
  let current = null;
  CanvasRenderingContext2D.prototype.putImageData = function (image, x, y, dx, dy, dw, dh) {
    if (!current) {
      current = {t: performance.now(), parts: []};
      window.vantuPresents.push(current);
      queueMicrotask(() => { current = null; });
    }
    const whole = arguments.length < 7;
    current.parts.push(whole ? [x, y, image.width, image.height] : [x + dx, y + dy, dw, dh]);
    return put.apply(this, arguments);
  };
})();
"""


_references = {}


def reference(w, h, *steps, folder=None):
    """The desktop game's window at that size after those steps
    (tests/web/window_shot.cpp), made once a run; with the assets/ of
    `folder` if given, else the game's own."""
    folder = folder or os.path.dirname(os.environ["VANTU_ASSETS"])
    key = (w, h, folder) + steps
    if key not in _references:
        with tempfile.TemporaryDirectory(prefix="vantu-reference-") as scratch:
            out = os.path.join(scratch, "reference.png")
            subprocess.run([os.environ["VANTU_WINDOW_SHOT"], out, str(w), str(h)] + list(steps), check=True,
                           cwd=folder)
            _references[key] = png.read(out)
    return _references[key]


def first_difference(got, want, skip=()):
    """None when the pictures are the same, else where and how they differ;
    the boxes in `skip` (x, y, w, h in their pixels) left out."""
    if (got.width, got.height) != (want.width, want.height):
        return "the page is %dx%d, not %dx%d" % (got.width, got.height, want.width, want.height)
    rgb = got.rgb
    if skip:
        rgb = bytearray(rgb)
        for x, y, w, h in skip:
            x0, x1 = max(0, x), min(got.width, x + w)
            for row in range(max(0, y), min(got.height, y + h)):
                at = 3 * (row * got.width)
                rgb[at + 3 * x0:at + 3 * x1] = want.rgb[at + 3 * x0:at + 3 * x1]
        rgb = bytes(rgb)
    if rgb == want.rgb:
        return None
    for i in range(0, len(rgb), 3):
        if rgb[i:i + 3] != want.rgb[i:i + 3]:
            n = i // 3
            return "(%d, %d) is %s, not %s" % (n % got.width, n // got.width, tuple(rgb[i:i + 3]),
                                                tuple(want.rgb[i:i + 3]))


# The page's buttons for the result screen's keys, by their names.
BUTTONS = ("Play", "Robot", "Faster", "Slower")

FIND_BUTTONS = """
const names = arguments[0], found = {};
for (const b of document.querySelectorAll('button')) {
  const name = b.getAttribute('aria-label') || b.textContent.trim();
  if (!names.includes(name))
    continue;
  const r = b.getBoundingClientRect(), style = getComputedStyle(b);
  const shown = r.width > 0 && r.height > 0 && style.visibility === 'visible' && Number(style.opacity) > 0;
  found[name] = shown ? [r.left, r.top, r.width, r.height] : null;
}
return found;
"""


class Server:
    """A folder served over HTTP on 127.0.0.1, on a free port, with these
    headers on every answer besides the usual ones."""

    def __init__(self, folder, headers=None):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def end_headers(self):
                for name, value in (headers or {}).items():
                    self.send_header(name, value)
                super().end_headers()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def wait_for(what, predicate, limit=20.0, every=0.05, seen=None):
    """The predicate's first true value, polled up to `limit` seconds; when
    none comes, `seen()` (if given) says what the last poll found."""
    deadline = time.monotonic() + limit
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("waited %.0f s for %s" % (limit, what) + ("; saw %s" % seen() if seen else ""))
        time.sleep(every)


class RallyOver(AssertionError):
    """A look that needs a rally found none: a slow machine let it end
    before the look, or it never started."""


def in_a_rally(start, steps, recover, tries=3):
    """`start` (Space or what stands for it), then `steps` in the rally it
    starts. A slow machine may end the rally before one of their looks (they
    raise RallyOver): then `recover` waits for the result screen and puts it
    back as it was before `start`, and a new rally tries again."""
    cut = []
    for _ in range(tries):
        start()
        try:
            return steps()
        except RallyOver as over:
            cut.append(str(over))
            recover()
    raise AssertionError("every rally ended too soon: " + "; ".join(cut))


class Browser:
    """Headless Chromium; by default with animation frames unthrottled, so
    that nothing but the game's own limiter paces it."""

    def __init__(self, unthrottled=True):
        self.profile = tempfile.mkdtemp(prefix="vantu-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = os.environ.get("VANTU_CHROMIUM", shutil.which("chromium") or "/usr/bin/chromium")
        flags = ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-quic", "--disable-extensions",
                 "--user-data-dir=" + self.profile, "--window-size=800,600"]
        if unthrottled:
            flags += ["--disable-gpu-vsync", "--disable-frame-rate-limit"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to start as root without it
        for flag in flags:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = os.environ.get("VANTU_CHROMEDRIVER", shutil.which("chromedriver") or "/usr/bin/chromedriver")
        self.driver = webdriver.Chrome(service=Service(driver), options=options)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_PRESENTS})
        # The fingers and keys still down: the browser keeps them across
        # pages, so a test that stopped half way would hold them into the next.
        self.fingers = False
        self.keys = set()

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def size(self, w, h):
        """The page's viewport, as a browser window of that size gives it."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": w, "height": h, "deviceScaleFactor": 1, "mobile": False})

    def open(self, url):
        """A new page, with no finger or key held from before."""
        self.let_go()
        self.driver.get(url)

    def let_go(self):
        """Every finger lifted and every key released."""
        if self.fingers:
            self.touch("touchEnd")
        if self.keys:
            ActionBuilder(self.driver).clear_actions()
            self.keys.clear()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def console(self):
        """What the page logged since the last call: (level, message)."""
        return [(e["level"], e["message"]) for e in self.driver.get_log("browser")]

    def presents(self):
        return self.js("return window.vantuPresents.splice(0)")

    def playing(self):
        """The game runs: the loading line gone, a first present made."""
        return self.js("return document.getElementById('status').hidden && window.vantuPresents.length > 0")

    def status(self):
        return self.js("const s = document.getElementById('status'); return s.hidden ? null : s.textContent")

    def wait_to_show(self, want, limit=10.0, skip=()):
        """Waits up to `limit` seconds until the page shows exactly `want`,
        but for the boxes in `skip`: None once it does, else how it last
        differed."""
        last = [None]

        def same():
            last[0] = first_difference(self.shot(), want, skip)
            return last[0] is None

        try:
            wait_for("the picture", same, limit)
        except AssertionError:
            return last[0]
        return None

    def first_frame(self, what="the game's first frame"):
        """Waits for the game's first frame, or the line that stops it: that
        line, None once the game plays."""
        wait_for(what, lambda: self.playing() or (self.status() or "").startswith("vantu: "))
        return self.status()

    def shot(self, x=0, y=0, w=None, h=None):
        """What the page shows, all of it or the part given."""
        if w is None:
            return png.decode(self.driver.get_screenshot_as_png())
        clip = {"x": x, "y": y, "width": w, "height": h, "scale": 1}
        data = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png", "clip": clip})["data"]
        return png.decode(base64.b64decode(data))

    def buttons(self):
        """The result screen's buttons that show, by name: their boxes in
        CSS pixels, [x, y, w, h]; a hidden one is None."""
        return self.js(FIND_BUTTONS, list(BUTTONS))

    def button_boxes(self):
        """The boxes of the buttons that show, in the screen's pixels (as a
        screenshot has them), whole pixels that hold any of them."""
        ratio = self.js("return devicePixelRatio")
        boxes = []
        for box in self.buttons().values():
            if box:
                x0, y0 = math.floor(box[0] * ratio), math.floor(box[1] * ratio)
                x1, y1 = math.ceil((box[0] + box[2]) * ratio), math.ceil((box[1] + box[3]) * ratio)
                boxes.append((x0, y0, x1 - x0, y1 - y0))
        return boxes

    def touch(self, kind, *points):
        """A touch event of the screen: touchStart, touchMove, touchEnd, with
        the points that touch it then, (x, y) or (x, y, id), in CSS pixels."""
        touch_points = [{"x": p[0], "y": p[1], "id": p[2] if len(p) > 2 else 0} for p in points]
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": touch_points})
        self.fingers = bool(touch_points)

    def tap(self, x, y):
        """A finger down and up at that point of the page."""
        self.touch("touchStart", (x, y))
        self.touch("touchEnd")

    def press(self, *keys):
        chain = ActionChains(self.driver)
        for key in keys:
            chain.key_down(key).key_up(key)
        chain.perform()

    def key_down(self, key):
        ActionChains(self.driver).key_down(key).perform()
        self.keys.add(key)

    def key_up(self, key):
        ActionChains(self.driver).key_up(key).perform()
        self.keys.discard(key)
