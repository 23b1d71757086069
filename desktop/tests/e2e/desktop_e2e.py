#!/usr/bin/env python3
"""End-to-end tests of the real Norvel window, driven through WebKitWebDriver.

Run inside a display with a session bus and a window manager (scripts/test-desktop does that).
Each check prints "PASS name" or "FAIL name: reason"; the last line is "RESULT <passed> <failed>".
Standard library only. Every wait has a time-out, so a stuck program fails a check instead of
hanging the run. The sessions live one file per module beside this one (`<module>_e2e.py`), over
what they share in `support.py`; this file runs them in order.
"""
import os
import sys

sys.dont_write_bytecode = True  # the session modules load from the source tree: leave no caches in it

from apps_e2e import session_apps_page, session_dialog_over_a_long_list
from automation_e2e import session_automation
from cleanup_e2e import session_cleanup_confirmed, session_cleanup_held
from game_mode_e2e import session_game_mode
from instance_e2e import session_second_start
from protection_e2e import session_protection_cloud_maintenance
from startup_e2e import session_startup_items
from support import LAST, TrayHost, check, results
from text_scale_e2e import session_text_scale
from tray_e2e import (session_quit_during_clean, session_quit_from_tray, session_tray_host_comes_and_goes,
                      session_tray_unavailable, session_without_tray_host)
from window_e2e import session_sidebar_clicks_under_load, session_with_tray, session_without_tray


def main():
    host = TrayHost()
    sessions = [session_with_tray, session_startup_items, session_without_tray, session_quit_from_tray,
                session_quit_during_clean, session_second_start, session_tray_unavailable,
                session_automation, session_game_mode, session_apps_page, session_dialog_over_a_long_list,
                session_protection_cloud_maintenance, session_cleanup_confirmed, session_cleanup_held,
                session_sidebar_clicks_under_load, session_text_scale,
                session_without_tray_host, session_tray_host_comes_and_goes]
    only = [name for name in os.environ.get("NORVEL_E2E_ONLY", "").split(",") if name]
    if only:  # a run of some sessions, by name, when looking into one
        sessions = [session for session in sessions if session.__name__ in only]
    try:
        host.start()
    except Exception as error:
        check("the tray host starts", False, repr(error))
        sessions = sessions[-2:]
    for session in sessions:
        try:
            if session in (session_without_tray_host, session_tray_host_comes_and_goes):
                session(host)
            else:
                session()
        except Exception as error:  # a session that cannot run counts as one failure
            check(session.__name__, False, f"{error!r} after {len(results)} checks, at {LAST[0]}")
    host.stop()
    passed = sum(results)
    failed = len(results) - passed
    print(f"RESULT {passed} {failed}", flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
