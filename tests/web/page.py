"""The page of scripts/build-web served on 127.0.0.1 and played as a player
would, with keys, and screenshots of what the browser shows: in Debian's
headless Chromium through chromedriver, or, for the main cases, in WebKit
(WebKitWebDriver and MiniBrowser on an Xvfb of its own) or in Gecko
(headless Firefox over WebDriver BiDi, bidi.py). VANTU_WEB_ENGINE names
the engine: chromium (the default), webkit or gecko."""
import base64
import ctypes
import functools
import glob
import http.server
import io
import json
import math
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.options import ArgOptions

import png

# Wrapped before the page's own scripts run: every putImageData, grouped
# into presents (one present's calls come in one task), with its area.
# WebKit's driver runs no script before the page's: there the server puts
# it in the page, and in a page the worker gave, the first script the test
# runs does, and may have missed the first present of a game started.
WATCH_PRESENTS = """
(() => {
  if (window.vantuPresents)
    return;
  const status = document.getElementById('status');
  window.vantuMissed = !!(status && status.hidden);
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

    # A script put before the page's own where the driver cannot add one
    # (WebKit's): in the page as a folder's address gives it, never in
    # index.html asked for by name, which the worker keeps and checks.
    preload = None

    def __init__(self, folder, headers=None):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def send_head(self):
                script = Server.preload
                page = os.path.join(self.translate_path(self.path), "index.html")
                if not script or not urllib.parse.urlsplit(self.path).path.endswith("/") or \
                        not os.path.isfile(page):
                    return super().send_head()
                with open(page, "rb") as f:
                    html = f.read()
                at = html.find(b"<script")
                at = at if at >= 0 else len(html)
                html = html[:at] + b"<script>" + script.encode() + b"</script>" + html[at:]
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(html)))
                self.end_headers()
                return io.BytesIO(html)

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


# What the page logs, where the driver cannot tell (WebKit's): kept by the
# page, with the levels chromedriver gives.
WATCH_CONSOLE = """
(() => {
  if (window.vantuConsole)
    return;
  const kept = window.vantuConsole = [];
  for (const [method, level] of [['error', 'SEVERE'], ['warn', 'WARNING'], ['info', 'INFO'], ['log', 'INFO'],
                                 ['debug', 'DEBUG']]) {
    const own = console[method];
    console[method] = function (...args) {
      kept.push([level, args.map(String).join(' ')]);
      return own.apply(this, args);
    };
  }
  addEventListener('error', e => kept.push(['SEVERE', e.message || 'cannot load ' + (e.target.src || e.target)]), true);
  addEventListener('unhandledrejection', e => kept.push(['SEVERE', 'Uncaught (in promise) ' + e.reason]));
})();
"""

PR_SET_PDEATHSIG = 1  # linux/prctl.h

# BiDi's levels as chromedriver names them.
LEVELS = {"error": "SEVERE", "warn": "WARNING", "info": "INFO", "debug": "DEBUG"}


def spawn(args, **kwargs):
    """A child with every signal at its default and none blocked, however
    this process was started; ended with this process, should a time limit
    kill it before it ends its children."""
    def defaults():
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
        signal.pthread_sigmask(signal.SIG_SETMASK, [])
        for number in signal.valid_signals():
            if number not in (signal.SIGKILL, signal.SIGSTOP):
                try:
                    signal.signal(number, signal.SIG_DFL)
                except (OSError, ValueError):
                    pass
    return subprocess.Popen(args, preexec_fn=defaults, **kwargs)


def stop(process, limit=10.0):
    """A child ended: asked to, then made to."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(limit)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_xvfb(screen, limit=30.0):
    """An Xvfb on the first free display number: the process and ":N"."""
    read, write = os.pipe()
    try:
        process = spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
                        pass_fds=[write], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
    finally:
        os.close(write)
    told, deadline = b"", time.monotonic() + limit
    try:
        while not told.endswith(b"\n"):
            if not select.select([read], [], [], max(0.0, deadline - time.monotonic()))[0]:
                stop(process)
                raise AssertionError("Xvfb named no display in %.0f s" % limit)
            part = os.read(read, 16)
            if not part:
                raise AssertionError("Xvfb ended with status %s before naming a display" % process.wait())
            told += part
    finally:
        os.close(read)
    return process, ":" + told.decode().strip()


def multiarch():
    """Debian's folder name for this machine's libraries, x86_64-linux-gnu."""
    try:
        return subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None


class Chromium:
    """Headless Chromium through chromedriver; by default with animation
    frames unthrottled, so that nothing but the game's own limiter paces it."""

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

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def size(self, w, h):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": w, "height": h, "deviceScaleFactor": 1, "mobile": False})

    def open(self, url):
        self.driver.get(url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def console(self):
        return [(e["level"], e["message"]) for e in self.driver.get_log("browser")]

    def shot(self, x, y, w, h):
        if w is None:
            return png.decode(self.driver.get_screenshot_as_png())
        clip = {"x": x, "y": y, "width": w, "height": h, "scale": 1}
        data = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png", "clip": clip})["data"]
        return png.decode(base64.b64decode(data))

    def keys(self, steps):
        chain = ActionChains(self.driver)
        for kind, what in steps:
            {"down": chain.key_down, "up": chain.key_up, "pause": chain.pause}[kind](what)
        chain.perform()

    def release_keys(self):
        ActionBuilder(self.driver).clear_actions()


class XImage(ctypes.Structure):
    """The head of Xlib's XImage, up to the fields read here."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XScreen:
    """What an X server's screen shows, read from the server (Xlib's
    XGetImage): at 24 bits, a pixel in four bytes, blue first."""

    def __init__(self, display):
        x11 = self.x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            raise AssertionError("cannot open the X display " + display)
        self.root = x11.XDefaultRootWindow(self.display)

    def grab(self, x, y, w, h):
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xffffffff, 2)  # AllPlanes, ZPixmap
        if not image:
            raise AssertionError("X gives no picture of %dx%d at (%d, %d)" % (w, h, x, y))
        try:
            head = image.contents
            if (head.bits_per_pixel, head.red_mask, head.green_mask, head.blue_mask, head.byte_order) != \
                    (32, 0xff0000, 0xff00, 0xff, 0):
                raise AssertionError("X's pixels are not 8-bit BGRX")
            raw = ctypes.string_at(head.data, head.bytes_per_line * h)
            rows = raw if head.bytes_per_line == 4 * w else \
                b"".join(raw[r * head.bytes_per_line:r * head.bytes_per_line + 4 * w] for r in range(h))
            rgb = bytearray(3 * w * h)
            rgb[0::3], rgb[1::3], rgb[2::3] = rows[2::4], rows[1::4], rows[0::4]
            return png.Picture(w, h, bytes(rgb))
        finally:
            self.x11.XFree(image.contents.data)
            self.x11.XFree(image)

    def close(self):
        self.x11.XCloseDisplay(self.display)


class WebKit(Chromium):
    """MiniBrowser, WebKitGTK's own browser, through WebKitWebDriver, on an
    Xvfb of its own that fits a 4K page and the window's tool bar."""

    def __init__(self, unthrottled=True):
        arch = multiarch()
        found = glob.glob("/usr/lib/%s/webkit2gtk-4.*/MiniBrowser" % (arch or "*"))
        driver = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"
        if not os.path.exists(driver) or not found:
            raise unittest.SkipTest("WebKit: no WebKitWebDriver and MiniBrowser (Debian's webkit2gtk-driver, "
                                    "which scripts/setup check installs)")
        self.home = tempfile.mkdtemp(prefix="vantu-webkit-")
        Server.preload = WATCH_PRESENTS + WATCH_CONSOLE
        self.xvfb = self.service = self.driver = self.screen = None
        self.logged = []
        try:
            self.xvfb, display = start_xvfb("4000x2400x24")
            # Nothing of the caller's desktop, and a home of its own for the
            # workers and caches that one page leaves to the next.
            env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "GDK_SCALE", "GDK_DPI_SCALE")}
            # WebKitGTK 2.50's DMA-BUF renderer stops the web process on an
            # assertion now and then under Xvfb's software GL, with any page
            # that draws on a canvas from timers (a plain canvas and
            # setTimeout do it in MiniBrowser with no driver); the renderer
            # before it does not. With that one the driver's screenshot of a
            # page that has nothing new to draw never comes, so shot() reads
            # the X screen instead.
            env.update(WEBKIT_DISABLE_DMABUF_RENDERER="1")
            env.update(DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1", HOME=self.home,
                       XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                       XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                       XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_RUNTIME_DIR=self.home)
            # WebKitGTKOptions would add selenium 3's "platform", which W3C
            # drivers no longer know.
            options = ArgOptions()
            options.set_capability("browserName", "MiniBrowser")
            options.set_capability("webkitgtk:browserOptions", {"binary": sorted(found)[-1], "args": ["--automation"]})
            self.screen = XScreen(display)
            self.driver = self.connect(driver, env, options)
            self.size(800, 600)
        except BaseException:
            self.close()
            raise

    def connect(self, driver, env, options, tries=3):
        """A session of a WebKitWebDriver of our own; on another port when
        another program took the one chosen first."""
        log = os.path.join(self.home, "driver.log")
        for _ in range(tries):
            port = free_port()
            with open(log, "wb") as out:
                self.service = spawn([driver, "--port=%d" % port], env=env, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT)

            def listens():
                if self.service.poll() is not None:
                    return "ended"
                try:
                    socket.create_connection(("127.0.0.1", port), 1).close()
                    return "listens"
                except OSError:
                    return None
            if wait_for("WebKitWebDriver on port %d" % port, listens, 30) == "listens":
                return webdriver.Remote("http://127.0.0.1:%d" % port, options=options)
        with open(log, errors="replace") as f:
            raise AssertionError("WebKitWebDriver ended %d times: %s" % (tries, f.read()[-2000:]))

    def close(self):
        try:
            if self.driver:
                self.driver.quit()
        finally:
            if self.screen:
                self.screen.close()
            for process in (self.service, self.xvfb):
                if process:
                    stop(process)
            shutil.rmtree(self.home, ignore_errors=True)
            Server.preload = None

    def size(self, w, h):
        # The window holds a tool bar above the page: the window is made
        # larger by what the page lacks, until the page has that size.
        def viewport():
            return tuple(self.driver.execute_script("return [innerWidth, innerHeight]"))
        rect = self.driver.get_window_rect()
        for _ in range(3):
            inner = viewport()
            if inner == (w, h):
                # Where the page is on the screen: below and right of the rest.
                self.view = (rect["x"] + rect["width"] - w, rect["y"] + rect["height"] - h, w, h)
                return
            rect = self.driver.set_window_rect(0, 0, rect["width"] + w - inner[0], rect["height"] + h - inner[1])
            try:
                wait_for("the page at %dx%d" % (w, h), lambda: viewport() != inner, 5)
            except AssertionError:
                pass  # the window could not grow that way: set again from where it is
        raise AssertionError("the page is %dx%d, not %dx%d, in a window %dx%d" %
                             (viewport() + (w, h, rect["width"], rect["height"])))

    def open(self, url):
        # What the page it leaves logged and was not yet asked for.
        try:
            self.logged += self.driver.execute_script("return window.vantuConsole ? vantuConsole.splice(0) : []")
        except WebDriverException:
            pass  # no page yet, or one whose scripts cannot run
        self.driver.get(url)

    def js(self, script, *args):
        return self.driver.execute_script(WATCH_PRESENTS + WATCH_CONSOLE + script, *args)

    def console(self):
        taken, self.logged = self.logged + self.js("return vantuConsole.splice(0)"), []
        return [tuple(entry) for entry in taken]

    def shot(self, x, y, w, h):
        if w is None:
            w, h = self.view[2:]
        return self.screen.grab(self.view[0] + x, self.view[1] + y, w, h)


# Firefox's settings for a test: nothing of its own fetched or shown.
FIREFOX_PREFS = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.normandy.enabled": False,
    "app.update.disabledForTesting": True,
    "messaging-system.rsexperimentloader.enabled": False,
    "extensions.update.enabled": False,
}


class Gecko:
    """Headless Firefox in a new profile, driven over WebDriver BiDi on the
    remote debugging port it chose."""

    def __init__(self, unthrottled=True):
        binary = os.environ.get("VANTU_FIREFOX") or shutil.which("firefox-esr") or shutil.which("firefox")
        if os.environ.get("VANTU_FIREFOX") and not os.access(binary, os.X_OK):
            raise ValueError("VANTU_FIREFOX: no program %s" % binary)
        if not binary:
            raise unittest.SkipTest("Gecko: no firefox-esr (Debian's firefox-esr, which scripts/setup check installs)")
        try:
            import bidi  # websocket, which only this engine needs
        except ImportError:
            raise unittest.SkipTest("Gecko: no websocket module for Python (Debian's python3-websocket, which "
                                    "scripts/setup check installs)")
        self.scratch = tempfile.mkdtemp(prefix="vantu-firefox-")
        profile = os.path.join(self.scratch, "profile")
        os.mkdir(profile)
        with open(os.path.join(profile, "user.js"), "w") as f:
            for name, value in FIREFOX_PREFS.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        self.process = self.driver = None
        log = os.path.join(self.scratch, "firefox.log")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=self.scratch, MOZ_CRASHREPORTER_DISABLE="1")
        try:
            with open(log, "wb") as out:
                self.process = spawn([binary, "--headless", "--no-remote", "--profile", profile,
                                      "--remote-debugging-port=0", "about:blank"], env=env,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)

            def told():
                with open(log, errors="replace") as f:
                    text = f.read()
                if self.process.poll() is not None:
                    raise AssertionError("Firefox ended with status %d: %s" % (self.process.returncode, text[-2000:]))
                for line in text.splitlines():
                    if line.startswith("WebDriver BiDi listening on "):
                        return line.split()[-1]
            url = wait_for("Firefox's WebDriver BiDi port", told, 60)
            self.driver = bidi.Session(url + "/session")
            self.driver.command("session.subscribe", {"events": ["log.entryAdded"]})
            self.driver.command("script.addPreloadScript", {"functionDeclaration": "() => {%s}" % WATCH_PRESENTS})
        except BaseException:
            self.close()
            raise

    def close(self):
        try:
            if self.driver:
                self.driver.close()
        finally:
            if self.process:
                try:
                    self.process.wait(10)
                except subprocess.TimeoutExpired:
                    stop(self.process)
            shutil.rmtree(self.scratch, ignore_errors=True)

    def size(self, w, h):
        self.driver.command("browsingContext.setViewport", {"context": self.driver.context,
                                                            "viewport": {"width": w, "height": h},
                                                            "devicePixelRatio": 1})

    def open(self, url):
        self.driver.get(url)

    def js(self, script, *args):
        return self.driver.call(script, *args)

    def console(self):
        # The page's process sends its log before a script's answer.
        self.driver.call("return 0")
        return [(LEVELS.get(e["level"], e["level"].upper()), e["text"])
                for e in self.driver.take_events("log.entryAdded")]

    def shot(self, x, y, w, h):
        params = {"context": self.driver.context, "origin": "viewport"}
        if w is not None:
            params["clip"] = {"type": "box", "x": x, "y": y, "width": w, "height": h}
        return png.decode(base64.b64decode(self.driver.command("browsingContext.captureScreenshot", params)["data"]))

    def keys(self, steps):
        actions = [{"type": "pause", "duration": round(1000 * what)} if kind == "pause" else
                   {"type": "keyDown" if kind == "down" else "keyUp", "value": what} for kind, what in steps]
        self.driver.command("input.performActions", {"context": self.driver.context, "actions": [
            {"type": "key", "id": "keys", "actions": actions}]})

    def release_keys(self):
        self.driver.command("input.releaseActions", {"context": self.driver.context})


ENGINES = {"chromium": Chromium, "webkit": WebKit, "gecko": Gecko}


class Browser:
    """The page in a browser of the engine given, or VANTU_WEB_ENGINE's, or
    Chromium. `driver` is the engine's own: selenium's for Chromium and
    WebKit, bidi.Session for Gecko; fingers and the DevTools protocol are
    Chromium's alone."""

    def __init__(self, unthrottled=True, engine=None):
        self.engine_name = engine or os.environ.get("VANTU_WEB_ENGINE") or "chromium"
        if self.engine_name not in ENGINES:
            raise ValueError("VANTU_WEB_ENGINE: no engine %r (one of %s)" % (self.engine_name, ", ".join(ENGINES)))
        self.engine = ENGINES[self.engine_name](unthrottled)
        self.driver = self.engine.driver
        # The fingers and keys still down: the browser keeps them across
        # pages, so a test that stopped half way would hold them into the next.
        self.fingers = False
        self.keys = set()

    def close(self):
        self.engine.close()

    def size(self, w, h):
        """The page's viewport, as a browser window of that size gives it."""
        self.engine.size(w, h)

    def open(self, url):
        """A new page, with no finger or key held from before."""
        self.let_go()
        self.engine.open(url)

    def let_go(self):
        """Every finger lifted and every key released."""
        if self.fingers:
            self.touch("touchEnd")
        if self.keys:
            self.engine.release_keys()
            self.keys.clear()

    def js(self, script, *args):
        """`script` run as a function's body on the page, with `args` as its
        arguments; a promise it returns is waited for."""
        return self.engine.js(script, *args)

    def console(self):
        """What the page logged since the last call: (level, message), the
        level as chromedriver names it (SEVERE, WARNING, INFO, DEBUG)."""
        return self.engine.console()

    def presents(self):
        return self.js("return window.vantuPresents.splice(0)")

    def playing(self):
        """The game runs: the loading line gone, a first present made (or
        made before the watch on presents was put in)."""
        return self.js("return document.getElementById('status').hidden && "
                       "(window.vantuPresents.length > 0 || window.vantuMissed)")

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
        return self.engine.shot(x, y, w, h)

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
        self.engine.keys([step for key in keys for step in (("down", key), ("up", key))])

    def hold(self, keys, seconds):
        """The keys pressed together and released `seconds` later, the
        driver keeping the time, however long the test then takes to look."""
        self.engine.keys([("down", key) for key in keys] + [("pause", seconds)] + [("up", key) for key in keys])

    def key_down(self, key):
        self.engine.keys([("down", key)])
        self.keys.add(key)

    def key_up(self, key):
        self.engine.keys([("up", key)])
        self.keys.discard(key)
