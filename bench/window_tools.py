"""What the window benchmarks share: starting Norvel or the bare blank-page program through
WebKitWebDriver, finding every process of a run, and reading their CPU time and memory from /proc.

The programs run inside the display that bench/in_display makes (Xvfb, a session bus, openbox)."""
import os
import statistics
import sys
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "desktop", "tests", "e2e"))
import support as e2e  # noqa: E402  (the WebDriver client and the tray helpers of the window tests)

NORVEL = os.environ["NORVEL_BIN"]
BLANK = os.environ["NORVEL_BLANK_BIN"]
TICK = os.sysconf("SC_CLK_TCK")

# The page's first contentful paint (or first paint), as the page's own clock reports it.
FIRST_PAINT = r"""
const done = arguments[arguments.length - 1];
const look = () => {
  const paints = performance.getEntriesByType('paint');
  const paint = paints.find((p) => p.name === 'first-contentful-paint') || paints.find((p) => p.name === 'first-paint');
  if (paint) done([performance.timeOrigin, paint.startTime, paint.name]); else setTimeout(look, 20);
};
look();
"""


class Run:
    """One program started through WebKitWebDriver: Norvel (binary None) or the blank-page program."""

    def __init__(self, binary=None, args=None, extra_env=None):
        self.binary = binary or NORVEL
        self.args = ["--automation"] + list(args or [])
        self.tag = uuid.uuid4().hex
        self.driver = e2e.Driver(self.tag, extra_env)
        self.driver_pid = self.driver.process.pid

    def start(self):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": self.binary, "args": self.args}}}}
        reply = self.driver.request("POST", "/session", caps, timeout=120)
        self.driver.session = reply.get("value", {}).get("sessionId")
        if not self.driver.session:
            raise RuntimeError(f"{os.path.basename(self.binary)} did not start under WebKitWebDriver: {reply}")
        self.driver.request("POST", self.driver.s("/timeouts"), {"script": 120000})
        if not e2e.wait_until(lambda: self.driver.run("return document.readyState") == "complete", 30):
            raise RuntimeError(f"{os.path.basename(self.binary)}: the page did not finish loading")
        return self

    def quit(self):
        self.driver.quit()

    def program_pid(self):
        kids = children(self.driver_pid)
        if len(kids) != 1:
            raise RuntimeError(f"expected one program under the driver, found {kids}")
        return kids[0]

    def processes(self):
        """{pid: short name} of the program and every process it started (web, network...)."""
        top = self.program_pid()
        found, queue = {}, [top]
        while queue:
            pid = queue.pop()
            name = comm(pid)
            if name is None:
                continue
            found[pid] = "shell" if pid == top else name
            queue += children(pid)
        return found


def children(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid and fields[0] != "Z":
                kids.append(int(entry))
    return sorted(kids)


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            name = f.read().strip()
    except OSError:
        return None
    return {"WebKitWebProces": "web", "WebKitNetworkPr": "network", "WebKitGPUProces": "gpu"}.get(name, name)


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def memory(pid):
    """(RSS, PSS) in MB from smaps_rollup."""
    rss = pss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Rss:"):
                    rss = int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss / 1024, pss / 1024


def idle_cpu(run, seconds=10.0):
    """% of one core each process used over the next `seconds`, plus the total."""
    procs = run.processes()
    before = {pid: cpu_ticks(pid) for pid in procs}
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    used = {}
    for pid, name in procs.items():
        share = (cpu_ticks(pid) - before[pid]) / TICK / elapsed * 100
        used[f"{name}:{pid}"] = share
    return used, sum(used.values())


def memory_of(run):
    """{name:pid: (rss, pss)} and the totals (rss, pss) in MB."""
    table = {f"{name}:{pid}": memory(pid) for pid, name in sorted(run.processes().items())}
    return table, (sum(r for r, _ in table.values()), sum(p for _, p in table.values()))


def process_start_epoch(pid):
    with open("/proc/stat") as f:
        boot = next(int(line.split()[1]) for line in f if line.startswith("btime "))
    with open(f"/proc/{pid}/stat") as f:
        ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return boot + ticks / TICK


def first_paint(binary=None, args=None, starts=5):
    """Seconds from the program's process start to its page's first contentful paint, per start."""
    paints, name = [], ""
    for _ in range(starts):
        run = Run(binary, args)
        try:
            run.start()
            started = process_start_epoch(run.program_pid())
            origin, paint, name = run.driver.run_async(FIRST_PAINT)
            paints.append((origin + paint) / 1000 - started)
        finally:
            run.quit()
        time.sleep(0.3)
    return paints, name


def percentile(values, p):
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(p / 100 * len(ordered) + 0.5)) - 1))
    return ordered[index]


def median(values):
    return statistics.median(values)
