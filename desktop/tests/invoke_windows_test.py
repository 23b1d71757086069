#!/usr/bin/env python3
"""The headless driver on Windows: norvel-invoke.exe under Wine, in a fresh prefix made to look like
a Spanish user's machine, runs the commands of every module and each reply is checked.

  invoke_windows_test.py NORVEL-INVOKE.EXE RULES-DIR [--show]

The prefix's user folders carry Spanish names (Imágenes, Música, Vídeos, Descargas, Documentos, set
in the registry's User Shell Folders) and hold files with accented and non-Latin names; Wine's
registry holds an uninstall entry and a Run value planted here; junk lies where the Windows rules
look. Replies are compared whole where the program fixes them (the records, their key order, the
texts), and by their shape and their fixed parts where they depend on the machine (system facts,
the protection probe). Every name that goes in comes back byte for byte. Everything happens in a
scratch folder (prefix, home, data and trash folders); nothing outside it is read or changed.
--show prints every reply. Exits 1 when a check fails."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# A fixed time for every planted file and folder: 2023-11-14 22:13:20 UTC.
T0 = 1700000000
OLD = T0 - 30 * 86400  # old enough for the temporary-files rule (two days)

failures = 0
show = False


def check(name, ok, detail=""):
    global failures
    if ok:
        print(f"ok: {name}")
    else:
        failures += 1
        print(f"FAIL: {name}")
        if detail:
            print("  " + detail.replace("\n", "\n  "))


def check_equal(name, expected, actual):
    if expected == actual:
        check(name, True)
    else:
        e = json.dumps(expected, ensure_ascii=False, sort_keys=False)
        a = json.dumps(actual, ensure_ascii=False, sort_keys=False)
        check(name, False, f"expected: {e}\nactual:   {a}")


def _norandom():
    """The prefix that starts a program without address-space randomisation, or none where the
    system forbids it (a container's seccomp filter may): Wine then runs as it is."""
    argv = ["setarch", os.uname().machine, "-R"]
    try:
        done = subprocess.run(argv + ["true"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    except OSError:
        return []
    return argv if done.returncode == 0 else []


NORANDOM = _norandom()


class Wine:
    """A fresh prefix in a scratch folder, its persistent server, and norvel-invoke.exe run in it."""

    def __init__(self, scratch, exe):
        self.exe = exe
        self.scratch = scratch
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.env.update({
            "WINEPREFIX": os.path.join(scratch, "prefix"),
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "HOME": os.path.join(scratch, "home"),
            "XDG_DATA_HOME": os.path.join(scratch, "data"),
            "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
            "XDG_CACHE_HOME": os.path.join(scratch, "cache"),
            "LC_ALL": "C.UTF-8",
        })
        for name in ("prefix", "home", "data", "config", "cache"):
            os.makedirs(os.path.join(scratch, name), exist_ok=True)
        self.run(["wineserver", "-p"], timeout=30)
        self.run(["wine", "wineboot", "-i"], timeout=600)
        self.user = self.env.get("USER") or subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        self.drive_c = os.path.join(self.env["WINEPREFIX"], "drive_c")
        self.profile = os.path.join(self.drive_c, "users", self.user)
        self.profile_win = "C:\\users\\" + self.user

    def run(self, argv, timeout=300, check_status=True):
        """Runs a program in the prefix. Its output goes to files, not pipes: a Wine service that the
        program started outlives it and would hold a pipe open. The limit only stops a program that
        hangs: a loaded machine may be slow. The address space is laid out without randomisation, as
        scripts/test-windows does for every Wine process: Debian's Wine has no preloader, and a heap
        the kernel happens to start near Wine's fixed shared-data address ends the process at start-up
        with status 1 and no output."""
        with tempfile.TemporaryFile(dir=self.scratch) as out, tempfile.TemporaryFile(dir=self.scratch) as err:
            done = subprocess.run(NORANDOM + argv, env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=timeout)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read(), err.read()
        if check_status and done.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
        return done

    def stop(self):
        for flag in ("-k", "-w"):
            subprocess.run(["wineserver", flag], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)

    def unix(self, windows_path):
        """The Linux path of a path on drive C."""
        assert windows_path[:3].upper() == "C:\\", windows_path
        return os.path.join(self.drive_c, *windows_path[3:].split("\\"))

    def reg_import(self, text):
        """Imports a .reg text (UTF-16 with its mark, as regedit writes it)."""
        path = os.path.join(self.scratch, "plant.reg")
        with open(path, "wb") as out:
            out.write(("Windows Registry Editor Version 5.00\r\n\r\n" + text.replace("\n", "\r\n")).encode("utf-16"))
        self.run(["wine", "reg", "import", path])

    def reg_query(self, key, name):
        """The data of one value as `reg query` prints it, or None."""
        done = self.run(["wine", "reg", "query", key, "/v", name], check_status=False)
        if done.returncode != 0:
            return None
        # "    NAME    REG_TYPE    DATA", four spaces apart; reg writes the name in the console's code
        # page, so the one value asked for is taken by its type.
        for line in done.stdout.decode("utf-8", errors="replace").splitlines():
            found = re.match(r"^    .*?    (REG_[A-Z_]+)(?:    (.*))?$", line.rstrip("\r"))
            if found:
                return found.group(2) or ""
        return None

    def invoke(self, name, args=None):
        """Runs one command: its progress lines and its outcome line, both as JSON."""
        argv = ["wine", self.exe, name]
        if args is not None:
            argv.append(json.dumps(args, ensure_ascii=False))
        done = self.run(argv, timeout=300, check_status=False)
        out = done.stdout.decode("utf-8")
        lines = [json.loads(line) for line in out.split("\n") if line]
        if show:
            print(f"--- {name} {json.dumps(args, ensure_ascii=False) if args is not None else ''} (exit {done.returncode})")
            print(out)
        if not lines:
            print(f"  {name}: no outcome (exit {done.returncode}): {done.stderr.decode('utf-8', errors='replace')}")
        return done.returncode, lines[:-1], lines[-1] if lines else {}, out


def reg_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write(path, data, when=T0):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    if when is not None:
        os.utime(path, (when, when))


def pattern(size, seed):
    return bytes((i * 7 + seed * 13 + 3) % 251 for i in range(size))


def main():
    global show
    args = [a for a in sys.argv[1:] if a != "--show"]
    show = "--show" in sys.argv[1:]
    if len(args) != 2:
        print(__doc__)
        return 2
    exe, rules_dir = args
    with open(os.path.join(rules_dir, "cleanup.json"), encoding="utf-8") as f:
        catalogue = json.load(f)["rules"]

    scratch = tempfile.mkdtemp(prefix="norvel-invoke-wine.")
    wine = None
    try:
        wine = Wine(scratch, exe)
        commands(wine, catalogue, plant(wine))
    finally:
        if wine:
            wine.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{'all passed' if failures == 0 else f'{failures} failed'}")
    return 1 if failures else 0


def plant(wine):
    """Makes the prefix a Spanish user's machine; returns what was planted, by Windows path."""
    P = wine.profile_win  # C:\users\<user>
    u = wine.unix

    # --- The Spanish user folders, in place of the links to the Linux home that Wine makes ---
    folders = {"My Pictures": "Imágenes", "My Music": "Música", "My Videos": "Vídeos",
               "{374DE290-123F-4565-9164-39C4925E467B}": "Descargas", "Personal": "Documentos",
               "Desktop": "Escritorio"}
    for english in ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"):
        path = os.path.join(wine.profile, english)
        if os.path.islink(path):
            os.unlink(path)
        elif os.path.isdir(path):
            shutil.rmtree(path)
    reg = "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]\n"
    for value, spanish in folders.items():
        os.makedirs(os.path.join(wine.profile, spanish), exist_ok=True)
        # REG_EXPAND_SZ as hex(2): UTF-16LE with its NUL.
        data = ("%USERPROFILE%\\" + spanish + "\0").encode("utf-16-le")
        reg += f'"{value}"=hex(2):' + ",".join(f"{b:02x}" for b in data) + "\n"
    # The Temporary folder starts empty: only what is planted here is junk.
    temp = os.path.join(wine.profile, "Temp")
    shutil.rmtree(temp, ignore_errors=True)
    os.makedirs(temp)

    # --- Files with accented and non-Latin names ---
    photo = pattern(1_500_000, 1)
    files = {
        P + "\\Imágenes\\Año Nuevo ñandú.jpg": photo,
        P + "\\Descargas\\Año Nuevo ñandú.jpg": photo,  # the same photo again, in Downloads
        P + "\\Música\\Canción — 音楽.mp3": pattern(2_000_000, 2),
        P + "\\Vídeos\\Película €.mkv": pattern(3_000_000, 3),
        P + "\\Documentos\\Informes año 2024\\Resumen Ω.pdf": pattern(40_000, 4),
        P + "\\Documentos\\Informes año 2024\\Документ.txt": pattern(3_000, 5),
        P + "\\Documentos\\写真メモ.txt": pattern(700, 6),
        P + "\\Documentos\\borrador ñ.txt": pattern(120, 7),
        P + "\\OneDrive\\Presentación grande.pptx": pattern(6_000_000, 8),
        P + "\\OneDrive\\notas ü.txt": pattern(90, 9),
    }
    # --- Junk where the Windows rules look ---
    local = P + "\\AppData\\Local"
    junk = {
        local + "\\Google\\Chrome\\User Data\\Default\\Cache\\Cache_Data\\f_00000ñ": pattern(3_000, 10),
        local + "\\Google\\Chrome\\User Data\\Perfil Ñandú\\GPUCache\\data_0": pattern(500, 11),
        local + "\\CrashDumps\\informe é.dmp": pattern(7_000, 12),
        local + "\\Microsoft\\Windows\\Explorer\\thumbcache_32.db": pattern(900, 13),
        P + "\\.cache\\huggingface\\hub\\models--bert\\blobs\\b1": pattern(2_500, 14),
        P + "\\Temp\\viejo año.tmp": pattern(300, 15),
    }
    for path, data in {**files, **junk}.items():
        write(u(path), data)
    write(u(P + "\\Temp\\reciente.tmp"), pattern(40, 16), when=None)  # too young for the rule

    # --- An installed app with its leftovers, a Run value and a Startup folder file ---
    install = "C:\\Program Files\\Editor Ñandú"
    write(u(install + "\\editor.exe"), pattern(5_000, 20))
    write(u(P + "\\AppData\\Roaming\\Editor Ñandú\\config.ini"), pattern(300, 21))
    write(u(local + "\\Editor Ñandú\\caché.bin"), pattern(700, 22))
    sync = P + "\\AppData\\Roaming\\Sincronía\\sync.exe"
    write(u(sync), pattern(1_000, 23))
    startup = P + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"
    write(u(startup + "\\Notas rápidas.lnk"), pattern(100, 24))
    uninstall_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EditorÑandú"
    run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"
    reg += (f"\n[HKEY_CURRENT_USER\\{uninstall_key}]\n"
            f'"DisplayName"={reg_string("Editor Ñandú 2.0")}\n'
            f'"DisplayVersion"="2.0"\n'
            f'"Publisher"={reg_string("Compañía Ñ")}\n'
            f'"InstallLocation"={reg_string(install)}\n'
            f'"UninstallString"={reg_string(chr(34) + install + chr(92) + "desinstalar.exe" + chr(34) + " /S")}\n'
            '"EstimatedSize"=dword:00000800\n'
            f"\n[HKEY_CURRENT_USER\\{run_key}]\n"
            f'{reg_string("Sincronizador Música")}={reg_string(chr(34) + sync + chr(34) + " --bandeja")}\n')
    wine.reg_import(reg)
    # Folders last: their times are the fixed one too.
    for top in (wine.profile, u(install)):
        for root, dirs, _ in os.walk(top):
            for d in dirs:
                path = os.path.join(root, d)
                if not os.path.islink(path):
                    os.utime(path, (T0, T0))
    sentinel = os.path.join(wine.env["HOME"], "sentinel.txt")
    write(sentinel, b"outside the prefix")
    # The clean keeps what changed in the second before its analysis began (file-system clocks are
    # coarse). On a quick machine the first analysis starts within that second of the planting:
    # let the planted entries age past it first, as a user's junk has.
    time.sleep(1.5)
    return {"P": P, "local": local, "install": install, "sync": sync, "files": files, "sentinel": sentinel}


def compact(value):
    """JSON as the program writes it: compact, UTF-8, keys in their order."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def check_reply(name, raw, expected):
    """The outcome line is exactly {"ok": expected} (the text: key order, null against absent)."""
    want = compact({"ok": expected})
    got = raw.rstrip("\n").split("\n")[-1] if raw else ""
    check(name, got == want, f"expected: {want}\nactual:   {got}")


def ok_of(outcome):
    """The reply of a command that succeeded; {} for an error or no outcome line (its checks fail)."""
    return outcome.get("ok", {}) if isinstance(outcome, dict) else {}


def took(reply, *keys):
    """A time the program measured, copied from the reply when it is a count of ms (else -1, which
    no expected text holds)."""
    value = reply
    for key in keys:
        value = value.get(key) if isinstance(value, dict) else None
    return value if isinstance(value, int) and value >= 0 else -1


def item_of(path, data_or_size, files=1, is_dir=False, modified=T0):
    size = data_or_size if isinstance(data_or_size, int) else len(data_or_size)
    return {"path": path, "name": path.rsplit("\\", 1)[-1], "bytes": size, "files": files, "is_dir": is_dir,
            "modified": modified, "trash": None, "linked_bytes": 0, "held": None}


def confirmed(report):
    """The analysis a clean confirms, as the page sends it: every shown item of the report's rules."""
    return {"started": report.get("started", 0),
            "items": [{"path": i["path"], "is_dir": i["is_dir"]} for r in report.get("rules", []) for i in r["items"]],
            "cut": []}


def commands(wine, catalogue, planted):
    P = planted["P"]
    local = planted["local"]
    install = planted["install"]
    sync = planted["sync"]
    files = planted["files"]
    u = wine.unix

    # --- The platform and the machine ---
    status, _, _, raw = wine.invoke("platform_info")
    check_reply("platform_info: Windows, elevated as Wine's user is", raw,
                {"os": "windows", "elevated": True, "can_elevate": True})

    status, _, outcome, raw = wine.invoke("system_info", {})
    reply = ok_of(outcome)
    system = reply.get("system", {})
    check("system_info answers the system's facts and a health verdict",
          status == 0 and list(reply) == ["system", "health"] and
          list(system) == ["os_name", "os_version", "host_name", "cpu_brand", "cpu_cores", "memory_total",
                           "memory_used", "disk_total", "disk_available", "uptime_secs"] and
          system["os_name"] == "Windows" and system["cpu_cores"] >= 1 and
          0 < system["memory_used"] <= system["memory_total"] and 0 < system["disk_available"] <= system["disk_total"] and
          list(reply["health"]) == ["status", "score", "reasons"] and 0 <= reply["health"]["score"] <= 100,
          raw)

    # --- The rule catalogue: the rules that name Windows targets, as the catalogue file writes them ---
    status, _, outcome, raw = wine.invoke("list_rules")
    rules = outcome.get("ok", [])
    windows_rules = [r for r in catalogue if r.get("targets", {}).get("windows")]
    check("list_rules: the catalogue's rules with Windows targets, in its order",
          [r["id"] for r in rules] == [r["id"] for r in windows_rules], raw[:2000])
    keys = ["id", "category", "title", "description", "targets", "mode", "safety", "default_selected", "disposal",
            "min_age_days", "requires_closed", "exclude"]

    def effective(written, listed):
        """The rule as the catalogue writes it, its targets for all three systems (none where it names
        none); the keys it leaves out take the program's defaults."""
        rule = {k: written.get(k, listed.get(k)) for k in keys}
        rule["targets"] = {p: written["targets"].get(p, []) for p in ("macos", "windows", "linux")}
        return rule

    check_reply("list_rules: every rule with its twelve keys and the catalogue's own values", raw,
                [effective(w, r) for w, r in zip(windows_rules, rules)])

    # --- The scan: the junk planted where the Windows rules look ---
    chrome = local + "\\Google\\Chrome\\User Data"
    found = {
        "ai.huggingface": [item_of(P + "\\.cache\\huggingface\\hub", 2_500, is_dir=True)],
        "browser.chrome": [item_of(chrome + "\\Default\\Cache\\Cache_Data", 3_000, is_dir=True),
                           item_of(chrome + "\\Perfil Ñandú\\GPUCache\\data_0", 500)],
        "system.temp_files": [item_of(P + "\\Temp\\viejo año.tmp", 300)],
        "system.crash_reports": [item_of(local + "\\CrashDumps\\informe é.dmp", 7_000)],
        "system.thumbnail_cache": [item_of(local + "\\Microsoft\\Windows\\Explorer\\thumbcache_32.db", 900)],
    }

    def rule_report(rule):
        items = found.get(rule["id"], [])
        return {"rule_id": rule["id"], "category": rule["category"], "title": rule["title"],
                "description": rule["description"], "safety": rule["safety"],
                "default_selected": rule["default_selected"], "disposal": rule["disposal"],
                "bytes": sum(i["bytes"] for i in items), "files": sum(i["files"] for i in items),
                "item_count": len(items), "items": items, "items_truncated": False, "others": None,
                "linked_bytes": 0, "held_bytes": 0, "held_count": 0, "held_items": [], "running_apps": [], "blocked": None}

    def scan_report(chosen, reply):
        reports = [rule_report(r) for r in rules if chosen is None or r["id"] in chosen]
        return {"platform": "windows", "total_bytes": sum(r["bytes"] for r in reports),
                "selected_bytes": sum(r["bytes"] for r in reports if r["default_selected"]),
                "duration_ms": took(reply, "duration_ms"), "started": took(reply, "started"), "rules": reports,
                "cancelled": False}

    status, events, outcome, raw = wine.invoke("scan", {})
    check_reply("scan: every Windows rule, the planted junk found with its sizes, times and names", raw,
                scan_report(None, ok_of(outcome)))
    check("scan: two events per rule, the rule's index among all", len(events) == 2 * len(rules) and
          events[0] == {"event": "rule_started", "rule_id": rules[0]["id"], "index": 0, "total": len(rules)}, raw[:1000])

    # --- The clean: the preview of four rules, then the clean itself with one item left out ---
    chosen = ["system.crash_reports", "system.temp_files", "browser.chrome", "ai.huggingface"]
    status, _, outcome, raw = wine.invoke("scan", {"ruleIds": chosen})
    check_reply("clean preview: the scan of the chosen rules, in the catalogue's order", raw,
                scan_report(chosen, ok_of(outcome)))
    kept = chrome + "\\Perfil Ñandú\\GPUCache\\data_0"
    status, events, outcome, raw = wine.invoke("clean", {"ruleIds": chosen, "exclude": [kept],
                                                         "analysis": confirmed(ok_of(outcome))})
    removed = [(r, i) for r in rules if r["id"] in chosen for i in found[r["id"]] if i["path"] != kept]
    # What goes to the Recycle Bin is still on the disk: moved, not freed.
    went = lambda r, moves: sum(i["bytes"] for x, i in removed if x is r and (r["disposal"] == "trash") == moves)
    outcomes = [{"rule_id": r["id"], "freed_bytes": went(r, False), "moved_bytes": went(r, True),
                 "removed": sum(1 for x, _ in removed if x is r), "skipped": None}
                for r in rules if r["id"] in chosen]
    check_reply("clean: each chosen rule's items go, the one left out stays", raw,
                {"dry_run": False, "freed_bytes": sum(o["freed_bytes"] for o in outcomes),
                 "moved_bytes": sum(o["moved_bytes"] for o in outcomes), "removed": len(removed),
                 "rules": outcomes, "failures": [], "duration_ms": took(ok_of(outcome), "duration_ms"),
                 "cancelled": False, "history_error": None})
    check_equal("clean: one event per removed item, with its path",
                [{"event": "item_removed", "rule_id": r["id"], "path": i["path"], "bytes": i["bytes"]} for r, i in removed],
                events)
    check("clean: the removed items are gone from the prefix, the rest is there",
          not os.path.exists(u(chrome + "\\Default\\Cache\\Cache_Data")) and os.path.isdir(u(chrome + "\\Default\\Cache")) and
          os.path.isfile(u(kept)) and not os.path.exists(u(local + "\\CrashDumps\\informe é.dmp")) and
          not os.path.exists(u(P + "\\Temp\\viejo año.tmp")) and os.path.isfile(u(P + "\\Temp\\reciente.tmp")) and
          not os.path.exists(u(P + "\\.cache\\huggingface\\hub")) and
          os.path.isfile(u(local + "\\Microsoft\\Windows\\Explorer\\thumbcache_32.db")))
    trash = os.path.join(wine.env["XDG_DATA_HOME"], "Trash", "files")
    check("clean: a rule that disposes to the Recycle Bin moved its item there (Wine's bin is the Linux trash)",
          os.path.isfile(os.path.join(trash, "hub", "models--bert", "blobs", "b1")), str(os.listdir(trash) if os.path.isdir(trash) else []))

    # --- Large files, duplicates and the space map over the Spanish folders ---
    status, _, outcome, raw = wine.invoke("large_files", {"minMb": 1})
    big = sorted([(path, data) for path, data in files.items() if len(data) >= 1_000_000], key=lambda f: -len(f[1]))
    kinds = {".jpg": "image", ".mp3": "audio", ".mkv": "video", ".pptx": "document"}
    listed = [{"path": path, "path_bytes": None, "name": path.rsplit("\\", 1)[-1], "bytes": len(data), "modified": T0, "accessed": T0,
               "kind": kinds[os.path.splitext(path)[1]], "is_package": False} for path, data in big]
    # Every file below the profile is counted but those in AppData and in hidden folders: the planted
    # ones and the temporary file the clean left.
    walked = [p for p in files if not p.startswith(P + "\\AppData")] + [P + "\\Temp\\reciente.tmp"]
    check_reply("large_files: the big files of the user folders, largest first (equal sizes by path), names intact", raw,
                {"files": sorted(listed, key=lambda f: (-f["bytes"], f["path"])), "total_count": len(listed),
                 "total_bytes": sum(f["bytes"] for f in listed), "scanned_files": len(walked),
                 "duration_ms": took(ok_of(outcome), "duration_ms"), "cancelled": False})

    status, _, outcome, raw = wine.invoke("duplicates", {"minKb": 100})
    reply = ok_of(outcome)
    group = reply["groups"][0] if reply.get("groups") else {}
    photo = "Año Nuevo ñandú.jpg"
    check_reply("duplicates: the photo and its copy in Descargas (the Downloads folder the registry names)", raw,
                {"groups": [{"bytes": 1_500_000, "hash": group.get("hash"), "files": [
                    {"path": P + "\\Imágenes\\" + photo, "path_bytes": None, "name": photo, "modified": T0,
                     "in_downloads": False, "keep": True},
                    {"path": P + "\\Descargas\\" + photo, "path_bytes": None, "name": photo, "modified": T0,
                     "in_downloads": True, "keep": False}],
                    "wasted": 1_500_000}],
                 "group_count": 1, "wasted_bytes": 1_500_000, "scanned_files": len(walked), "hashed_files": 2,
                 "duration_ms": took(reply, "duration_ms"), "cancelled": False})
    check("duplicates: the group's key is the BLAKE3 hash in hex", re.fullmatch(r"[0-9a-f]{64}", str(group.get("hash"))))

    docs = P + "\\Documentos"
    reports = docs + "\\Informes año 2024"

    def node(path, size, files_count, children=None):
        return {"name": path.rsplit("\\", 1)[-1], "path": path, "path_bytes": None, "bytes": size, "files": files_count,
                "is_dir": children is not None, "children": children or [], "other_count": None, "unreadable": False}

    status, _, outcome, raw = wine.invoke("lens", {"path": docs, "depth": 2, "top": 40})
    check_reply("lens: the space map of Documentos, largest first, names intact", raw,
                {"root": node(docs, 43_820, 4, [node(reports, 43_000, 2, [node(reports + "\\Resumen Ω.pdf", 40_000, 1),
                                                                          node(reports + "\\Документ.txt", 3_000, 1)]),
                                                node(docs + "\\写真メモ.txt", 700, 1), node(docs + "\\borrador ñ.txt", 120, 1)]),
                 "total_files": 4, "unreadable": [], "unreadable_count": 0,
                 "duration_ms": took(ok_of(outcome), "duration_ms"), "cancelled": False})

    # --- Moving chosen files to the Recycle Bin: only what the rules allow ---
    draft = docs + "\\borrador ñ.txt"
    refused = ["C:\\windows\\win.ini", "Documentos\\写真メモ.txt", docs]
    status, _, outcome, raw = wine.invoke("trash_files", {"paths": [draft] + refused})
    check_reply("trash_files: the file goes, a system file, a relative path and a user folder are refused", raw,
                {"removed": [draft], "failures": [{"path": p, "error": "not_allowed"} for p in refused], "moved_bytes": 120})
    check("trash_files: the file is in Wine's bin under its own name, the others are where they were",
          os.path.isfile(os.path.join(trash, "borrador ñ.txt")) and not os.path.exists(u(draft)) and
          os.path.isfile(u(docs + "\\写真メモ.txt")))

    # --- Installed apps: the planted uninstall entry and its leftovers ---
    status, events, outcome, raw = wine.invoke("apps", {})
    reply = ok_of(outcome)
    editor = {"id": "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EditorÑandú",
              "name": "Editor Ñandú 2.0", "bundle_id": None, "version": "2.0", "publisher": "Compañía Ñ",
              "path": install, "bytes": 2048 * 1024, "is_running": False, "is_system": False, "removable": True,
              "leftovers": [
                  {"path": P + "\\AppData\\Roaming\\Editor Ñandú", "kind": "application_data", "bytes": 300, "matched_by": "name"},
                  {"path": local + "\\Editor Ñandú", "kind": "local_data", "bytes": 700, "matched_by": "name"}],
              "leftovers_bytes": 1_000, "leftovers_searched": True, "uninstall_command": '"' + install + '\\desinstalar.exe" /S', "source": "registry"}
    others = [a for a in reply.get("apps", []) if a["id"] != editor["id"]]
    check_reply("apps: the planted entry with its size, its leftovers and its uninstaller, names intact", raw,
                {"apps": [editor] + others, "total_bytes": editor["bytes"] + editor["leftovers_bytes"] +
                 sum(a["bytes"] + a["leftovers_bytes"] for a in others),
                 "duration_ms": took(reply, "duration_ms"), "cancelled": False})

    # --- Startup items: the Run value and the Startup folder file, then switching both off and on ---
    run_id = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Sincronizador Música"
    # The Startup folder is APPDATA joined with the suffix as the system writes it, its files by a backslash.
    folder_id = P + "\\AppData\\Roaming\\Microsoft/Windows/Start Menu/Programs/Startup\\Notas rápidas.lnk"

    def startup_items(run_on, folder_on):
        return [{"id": folder_id, "name": "Notas rápidas", "label": None, "program": None, "path": folder_id,
                 "location": "startup_folder", "removable": True, "needs_admin": False, "run_at_load": True,
                 "keep_alive": None, "enabled": folder_on, "owner_app": None, "toggleable": True},
                {"id": run_id, "name": "Sincronizador Música", "label": None,
                 "program": '"' + sync + '" --bandeja', "path": None, "location": "registry_user_run",
                 "removable": True, "needs_admin": False, "run_at_load": True, "keep_alive": None,
                 "enabled": run_on, "owner_app": None, "toggleable": True}]

    status, _, outcome, raw = wine.invoke("startup", {})
    check_reply("startup: the Startup folder file and the Run value, removable first by name", raw,
                {"items": startup_items(True, True), "duration_ms": took(ok_of(outcome), "duration_ms")})
    approved = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved"
    before = int(time.time())
    for item_id, approval_list, name in [(run_id, "Run", "Sincronizador Música"),
                                         (folder_id, "StartupFolder", "Notas rápidas.lnk")]:
        status, _, outcome, raw = wine.invoke("startup_toggle", {"id": item_id, "enabled": False})
        check_reply(f"startup_toggle off ({approval_list}): applied, effective at the next sign-in", raw,
                    {"outcomes": [{"id": "startup:" + item_id, "status": "applied"}], "reboot": "logoff"})
        value = wine.reg_query(approved + "\\" + approval_list, name)
        check(f"startup_toggle off ({approval_list}): the approval value says off (odd first byte) under the item's name",
              value is not None and value.startswith("03000000"), str(value))
    status, _, outcome, raw = wine.invoke("startup", {})
    check_reply("startup: both items read as off", raw,
                {"items": startup_items(False, False), "duration_ms": took(ok_of(outcome), "duration_ms")})
    status, _, outcome, raw = wine.invoke("tweak_journal", {})
    entries = ok_of(outcome).get("entries", [])
    check("tweak_journal: one entry per switch, each with the approval value it wrote and what was there before",
          ok_of(outcome).get("version") == 1 and [e["tweak_id"] for e in entries] == ["startup:" + run_id, "startup:" + folder_id] and
          all(before <= e["applied_at"] <= int(time.time()) for e in entries) and
          [e["changes"][0]["location"] for e in entries] == [
              {"kind": "registry", "hive": "HKCU", "key": approved[5:] + "\\Run", "name": "Sincronizador Música"},
              {"kind": "registry", "hive": "HKCU", "key": approved[5:] + "\\StartupFolder", "name": "Notas rápidas.lnk"}] and
          all(e["changes"][0]["previous"] == {"state": "absent"} and e["changes"][0]["applied"]["value"]["type"] == "binary" and
              e["changes"][0]["applied"]["value"]["data"][0] == 3 for e in entries), raw)
    for item_id, approval_list, name in [(run_id, "Run", "Sincronizador Música"),
                                         (folder_id, "StartupFolder", "Notas rápidas.lnk")]:
        status, _, outcome, raw = wine.invoke("startup_toggle", {"id": item_id, "enabled": True})
        check_reply(f"startup_toggle on ({approval_list}): undone from the journal", raw,
                    {"outcomes": [{"id": "startup:" + item_id, "status": "undone"}], "reboot": "logoff"})
        check(f"startup_toggle on ({approval_list}): the approval value is gone again, as before the switch",
              wine.reg_query(approved + "\\" + approval_list, name) is None)
    status, _, outcome, raw = wine.invoke("startup", {})
    check_reply("startup: both items on again", raw,
                {"items": startup_items(True, True), "duration_ms": took(ok_of(outcome), "duration_ms")})

    # --- A per-user registry tweak, applied and undone, with the journal between ---
    tweak = "win.privacy.advertising_id_off"
    advertising = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\AdvertisingInfo"
    status, _, outcome, raw = wine.invoke("tweaks_status", {})
    rows = ok_of(outcome) or []
    row = next((r for r in rows if r["id"] == tweak), {})
    check("tweaks_status: the Windows catalogue, each row with its state; the tweak not applied yet",
          status == 0 and rows and all(r["platform"] == "windows" for r in rows) and
          all(list(r)[-3:] == ["state", "undoable", "needs_admin"] or list(r)[-4:-1] == ["state", "undoable", "needs_admin"]
              for r in rows) and
          row.get("state") == "not_applied" and row.get("undoable") is False and row.get("needs_admin") is False, raw[:3000])
    status, events, outcome, raw = wine.invoke("tweak_apply", {"ids": [tweak], "restorePoint": False})
    check_reply("tweak_apply: applied, no restart needed", raw,
                {"outcomes": [{"id": tweak, "status": "applied"}], "reboot": "none"})
    check("tweak_apply: the value is in the user's registry", wine.reg_query(advertising, "Enabled") == "0x0",
          str(wine.reg_query(advertising, "Enabled")))
    status, _, outcome, raw = wine.invoke("tweak_journal", {})
    entries = ok_of(outcome).get("entries", [])
    check_equal("tweak_journal: the tweak's change, with nothing there before",
                [{"tweak_id": tweak, "changes": [{"location": {"kind": "registry", "hive": "HKCU",
                                                               "key": advertising[5:], "name": "Enabled"},
                                                  "previous": {"state": "absent"},
                                                  "applied": {"state": "present", "value": {"data": 0, "type": "dword"}}}]}],
                [{k: v for k, v in e.items() if k != "applied_at"} for e in entries])
    status, _, outcome, raw = wine.invoke("tweaks_status", {})
    row = next((r for r in (ok_of(outcome) or []) if r["id"] == tweak), {})
    check("tweaks_status: now applied and undoable", row.get("state") == "applied" and row.get("undoable") is True, str(row)[:500])
    status, events, outcome, raw = wine.invoke("tweak_undo", {"ids": [tweak]})
    check_reply("tweak_undo: undone", raw, {"outcomes": [{"id": tweak, "status": "undone"}], "reboot": "none"})
    check("tweak_undo: the value is gone, as it was", wine.reg_query(advertising, "Enabled") is None)
    status, _, outcome, raw = wine.invoke("tweak_journal", {})
    check_reply("tweak_journal: empty again", raw, {"version": 1, "entries": []})

    # --- Games, protection and cloud files ---
    status, _, outcome, raw = wine.invoke("games_report", {})
    reply = ok_of(outcome)
    check_reply("games_report: no game runs here, no library, no session; the shell's settings", raw,
                {"report": {"running": [], "libraries": [], "network_priority": [], "session": None}, "steps": [],
                 "auto": False, "power": reply.get("power"), "priority": True, "laptop": reply.get("laptop"), "network": []})
    check("games_report: the power default follows the machine (on unless a laptop)",
          isinstance(reply.get("laptop"), bool) and reply.get("power") == (not reply.get("laptop")))

    status, _, outcome, raw = wine.invoke("protection_check", {})
    reply = ok_of(outcome)
    check("protection_check: the six defences in their order, each with a state",
          [d["id"] for d in reply.get("security", [])] == ["defender", "firewall", "bitlocker", "uac", "updates", "smartscreen"] and
          all(d["state"] in ("ok", "warning", "danger", "unknown") for d in reply["security"]), raw)
    check_equal("protection_check: both startup items checked; the Run value's program is there but unsigned",
                {"risky": [{"item": startup_items(True, True)[1], "risks": ["unsigned"]}], "startup_checked": 2},
                {"risky": reply.get("risky"), "startup_checked": reply.get("startup_checked")})

    onedrive = P + "\\OneDrive"
    wine.env["OneDrive"] = onedrive
    status, events, outcome, raw = wine.invoke("cloud_scan", {})
    del wine.env["OneDrive"]
    presentation = onedrive + "\\Presentación grande.pptx"
    reply = ok_of(outcome)
    check_reply("cloud_scan: the OneDrive folder's local copies counted, the large one listed, names intact", raw,
                {"supported": True,
                 "summaries": [{"provider": {"id": onedrive, "name": "OneDrive"}, "local_bytes": 6_000_090,
                                "local_files": 2, "cloud_only_files": 0}],
                 "files": [{"path": presentation, "name": "Presentación grande.pptx", "bytes": 6_000_000,
                            "provider_id": onedrive, "modified": T0, "pinned": False}],
                 "cancelled": False})

    exact_names(wine, rules, planted, rule_report_of=rule_report)

    # --- Nothing outside the prefix was touched ---
    with open(planted["sentinel"], "rb") as f:
        check("nothing outside the prefix changed", f.read() == b"outside the prefix" and
              sorted(os.listdir(wine.env["HOME"])) == ["sentinel.txt"])


def exact_names(wine, rules, planted, rule_report_of):
    """Names that Win32 rewrites in a plain path: a final dot or space ("doble." beside "doble"),
    device names (CON, COM1, nul.txt, a folder AUX), case twins ("Caso.tmp" beside "caso.tmp", as
    a case-sensitive folder holds them) and a path past 260 characters, in %TEMP%, in a browser cache
    and in Documentos. What the scan shows is what the clean removes, byte counts read again from
    the disk; the Recycle Bin moves exactly the chosen file or refuses it by name."""
    P = planted["P"]
    u = wine.unix
    temp = P + "\\Temp"
    cache = planted["local"] + "\\Google\\Chrome\\User Data\\Default\\Cache"
    docs = P + "\\Documentos"
    deep = temp + "\\largo" + ("\\" + "p" * 60) * 5
    planted_temp = {"doble.": 1_400, "doble": 1_500, "hueco ": 1_300, "hueco": 1_200, "CON": 110, "COM1": 120,
                    "AUX\\viejo.log": 130, "nul.txt": 140, "Caso.tmp": 150, "caso.tmp": 1_600}
    for seed, (name, size) in enumerate(planted_temp.items()):
        write(u(temp + "\\" + name), pattern(size, 40 + seed), when=OLD)
    write(u(deep + "\\f.bin"), pattern(250, 60), when=OLD)
    for name, size in {"index.": 170, "index": 180}.items():
        write(u(cache + "\\" + name), pattern(size, 50 + size))
    for name, size in {"informe final.": 210, "informe final": 220, "Foto.jpg": 230, "foto.jpg": 240}.items():
        write(u(docs + "\\" + name), pattern(size, 70 + size))
    # Folders old too (their own time is the item's time).
    for root, dirs, _ in os.walk(u(temp + "\\largo"), topdown=False):
        os.utime(root, (OLD, OLD))
    os.utime(u(temp + "\\AUX"), (OLD, OLD))
    # The clean keeps what changed in the second before its analysis began (file-system clocks are
    # coarse); the entries above were just written, so the analysis starts after that second.
    time.sleep(1.5)

    def on_disk(path):
        """Bytes and files below a Windows path, read from the Linux side."""
        unix = u(path)
        if os.path.isfile(unix):
            return os.path.getsize(unix), 1
        total = files = 0
        for root, _, names in os.walk(unix):
            for name in names:
                total += os.path.getsize(os.path.join(root, name))
                files += 1
        return total, files

    def item(path, modified):
        size, files = on_disk(path)
        return item_of(path, size, files=files, is_dir=os.path.isdir(u(path)), modified=modified)

    def ordered(items):
        return sorted(items, key=lambda i: (-i["bytes"], i["name"].encode("utf-8")))

    temp_items = ordered([item(temp + "\\" + name, OLD) for name in
                          ["doble.", "doble", "hueco ", "hueco", "CON", "COM1", "AUX", "nul.txt", "Caso.tmp", "caso.tmp",
                           "largo"]])
    chrome_items = ordered([item(cache + "\\index.", T0), item(cache + "\\index", T0),
                            item(planted["local"] + "\\Google\\Chrome\\User Data\\Perfil Ñandú\\GPUCache\\data_0", T0)])
    chosen = ["system.temp_files", "browser.chrome"]
    status, _, outcome, raw = wine.invoke("scan", {"ruleIds": chosen})
    shown = {"system.temp_files": temp_items, "browser.chrome": chrome_items}
    reports = []
    for rule in rules:
        if rule["id"] not in chosen:
            continue
        report = rule_report_of(rule)
        items = shown[rule["id"]]
        report.update({"bytes": sum(i["bytes"] for i in items), "files": sum(i["files"] for i in items),
                       "item_count": len(items), "items": items})
        reports.append(report)
    check_reply("exact names: the scan shows every name as itself, with its own size, a device name as a file", raw,
                {"platform": "windows", "total_bytes": sum(r["bytes"] for r in reports),
                 "selected_bytes": sum(r["bytes"] for r in reports if r["default_selected"]),
                 "duration_ms": took(ok_of(outcome), "duration_ms"), "started": took(ok_of(outcome), "started"),
                 "rules": reports, "cancelled": False})
    analysis = confirmed(ok_of(outcome))

    kept = [temp + "\\doble", temp + "\\hueco", temp + "\\caso.tmp",
            planted["local"] + "\\Google\\Chrome\\User Data\\Perfil Ñandú\\GPUCache\\data_0"]
    kept_bytes = {path: on_disk(path) for path in kept}
    status, events, outcome, raw = wine.invoke("clean", {"ruleIds": chosen, "exclude": kept, "analysis": analysis})
    removed = {rule_id: [i for i in items if i["path"] not in kept] for rule_id, items in shown.items()}
    outcomes = [{"rule_id": r["id"], "freed_bytes": sum(i["bytes"] for i in removed[r["id"]]), "moved_bytes": 0,
                 "removed": len(removed[r["id"]]), "skipped": None} for r in rules if r["id"] in chosen]
    check_reply("exact names: the clean removes what the scan showed, the excluded twins stay, each counted", raw,
                {"dry_run": False, "freed_bytes": sum(o["freed_bytes"] for o in outcomes), "moved_bytes": 0,
                 "removed": sum(o["removed"] for o in outcomes), "rules": outcomes, "failures": [],
                 "duration_ms": took(ok_of(outcome), "duration_ms"), "cancelled": False, "history_error": None})
    check_equal("exact names: one event per removed item, its path and its own bytes",
                sorted([{"event": "item_removed", "rule_id": rule_id, "path": i["path"], "bytes": i["bytes"]}
                        for rule_id, items in removed.items() for i in items], key=lambda e: e["path"]),
                sorted(events, key=lambda e: e.get("path", "")))
    gone = [i["path"] for items in removed.values() for i in items]
    check("exact names: the removed entries are gone, the excluded ones are there with their bytes",
          all(not os.path.lexists(u(path)) for path in gone) and
          all(on_disk(path) == kept_bytes[path] and os.path.exists(u(path)) for path in kept),
          str(sorted(os.listdir(u(temp)))))

    trash = os.path.join(wine.env["XDG_DATA_HOME"], "Trash", "files")
    in_bin = set(os.listdir(trash)) if os.path.isdir(trash) else set()
    refused = docs + "\\informe final."
    status, _, outcome, raw = wine.invoke("trash_files", {"paths": [refused, docs + "\\Foto.jpg"]})
    check_reply("exact names: trash_files moves the chosen case twin and refuses a name the shell would rewrite", raw,
                {"removed": [docs + "\\Foto.jpg"],
                 "failures": [{"path": refused, "error": "the Recycle Bin cannot move \"" + refused + "\": the shell "
                               "would take it for another name (a name that ends in a dot or a space, or a device name "
                               "such as CON, AUX or NUL)"}],
                 "moved_bytes": 230})
    added = (set(os.listdir(trash)) if os.path.isdir(trash) else set()) - in_bin
    check("exact names: only the chosen file went to the bin; its twin and both reports stay as they were",
          added == {"Foto.jpg"} and os.path.getsize(os.path.join(trash, "Foto.jpg")) == 230 and
          on_disk(docs + "\\foto.jpg") == (240, 1) and on_disk(docs + "\\informe final.") == (210, 1) and
          on_disk(docs + "\\informe final") == (220, 1), str(sorted(added)))

    with open(wine.exe, "rb") as program:
        check("norvel-invoke.exe carries a manifest that declares it aware of long paths",
              b"<ws2:longPathAware>true</ws2:longPathAware>" in program.read())


if __name__ == "__main__":
    sys.exit(main())
