"""The page as an app: the manifest and its icons, which are the game's own;
the service worker, which keeps every file of the folder, starts the game
with the server gone, and gives a new build's files on the next visit and
deletes the old ones; the page's font, which draws every text of the game
as the desktop's font does; and the folder's size."""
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
SCRATCH = tempfile.mkdtemp(prefix="vantu-offline-test-")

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
    global browser
    browser = Browser()


def tearDownModule():
    browser.close()
    shutil.rmtree(SCRATCH, ignore_errors=True)


class Manifest(unittest.TestCase):
    def test_the_page_links_a_manifest_that_makes_it_an_app_with_the_games_icons(self):
        served = Server(PAGE)
        try:
            browser.size(800, 600)
            browser.open(served.url)
            wait_for("the game's first frame", browser.playing)
            got = browser.driver.execute_cdp_cmd("Page.getAppManifest", {})
            self.assertTrue(got["url"], "no manifest linked")
            self.assertEqual(got["errors"], [], "the browser's reading of the manifest")
            self.assertEqual(browser.js("return document.querySelector('meta[name=theme-color]').content"),
                             "#000000")
            # What the browser would need to offer to install it.
            verdict = browser.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
            self.assertEqual(verdict["installabilityErrors"], [])
            manifest_url = got["url"]
            manifest = json.loads(got["data"])
        finally:
            served.close()
            browser.console()
        self.assertEqual(manifest["name"], "Vantu")
        start = urllib.parse.urljoin(manifest_url, manifest["start_url"])
        self.assertIn(start, (served.url, served.url + "index.html"), "start_url")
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
                self.assertTrue(url.startswith(served.url), url)
                width, height, pixels = rgba(os.path.join(PAGE, url[len(served.url):]))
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

    def kept(self, served):
        wait_for("the worker to take over", lambda: browser.js(ACTIVE), 30)
        return dict(browser.js(CACHED, served.url))

    def test_the_worker_keeps_every_file_of_the_folder(self):
        served = self.serve(PAGE)
        self.visit(served.url, reference(800, 600), "the first visit")
        caches = self.kept(served)
        self.assertEqual(len(caches), 1, list(caches))
        folder = set()
        for top, _, names in os.walk(PAGE):
            folder.update(os.path.relpath(os.path.join(top, name), PAGE) for name in names)
        # The browser keeps the worker itself.
        self.assertEqual(sorted(list(caches.values())[0]), sorted(folder - {"sw.js"}))

    def test_with_the_server_gone_a_reload_starts_the_game(self):
        served = self.serve(PAGE)
        self.visit(served.url, reference(800, 600), "the first visit")
        self.kept(served)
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
        first = self.kept(served)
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


if __name__ == "__main__":
    unittest.main()
