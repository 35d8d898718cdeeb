"""The page on phones and tablets, and with game pads, in headless Chromium:
the result screen's buttons (Play, Robot, Faster, Slower) under their keys'
rules, where they show and where they go, the keys' focus after a tap; a
whole game by touch alone on a phone, two fingers on a tablet, and two pads
through the browser's Gamepad API."""
import functools
import http.server
import math
import os
import re
import shutil
import tempfile
import threading
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page import BUTTONS, Browser, RallyOver, Server, first_difference, in_a_rally, reference, wait_for

PAGE = os.environ["VANTU_WEB_PAGE"]


def setUpModule():
    global server, browser
    server = Server(PAGE)
    browser = Browser()


def tearDownModule():
    browser.close()
    server.close()


class Screen:
    """A page of w x h CSS pixels on a screen of `ratio` pixels to a CSS
    pixel, and the picture on it, placed plainly as tests/scale_reference.h
    places it on the canvas's pixels (none of the sizes here is within 2 %
    of 800x600 but 800x600 itself, 1:1 either way)."""

    def __init__(self, w, h, ratio):
        self.w, self.h, self.ratio = w, h, ratio
        self.pixels = (round(w * ratio), round(h * ratio))
        pw, ph = self.pixels
        aw, ah = (pw, pw * 600 // 800) if pw * 600 <= ph * 800 else (ph * 800 // 600, ph)
        self.area = ((pw - aw) // 2, (ph - ah) // 2, aw, ah)  # in the screen's pixels
        self.picture = tuple(v / ratio for v in self.area)  # in CSS pixels

    def __str__(self):
        return "%dx%d at %gx" % (self.w, self.h, self.ratio)

    def point(self, px, py):
        """The CSS point over the middle of the picture's pixel (px, py)."""
        x, y, w, h = self.area
        return ((x + (px + 0.5) * w / 800) / self.ratio, (y + (py + 0.5) * h / 600) / self.ratio)

    def on_bar(self):
        """A CSS point on the black bar beside or above the picture."""
        return self.point(-20, 300) if self.picture[0] > 0 else self.point(400, -20)

    def css_box(self, px0, py0, px1, py1):
        """Whole CSS pixels inside the picture's pixels [px0, px1) x [py0, py1)."""
        x0, y0 = self.point(px0, py0)
        x1, y1 = self.point(px1 - 1, py1 - 1)
        return math.ceil(x0), math.ceil(y0), math.floor(x1) - math.ceil(x0), math.floor(y1) - math.ceil(y0)


PHONE = Screen(844, 390, 3)      # landscape: the picture 520x390 from x = 162
PORTRAIT = Screen(390, 844, 3)   # the picture 390x292 from y = 276
TABLET = Screen(1024, 768, 2)    # exactly 4:3: no room beside or below
SQUARE = Screen(800, 800, 1)     # the picture 800x600 from y = 100
WIDE = Screen(1000, 600, 1)      # the picture 800x600 from x = 100
DESKTOP = Screen(800, 600, 1)


# What the result screen says: who won, and the robot and the speed.
STRIPS = ((150, 125, 650, 200), (180, 535, 620, 600))


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


class HeldBack:
    """A folder served on 127.0.0.1 as page.Server serves it, but for the
    second half of the file `held`, which waits for let_go(): the page
    shows how far it has got for as long as the test needs."""

    def __init__(self, folder, held):
        gate = self.gate = threading.Event()

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = os.path.join(folder, held)
                if self.path.split("?")[0] != "/" + held or not os.path.exists(path):
                    return super().do_GET()
                with open(path, "rb") as f:
                    data = f.read()
                self.send_response(200)
                self.send_header("Content-Type", self.guess_type(path))
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                gate.wait(120)
                self.wfile.write(data[len(data) // 2:])

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        self.httpd.daemon_threads = True
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]

    def let_go(self):
        self.gate.set()

    def close(self):
        self.gate.set()
        self.httpd.shutdown()
        self.httpd.server_close()


class PhoneTest(unittest.TestCase):
    def setUp(self):
        browser.console()

    def tearDown(self):
        try:
            errors = [m for level, m in browser.console() if level in ("SEVERE", "WARNING")]
            self.assertEqual(errors, [], "the console")
        finally:
            browser.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
            browser.size(800, 600)

    def open(self, screen, touch=True):
        """The page on that screen: a touch screen's (a coarse pointer), or
        a desktop's (a mouse, no touch yet)."""
        self.open_only(screen, server.url, touch)
        self.assertIsNone(browser.first_frame("the game's first frame on " + str(screen)), str(screen))

    def open_only(self, screen, url, touch=True):
        """The page at `url` on that screen, not waiting for the game."""
        browser.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                       {"enabled": touch, "maxTouchPoints": 5})
        browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": screen.w, "height": screen.h, "deviceScaleFactor": screen.ratio, "mobile": screen.ratio > 1})
        browser.open(url)
        self.screen = screen

    # --- what the player sees -------------------------------------------------

    def label(self):
        """What the result screen says, as the page shows it: the picture's
        banner of who won (x 150..650, y 125..200) and its line of robot and
        speed (x 180..620, y 535..600), clear of the buttons over the
        picture's corners, in the screen's pixels."""
        return [browser.shot(*self.screen.css_box(*strip)) for strip in STRIPS]

    def want_label(self, *steps):
        s = self.screen
        r = s.ratio
        whole = reference(s.pixels[0], s.pixels[1], *steps)
        return [whole.crop(*[v * r for v in s.css_box(*strip)]) for strip in STRIPS]

    def quiet(self):
        """Waits until the game has presented nothing for 0.3 s: whatever a
        tap did is on the screen."""
        browser.presents()
        last = [time.monotonic()]

        def still():
            if browser.presents():
                last[0] = time.monotonic()
            return time.monotonic() - last[0] > 0.3
        wait_for("the screen to stand still", still, 10)

    def shows_label(self, what, *steps, limit=10):
        """The line reads as the desktop's after those steps, and still does
        once the screen stands still (a second step would show by then)."""
        want = self.want_label(*steps)
        last = [None]

        def differs():
            return next((d for d in map(first_difference, self.label(), want) if d), None)

        def same():
            last[0] = differs()
            return last[0] is None
        try:
            wait_for(what, same, limit)
            self.quiet()
            self.assertIsNone(differs(), what + " once the screen stood still")
        except AssertionError as e:
            self.fail("%s: %s (%s)" % (what, last[0], e))

    def paddles(self):
        """The tops of red's and blue's paddles on the picture, in picture
        pixels (within a pixel), None where none shows: a rally runs."""
        s = self.screen
        x, top, w, h = s.picture

        def top_of(px, colour_of):
            cx = math.floor(s.point(px, 0)[0])
            column = browser.shot(cx, math.ceil(top), 1, math.floor(h))
            row = next((y for y in range(column.height) if colour_of(column.at(0, y))), None)
            return None if row is None else round((row + math.ceil(top) * s.ratio - s.area[1]) * 600 / s.area[3])
        return (top_of(15, lambda c: c[0] > 150 and c[1] < 120 and c[2] < 120),
                top_of(765, lambda c: c[2] > 150 and c[0] < 120))

    def which_label(self, what, *options, limit=30):
        """Which of `options` (each the desktop's steps) the line reads as,
        once the screen stands still on it; within `limit` seconds, which
        leaves time for a rally to end."""
        wants = [self.want_label(*steps) for steps in options]
        last = [None]

        def shown():
            got = self.label()
            last[0] = [next((d for d in map(first_difference, got, want) if d), None) for want in wants]
            return next((i + 1 for i, d in enumerate(last[0]) if d is None), None)
        try:
            wait_for(what, shown, limit)
            self.quiet()
            i = wait_for(what + " once the screen stood still", shown, 1)
        except AssertionError as e:
            self.fail("%s: %s (%s)" % (what, last[0], e))
        return options[i - 1]

    def rally(self, what="a rally"):
        """The paddles once a rally shows, within 10 s."""
        try:
            return wait_for(what, lambda: (lambda p: p if p[0] is not None else None)(self.paddles()), 10)
        except AssertionError as e:
            raise RallyOver("%s: no rally seen (%s)" % (what, e))

    def paddles_until(self, what, test, limit=10):
        """The paddles once `test(red, blue)` holds in the rally; RallyOver
        if the rally ends first."""
        seen = [None]

        def look():
            p = self.paddles()
            if p == (None, None):
                last = ", the paddles last at %s" % (seen[0],) if seen[0] else ""
                raise RallyOver("%s: the rally ended first%s" % (what, last))
            seen[0] = p
            return p if None not in p and test(*p) else None
        return wait_for(what, look, limit, seen=lambda: "the paddles at %s" % (seen[0],))

    def blue_until(self, what, test, limit=10):
        return self.paddles_until(what, lambda red, blue: test(blue), limit)[1]

    def in_rally(self, what):
        """The paddles of the rally that runs; RallyOver if none does."""
        p = self.paddles()
        if p == (None, None):
            raise RallyOver("%s: the rally ended first" % what)
        return p

    def stays(self, what, side):
        """The paddle (0 red, 1 blue) stands where it is for 8 frames of the
        rally; RallyOver if the rally ends first."""
        before = self.in_rally(what)[side]
        browser.presents()
        seen = []
        wait_for("8 frames", lambda: seen.extend(browser.presents()) or len(seen) >= 8, 10)
        self.assertEqual(self.in_rally(what)[side], before, what)

    def play(self, start, steps, recover):
        """`start`, then `steps` in the rally it starts, a new one after
        `recover` when a slow machine ended it first (in_a_rally); every
        finger up before `recover`."""
        def again():
            browser.let_go()
            recover()
        return in_a_rally(start, steps, again)

    # --- touches ----------------------------------------------------------------

    def button(self, name):
        box = browser.buttons().get(name)
        self.assertIsNotNone(box, "the %s button shows" % name)
        return box[0] + box[2] / 2, box[1] + box[3] / 2

    def tap(self, name):
        browser.tap(*self.button(name))

    def hold(self, name, finger=9):
        x, y = self.button(name)
        browser.touch("touchStart", (x, y, finger))

    def lift(self):
        browser.touch("touchEnd")


class Buttons(PhoneTest):
    def test_each_button_is_its_key_under_the_keys_rules(self):
        # Play is Space, Robot Return, Faster Up and Slower Down: one step a
        # tap, the speed kept before the first rally, and in a rally only
        # what the held keys do there, for as long as the finger holds.
        self.open(SQUARE)
        self.shows_label("the start screen")
        self.tap("Faster")
        self.tap("Slower")
        self.tap("Faster")
        self.shows_label("the speed kept before the first rally")
        self.tap("Robot")
        self.shows_label("Robot: the robot off", "return")
        self.tap("Robot")
        self.shows_label("Robot again: the robot on")
        # A first rally, ended at once: Faster held is Up held, blue goes
        # away from the ball, and across the rally's end it steps nothing.
        def first():
            self.rally("Play: a rally")
            self.hold("Faster")
        self.play(lambda: self.tap("Play"), first,
                  lambda: self.shows_label("a first rally cut short", "result=1", limit=30))
        self.shows_label("the result, the speed as it was", "result=1", limit=30)
        self.lift()
        self.tap("Faster")
        self.shows_label("Faster: speed 11", "result=1", "up")
        self.tap("Slower")
        self.tap("Slower")
        self.shows_label("Slower twice: speed 9", "result=1", "down")
        for _ in range(8):
            self.tap("Slower")
        self.shows_label("Slower eight times more: speed 1", "result=1", *["down"] * 9)
        # At speed 1 the ball takes 6 s to reach blue, however slow the
        # machine, as it moves by frames.
        speed_1 = ("result=1",) + ("down",) * 9

        def steer():
            self.assertEqual(self.rally("Play: the next rally"), (250, 250))
            self.tap("Robot")  # Return in a rally: nothing
            self.hold("Slower")
            self.blue_until("Slower held: blue down", lambda b: b > 280)
            self.lift()
            self.stays("Slower let go: blue stops", 1)
            self.hold("Faster")
            self.blue_until("Faster held: blue up", lambda b: b < 200)
            self.lift()
            self.stays("Faster let go: blue stops", 1)
            blue = self.in_rally("blue")[1]  # well above where a new rally puts it
            self.tap("Play")  # Space in a rally: nothing, the paddles stay
            self.stays("Play in a rally: nothing starts again", 1)
            self.assertEqual(self.in_rally("Play in a rally")[1], blue)

        def recover():
            # A tap after the rally's end was its key on the result screen
            # (a late Play a rally of its own, which blue at 250 misses).
            shown = self.which_label("a rally cut short", speed_1, speed_1 + ("return",), speed_1 + ("up",),
                                     speed_1 + ("return", "up"))
            if "return" in shown:
                self.tap("Robot")
            if "up" in shown:
                self.tap("Slower")
            self.shows_label("a rally cut short, put back", *speed_1)
        self.play(lambda: self.tap("Play"), steer, recover)
        # The ball passes blue; the robot and the speed are as they were.
        self.shows_label("the rally's result: the robot and the speed as they were", *speed_1, limit=30)

    def test_the_buttons_show_on_a_touch_screen_only(self):
        # A desktop with a mouse: none (test_page.py's pictures of the
        # whole page are the desktop window's).
        for screen in (SQUARE, PHONE):
            with self.subTest(str(screen)):
                self.open(screen, touch=False)
                self.assertEqual(browser.buttons(), dict.fromkeys(BUTTONS), str(screen))
                # Until a first touch, on the bar beside or above the
                # picture, where a finger only steers.
                browser.tap(*screen.on_bar())
                wait_for("the buttons after a first touch", lambda: None not in browser.buttons().values())
                self.assertEqual(sorted(browser.buttons()), sorted(BUTTONS))
        # A coarse pointer: at once, before any touch.
        self.open(PHONE)
        self.assertNotIn(None, browser.buttons().values())
        self.assertEqual(sorted(browser.buttons()), sorted(BUTTONS))

    def test_the_buttons_show_only_while_the_game_plays(self):
        # Not over the loading figure, nor over the line that stops the
        # game, even after a touch: a tap there would be a key for no game.
        scratch = tempfile.mkdtemp(prefix="vantu-phone-")
        self.addCleanup(shutil.rmtree, scratch, True)
        # No worker: it has no part here, and would still be fetching the
        # folder as its server closes.
        no_worker = browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": "Object.defineProperty(navigator, 'serviceWorker', {value: undefined});"})["identifier"]
        self.addCleanup(browser.driver.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument",
                        {"identifier": no_worker})

        def without(name):
            folder = os.path.join(scratch, name.replace("/", "-"))
            shutil.copytree(PAGE, folder)
            os.remove(os.path.join(folder, name))
            return folder

        for what, folder, line in (("the loading figure", PAGE, r"Loading Vantu: [1-9][0-9]? %$"),
                                   ("a missing data file", without("assets/zorvi.png"),
                                    r"vantu: cannot load assets/zorvi\.png"),
                                   ("a missing game file", without("vantu.wasm"),
                                    r"vantu: cannot load vantu\.wasm: 404")):
            with self.subTest(what):
                loading = folder == PAGE
                served = HeldBack(folder, "vantu.wasm")
                try:
                    if not loading:
                        served.let_go()
                    self.open_only(PHONE, served.url)
                    wait_for(what, lambda: re.match(line, browser.status() or ""),
                             seen=lambda: "the page shows %r" % browser.status())
                    self.assertEqual(browser.buttons(), dict.fromkeys(BUTTONS), what)
                    browser.tap(PHONE.w / 2, PHONE.h / 2)
                    self.assertEqual(browser.buttons(), dict.fromkeys(BUTTONS), "%s after a touch" % what)
                    self.assertRegex(browser.status() or "", line)
                    if loading:
                        # The rest of the game's file: the game plays, and
                        # the buttons show at once, in their places.
                        served.let_go()
                        wait_for("the game", browser.playing)
                        self.assertEqual(self.misplaced(PHONE, "beside"), [], "once the game plays")
                finally:
                    served.close()
                    if not loading:
                        browser.console()  # the line, and the browser's note of the 404

    def test_the_buttons_keep_off_the_picture_where_the_page_has_room(self):
        for screen, where in ((SQUARE, "below"), (PHONE, "beside"), (PORTRAIT, "below"), (TABLET, "over")):
            with self.subTest(str(screen)):
                self.open(screen)
                self.assertEqual(self.misplaced(screen, where), [])
                self.drawn_as_the_desktop_but_the_buttons(screen)
                if where == "over":
                    # A tap on a button there is its key alone, not also a
                    # tap on the picture (Space).
                    self.tap("Robot")
                    self.tap("Faster")
                    self.tap("Slower")
                    self.shows_label("Robot over the picture: no rally", "return")

    def test_the_buttons_follow_a_turn_and_a_resize(self):
        # Each way: the page at its first size, then at the next, where the
        # buttons must move to the room the next one has.
        for how, first, then, where in (("a turn", PHONE, PORTRAIT, "below"), ("a turn", PORTRAIT, PHONE, "beside"),
                                        ("a resize", SQUARE, WIDE, "beside"), ("a resize", WIDE, SQUARE, "below")):
            with self.subTest("%s from %s to %s" % (how, first, then)):
                self.open(first)
                metrics = {"width": then.w, "height": then.h, "deviceScaleFactor": then.ratio,
                           "mobile": then.ratio > 1}
                if how == "a turn":
                    metrics["screenOrientation"] = {"type": "portraitPrimary", "angle": 0} if then.h > then.w \
                        else {"type": "landscapePrimary", "angle": 90}
                browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
                self.screen = then
                wait_for("the buttons %s after %s" % (where, how), lambda: not self.misplaced(then, where),
                         seen=lambda: self.misplaced(then, where))
                self.drawn_as_the_desktop_but_the_buttons(then, wait=True)
                self.tap("Robot")
                self.shows_label("Robot after %s: off" % how, "return")

    def misplaced(self, screen, where):
        """What is wrong with where the buttons are on that screen, whose
        picture they must keep off, "below" or "beside" it, or be "over"."""
        boxes = browser.buttons()
        if None in boxes.values() or sorted(boxes) != sorted(BUTTONS):
            return ["the buttons that show: %s" % boxes]
        wrong = []
        picture = screen.picture
        for name, box in sorted(boxes.items()):
            if min(box[2], box[3]) < 44:
                wrong.append("%s is no finger's target: %s" % (name, box))
            if not (box[0] >= 0 and box[1] >= 0 and box[0] + box[2] <= screen.w and box[1] + box[3] <= screen.h):
                wrong.append("%s off the %dx%d page: %s" % (name, screen.w, screen.h, box))
            wrong += ["%s over %s" % (name, other) for other, second in boxes.items()
                      if other < name and overlap(box, second)]
            if (where == "over") != overlap(box, picture):
                wrong.append("%s %s the picture %s: %s" % (name, "off" if where == "over" else "on", picture, box))
            if where == "below" and box[1] < picture[1] + picture[3]:
                wrong.append("%s not below the picture %s: %s" % (name, picture, box))
        return wrong

    def drawn_as_the_desktop_but_the_buttons(self, screen, wait=False):
        """The picture and the rest of the page are the desktop window's
        (once the game has followed the page's size, if `wait`); each
        button shows on its box."""
        want = reference(*screen.pixels)
        boxes = browser.button_boxes()
        if wait:
            self.assertIsNone(browser.wait_to_show(want, skip=boxes), "the page but the buttons")
        got = browser.shot()
        self.assertIsNone(first_difference(got, want, boxes), "the page but the buttons")
        for box in boxes:
            self.assertIsNotNone(first_difference(got.crop(*box), want.crop(*box)), "a button drawn")


class Focus(PhoneTest):
    def test_after_a_button_the_keys_still_reach_the_game(self):
        for how in ("a tap", "a click"):
            with self.subTest(how):
                # A click needs a mouse: a desktop touch screen after its
                # first touch.
                self.open(SQUARE, touch=how == "a tap")
                if how == "a click":
                    browser.tap(*SQUARE.on_bar())
                    wait_for("the buttons", lambda: browser.buttons()["Robot"])
                    x, y = self.button("Robot")
                    body = browser.driver.find_element(By.TAG_NAME, "body")
                    ActionChains(browser.driver).move_to_element_with_offset(
                        body, int(x - SQUARE.w / 2), int(y - SQUARE.h / 2)).click().perform()
                else:
                    self.tap("Robot")
                self.shows_label("Robot after %s: off" % how, "return")
                self.assertEqual(browser.js("return document.activeElement === document.body"), True,
                                 "the focus after %s" % how)
                browser.press(Keys.RETURN)
                self.shows_label("Return after %s: on" % how)
                # A rally, or already its result: the start screen gone.
                browser.press(Keys.SPACE)
                start = self.want_label()
                wait_for("Space after %s" % how, lambda: any(map(first_difference, self.label(), start)))

    def test_in_a_portals_frame_a_button_gives_the_game_the_keys(self):
        folder = tempfile.mkdtemp(prefix="vantu-portal-")
        top, w, h = 40, 1000, 600
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write('<!doctype html><html><head><meta charset="utf-8"><title>Portal</title>'
                    '<link rel="icon" href="data:,"></head><body style="margin: 0">'
                    '<p style="margin: 0; height: %dpx">Play Vantu</p><iframe id="game" src="%s" width="%d" '
                    'height="%d" style="border: 0; display: block"></iframe></body></html>' % (top, server.url, w, h))
        portal = Server(folder)
        try:
            browser.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
            browser.size(1200, 800)
            browser.open(portal.url)
            browser.driver.switch_to.frame(browser.driver.find_element(By.ID, "game"))
            wait_for("the game in the frame", browser.playing)
            x, y, bw, bh = browser.buttons()["Robot"]
            browser.driver.switch_to.default_content()
            # The picture 800x600 in the frame from x = 100: its line of
            # robot and speed, x 180..620, y 535..600.
            line = lambda: browser.shot(100 + 180, top + 535, 440, 65)
            want = lambda *steps: reference(w, h, *steps).crop(100 + 180, 535, 440, 65)
            browser.tap(x + bw / 2, top + y + bh / 2)
            wait_for("Robot in the frame: off", lambda: first_difference(line(), want("return")) is None)
            browser.press(Keys.RETURN)
            wait_for("Return after Robot in the frame: on", lambda: first_difference(line(), want()) is None)
        finally:
            browser.driver.switch_to.default_content()
            portal.close()
            shutil.rmtree(folder, ignore_errors=True)


class TouchAlone(PhoneTest):
    def test_a_lone_player_plays_a_whole_game_by_touch_on_a_phone(self):
        for screen in (PHONE, PORTRAIT):
            with self.subTest(str(screen)):
                self.open(screen)
                # The robot off and on again: the lone player has it play red.
                self.tap("Robot")
                self.shows_label("Robot: off", "return")
                self.tap("Robot")
                self.shows_label("Robot: on")
                # A finger on blue's half, high up: blue follows it, away
                # from the ball, which ends the rally.
                def first():
                    self.rally("Play: the first rally")
                    browser.touch("touchStart", screen.point(600, 20) + (1,))
                self.play(lambda: self.tap("Play"), first,
                          lambda: self.shows_label("a first rally cut short", "result=1", limit=30))
                self.shows_label("the first rally's result", "result=1", limit=30)
                self.lift()
                for _ in range(9):
                    self.tap("Slower")
                self.shows_label("Slower nine times: speed 1", "result=1", *["down"] * 9)
                # Down to a finger low on the picture, then up after it.
                def second():
                    self.rally("Play: the second rally")
                    browser.touch("touchStart", screen.point(600, 550) + (2,))
                    self.blue_until("blue down to the finger", lambda b: b > 400)
                    browser.touch("touchMove", screen.point(600, 20) + (2,))
                    self.blue_until("blue up after the finger", lambda b: b < 100)
                speed_1 = ("result=1",) + ("down",) * 9
                self.play(lambda: self.tap("Play"), second,
                          lambda: self.shows_label("a second rally cut short", *speed_1, limit=30))
                self.lift()
                self.shows_label("the second rally's result", *speed_1, limit=30)
                self.tap("Faster")
                self.shows_label("Faster: speed 2", "result=1", *["down"] * 8)

    def test_two_players_steer_with_a_finger_each_on_a_tablet(self):
        self.open(TABLET)
        self.tap("Robot")
        self.shows_label("Robot: off", "return")
        # A first rally ended at once by blue's finger, for speed 1.
        def first():
            self.rally("the first rally")
            browser.touch("touchStart", TABLET.point(600, 20) + (1,))
        self.play(lambda: self.tap("Play"), first,
                  lambda: self.shows_label("a first rally cut short", "return", "result=1", limit=30))
        self.shows_label("the first rally's result", "return", "result=1", limit=30)
        self.lift()
        for _ in range(9):
            self.tap("Slower")
        self.shows_label("speed 1", "return", "result=1", *["down"] * 9)
        # Red's finger high, blue's low, at once; then the other way round.
        red, blue = lambda py: TABLET.point(200, py) + (1,), lambda py: TABLET.point(600, py) + (2,)

        def steer():
            self.assertEqual(self.rally("the second rally"), (250, 250))
            browser.touch("touchStart", red(60), blue(540))
            self.paddles_until("red up and blue down at once", lambda r, b: r < 200 and b > 300)
            browser.touch("touchMove", red(540), blue(60))
            self.paddles_until("red down and blue up at once", lambda r, b: r > 300 and b < 200)
        self.play(lambda: self.tap("Play"), steer,
                  lambda: self.shows_label("a rally cut short", "return", "result=1", *["down"] * 9, limit=30))
        self.lift()


# A stand-in for the browser's game pads, before the page's scripts run:
# navigator.getGamepads() lists them as Chromium does (a slot for each, null
# once unplugged), standard-mapped, and plugging and unplugging sends the
# window the events that SDL's Emscripten joystick driver listens for. SDL
# reads the buttons and axes anew only when a pad's timestamp moves.
PADS = """
(() => {
  const pads = [null, null, null, null];
  let clock = 1;
  const pads_api = window.vantuPads = {
    polls: 0,
    plug(i) {
      pads[i] = {id: 'Vantu test pad ' + i + ' (STANDARD GAMEPAD)', index: i, connected: true,
                 mapping: 'standard', timestamp: clock++, axes: [0, 0, 0, 0],
                 buttons: Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}))};
      const e = new Event('gamepadconnected');
      Object.defineProperty(e, 'gamepad', {value: pads[i]});
      window.dispatchEvent(e);
    },
    button(i, b, down) {
      pads[i].buttons[b] = {pressed: down, touched: down, value: down ? 1 : 0};
      pads[i].timestamp = clock++;
    },
    axis(i, a, v) {
      pads[i].axes[a] = v;
      pads[i].timestamp = clock++;
    },
    // Every pad plugged in, in order, and let go: the state before a rally.
    reset() {
      for (let i = 0; i < 2; i++) {
        if (!pads[i])
          this.plug(i);
        pads[i].buttons.forEach((_, b) => this.button(i, b, false));
        pads[i].axes.forEach((_, a) => this.axis(i, a, 0));
      }
    },
    unplug(i) {
      const pad = pads[i];
      pad.connected = false;
      pads[i] = null;
      const e = new Event('gamepaddisconnected');
      Object.defineProperty(e, 'gamepad', {value: pad});
      window.dispatchEvent(e);
    },
  };
  Object.defineProperty(Navigator.prototype, 'getGamepads', {configurable: true, value: function () {
    pads_api.polls++;
    return pads.slice();
  }});
})();
"""

# The standard mapping's buttons and axes.
A, Y, BACK, START, UP, DOWN = 0, 3, 8, 9, 12, 13
LEFT_Y = 1


class Pads(PhoneTest):
    """Two pads in the browser play as on the desktop: the first blue, the
    second red; A and Start are Space, Y and Back Return, the d-pad's up and
    down Up and Down; the d-pad and the left stick steer."""

    def setUp(self):
        super().setUp()
        self.script = browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                                     {"source": PADS})["identifier"]

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            browser.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": self.script})

    def read(self):
        """Waits until SDL has read the pads anew: a frame's poll of each."""
        polls = browser.js("return vantuPads.polls")
        wait_for("the game to read the pads", lambda: browser.js("return vantuPads.polls") >= polls + 2, 10)

    def press(self, pad, button):
        browser.js("vantuPads.button(arguments[0], arguments[1], true)", pad, button)
        self.read()
        browser.js("vantuPads.button(arguments[0], arguments[1], false)", pad, button)
        self.read()

    def set(self, pad, button=None, down=True, stick=None):
        if button is not None:
            browser.js("vantuPads.button(arguments[0], arguments[1], arguments[2])", pad, button, down)
        if stick is not None:
            browser.js("vantuPads.axis(arguments[0], arguments[1], arguments[2])", pad, LEFT_Y, stick)

    def test_two_pads_play_as_on_the_desktop(self):
        self.open(DESKTOP, touch=False)
        self.shows_label("the start screen")
        # A button held as a pad connects is no press (SDL reads the pad as
        # it opens it): the game reads them first.
        browser.js("vantuPads.plug(0); vantuPads.plug(1)")
        self.read()
        self.press(0, Y)
        self.shows_label("Y on the first pad: the robot off", "return")
        self.press(1, BACK)
        self.shows_label("Back on the second: on")
        self.press(1, Y)
        self.shows_label("Y on the second: off", "return")
        self.press(0, UP)
        self.press(1, UP)
        self.shows_label("the d-pad before the first rally: the speed kept", "return")
        # A starts; blue's d-pad up takes blue away from the ball.
        def first():
            self.assertEqual(self.rally("A: a rally"), (250, 250))
            self.set(0, UP)

        def recover_first():
            browser.js("vantuPads.reset()")
            self.read()
            self.shows_label("a first rally cut short", "return", "result=1", limit=30)
        self.play(lambda: self.press(0, A), first, recover_first)
        self.shows_label("the first rally's result", "return", "result=1", limit=30)
        self.set(0, UP, False)
        self.read()
        self.press(1, DOWN)
        self.shows_label("the d-pad down on red's pad: speed 9", "return", "result=1", "down")
        for _ in range(8):
            self.press(0, DOWN)
        self.shows_label("eight times more on blue's: speed 1", "return", "result=1", *["down"] * 9)
        def steer():
            self.assertEqual(self.rally("Start: the next rally"), (250, 250))
            # Blue by the d-pad, red by the stick; then the other way round.
            self.set(0, DOWN)
            self.set(1, stick=-0.6)
            self.paddles_until("blue down (d-pad) and red up (stick)", lambda r, b: r < 200 and b > 300)
            self.set(0, DOWN, False, stick=-0.6)
            self.set(1, DOWN, stick=0)
            self.paddles_until("blue up (stick) and red down (d-pad)", lambda r, b: r > 250 and b < 250)
            # Unplugged while steering, a pad lets go; the stick's dead zone
            # holds nothing.
            browser.js("vantuPads.unplug(0)")
            self.set(1, DOWN, False, stick=0.2)
            self.stays("blue unplugged", 1)
            self.stays("red's stick in the dead zone", 0)
            red = self.in_rally("red")[0]
            self.set(1, DOWN)
            self.paddles_until("red down again", lambda r, b: r > red + 20)
            browser.js("vantuPads.unplug(1)")
            self.stays("red unplugged", 0)
            # A pad plugged in again takes the side that is free, blue.
            browser.js("vantuPads.plug(0)")
            self.read()
            low = self.in_rally("blue")[1]
            self.set(0, stick=0.9)
            self.blue_until("blue down by a pad plugged in again", lambda b: b > low + 30)

        def recover():
            # Both pads back, in order: the first blue, the second red.
            browser.js("vantuPads.reset()")
            self.read()
            self.shows_label("a rally cut short", "return", "result=1", *["down"] * 9, limit=30)
        self.play(lambda: self.press(1, START), steer, recover)

    def test_a_pad_plugged_in_before_the_page_plays(self):
        # Chromium lists a pad it already knows from the page's start, with
        # no event: SDL finds it as it starts.
        plugged = browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                                 {"source": "vantuPads.plug(0);"})["identifier"]
        try:
            self.open(DESKTOP, touch=False)
            self.press(0, Y)
            self.shows_label("Y on a pad there from the start: the robot off", "return")
        finally:
            browser.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": plugged})


if __name__ == "__main__":
    unittest.main()
