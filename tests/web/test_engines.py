"""The page's main cases in the engine that VANTU_WEB_ENGINE names, WebKit
or Gecko, as Chromium plays them in test_page and test_offline: the start
screen pixel for pixel against the desktop window, a resize followed live,
the keys and a rally to its result, the frame rate's one-second rule, a
clean console after each, the game started offline after a visit, and the
game's own faults named where the picture was."""
import unittest

import test_offline
import test_page

CASES = (
    (test_page.Page, "test_the_start_screen_is_the_desktop_window_at_every_size"),
    (test_page.Page, "test_a_resized_browser_window_is_followed_live"),
    (test_page.Page, "test_keys_and_a_rally_to_its_result"),
    (test_page.Pacing, "test_no_second_holds_more_than_sixty_presents_and_only_changes_are_put"),
    (test_offline.Offline, "test_with_the_server_gone_a_reload_starts_the_game"),
    # Gecko names a trap's place as the wasm's, not the game's script's.
    (test_page.Failures, "test_an_error_in_the_game_itself_stops_it_with_a_line"),
)


def load_tests(loader, tests, pattern):
    return unittest.TestSuite(case(name) for case, name in CASES)


if __name__ == "__main__":
    unittest.main()
