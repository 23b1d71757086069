#!/usr/bin/env python3
"""The status window's idle cost, repeated (run by bench/status_bench inside a display).

One program run: the main window alone first (its idle is the floor the status window adds to), then
ROUNDS times: the status window opened through the tray menu, 5 s of rest, the CPU time of every
process of the program over 10 s as % of one core, and the window closed again. Prints each round
and the median, lowest and highest of the whole program's share.
"""
import os
import sys
import time

import window_tools as w

SETTLE = 5.0   # seconds after the last input before a measurement
IDLE = 10.0    # seconds of each idle measurement
ROUNDS = int(os.environ.get("NORVEL_STATUS_ROUNDS", "5"))

SIDEBAR = 'nav[aria-label="Módulos"] button'


def line(label, used, total):
    cells = ", ".join(f"{name.split(':')[0]} {share:.1f}" for name, share in used.items())
    print(f"{label}: {total:.1f} % of one core ({cells})", flush=True)


def summary(label, totals):
    print(f"{label}: median {w.median(totals):.1f} % of one core, lowest {min(totals):.1f}, "
          f"highest {max(totals):.1f} over {len(totals)} rounds", flush=True)


def main():
    host = w.e2e.TrayHost()
    host.start()
    w.e2e.write_settings('{"onboarding_done": true, "tray": true}')
    run = w.Run()
    main_totals, status_totals = [], []
    try:
        run.start()
        driver = run.driver
        count = lambda: len(driver.request("POST", driver.s("/elements"),
                                           {"using": "css selector", "value": SIDEBAR}).get("value") or [])
        if not w.e2e.wait_until(lambda: count() == 11, 30):
            raise RuntimeError("the main window's sidebar did not appear")
        tray = w.e2e.find_tray(run.program_pid())
        if not tray.exists():
            raise RuntimeError("the program's tray icon did not appear")
        for k in range(ROUNDS):
            time.sleep(SETTLE)
            used, total = w.idle_cpu(run, IDLE)
            line(f"round {k + 1}, main window alone", used, total)
            main_totals.append(total)
            if not tray.click("Estado del equipo"):
                raise RuntimeError("the tray menu has no \"Estado del equipo\"")
            if not w.e2e.wait_until(lambda: (w.e2e.status_window() or (False,))[0], 15):
                raise RuntimeError("the status window did not open")
            time.sleep(SETTLE)
            if not (w.e2e.status_window() or (False,))[0]:
                raise RuntimeError("the status window closed by itself before the measurement")
            used, total = w.idle_cpu(run, IDLE)
            line(f"round {k + 1}, status window open", used, total)
            status_totals.append(total)
            tray.click("Estado del equipo")
            w.e2e.wait_until(lambda: not (w.e2e.status_window() or (False,))[0], 15)
    finally:
        run.quit()
        host.stop()
    summary("idle, main window alone", main_totals)
    summary("idle, status window open (over the main window)", status_totals)


if __name__ == "__main__":
    sys.exit(main())
