#!/usr/bin/env python3
"""Duplicates on Windows, under Wine: a user profile holding N files of one size (different
contents, so every one is a candidate that shares its size with the others), searched by
norvel-invoke.exe in a fresh prefix in a scratch folder. Prints the engine's own time (the reply's
duration_ms, without Wine's start-up) and the wall time of each run, and, given the Linux
norvel-invoke, the same search of the same files on Linux beside it.

  bench/windows_dupes_bench.py NORVEL-INVOKE.EXE [--files N] [--runs R] [--linux NORVEL-INVOKE]

Everything happens in a scratch folder (prefix, home, data folders), removed at the end."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SIZE = 2048  # above the search's smallest size of 1 KiB


def plant(folder, count):
    for i in range(count):
        sub = os.path.join(folder, f"carpeta {i // 1000:02d}")
        if i % 1000 == 0:
            os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, f"foto {i:05d}.jpg"), "wb") as out:
            out.write(i.to_bytes(4, "little") * (SIZE // 4))


def run(argv, env, timeout=900):
    with tempfile.TemporaryFile() as out:
        started = time.monotonic()
        done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                              timeout=timeout)
        wall = time.monotonic() - started
        out.seek(0)
        lines = [line for line in out.read().decode("utf-8", errors="replace").split("\n") if line]
    outcome = json.loads(lines[-1]) if lines else {}
    return done.returncode, outcome.get("ok", {}), wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("exe")
    parser.add_argument("--files", type=int, default=20_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--linux", help="the Linux norvel-invoke, run on the same files")
    options = parser.parse_args()
    exe = os.path.abspath(options.exe)
    scratch = tempfile.mkdtemp(prefix="norvel-dupes-wine.")
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update({"WINEPREFIX": os.path.join(scratch, "prefix"), "WINEARCH": "win64", "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d", "HOME": os.path.join(scratch, "home"),
                "XDG_DATA_HOME": os.path.join(scratch, "data"), "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
                "XDG_CACHE_HOME": os.path.join(scratch, "cache"), "LC_ALL": "C.UTF-8"})
    for name in ("prefix", "home", "data", "config", "cache"):
        os.makedirs(os.path.join(scratch, name), exist_ok=True)
    try:
        subprocess.run(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL, check=True, timeout=30)
        subprocess.run(["wine", "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=300)
        user = env.get("USER") or subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        profile = os.path.join(env["WINEPREFIX"], "drive_c", "users", user)
        # Wine links the profile's folders to the Linux home: plain folders instead, and the files in one.
        for entry in os.listdir(profile):
            path = os.path.join(profile, entry)
            if os.path.islink(path):
                os.unlink(path)
        plant(os.path.join(profile, "Documentos"), options.files)
        print(f"windows_dupes_bench: {options.files} files of {SIZE} bytes under Wine, {options.runs} runs")
        engine, walls = [], []
        for _ in range(options.runs):
            status, reply, wall = run(["wine", exe, "duplicates", json.dumps({"minKb": 1})], env)
            if status != 0 or reply.get("scanned_files", 0) < options.files:
                print(f"windows_dupes_bench: the search failed (exit {status}): {reply}")
                return 1
            engine.append(reply["duration_ms"])
            walls.append(wall)
        print(f"  norvel-invoke.exe duplicates: {statistics.median(engine):.0f} ms in the engine "
              f"(runs {', '.join(str(t) for t in engine)}), {statistics.median(walls):.1f} s wall")
        if options.linux:
            linux_env = dict(os.environ, HOME=profile, XDG_DATA_HOME=os.path.join(scratch, "data"),
                             XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_CACHE_HOME=os.path.join(scratch, "cache"))
            times = []
            for _ in range(options.runs):
                status, reply, _ = run([options.linux, "duplicates", json.dumps({"minKb": 1})], linux_env)
                if status != 0:
                    print(f"windows_dupes_bench: the Linux search failed (exit {status})")
                    return 1
                times.append(reply["duration_ms"])
            linux = statistics.median(times)
            print(f"  norvel-invoke duplicates on Linux, the same files: {linux:.0f} ms "
                  f"(ratio Wine/Linux {statistics.median(engine) / max(linux, 1):.1f})")
    finally:
        for flag in ("-k", "-w"):
            subprocess.run(["wineserver", flag], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
