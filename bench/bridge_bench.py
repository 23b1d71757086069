#!/usr/bin/env python3
"""Bridge benchmarks of the real Norvel window (run by bench/bridge_bench inside a display).

1. Command round trip through the bridge: 1,000 sequential get_settings calls made from the page
   (post, dispatch on the main thread, reply through the page's installed function), back to back,
   timed in the page (whose clock ticks in whole milliseconds: see per_call); prints the median and
   the 99th percentile.
2. Start to first paint: from the program's process start (/proc/<pid>/stat) to the page's first
   contentful paint (performance.timeOrigin + the paint entry), over several starts; prints the median.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "desktop", "tests", "e2e"))
import desktop_e2e as e2e  # noqa: E402  (the WebDriver client)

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

FIRST_PAINT = r"""
const done = arguments[arguments.length - 1];
const look = () => {
  const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint')
             || performance.getEntriesByType('paint').find((p) => p.name === 'first-paint');
  if (paint) done([performance.timeOrigin, paint.startTime, paint.name]); else setTimeout(look, 20);
};
look();
"""


def process_start_epoch(pid):
    with open("/proc/stat") as f:
        boot = next(int(line.split()[1]) for line in f if line.startswith("btime "))
    with open(f"/proc/{pid}/stat") as f:
        ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return boot + ticks / os.sysconf("SC_CLK_TCK")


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


def percentile(values, p):
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(p / 100 * len(ordered) + 0.5)) - 1))
    return ordered[index]


def main():
    e2e.write_settings('{"onboarding_done": true, "tray": false}')
    tag = "bench-roundtrip"
    driver = e2e.Driver(tag)
    try:
        driver.start()
        e2e.wait_until(lambda: driver.run("return document.readyState") == "complete", 10)
        driver.request("POST", driver.s("/timeouts"), {"script": 120000})
        start, stamps = driver.run_async(ROUND_TRIP, 1000)
        times = per_call(start, stamps)
        print(f"bridge round trip, get_settings x{len(times)}: median {statistics.median(times):.3f} ms, "
              f"p99 {percentile(times, 99):.3f} ms, mean {statistics.mean(times):.3f} ms, "
              f"max {max(times):.3f} ms, total {stamps[-1] - start:.0f} ms")
    finally:
        driver.quit()

    paints = []
    for run in range(5):
        tag = f"bench-paint-{run}"
        driver = e2e.Driver(tag)
        try:
            driver.start()
            pids = e2e.norvel_pids(tag)
            started = process_start_epoch(pids[0])
            origin, paint, name = driver.run_async(FIRST_PAINT)
            paints.append((origin + paint) / 1000 - started)
        finally:
            driver.quit()
        time.sleep(0.3)
    print(f"start to {name}, {len(paints)} starts: median {statistics.median(paints) * 1000:.0f} ms "
          f"(min {min(paints) * 1000:.0f}, max {max(paints) * 1000:.0f}; process start has 10 ms resolution)")


if __name__ == "__main__":
    main()
