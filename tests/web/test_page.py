"""The page of scripts/build-web in headless Chromium: the same pictures as
the desktop window, pixel for pixel, at any page size; the keys, in a
portal's frame too, and a right click; the frame rate's one-second rule; only what changed presented; late
frames that leave the browser its turn; errors on the page; a second visit
after an update; and build-web's link of the page, which follows its scripts."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page import Browser, RallyOver, Server, first_difference, in_a_rally, reference, wait_for

PAGE = os.environ["VANTU_WEB_PAGE"]
GAME = os.environ["VANTU_GAME"]
# Made and removed by each run of the module's fixture: a suite of cases
# from several modules may run it more than once.
SCRATCH = None


def setUpModule():
    global server, browser, SCRATCH
    SCRATCH = tempfile.mkdtemp(prefix="vantu-web-test-")
    server = Server(PAGE)
    browser = Browser()


def tearDownModule():
    browser.close()
    server.close()
    shutil.rmtree(SCRATCH, ignore_errors=True)


def paddles():
    """Where the paddles' tops are at 800x600, as the page shows them: red's
    (left) and blue's (right), None where none shows."""
    def top(x, colour_of):
        column = browser.shot(x, 0, 1, 600)
        return next((y for y in range(600) if colour_of(column.at(0, y))), None)
    return (top(15, lambda c: c[0] > 150 and c[1] < 120 and c[2] < 120),
            top(765, lambda c: c[2] > 150 and c[0] < 120))


def paddles_until(what, test):
    """The paddles once `test(red, blue)` holds in the rally, within 10 s;
    RallyOver if the rally ends first."""
    def look():
        p = paddles()
        if p == (None, None):
            raise RallyOver(what + ": the rally ended first")
        return None not in p and test(*p)
    return wait_for(what, look, 10, seen=lambda: "the paddles at %s" % (paddles(),))


class PageTest(unittest.TestCase):
    def setUp(self):
        browser.console()  # what an earlier test left

    def start(self, w=800, h=600, url=None):
        browser.size(w, h)
        browser.open(url or server.url)
        # A game that stops says why, rather than only that it never played.
        self.assertIsNone(browser.first_frame(), "the page at %dx%d" % (w, h))

    def tearDown(self):
        errors = [m for level, m in browser.console() if level in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [], "the console")

    def shows(self, want, what, limit=10.0, skip=()):
        """Waits until the page shows exactly `want`, but for the boxes in
        `skip` (the buttons of a touch screen)."""
        differs = browser.wait_to_show(want, limit, skip)
        if differs:
            self.fail("%s: %s" % (what, differs))


class Page(PageTest):
    def test_the_page_is_the_game_alone(self):
        self.start()
        self.assertEqual(browser.js("return document.title"), "Vantu")
        # The canvas is the whole viewport; nothing scrolls, before or after keys.
        for keys in ((), (Keys.DOWN, Keys.SPACE, Keys.PAGE_DOWN, Keys.END)):
            browser.press(*keys)
            geometry = browser.js("""
                const r = document.getElementById('canvas').getBoundingClientRect();
                const e = document.scrollingElement;
                return [r.left, r.top, r.width, r.height, innerWidth, innerHeight,
                        e.scrollWidth, e.scrollHeight, scrollX, scrollY];""")
            self.assertEqual(geometry, [0, 0, 800, 600, 800, 600, 800, 600, 0, 0], keys)

    def test_a_right_click_on_the_game_opens_no_menu(self):
        self.start()
        # The browser shows its menu for a contextmenu event that reaches the
        # window with its default action still to come.
        browser.js("""window.vantuMenus = [];
                      addEventListener('contextmenu', e => vantuMenus.push(e.defaultPrevented));""")
        canvas = browser.driver.find_element(By.ID, "canvas")
        for x, y in ((0, 0), (-390, -290), (390, 290)):
            ActionChains(browser.driver).move_to_element_with_offset(canvas, x, y).context_click().perform()
        self.assertEqual(wait_for("three menus asked for", lambda: browser.js(
            "return vantuMenus.length >= 3 && vantuMenus")), [True] * 3)
        self.shows(reference(800, 600), "the start screen after the right clicks")

    def test_the_start_screen_is_the_desktop_window_at_every_size(self):
        # Keys reach the game without a click: the first one here is a press
        # of Return as soon as the page plays. At 3840x2160 the window's
        # surface alone is more than the memory the page starts with.
        for w, h, steps in ((800, 600, ()), (1920, 1080, ()), (3840, 2160, ()), (683, 768, ()),
                            (800, 600, ("return",))):
            with self.subTest(size="%dx%d" % (w, h), steps=steps):
                self.start(w, h)
                if steps:
                    browser.press(Keys.RETURN)
                # A 4K screenshot takes seconds to read.
                self.shows(reference(w, h, *steps), "the start screen at %dx%d" % (w, h), 30)

    def test_a_resized_browser_window_is_followed_live(self):
        self.start()
        self.shows(reference(800, 600), "the start screen")
        # The last two change the height alone.
        for w, h in ((1280, 577), (640, 337), (816, 612), (800, 600), (800, 700), (800, 600)):
            browser.size(w, h)
            self.shows(reference(w, h), "the start screen after a resize to %dx%d" % (w, h))
            # The first present after a size change is the whole picture.
            whole = [p for p in browser.presents() if [0, 0, w, h] in p["parts"]]
            self.assertTrue(whole, "no whole present at %dx%d" % (w, h))
        browser.press(Keys.RETURN)
        self.shows(reference(800, 600, "return"), "Return after the resizes")

    def test_keys_and_a_rally_to_its_result(self):
        self.start()
        # Before the first rally Up and Down leave the speed at 10.
        browser.press(Keys.UP, Keys.UP, Keys.DOWN, Keys.RETURN)
        self.shows(reference(800, 600, "return"), "the robot off, the speed still 10")
        # Nobody steers: the rally ends on one side, and the result screen is
        # the desktop's for that side, the robot still off.
        browser.press(Keys.SPACE)
        results = {side: reference(800, 600, "return", "result=%d" % side) for side in (1, 2)}
        side = wait_for("the result screen", lambda: next(
            (s for s, want in results.items() if first_difference(browser.shot(), want) is None), None), 60)
        # Up and Down now set the next rally's speed.
        browser.press(Keys.UP)
        self.shows(reference(800, 600, "return", "result=%d" % side, "up"), "Speed 11")
        browser.press(Keys.DOWN, Keys.DOWN)
        self.shows(reference(800, 600, "return", "result=%d" % side, "down"), "Speed 9")
        browser.press(*[Keys.DOWN] * 9)
        self.shows(reference(800, 600, "return", "result=%d" % side, *["down"] * 9), "Speed 1")
        # At speed 1 the ball takes 6 s to reach a paddle, however slow the
        # machine, as it moves by frames: time to steer both paddles there
        # and back. W steers red (the robot is off) and Down steers blue;
        # then S and Up. A held key takes a paddle off the court in about
        # 0.6 s: the driver lets go of them before then, and the paddles
        # wait where they stopped for a look, however long it takes.
        def steer():
            try:
                wait_for("the court", lambda: paddles() == (250, 250), 10)
            except AssertionError as e:
                raise RallyOver(str(e))
            browser.hold(("w", Keys.DOWN), 0.3)
            paddles_until("red above 200, blue below 300", lambda r, b: r < 200 and b > 300)
            browser.hold(("s", Keys.UP), 0.6)
            paddles_until("red below 250, blue above 250", lambda r, b: r > 250 and b < 250)

        def recover():
            # Either side may have won the rally cut short; the speed is 1.
            browser.let_go()
            speed_1 = [reference(800, 600, "return", "result=%d" % s, *["down"] * 9) for s in (1, 2)]
            wait_for("the result screen of a rally cut short", lambda: any(
                first_difference(browser.shot(), want) is None for want in speed_1), 30)
        in_a_rally(lambda: browser.press(Keys.SPACE), steer, recover)


class Density(PageTest):
    """A screen with more than one pixel to a CSS pixel, as a phone's: the
    canvas has the screen's pixels and the picture is fitted to them as the
    desktop fits a window of that size."""

    def dense(self, w, h, ratio, mobile=False):
        browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                       {"width": w, "height": h, "deviceScaleFactor": ratio, "mobile": mobile})

    def open_dense(self, w, h, ratio, mobile=False):
        self.dense(w, h, ratio, mobile)
        browser.open(server.url)
        self.assertIsNone(browser.first_frame(), "the page at %dx%d, %gx" % (w, h, ratio))

    def canvas(self):
        return browser.js("const c = document.getElementById('canvas'); return [c.width, c.height]")

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            browser.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
            browser.size(800, 600)

    def test_the_canvas_has_the_screens_pixels_and_the_picture_fills_them(self):
        # The screenshot is in the screen's pixels, as the desktop window is.
        # At 800x600 and 2x each of the picture's pixels is 2x2 of the screen's.
        for w, h, ratio, mobile, want in ((800, 600, 2, False, [1600, 1200]), (800, 800, 2, False, [1600, 1600]),
                                          (844, 390, 3, True, [2532, 1170]),
                                          (853, 480, 1.5, False, [1280, 720]),
                                          (411, 731, 2.625, True, [1079, 1919]), (800, 600, 1, False, [800, 600])):
            with self.subTest(size="%dx%d" % (w, h), ratio=ratio):
                self.open_dense(w, h, ratio, mobile)
                self.assertEqual(wait_for("the canvas at %s" % want, lambda: self.canvas() == want and want, 10),
                                 want)
                self.shows(reference(*want), "the start screen at %dx%d" % tuple(want), 30)

    def test_a_change_of_density_on_a_live_page_is_followed(self):
        # As a move to another screen or a zoom would: the CSS size stays.
        self.start()
        self.shows(reference(800, 600), "the start screen")
        for ratio in (2, 1, 3, 1):
            want = [800 * ratio, 600 * ratio]
            self.dense(800, 600, ratio)
            wait_for("the canvas at %s" % want, lambda: self.canvas() == want, 10)
            self.shows(reference(*want), "the start screen at %dx" % ratio, 30)
            whole = [p for p in browser.presents() if [0, 0] + want in p["parts"]]
            self.assertTrue(whole, "no whole present at %dx" % ratio)
        browser.press(Keys.RETURN)
        self.shows(reference(800, 600, "return"), "Return after the changes")

    def test_a_resize_at_twice_as_dense_never_gives_the_canvas_its_css_size(self):
        # The browser would paint a canvas cleared at half its pixels, blown
        # up, until the next frame put the picture on it.
        self.open_dense(800, 600, 2)
        self.shows(reference(1600, 1200), "the start screen")
        browser.js("""const c = document.getElementById('canvas');
                      window.vantuSizes = [];
                      new MutationObserver(() => vantuSizes.push([c.width, c.height]))
                          .observe(c, {attributes: true, attributeFilter: ['width', 'height']});""")
        for w, h in ((1000, 700), (640, 480), (800, 600)):
            self.dense(w, h, 2)
            self.shows(reference(2 * w, 2 * h), "the start screen after a resize to %dx%d" % (w, h), 30)
        sizes = browser.js("return vantuSizes")
        self.assertTrue(sizes, "the canvas never changed")
        self.assertEqual([s for s in sizes if s not in ([2000, 1400], [1280, 960], [1600, 1200])], [], sizes)

    def test_at_twice_as_dense_a_present_puts_only_what_changed(self):
        self.open_dense(800, 600, 2)
        self.shows(reference(1600, 1200), "the start screen")
        self.assertIn([0, 0, 1600, 1200], browser.presents()[0]["parts"], "the first present")
        presents = []

        def two_seconds():
            browser.press(Keys.SPACE)
            presents.extend(browser.presents())
            return len(presents) > 1 and presents[-1]["t"] - presents[0]["t"] > 2000

        wait_for("two seconds of rallies", two_seconds, 60, 0.5)
        parts = [part for p in presents for part in p["parts"]]
        self.assertEqual([p for p in parts if p[0] < 0 or p[1] < 0 or p[0] + p[2] > 1600 or p[1] + p[3] > 1200],
                         [], "parts off the canvas")
        areas = sorted(sum(w * h for _, _, w, h in p["parts"]) for p in presents)
        self.assertLess(areas[len(areas) // 2], 1600 * 1200 // 10, "the median present's area")

    def test_a_finger_at_three_times_as_dense_lands_where_the_picture_is(self):
        # At 844x390 the picture is 520x390 from x = 162: a tap on the bar
        # left of it only steers; a tap on it is Space, which starts a rally.
        # The result screen's buttons show on a touch screen, on the bars:
        # the rest of the page is the desktop window.
        browser.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        self.open_dense(844, 390, 3, True)
        buttons = browser.button_boxes()
        self.shows(reference(2532, 1170), "the start screen", skip=buttons)

        browser.tap(158, 200)
        browser.press(Keys.RETURN)
        self.shows(reference(2532, 1170, "return"), "Return after a tap on the bar", skip=buttons)
        browser.tap(166, 200)
        wait_for("a rally after a tap on the picture",
                 lambda: first_difference(browser.shot(), reference(2532, 1170, "return"), buttons) is not None)


# A portal's page: the game in a frame of its own, from another origin.
PORTAL = """<!doctype html>
<html><head><meta charset="utf-8"><title>Portal</title><link rel="icon" href="data:,">
<style>body { margin: 0; background: #fff; } iframe { border: 0; display: block; }</style></head>
<body><p style="margin: 0; height: %dpx">Play Vantu</p>
<iframe id="game" src="%s" width="%d" height="%d"></iframe></body></html>
"""


class Portal(PageTest):
    """The page in a portal's frame, where keys reach it only once it has
    the focus: a click or a tap on the game gives it."""

    def test_a_click_or_a_tap_on_the_game_in_a_frame_gives_it_the_keys(self):
        folder = tempfile.mkdtemp(dir=SCRATCH)
        top, w, h = 40, 1000, 600  # the picture 800x600, a black bar 100 wide either side
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(PORTAL % (top, server.url, w, h))
        portal = Server(folder)
        # A tap on the picture is Space on the start screen: this one is on
        # the bar left of it, where a finger only steers.
        try:
            for how, touch, give_focus in (
                    ("a click", False, lambda: ActionChains(browser.driver).move_to_element_with_offset(
                        browser.driver.find_element(By.ID, "game"), 0, 0).click().perform()),
                    ("a tap", True, lambda: browser.tap(50, top + 300))):
                with self.subTest(how):
                    browser.size(1200, 800)
                    browser.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                                   {"enabled": touch, "maxTouchPoints": 5})
                    browser.open(portal.url)
                    browser.driver.switch_to.frame(browser.driver.find_element(By.ID, "game"))
                    wait_for("the game's first frame in the frame", browser.playing)
                    # On a touch screen the result screen's buttons show beside
                    # the picture: the rest of the frame is the desktop window.
                    buttons = browser.button_boxes()
                    browser.driver.switch_to.default_content()
                    frame = lambda: browser.shot(0, top, w, h)
                    last = [None]

                    def shows(want):
                        last[0] = first_difference(frame(), want, buttons)
                        return last[0] is None

                    wait_for("the start screen in the frame", lambda: shows(reference(w, h)))
                    give_focus()
                    browser.press(Keys.RETURN)
                    try:
                        wait_for("Return after %s in the frame" % how, lambda: shows(reference(w, h, "return")))
                    except AssertionError:
                        self.fail("Return after %s in the frame: %s" % (how, last[0]))
        finally:
            browser.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
            browser.driver.switch_to.default_content()
            portal.close()


# From the first putImageData on, for `period` ms, each one holds the page
# `hold` ms, as a machine too slow for 60 frames a second would; meanwhile a
# chain of timers notes each turn the browser gets.
SLOW_FRAMES = """
const period = arguments[0], hold = arguments[1];
const now = performance.now.bind(performance);
const put = CanvasRenderingContext2D.prototype.putImageData;
const slow = window.vantuSlow = {puts: [], turns: [], over: false};
let until = null;
CanvasRenderingContext2D.prototype.putImageData = function () {
  const t = now();
  if (until === null)
    until = t + period;
  if (t < until) {
    while (now() - t < hold) {}
    slow.puts.push([t, now()]);
  }
  return put.apply(this, arguments);
};
(function turn() {
  slow.turns.push(now());
  slow.over = until !== null && now() > until;
  if (!slow.over)
    setTimeout(turn, 0);
})();
"""


class Pacing(PageTest):
    def test_no_second_holds_more_than_sixty_presents_and_only_changes_are_put(self):
        self.start()
        browser.presents()
        # Rallies with the robot on: Space now and then starts the next one.
        presents = []

        def six_seconds():
            browser.press(Keys.SPACE)
            presents.extend(browser.presents())
            return len(presents) > 1 and presents[-1]["t"] - presents[0]["t"] > 6000

        wait_for("six seconds of rallies", six_seconds, 60, 0.5)
        times = [p["t"] / 1000.0 for p in presents]
        span = times[-1] - times[0]
        # Strictly: no closed one-second span holds 61 presents.
        start = 0
        for end, t in enumerate(times):
            while t - times[start] > 1.0:
                start += 1
            self.assertLessEqual(end - start + 1, 60, "presents in the second before %.3f s" % t)
        # Only a broken pacing goes below this, however busy the machine.
        self.assertGreater(len(times) / span, 10.0)
        # In a rally a present puts the paddles and the ball, not the court.
        areas = sorted(sum(w * h for _, _, w, h in p["parts"]) for p in presents)
        self.assertLess(areas[len(areas) // 2], 800 * 600 // 10, "the median present's area")

    def test_late_frames_still_leave_the_browser_its_turn(self):
        self.start()
        self.shows(reference(800, 600), "the start screen")
        # Every frame of the rally is late, for two and a half seconds. The
        # rally lasts longer: blue's paddle, where it stands, sends the ball
        # back to red's side, 110 frames at least.
        browser.js(SLOW_FRAMES, 2500, 20)
        browser.press(Keys.SPACE)
        slow = wait_for("the slow frames to pass", lambda: browser.js("return vantuSlow.over && vantuSlow"), 30)
        first, last = slow["puts"][0][0], slow["puts"][-1][1]
        self.assertGreater(last - first, 2000, "how long the frames were late")
        turns = [first] + [t for t in slow["turns"] if first < t < last] + [last]
        # A frame here is 20 ms for each part it puts, about 60 ms in all:
        # the longest wait is a frame or two, however busy the machine;
        # with no turn, all of it.
        longest = max(b - a for a, b in zip(turns, turns[1:]))
        self.assertLess(longest, 1000, "the longest the page did not answer, in ms")

    def test_a_still_screen_presents_nothing(self):
        self.start()
        self.shows(reference(800, 600), "the start screen")
        browser.presents()
        wait_for("a second to pass", lambda: browser.js("return performance.now()") > 0)
        before = browser.js("return performance.now()")
        wait_for("a second to pass", lambda: browser.js("return performance.now()") - before > 1000)
        self.assertEqual(browser.presents(), [])


def cut(name, size=None):
    """A change to a page's folder: its file `name` cut to its first `size`
    bytes, or to half."""
    def change(folder):
        path = os.path.join(folder, name)
        whole = os.path.getsize(path)
        os.truncate(path, whole // 2 if size is None else min(size, whole))
    return change


def removed(name):
    """A change to a page's folder: its file `name` gone."""
    return lambda folder: os.remove(os.path.join(folder, name))


class Failures(unittest.TestCase):
    """A broken page: the line the desktop game prints, shown where the
    picture was and in the console, and no loading figure left behind."""

    def broken_page(self, change):
        folder = tempfile.mkdtemp(dir=SCRATCH)
        shutil.rmtree(folder)
        shutil.copytree(PAGE, folder)
        change(folder)
        return folder

    def desktop_line(self, folder):
        """What the desktop game says of the same data files."""
        run = subprocess.run([GAME], cwd=folder, env=dict(os.environ, SDL_VIDEODRIVER="dummy"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60, text=True)
        self.assertEqual(run.returncode, 1)
        return run.stderr.strip().splitlines()[-1]

    def shows_line(self, folder, line, alone=True):
        """The page shows a line that starts with `line`, and logs it; when
        `alone`, nothing else but the browser's note of a 404."""
        served = Server(folder)
        try:
            return self.visit_shows_line(served.url, line, alone)
        finally:
            served.close()
            browser.console()

    def visit_shows_line(self, url, line, alone):
        browser.size(800, 600)
        browser.console()
        browser.open(url)
        try:
            wait_for("the line " + line, lambda: (browser.status() or "").startswith(line) or browser.playing())
        except AssertionError as e:
            self.fail("%s; the page shows %r" % (e, browser.status()))
        shown = browser.status()
        self.assertIsNotNone(shown, "the game plays instead of showing " + line)
        self.assertNotIn("\n", shown)
        logged = [m for level, m in browser.console() if "Failed to load resource" not in m]
        self.assertTrue([m for m in logged if shown in m.replace('\\"', '"')], logged)
        if alone:
            self.assertEqual(len(logged), 1, logged)
        return shown

    def test_a_broken_data_file_is_named_as_on_the_desktop(self):
        # The game's own checks give the desktop's line exactly; a decoder's
        # reason may differ: the page decodes PNG with SDL2_image's own code,
        # Debian's SDL2_image with libpng.
        for what, change, exact in (("red.png cut", cut("assets/red.png", 100), False),
                                    ("background.jpg empty", cut("assets/background.jpg", 0), True),
                                    ("background.jpg cut", cut("assets/background.jpg", 5000), True),
                                    ("font.TTF cut", cut("assets/font.TTF", 5000), True),
                                    ("zorvi.png missing", removed("assets/zorvi.png"), True)):
            with self.subTest(what):
                folder = self.broken_page(change)
                line = self.desktop_line(folder)
                self.assertRegex(line, r"^vantu: cannot load assets/")
                shown = self.shows_line(folder, line if exact else line[:line.index(".png: ") + 6])
                self.assertGreater(len(shown), len("vantu: cannot load assets/red.png: "), shown)

    def test_a_missing_or_broken_game_file_is_named(self):
        for change, line in ((removed("vantu.wasm"), "vantu: cannot load vantu.wasm: 404 Not Found"),
                             (cut("vantu.wasm"), "vantu: the game stopped: "),
                             (removed("vantu.js"), "vantu: cannot load vantu.js"),
                             (cut("vantu.js"), "vantu: cannot load vantu.js: Uncaught SyntaxError: "),
                             (cut("vantu.js", 0), "vantu: cannot load vantu.js: it does not start the game")):
            with self.subTest(line):
                self.shows_line(self.broken_page(change), line, alone=False)

    def test_an_error_in_the_game_itself_stops_it_with_a_line(self):
        # Not the loader's own failures: the game's code throwing or
        # trapping at each stage, which would otherwise leave a black or
        # frozen picture with nothing said. The canvas's box is asked for
        # before every frame.
        def appended(text):
            def change(folder):
                with open(os.path.join(folder, "vantu.js"), "a") as f:
                    f.write("\n" + text + "\n")
            return change

        def box_throws(after, throw):
            return appended("var calls = 0, box = Module.canvas.getBoundingClientRect;\n"
                            "Module.canvas.getBoundingClientRect = function () {\n"
                            "  if (++calls > %d) %s;\n"
                            "  return box.call(this);\n"
                            "};" % (after, throw))

        # A call through the wasm's table far past its end: a trap of the
        # wasm's own, not of the game's script.
        trap = "Module.dynCall_v(0x7fffffff)"
        for where, change, line, played in (
                ("before main", appended("Module.preRun.push(function () { throw new RangeError('planted'); });"),
                 "RangeError: planted", False),
                ("in the first frame", box_throws(0, "throw new RangeError('planted')"), "RangeError: planted", False),
                ("in its own script while it plays", box_throws(60, "null.planted"), "TypeError: ", True),
                ("a trap while it plays", None, "RuntimeError: ", True)):
            with self.subTest(where):
                line = "vantu: the game stopped: " + line
                served = Server(self.broken_page(change or (lambda folder: None)))
                try:
                    browser.size(800, 600)
                    browser.console()
                    browser.open(served.url)
                    if not change:
                        wait_for("the game's first frame", browser.playing)
                        browser.js("document.getElementById('canvas').getBoundingClientRect = "
                                   "function () { %s; };" % trap)
                    shown = wait_for("the line " + line, lambda: (browser.status() or "").startswith("vantu: ")
                                     and browser.status(), seen=browser.status)
                    self.assertTrue(shown.startswith(line), shown)
                    self.assertNotIn("\n", shown)
                    self.assertIn(shown, "\n".join(m for level, m in browser.console()))
                    drew = browser.js("return window.vantuPresents.length > 0 || !!window.vantuMissed")
                    self.assertEqual(drew, played, "whether the game drew before it stopped")
                finally:
                    served.close()
                    browser.console()

    def test_a_second_visit_loads_what_the_server_has_now(self):
        # A server may let the browser keep the files for a year without
        # asking; a player who comes back after an update still gets the
        # new game and data files. Here the update breaks one.
        def new_script(folder):
            # Whole or not at all, as an update should be: the worker may be
            # fetching the folder right now, and a file caught half written
            # in the same second as the whole one is the same file to a
            # server that only tells Last-Modified.
            path = os.path.join(folder, "vantu.js")
            with open(path + ".new", "w") as f:
                f.write("Module.printErr('vantu: the new vantu.js');\n")
            os.replace(path + ".new", path)

        for what, change, exact in (("vantu.wasm cut", cut("vantu.wasm"), False),
                                    ("vantu.js replaced", new_script, "vantu: the new vantu.js"),
                                    ("zorvi.png removed", removed("assets/zorvi.png"), True)):
            with self.subTest(what):
                folder = self.broken_page(lambda folder: None)
                # Built an hour ago: the update's files are newer by the
                # second, which is all that Last-Modified tells.
                built = time.time() - 3600
                for place, _, names in os.walk(folder):
                    for name in names:
                        os.utime(os.path.join(place, name), (built, built))
                served = Server(folder, {"Cache-Control": "max-age=31536000"})
                try:
                    browser.size(800, 600)
                    browser.open(served.url)
                    wait_for("the game's first frame", browser.playing)
                    change(folder)
                    if isinstance(exact, str):
                        line = exact
                    else:
                        line = self.desktop_line(folder) if exact else "vantu: the game stopped: "
                    self.visit_shows_line(served.url, line, alone=bool(exact))
                finally:
                    served.close()
                    browser.console()

    def test_a_page_opened_as_a_file_says_to_serve_it(self):
        browser.open("file://" + os.path.join(PAGE, "index.html"))
        line = wait_for("the line", browser.status)
        self.assertEqual(line, "vantu: this page must come from a web server, not a file "
                               "(python3 -m http.server in its folder)")
        browser.console()


class Loading(PageTest):
    def test_the_page_counts_up_while_it_loads(self):
        # A slow line: about 2 s for the page's 1.4 MB.
        browser.driver.execute_cdp_cmd("Network.enable", {})
        browser.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        browser.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 20, "downloadThroughput": 700000, "uploadThroughput": 700000})
        try:
            browser.size(800, 600)
            browser.open(server.url)
            seen = []

            def played():
                text = browser.status()
                if text is not None and (not seen or seen[-1] != text):
                    seen.append(text)
                return browser.playing()

            wait_for("the game after a slow load", played, 30, 0.02)
        finally:
            browser.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
            browser.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})
        figures = [int(t.split(": ")[1].rstrip(" %")) for t in seen if t.startswith("Loading Vantu: ")]
        self.assertEqual(len(figures), len(seen), seen)
        self.assertEqual(figures, sorted(figures), "the figure only grows")
        self.assertTrue([f for f in figures if 0 < f < 100], seen)
        self.shows(reference(800, 600), "the start screen after a slow load")

    def test_a_browser_without_webassembly_is_told_so(self):
        hidden = browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                                {"source": "delete window.WebAssembly;"})["identifier"]
        try:
            browser.open(server.url)
            wait_for("the line", lambda: browser.status() == "Vantu needs WebAssembly, which this browser does not have.")
        finally:
            browser.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": hidden})


class Build(unittest.TestCase):
    """scripts/build-web's own build of the game, beside the page's folder."""

    def test_the_page_is_linked_again_when_a_script_its_link_reads_changes(self):
        game = os.path.join(os.path.dirname(PAGE), "game")
        if not os.path.exists(os.path.join(game, "build.ninja")):
            self.skipTest("the page comes from no scripts/build-web beside it: " + PAGE)

        def ninja(*args):
            return subprocess.run(["ninja", "-C", game] + list(args), check=True, capture_output=True,
                                  text=True).stdout
        # The link is the last command that makes vantu.js; the scripts it
        # reads are named by these flags.
        link = shlex.split(ninja("-t", "commands", "vantu.js").strip().splitlines()[-1])
        flags = ("--js-library", "--pre-js", "--post-js", "--extern-pre-js", "--extern-post-js")
        scripts = {os.path.realpath(os.path.join(game, b)) for a, b in zip(link, link[1:]) if a in flags}
        self.assertTrue(scripts, "no script in the link: %s" % link)
        # What ninja compares with vantu.js to know whether to link again:
        # its inputs, explicit and implicit, not those it waits for alone.
        inputs = set()
        for line in ninja("-t", "query", "vantu.js").splitlines():
            line = line.strip()
            if line.startswith("outputs:"):
                break
            if not line.startswith(("||", "input:", "vantu.js:")):
                inputs.add(os.path.realpath(os.path.join(game, line.lstrip("| "))))
        self.assertEqual(scripts - inputs, set(), "scripts whose change would leave the old page")


if __name__ == "__main__":
    unittest.main()
