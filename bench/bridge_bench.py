#!/usr/bin/env python3
"""Bridge benchmarks of the real Norvel window (run by bench/bridge_bench inside a display).

1. Command round trip through the bridge: 1,000 sequential get_settings calls made from the page
   (post, dispatch on the main thread, reply through the page's installed function), back to back,
   timed in the page (whose clock ticks in whole milliseconds: see per_call); prints the median and
   the 99th percentile. The floor is the same loop against norvel-bench-blank, whose message handler
   only echoes each request back through the same reply function, measured in the same run; the
   figures are printed as a ratio to it.
2. Start to first paint: from the program's process start (/proc/<pid>/stat) to the page's first
   contentful paint (performance.timeOrigin + the paint entry), over several starts, beside the blank
   page started the same way; prints the medians and their ratio.
"""
import statistics
import sys

import window_tools as w

CALLS = 1000

ROUND_TRIP = r"""
const n = arguments[0], done = arguments[arguments.length - 1];
const bridge = window.__NORVEL__, previous = bridge.reply;
const waiting = new Map();
bridge.reply = (id, ok, value) => { const w = waiting.get(id); if (w) { waiting.delete(id); w(value); } else if (previous) previous(id, ok, value); };
const call = (id) => new Promise((resolve) => { waiting.set(id, resolve); bridge.post(JSON.stringify({ id, kind: 'invoke', cmd: 'get_settings', args: {} })); });
(async () => {
  const times = [];
  for (let i = 0; i < 20; i++) await call(800000 + i);  // warm-up
  const start = performance.now();
  for (let i = 0; i < n; i++) { await call(810000 + i); times.push(performance.now()); }
  bridge.reply = previous;
  done([start, times]);
})();
"""


def per_call(start, stamps):
    """Durations of back-to-back calls from their completion times on a clock that ticks in whole
    milliseconds (the page's): the calls that complete on one tick share the time since the previous
    completion tick, so a tick of four quick calls gives 0.25 ms each while a slow call keeps its
    whole span."""
    durations, previous, i = [], start, 0
    while i < len(stamps):
        j = i
        while j + 1 < len(stamps) and stamps[j + 1] == stamps[i]:
            j += 1
        share = (stamps[i] - previous) / (j - i + 1)
        durations += [share] * (j - i + 1)
        previous, i = stamps[i], j + 1
    return durations


def round_trip(binary):
    run = w.Run(binary)
    try:
        run.start()
        reply = run.driver.run_async(ROUND_TRIP, CALLS)
        if not (isinstance(reply, list) and len(reply) == 2 and len(reply[1]) == CALLS):
            raise RuntimeError(f"the round-trip loop did not finish: {str(reply)[:300]}")
        start, stamps = reply
        return per_call(start, stamps), stamps[-1] - start
    finally:
        run.quit()


def main():
    w.e2e.write_settings('{"onboarding_done": true, "tray": false}')
    figures = {}
    for label, binary in (("echo floor (bare message handler)", w.BLANK), ("norvel get_settings", None)):
        times, total = round_trip(binary)
        figures[label] = (statistics.median(times), w.percentile(times, 99))
        print(f"bridge round trip, {label} x{len(times)}: median {figures[label][0]:.3f} ms, "
              f"p99 {figures[label][1]:.3f} ms, mean {statistics.mean(times):.3f} ms, max {max(times):.3f} ms, "
              f"total {total:.0f} ms", flush=True)
    (floor50, floor99), (ours50, ours99) = figures.values()
    ratio = lambda a, b: f"{a / b:.2f}x" if b > 0 else "n/a (floor below the clock's resolution)"
    print(f"bridge round trip against the echo floor: p50 {ratio(ours50, floor50)}, p99 {ratio(ours99, floor99)}",
          flush=True)

    blank, _ = w.first_paint(w.BLANK)
    ours, name = w.first_paint()
    print(f"start to {name}, blank page, {len(blank)} starts: median {w.median(blank) * 1000:.0f} ms "
          f"(min {min(blank) * 1000:.0f}, max {max(blank) * 1000:.0f})")
    print(f"start to {name}, norvel, {len(ours)} starts: median {w.median(ours) * 1000:.0f} ms "
          f"(min {min(ours) * 1000:.0f}, max {max(ours) * 1000:.0f}); "
          f"{w.median(ours) / w.median(blank):.2f}x the blank page (process start has 10 ms resolution)")


if __name__ == "__main__":
    sys.exit(main())
