#!/bin/sh
# Emptying part of the Trash through the headless driver, checked with the tools a user has: the
# Trash is filled by trash-put (trash-cli), the Papelera rule is analysed and cleaned with one entry
# left unticked, and then trash-list and `gio list trash://` still list that entry, and
# trash-restore puts it back where it came from. Then two names that read alike as text, one moved
# from the space map's reply; and, as root, the Trash of a disk mounted inside the home.
#   trash_invoke_test.sh PATH-TO-norvel-invoke
set -u
invoke=$1
# As root the test mounts a disk: it does so in a mount namespace of its own, so that the mount is
# never seen by a test running beside it, nor left behind on the machine.
if [ "$(id -u)" = 0 ] && [ -z "${NORVEL_OWN_MOUNTS:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
  NORVEL_OWN_MOUNTS=1 exec unshare --mount --propagation private sh "$0" "$@"
fi
for tool in trash-put trash-list trash-restore gio dbus-run-session python3; do
  if ! command -v "$tool" >/dev/null; then echo "FAIL: $tool is missing (run scripts/setup)"; exit 1; fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
       XDG_CACHE_HOME="$scratch/home/.cache"
trash="$XDG_DATA_HOME/Trash"
# trash-list lists the Trashes of every disk the machine has mounted: this test's entries are those
# inside its scratch folder.
trash_list() { trash-list | grep -F " $scratch/"; }
failures=0
expect() {  # name expected actual
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1"; echo "  expected: $2"; echo "  actual:   $3"; failures=$((failures + 1)); fi
}

docs="$HOME/Vídeos"
mkdir -p "$docs/fotos" "$docs/otra"
head -c 78600 /dev/urandom >"$docs/boda (1).mkv"
head -c 3000 /dev/zero >"$docs/fotos/a.jpg"
head -c 4000 /dev/zero >"$docs/fotos/b.jpg"
head -c 500 /dev/zero >"$docs/nota.txt"
head -c 200 /dev/zero >"$docs/otra/nota.txt"
trash-put "$docs/boda (1).mkv" "$docs/fotos" "$docs/nota.txt" "$docs/otra/nota.txt"
expect "trash-put filled the Trash" 4 "$(trash_list | wc -l)"
# The folder sizes cache as the file managers keep it, one line per trashed folder.
printf '7000 1700000000 fotos\n' >"$trash/directorysizes"
# Halves without their other half: a file nothing can restore, a record of nothing.
head -c 100 /dev/zero >"$trash/files/perdido.bin"
printf '[Trash Info]\nPath=/tmp/ya-no.txt\nDeletionDate=2026-01-01T00:00:00\n' >"$trash/info/ya-no.txt.trashinfo"
# The clean keeps what changed in the second before the analysis began; the user analyses later.
sleep 2

"$invoke" scan '{"ruleIds":["trash.user"]}' >"$scratch/scan.out"; status=$?
expect "scan succeeds" 0 "$status"
tail -n 1 "$scratch/scan.out" >"$scratch/report.json"

# One item per trashed entry, named by its original name, its record counted with it.
items=$(python3 - "$scratch/report.json" <<'EOF'
import json, os, sys
report = json.load(open(sys.argv[1]))["ok"]
rule = [r for r in report["rules"] if r["rule_id"] == "trash.user"][0]
# The home Trash's items (the Trashes of the machine's own disks are not this test's).
home_items = [i for i in rule["items"] if i["path"].startswith(os.environ["XDG_DATA_HOME"] + "/Trash/")]
for item in sorted(home_items, key=lambda i: (i["name"], i["path"])):
    print(f'{item["name"]}|{item["trash"]}|{item["files"]}|{item["path"].split("/Trash/")[1]}')
EOF
)
expect "the analysis lists one item per entry, the orphans as such" "$(printf '%s\n' \
  'boda (1).mkv|entry|2|files/boda (1).mkv' \
  'fotos|entry|3|files/fotos' \
  'nota.txt|entry|2|files/nota.txt' \
  'nota.txt|entry|2|files/nota.txt_1' \
  'perdido.bin|orphan_file|1|files/perdido.bin' \
  'ya-no.txt|orphan_info|1|info/ya-no.txt.trashinfo')" "$items"

# The user unticks "boda (1).mkv" and cleans the rest, as the page sends it.
args=$(python3 - "$scratch/report.json" <<'EOF'
import json, os, sys
report = json.load(open(sys.argv[1]))["ok"]
rule = [r for r in report["rules"] if r["rule_id"] == "trash.user"][0]
home_items = [i for i in rule["items"] if i["path"].startswith(os.environ["XDG_DATA_HOME"] + "/Trash/")]
kept = [i for i in home_items if i["name"] == "boda (1).mkv"]
ticked = [i for i in home_items if i["name"] != "boda (1).mkv"]
print(json.dumps({"ruleIds": ["trash.user"], "exclude": [i["path"] for i in kept],
                  "analysis": {"started": report["started"],
                               "items": [{"path": i["path"], "is_dir": i["is_dir"]} for i in ticked], "cut": []}}))
print(sum(i["bytes"] for i in ticked))
EOF
)
shown=$(printf '%s\n' "$args" | tail -n 1)
args=$(printf '%s\n' "$args" | head -n 1)
"$invoke" clean "$args" >"$scratch/clean.out"; status=$?
expect "clean succeeds" 0 "$status"
summary=$(tail -n 1 "$scratch/clean.out" | python3 -c 'import json,sys; r=json.load(sys.stdin)["ok"]; print(r["removed"], r["freed_bytes"], len(r["failures"]))')
expect "five items went, each with its record, freeing what the analysis showed, and nothing failed" "5 $shown 0" "$summary"

expect "the Trash keeps the unticked entry and its record alone" "$(printf '%s\n' 'files/boda (1).mkv' 'info/boda (1).mkv.trashinfo')" \
  "$(cd "$trash" && find files info -mindepth 1 | sort)"
expect "the folder sizes name no folder that went" "" "$(cat "$trash/directorysizes")"
expect "trash-list still lists the kept entry" "$docs/boda (1).mkv" "$(trash_list | cut -d' ' -f3-)"
expect "gio lists it in trash://" "boda (1).mkv" "$(dbus-run-session -- gio list trash:// 2>/dev/null)"
printf '0\n' | trash-restore "$docs" >/dev/null 2>&1
expect "trash-restore puts it back where it came from" 78600 "$(wc -c <"$docs/boda (1).mkv" 2>/dev/null)"
expect "and the Trash is empty" "" "$(trash_list)"

# Two names that read alike as text: "x\377.jpg" (not UTF-8) and one literally named "x\uFFFD.jpg".
# The space map shows both under one path text; moving the one ticked takes that one alone.
mapped="$HOME/mapa"
mkdir -p "$mapped"
head -c 5000 /dev/zero >"$mapped/$(printf 'x\377.jpg')"
head -c 10 /dev/zero >"$mapped/$(printf 'x\357\277\275.jpg')"
"$invoke" lens "{\"path\":\"$mapped\",\"depth\":1,\"top\":10}" >"$scratch/lens.out"; status=$?
expect "lens succeeds" 0 "$status"
chosen=$(tail -n 1 "$scratch/lens.out" | python3 -c '
import json, sys
root = json.load(sys.stdin)["ok"]["root"]
print(len({c["path"] for c in root["children"]}), len(root["children"]))
big = [c for c in root["children"] if c["bytes"] == 5000][0]
print(json.dumps({"paths": [{"path": big["path"], "path_bytes": big["path_bytes"]}]}))')
expect "the map shows two nodes under one path text" "1 2" "$(printf '%s\n' "$chosen" | head -n 1)"
"$invoke" trash_files "$(printf '%s\n' "$chosen" | tail -n 1)" >"$scratch/move.out"; status=$?
expect "trash_files succeeds" 0 "$status"
expect "it moved the 5000 bytes ticked" 5000 "$(tail -n 1 "$scratch/move.out" | python3 -c 'import json,sys; print(json.load(sys.stdin)["ok"]["moved_bytes"])')"
expect "the look-alike stays where it was" "$(printf 'x\357\277\275.jpg')" "$(ls "$mapped")"
expect "the Trash holds the file ticked" 5000 "$(cat "$trash/files/$(printf 'x\377.jpg')" 2>/dev/null | wc -c)"

# A disk mounted inside the home (tmpfs, as root only): trash-put puts a file in its .Trash-UID, the
# Papelera analysis shows it from the live mount table, and once cleaned trash-list lists nothing.
disk="$HOME/disco"
mkdir -p "$disk"
if [ "$(id -u)" != 0 ]; then
  echo "skip: the disk's Trash needs root to mount a tmpfs"
elif ! mount -t tmpfs -o size=4m norvel-test "$disk" 2>"$scratch/mount.err"; then
  echo "skip: mounting a tmpfs was refused: $(cat "$scratch/mount.err")"
else
  trap 'umount -l "$disk" 2>/dev/null; rm -rf "$scratch"' EXIT
  head -c 4200 /dev/zero >"$disk/acta.pdf"
  trash-put "$disk/acta.pdf"
  expect "trash-put put the file in the disk's Trash" 4200 "$(wc -c <"$disk/.Trash-0/files/acta.pdf" 2>/dev/null)"
  expect "trash-list lists it" "$disk/acta.pdf" "$(trash_list | cut -d' ' -f3- | grep '/disco/')"
  sleep 2
  "$invoke" scan '{"ruleIds":["trash.user"]}' >"$scratch/disk-scan.out"; status=$?
  expect "scan succeeds" 0 "$status"
  args=$(tail -n 1 "$scratch/disk-scan.out" | python3 -c '
import json, os, sys
report = json.load(sys.stdin)["ok"]
rule = [r for r in report["rules"] if r["rule_id"] == "trash.user"][0]
mine = [i for i in rule["items"] if i["path"].startswith(os.environ["HOME"] + "/disco/")]
print(json.dumps([(i["name"], i["trash"], i["files"], i["path"].split("/disco/")[1]) for i in mine]))
print(json.dumps({"ruleIds": ["trash.user"], "exclude": [],
                  "analysis": {"started": report["started"],
                               "items": [{"path": i["path"], "is_dir": i["is_dir"]} for i in mine], "cut": []}}))')
  expect "the analysis shows the disk's entry with its record" '[["acta.pdf", "entry", 2, ".Trash-0/files/acta.pdf"]]' \
    "$(printf '%s\n' "$args" | head -n 1)"
  "$invoke" clean "$(printf '%s\n' "$args" | tail -n 1)" >"$scratch/disk-clean.out"; status=$?
  expect "clean succeeds" 0 "$status"
  expect "trash-list lists nothing of the disk after the clean" "" "$(trash_list | grep '/disco/')"
  expect "the disk's Trash is empty, its folders kept" "files info" "$(ls "$disk/.Trash-0" | tr '\n' ' ' | sed 's/ $//')"
fi

if [ "$failures" -eq 0 ]; then echo "all passed"; exit 0; fi
echo "$failures failed"; exit 1
