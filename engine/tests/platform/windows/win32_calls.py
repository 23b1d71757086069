#!/usr/bin/env python3
"""Lists every Win32 function the Windows face of the platform layer calls and whether the Wine
leg ran it.

    engine/tests/platform/windows/win32_calls.py SOURCE_DIR COVERAGE_BUILD_DIR

SOURCE_DIR is engine/src/platform; COVERAGE_BUILD_DIR a Windows build made with --coverage, one
source per compiler run, whose tests have run under Wine (scripts/test-windows --calls makes one). A name counts as a Win32
function when one of the system import libraries exports it; names looked up at run time
(GetProcAddress(..., "Name")) count too. A call is "run" when gcov saw a line holding it execute.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

LIBS = ["kernel32", "ntdll", "advapi32", "shell32", "ole32", "oleaut32", "user32", "iphlpapi", "psapi",
        "powrprof", "wintrust", "shlwapi", "userenv", "crypt32", "version", "ws2_32", "taskschd", "wbemuuid",
        "srclient", "propsys", "wtsapi32", "netapi32", "secur32", "dwmapi", "comctl32", "uxtheme"]
SYSROOT = "/usr/x86_64-w64-mingw32/lib"


def exported_names():
    names = {}
    for lib in LIBS:
        path = os.path.join(SYSROOT, "lib%s.a" % lib)
        if not os.path.exists(path):
            continue
        out = subprocess.run(["x86_64-w64-mingw32-nm", path], capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.match(r"^[0-9a-f]* I __imp_(\w+)$", line.strip())
            if m:
                names.setdefault(m.group(1), lib + ".dll")
    return names


def windows_sources(source_dir):
    files = []
    for path in sorted(glob.glob(os.path.join(source_dir, "*.cpp"))):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        # The Windows faces by name; a shared source with Windows parts by its #ifdef.
        if path.endswith("_windows.cpp") or "#ifdef _WIN32" in text or "#if defined(_WIN32)" in text:
            files.append(path)
    return files


def line_counts(source, build_dir):
    """gcov's execution count per line number (None: not executable), or {} without data."""
    objects = glob.glob(os.path.join(build_dir, "**", "norvel_platform.dir", "**",
                                     os.path.basename(source) + ".gcda"), recursive=True)
    if not objects:
        return {}
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["x86_64-w64-mingw32-gcov", "-o", objects[0][: -len(".gcda")] + ".o", source],
                       cwd=work, capture_output=True, text=True)
        report = os.path.join(work, os.path.basename(source) + ".gcov")
        if not os.path.exists(report):
            return {}
        counts = {}
        with open(report, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.split(":", 2)
                if len(parts) < 3:
                    continue
                count, number = parts[0].strip(), parts[1].strip()
                if not number.isdigit() or int(number) == 0:
                    continue
                if count == "-":
                    counts[int(number)] = None
                elif count.startswith("#") or count.startswith("="):
                    counts[int(number)] = 0
                else:
                    counts[int(number)] = int(re.sub(r"\D", "", count) or 0)
        return counts


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    names = exported_names()
    calls = {}  # name -> {"dll", "files", "run"}
    for source in windows_sources(source_dir):
        counts = line_counts(source, build_dir)
        with open(source, encoding="utf-8") as f:
            lines = f.read().splitlines()
        last_count = 0
        for number, text in enumerate(lines, start=1):
            count = counts.get(number)
            # A continuation line has no count of its own: it runs with the statement above.
            if count is None:
                count = last_count
            else:
                last_count = count
            code = text.split("//", 1)[0]
            found = set(re.findall(r"\b([A-Z][A-Za-z0-9_]*)\s*\(", code))
            found |= set(re.findall(r'GetProcAddress\([^"]*"(\w+)"', text))
            found |= set(re.findall(r'"(\w+)"\)\)\)', text)) & set(names)
            for name in found:
                if name not in names:
                    continue
                entry = calls.setdefault(name, {"dll": names[name], "files": set(), "run": False})
                entry["files"].add(os.path.basename(source))
                if count and count > 0:
                    entry["run"] = True
    run = sum(1 for c in calls.values() if c["run"])
    print("%-40s %-14s %-5s %s" % ("function", "library", "run", "files"))
    for name in sorted(calls, key=str.lower):
        c = calls[name]
        print("%-40s %-14s %-5s %s" % (name, c["dll"], "yes" if c["run"] else "no", ", ".join(sorted(c["files"]))))
    print("%d Win32 functions called, %d run by the Wine leg" % (len(calls), run))
    return 0


if __name__ == "__main__":
    sys.exit(main())
