#!/usr/bin/env python3
"""The window's cost in one run (run by bench/window_bench inside a display).

- Idle CPU: for each module (clicked in the sidebar) and for the status window, the CPU time of each
  process of the program over 10 s, starting 5 s after the last input, as % of one core.
- Memory: RSS and PSS of each process at start (main window), after 200 module switches, and with
  both windows open; beside norvel-bench-blank showing the same windows on blank pages.
- First paint: process start to first contentful paint, beside the blank page started the same way.
"""
import sys
import time

import window_tools as w

SWITCHES = 200
SETTLE = 5.0   # seconds after the last input before a measurement
IDLE = 10.0    # seconds of each idle measurement

SIDEBAR = 'nav[aria-label="Módulos"] button'


def elements(driver, css):
    found = driver.request("POST", driver.s("/elements"), {"using": "css selector", "value": css}).get("value") or []
    return [next(iter(e.values())) for e in found]


def show_memory(label, table, totals, blank=None):
    cells = ", ".join(f"{name} {rss:.0f}/{pss:.0f}" for name, (rss, pss) in table.items())
    line = f"memory {label}: total RSS {totals[0]:.0f} MB, PSS {totals[1]:.0f} MB ({cells}; RSS/PSS MB)"
    if blank:
        line += f"; {totals[0] / blank[0]:.2f}x RSS, {totals[1] / blank[1]:.2f}x PSS of the blank windows"
    print(line, flush=True)


def show_idle(label, used, total):
    cells = ", ".join(f"{name} {share:.1f}" for name, share in used.items())
    print(f"idle {label}: {total:.1f} % of one core ({cells})", flush=True)
    return total


def blank_memory(status):
    run = w.Run(w.BLANK, ["--status"] if status else [])
    try:
        run.start()
        time.sleep(SETTLE)
        table, totals = w.memory_of(run)
        used, total = w.idle_cpu(run, IDLE)
        return table, totals, total
    finally:
        run.quit()


def main():
    one, one_totals, one_idle = blank_memory(False)
    show_memory("blank page, main window", one, one_totals)
    print(f"idle blank page, main window: {one_idle:.1f} % of one core", flush=True)
    both, both_totals, both_idle = blank_memory(True)
    show_memory("blank pages, both windows", both, both_totals)
    print(f"idle blank pages, both windows: {both_idle:.1f} % of one core", flush=True)

    host = w.e2e.TrayHost()
    host.start()
    w.e2e.write_settings('{"onboarding_done": true, "tray": true}')
    run = w.Run()
    worst = 0.0
    try:
        run.start()
        driver = run.driver
        w.e2e.wait_until(lambda: len(elements(driver, SIDEBAR)) == 11, 30)
        rows = elements(driver, SIDEBAR)
        if len(rows) != 11:
            raise RuntimeError(f"expected 11 sidebar rows, found {len(rows)}")
        names = driver.run(f"return [...document.querySelectorAll('{SIDEBAR}')].map((b) => b.textContent.trim())")
        time.sleep(SETTLE)
        start_table, start_totals = w.memory_of(run)
        show_memory("at start, main window", start_table, start_totals, one_totals)

        for k, name in enumerate(names):
            driver.click(rows[k])
            time.sleep(SETTLE)
            worst = max(worst, show_idle(f"module {name}", *w.idle_cpu(run, IDLE)))

        began = time.monotonic()
        for k in range(SWITCHES):
            driver.click(rows[k % len(rows)])
        print(f"{SWITCHES} module switches took {time.monotonic() - began:.1f} s", flush=True)
        time.sleep(SETTLE)
        after_table, after_totals = w.memory_of(run)
        show_memory(f"after {SWITCHES} module switches", after_table, after_totals, one_totals)
        print(f"memory growth over {SWITCHES} switches: RSS {after_totals[0] / start_totals[0] - 1:+.1%}, "
              f"PSS {after_totals[1] / start_totals[1] - 1:+.1%}", flush=True)

        pid = run.program_pid()
        tray = w.e2e.find_tray(pid)
        if not tray.exists() or not tray.click("Estado del equipo"):
            raise RuntimeError("the tray icon's menu could not open the status window")
        if not w.e2e.wait_until(lambda: (w.e2e.status_window() or (False,))[0], 15):
            raise RuntimeError("the status window did not open")
        time.sleep(SETTLE)
        worst = max(worst, show_idle("status window (over the main window)", *w.idle_cpu(run, IDLE)))
        table, totals = w.memory_of(run)
        show_memory("both windows open", table, totals, both_totals)
    finally:
        run.quit()
        host.stop()
    print(f"idle, worst page: {worst:.1f} % of one core", flush=True)

    blank, _ = w.first_paint(w.BLANK)
    ours, name = w.first_paint()
    print(f"start to {name}: blank page median {w.median(blank) * 1000:.0f} ms "
          f"(min {min(blank) * 1000:.0f}, max {max(blank) * 1000:.0f}), norvel median {w.median(ours) * 1000:.0f} ms "
          f"(min {min(ours) * 1000:.0f}, max {max(ours) * 1000:.0f}): {w.median(ours) / w.median(blank):.2f}x", flush=True)


if __name__ == "__main__":
    sys.exit(main())
