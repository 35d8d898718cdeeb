"""The page as an app, served in a folder of the server: the manifest and
its icons, which are the game's own, and the app it opens, there and
offline; the service worker, which keeps every file of the folder, refuses
one that is not its build's, starts the game with the server gone, and
gives a new build's files on the next visit and deletes the old ones; the
page's font, which draws every text of the game as the desktop's font does;
and the folder's size."""
import gzip
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import urllib.parse
import zlib

from fontTools.ttLib import TTFont
from selenium.webdriver.common.keys import Keys

from page import Browser, Server, first_difference, reference, wait_for

PAGE = os.environ["VANTU_WEB_PAGE"]
ASSETS = os.environ["VANTU_ASSETS"]
ROOT = os.path.dirname(ASSETS)
WRITE_WORKER = os.path.join(ROOT, "packaging", "web", "write-worker")
# Made and removed by each run of the module's fixture: a suite of cases
# from several modules may run it more than once.
SCRATCH = None

# The most the folder may weigh, every file compressed by gzip -9 alone, as
# a server sends it; the install icons aside, which the page never loads.
MOST_KB = 400


def assets_with(changes):
    """A folder holding the game's assets/, each file named in `changes`
    replaced by those bytes; the folder the desktop game is started in."""
    folder = tempfile.mkdtemp(dir=SCRATCH)
    shutil.copytree(ASSETS, os.path.join(folder, "assets"))
    for name, data in changes.items():
        with open(os.path.join(folder, "assets", name), "wb") as f:
            f.write(data)
    return folder


def rgba(path):
    """A PNG's size and its pixels, alpha and all, whatever its colour type:
    zlib and the PNG filters, for the few small files these tests read."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, palette, alpha = 8, b"", b"", b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            alpha = body
        elif kind == b"IDAT":
            idat += body
    assert depth == 8 and not interlace and colour in (2, 3, 6), (path, depth, colour, interlace)
    n = {2: 3, 3: 1, 6: 4}[colour]
    raw, stride, prev, rows = zlib.decompress(idat), width * n, bytearray(width * n), []
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - n] if i >= n else 0
            b, c = prev[i], prev[i - n] if i >= n else 0
            p = a + b - c
            predictor = (0, a, b, (a + b) >> 1,
                         a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b
                         if abs(p - b) <= abs(p - c) else c)[kind]
            line[i] = (line[i] + predictor) & 255
        rows.append(bytes(line))
        prev = line
    pixels = b"".join(rows)
    if colour == 2:
        pixels = b"".join(pixels[i:i + 3] + b"\xff" for i in range(0, len(pixels), 3))
    elif colour == 3:
        pixels = b"".join(palette[3 * i:3 * i + 3] + (alpha[i:i + 1] or b"\xff") for i in pixels)
    return width, height, pixels


def setUpModule():
    global browser, SCRATCH
    SCRATCH = tempfile.mkdtemp(prefix="vantu-offline-test-")
    browser = Browser()


def tearDownModule():
    browser.close()
    shutil.rmtree(SCRATCH, ignore_errors=True)


def served_under_a_sub_path():
    """The page served in a sub-folder, as a portal serves its games, the
    server's root another page: the server, and the page's URL."""
    root = tempfile.mkdtemp(dir=SCRATCH)
    with open(os.path.join(root, "index.html"), "w") as f:
        f.write('<!doctype html><html><head><meta charset="utf-8"><title>Portal</title>'
                '<link rel="icon" href="data:,"></head><body>Games</body></html>')
    os.mkdir(os.path.join(root, "games"))
    os.symlink(PAGE, os.path.join(root, "games", "vantu"))
    served = Server(root)
    return served, served.url + "games/vantu/"


def app_manifest():
    """The open page's manifest as the browser reads it: its URL, its
    fields, and what the browser found wrong."""
    got = browser.driver.execute_cdp_cmd("Page.getAppManifest", {})
    return got["url"], json.loads(got["data"]) if got["url"] else None, got["errors"]


def start_url(manifest_url, manifest):
    """Where the app opens, and the pages it holds, as absolute URLs; the
    scope by default the folder of where it opens."""
    start = urllib.parse.urljoin(manifest_url, manifest.get("start_url", ""))
    return start, urllib.parse.urljoin(manifest_url, manifest.get("scope", urllib.parse.urljoin(start, ".")))


class Manifest(unittest.TestCase):
    def test_the_page_links_a_manifest_that_makes_it_an_app_with_the_games_icons(self):
        # In a folder of the server, where a start_url or a scope of the
        # server's root would be another site's.
        served, page = served_under_a_sub_path()
        try:
            browser.size(800, 600)
            browser.open(page)
            wait_for("the game's first frame", browser.playing)
            manifest_url, manifest, errors = app_manifest()
            self.assertTrue(manifest_url, "no manifest linked")
            self.assertEqual(errors, [], "the browser's reading of the manifest")
            self.assertEqual(browser.js("return document.querySelector('meta[name=theme-color]').content"),
                             "#000000")
            # What the browser would need to offer to install it.
            verdict = browser.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
            self.assertEqual(verdict["installabilityErrors"], [])
        finally:
            served.close()
            browser.console()
        self.assertEqual(manifest["name"], "Vantu")
        start, scope = start_url(manifest_url, manifest)
        self.assertIn(start, (page, page + "index.html"), "start_url")
        self.assertTrue(scope.startswith(page) and start.startswith(scope), "scope %s, start_url %s" % (scope, start))
        self.assertIn(manifest["display"], ("fullscreen", "standalone"))
        for field in ("theme_color", "background_color"):
            self.assertIn(manifest[field].lower(), ("#000", "#000000", "black"), field)
        # Each icon is the game's own at its size, whatever the page's copy
        # was recompressed to, and is as large as the manifest says.
        icons = {icon["sizes"]: icon for icon in manifest["icons"]}
        self.assertEqual(sorted(icons), ["192x192", "512x512"])
        for size in (192, 512):
            with self.subTest(size=size):
                icon = icons["%dx%d" % (size, size)]
                self.assertEqual(icon.get("type"), "image/png")
                url = urllib.parse.urljoin(manifest_url, icon["src"])
                self.assertTrue(url.startswith(page), url)
                width, height, pixels = rgba(os.path.join(PAGE, url[len(page):]))
                self.assertEqual((width, height), (size, size))
                self.assertEqual(rgba(os.path.join(ASSETS, "icons", "vantu-%d.png" % size)),
                                 (width, height, pixels), "not the game's icon")


class Font(unittest.TestCase):
    """The page has the font cut down to the glyphs the game draws."""

    def test_every_screen_is_drawn_by_the_pages_font_as_by_the_games(self):
        with open(os.path.join(PAGE, "assets", "font.TTF"), "rb") as f:
            folder = assets_with({"font.TTF": f.read()})
        # Every text: the start screen, the robot off, both winners, and
        # every speed the result screen can show.
        screens = [(), ("return",), ("result=2",)]
        screens += [("result=1",) + ("down",) * (10 - s) + ("up",) * (s - 10) for s in range(1, 26)]
        for steps in screens:
            with self.subTest(steps=" ".join(steps) or "start"):
                self.assertIsNone(first_difference(reference(800, 600, *steps, folder=folder),
                                                   reference(800, 600, *steps)))

    def test_the_pages_font_holds_every_character_of_the_games_texts(self):
        # The game draws only through render_text, called by its start-up
        # and its drawing: a text made anywhere else might hold a character
        # that the page's font was never given.
        font = TTFont(os.path.join(PAGE, "assets", "font.TTF"))
        mapped, glyphs = font.getBestCmap(), font["glyf"]
        src = os.path.join(ROOT, "src")
        texts = []
        for top, _, names in os.walk(src):
            for name in names:
                path = os.path.join(top, name)
                with open(path, encoding="utf-8") as f:
                    code = f.read()
                where = os.path.relpath(path, src)
                if re.search(r"\b(render_text|TTF_Render\w*)\s*\(", code) and \
                        not where.startswith(("game/", "render/", "media/assets.")):
                    self.fail("%s draws a text, which the page's font may not hold" % where)
                if where.startswith(("game/", "render/")):
                    code = re.sub(r"//[^\n]*|^\s*#[^\n]*", "", code, flags=re.M)
                    texts += re.findall(r'"((?:[^"\\\n]|\\.)*)"', code)
        self.assertIn("press  space  to  play", texts)
        missing = sorted({c for c in "".join(texts) + "0123456789"
                          if ord(c) not in mapped or (c != " " and glyphs[mapped[ord(c)]].numberOfContours == 0)})
        self.assertEqual(missing, [], "characters the page's font cannot draw")

    def test_the_cut_font_bears_no_reserved_name_and_its_licence_says_so(self):
        font = TTFont(os.path.join(PAGE, "assets", "font.TTF"))
        # The names a font is known by to its users: family, full, PostScript.
        names = {r.toUnicode() for r in font["name"].names if r.nameID in (1, 3, 4, 6, 16, 17, 21)}
        self.assertTrue(names)
        self.assertEqual([n for n in names if re.search("Liberation|Arimo|Tinos|Cousine", n)], [])
        with open(os.path.join(PAGE, "licenses", "font-OFL.txt")) as f:
            licence = f.read()
        with open(os.path.join(ASSETS, "font-LICENSE")) as f:
            self.assertIn(f.read().split("\n\n", 1)[1], licence, "the whole licence")
        self.assertRegex(licence, r"Modified Version of Liberation Sans Bold")


class Size(unittest.TestCase):
    def test_the_folder_is_at_most_400_kb_with_gzip(self):
        sizes = {}
        for top, _, names in os.walk(PAGE):
            for name in names:
                path = os.path.join(top, name)
                with open(path, "rb") as f:
                    sizes[os.path.relpath(path, PAGE)] = len(gzip.compress(f.read(), 9))
        # Only a browser that installs the page fetches these.
        icons = [path for path in sizes if path.startswith("icons/")]
        self.assertEqual(len(icons), 2, icons)
        total = sum(size for path, size in sizes.items() if path not in icons)
        listing = ", ".join("%s %.1f" % (p, s / 1000) for p, s in sorted(sizes.items(), key=lambda i: -i[1]))
        self.assertLessEqual(total, MOST_KB * 1000, "kB with gzip -9: " + listing)


# What the worker keeps for the page at `scope`, by cache name: the paths
# in the folder.
CACHED = """
const scope = arguments[0];
return caches.keys().then(keys => Promise.all(keys.filter(k => k.startsWith('vantu ' + scope + ' ')).map(
    k => caches.open(k).then(c => c.keys()).then(rs => [k, rs.map(r => r.url.slice(scope.length))]))));
"""

# Whether the page's worker has taken over, which it does once its cache is
# complete.
ACTIVE = """
return navigator.serviceWorker.getRegistration().then(r => !!(r && r.active && r.active.state === 'activated'));
"""

# The page's workers, by state: their scripts' builds.
WORKERS = """
return navigator.serviceWorker.getRegistration().then(r => r && ['installing', 'waiting', 'active'].map(
    k => [k, r[k] && r[k].state]));
"""

# Every worker and cache of the page's origin gone (none on a browser's
# error page, which a failed test may leave).
FORGET = """
if (!window.caches || !navigator.serviceWorker) return null;
return navigator.serviceWorker.getRegistrations().then(rs => Promise.all(rs.map(r => r.unregister())))
    .then(() => caches.keys()).then(keys => Promise.all(keys.map(k => caches.delete(k))));
"""


# Wrapped before the page's scripts run: what became of the worker that the
# page registers, in WORKER_STATE: 'activated' once it has taken over, or
# 'redundant' when its install failed.
WATCH_WORKER = """
(() => {
  if (!window.ServiceWorkerContainer) return;
  const register = ServiceWorkerContainer.prototype.register;
  ServiceWorkerContainer.prototype.register = function () {
    window.vantuWorker = 'registering';
    return register.apply(this, arguments).then(r => {
      const worker = r.installing || r.waiting || r.active;
      const note = () => { window.vantuWorker = worker.state; };
      if (worker) {
        note();
        worker.addEventListener('statechange', note);
      } else {
        window.vantuWorker = 'redundant';
      }
      return r;
    }, e => { window.vantuWorker = 'not registered: ' + e; throw e; });
  };
})();
"""
WORKER_STATE = "return window.vantuWorker || null"


class Offline(unittest.TestCase):
    def setUp(self):
        browser.size(800, 600)
        browser.console()
        self.servers = []

    def tearDown(self):
        # Forgotten, as a later test may get the same port.
        try:
            browser.js(FORGET)
        finally:
            for served in self.servers:
                served.close()
        errors = [m for level, m in browser.console() if level in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [], "the console")

    def serve(self, folder):
        served = Server(folder)
        self.servers.append(served)
        return served

    def started(self, what):
        """Waits for the game's first frame, or the line that stops it."""
        self.assertIsNone(browser.first_frame(what + ": the game's first frame"), what)

    def shows(self, want, what):
        differs = browser.wait_to_show(want)
        if differs:
            self.fail("%s: %s" % (what, differs))

    def visit(self, url, want, what):
        browser.open(url)
        self.started(what)
        self.shows(want, what)

    def kept(self, scope):
        """What the worker of the page at `scope` keeps, once it has taken
        over: the paths, by cache."""
        wait_for("the worker to take over", lambda: browser.js(ACTIVE), 30)
        return dict(browser.js(CACHED, scope))

    def test_the_worker_keeps_every_file_of_the_folder(self):
        served = self.serve(PAGE)
        self.visit(served.url, reference(800, 600), "the first visit")
        caches = self.kept(served.url)
        self.assertEqual(len(caches), 1, list(caches))
        folder = set()
        for top, _, names in os.walk(PAGE):
            folder.update(os.path.relpath(os.path.join(top, name), PAGE) for name in names)
        # The browser keeps the worker itself.
        self.assertEqual(sorted(list(caches.values())[0]), sorted(folder - {"sw.js"}))

    def test_with_the_server_gone_a_reload_starts_the_game(self):
        served = self.serve(PAGE)
        self.visit(served.url, reference(800, 600), "the first visit")
        self.kept(served.url)
        served.close()
        self.servers.remove(served)
        for how, again in (("a reload", browser.driver.refresh), ("a new visit", lambda: browser.open(served.url))):
            with self.subTest(how):
                again()
                self.started(how + " without the server")
                self.shows(reference(800, 600), "the start screen after %s without the server" % how)
        # It plays: the keys reach it.
        browser.press(Keys.RETURN)
        self.shows(reference(800, 600, "return"), "Return without the server")

    def test_the_next_build_is_used_on_the_next_visit_and_the_old_one_deleted(self):
        folder = os.path.join(tempfile.mkdtemp(dir=SCRATCH), "page")
        shutil.copytree(PAGE, folder)
        served = self.serve(folder)
        self.visit(served.url, reference(800, 600), "the first build")
        first = self.kept(served.url)
        self.assertEqual(len(first), 1, list(first))
        # The next build: another picture in the middle of the start screen.
        with open(os.path.join(folder, "assets", "ball.png"), "rb") as f:
            ball = f.read()
        with open(os.path.join(folder, "assets", "zorvi.png"), "wb") as f:
            f.write(ball)
        subprocess.run([WRITE_WORKER, folder], check=True)
        second = reference(800, 600, folder=assets_with({"zorvi.png": ball}))
        self.assertIsNotNone(first_difference(second, reference(800, 600)), "the fixture changes nothing")
        self.visit(served.url, second, "the next visit")
        # The next build's worker takes over by itself, in a cache of its
        # own, and the first build's goes.
        def only_the_next():
            names = set(dict(browser.js(CACHED, served.url)))
            return len(names) == 1 and not names & first.keys()

        try:
            wait_for("the first build's cache to go", only_the_next, 30)
        except AssertionError as e:
            self.fail("%s: the workers %s, the caches %s" % (e, browser.js(WORKERS), browser.js(CACHED, served.url)))
        served.close()
        self.servers.remove(served)
        browser.driver.refresh()
        self.started("the next build without the server")
        self.shows(second, "the next build without the server")

    def test_the_worker_refuses_a_file_that_is_not_its_builds(self):
        # The server already has another build's file beside this build's
        # worker: one the page loads too, or one only an install fetches.
        # The worker keeps nothing and takes no page; the page plays from
        # the network as if there were no worker.
        for name, other in (("assets/zorvi.png", "assets/ball.png"), ("icons/vantu-512.png", "icons/vantu-192.png")):
            with self.subTest(name):
                folder = os.path.join(tempfile.mkdtemp(dir=SCRATCH), "page")
                shutil.copytree(PAGE, folder)
                shutil.copyfile(os.path.join(PAGE, other), os.path.join(folder, name))
                served = self.serve(folder)
                watch = browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                                       {"source": WATCH_WORKER})["identifier"]
                try:
                    browser.open(served.url)
                    self.started("the page")
                    wait_for("the worker's install to end",
                             lambda: browser.js(WORKER_STATE) in ("activated", "redundant"), 30,
                             seen=lambda: browser.js(WORKER_STATE))
                finally:
                    browser.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": watch})
                self.assertEqual(browser.js(WORKER_STATE), "redundant", "the worker with %s of another build" % name)
                self.assertEqual(browser.js("return caches.keys()"), [], "the caches")
                self.assertEqual(browser.js("return !!navigator.serviceWorker.controller"), False)

    def test_the_app_opened_from_its_manifest_plays_there_and_offline(self):
        # In a folder of the server: the app's start_url is the page's own,
        # whatever else the server serves, and the worker's with the
        # server gone.
        served, page = served_under_a_sub_path()
        self.servers.append(served)
        browser.open(page)
        self.started("the page in games/vantu/")
        manifest_url, manifest, _ = app_manifest()
        start, _ = start_url(manifest_url, manifest)
        self.kept(page)
        for how in ("with the server", "without the server"):
            if how == "without the server":
                served.close()
                self.servers.remove(served)
            browser.open(start)
            self.assertEqual(browser.driver.title, "Vantu", "the page at the app's start_url %s %s" % (start, how))
            self.started("the app from its start_url %s %s" % (start, how))
            self.shows(reference(800, 600), "the app's start screen %s" % how)
        browser.press(Keys.RETURN)
        self.shows(reference(800, 600, "return"), "Return in the app without the server")


if __name__ == "__main__":
    unittest.main()
