"""The page as a small download: its font, which draws every text of the
game as the desktop's font does, and the folder's size."""
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from fontTools.ttLib import TTFont

import png

PAGE = os.environ["VANTU_WEB_PAGE"]
WINDOW_SHOT = os.environ["VANTU_WINDOW_SHOT"]
ASSETS = os.environ["VANTU_ASSETS"]
ROOT = os.path.dirname(ASSETS)
SCRATCH = tempfile.mkdtemp(prefix="vantu-offline-test-")

# The most the folder may weigh, every file compressed by gzip -9 alone, as
# a server sends it.
MOST_KB = 400

_references = {}


def assets_with(changes):
    """A folder holding the game's assets/, each file named in `changes`
    replaced by those bytes; the folder the desktop game is started in."""
    folder = tempfile.mkdtemp(dir=SCRATCH)
    shutil.copytree(ASSETS, os.path.join(folder, "assets"))
    for name, data in changes.items():
        with open(os.path.join(folder, "assets", name), "wb") as f:
            f.write(data)
    return folder


def reference(steps=(), folder=ROOT):
    """The desktop game's 800x600 window after those steps, with the
    assets of `folder`."""
    key = (folder,) + tuple(steps)
    if key not in _references:
        out = os.path.join(SCRATCH, "reference-%d.png" % len(_references))
        subprocess.run([WINDOW_SHOT, out, "800", "600"] + list(steps), check=True, cwd=folder)
        _references[key] = png.read(out)
    return _references[key]


def differs(got, want):
    """None when the pictures are the same, else where they first differ."""
    if (got.width, got.height) != (want.width, want.height):
        return "%dx%d, not %dx%d" % (got.width, got.height, want.width, want.height)
    if got.rgb == want.rgb:
        return None
    n = next(i for i in range(len(got.rgb)) if got.rgb[i] != want.rgb[i]) // 3
    x, y = n % got.width, n // got.width
    return "(%d, %d) is %s, not %s" % (x, y, got.at(x, y), want.at(x, y))


def tearDownModule():
    shutil.rmtree(SCRATCH, ignore_errors=True)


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
                self.assertIsNone(differs(reference(steps, folder), reference(steps)))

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
        total = sum(sizes.values())
        listing = ", ".join("%s %.1f" % (p, s / 1000) for p, s in sorted(sizes.items(), key=lambda i: -i[1]))
        self.assertLessEqual(total, MOST_KB * 1000, "kB with gzip -9: " + listing)


if __name__ == "__main__":
    unittest.main()
