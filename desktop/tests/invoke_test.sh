#!/bin/sh
# The headless driver: one command through the real dispatcher, progress lines, then the outcome.
#   invoke_test.sh PATH-TO-norvel-invoke
set -u
invoke=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
       XDG_CACHE_HOME="$scratch/home/.cache"
mkdir -p "$XDG_CACHE_HOME/some-app"
head -c 5000 /dev/zero >"$XDG_CACHE_HOME/some-app/blob"
failures=0
expect() {  # name expected actual
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1"; echo "  expected: $2"; echo "  actual:   $3"; failures=$((failures + 1)); fi
}

out=$("$invoke" get_settings); status=$?
expect "get_settings replies the defaults" '{"ok":{"onboarding_done":false,"tray":true}} 0' "$out $status"
expect "and creates nothing" "" "$(ls "$XDG_CONFIG_HOME" 2>/dev/null)"

out=$("$invoke" --help); status=$?
expect "--help exits 0" 0 "$status"
expect "--help starts with the usage" "usage: norvel-invoke NAME [JSON-ARGS]" "$(printf '%s\n' "$out" | head -n 1)"
expect "--help lists the commands the page calls" "scan clean tweak_apply" \
  "$(printf '%s\n' "$out" | sed -n 's/^  \(scan\|clean\|tweak_apply\)$/\1/p' | tr '\n' ' ' | sed 's/ $//')"
expect "--help lists no plugin operation" "" "$(printf '%s\n' "$out" | grep '^  [a-z_]*:')"

out=$("$invoke" Scan); status=$?
expect "an unknown name fails" '{"error":"Command Scan not found"} 1' "$out $status"

out=$("$invoke" large_files '{"minMb":-1}'); status=$?
expect "a decoding error fails" '{"error":"invalid args `minMb` for command `large_files`: invalid value: integer `-1`, expected u64"} 1' "$out $status"

"$invoke" scan '{}' >"$scratch/scan.out"; status=$?
expect "scan succeeds" 0 "$status"
first=$(head -n 1 "$scratch/scan.out" | cut -c1-42)
expect "scan streams rule events first" '{"event":"rule_started","rule_id":"ai.hugg' "$first"
last=$(tail -n 1 "$scratch/scan.out" | cut -c1-28)
expect "then prints the report" '{"ok":{"platform":"linux","t' "$last"
tail -n 1 "$scratch/scan.out" | grep -q '"rule_id":"system.user_caches","category":"system_junk",[^]]*"bytes":5000,"files":1'
expect "the report measures the cache folder" 0 $?

out=$("$invoke" set_settings '{"settings":{"tray":false}}'); status=$?
expect "set_settings without a window" '{"ok":{"onboarding_done":false,"tray":false}} 0' "$out $status"
expect "writes the file" "$(printf '{\n  "onboarding_done": false,\n  "tray": false\n}')" "$(cat "$XDG_CONFIG_HOME/app.norvel.desktop/settings.json")"

out=$("$invoke" set_settings '{"settings":{"tray":true,"tray":false}}'); status=$?
expect "a key given twice is refused" '{"error":"invalid args `settings` for command `set_settings`: duplicate field `tray`"} 1' "$out $status"

mkdir -p "$XDG_CONFIG_HOME/autostart"
printf '[Desktop Entry]\nName=Probe\nExec=probe --quiet\nX-GNOME-Autostart-enabled=false\n' >"$XDG_CONFIG_HOME/autostart/probe.desktop"
out=$("$invoke" startup '{}'); status=$?
expect "startup succeeds" 0 "$status"
printf '%s' "$out" | grep -q "^{\"ok\":{\"items\":\[{\"id\":\"$XDG_CONFIG_HOME/autostart/probe.desktop\",\"name\":\"Probe\",\"label\":null,\"program\":\"probe --quiet\",\"path\":\"$XDG_CONFIG_HOME/autostart/probe.desktop\",\"location\":\"user_autostart\",\"removable\":true,\"needs_admin\":false,\"run_at_load\":true,\"keep_alive\":null,\"enabled\":false,\"owner_app\":null,\"toggleable\":true}"
expect "startup lists the user's autostart entry first" 0 $?
printf '%s' "$out" | grep -q '\],"duration_ms":[0-9]*}}$'
expect "and the time the listing took" 0 $?
out=$("$invoke" startup_remove '{"id":"nothing"}'); status=$?
expect "startup_remove of an entry already gone counts as done" '{"ok":{"id":"nothing","status":"removed","reason":"not_found","error":null}} 0' "$out $status"
out=$("$invoke" startup_toggle '{"id":"nothing","enabled":false}'); status=$?
expect "startup_toggle of an unknown id" '{"ok":{"outcomes":[{"id":"startup:nothing","status":"unknown_tweak"}],"reboot":"none"}} 0' "$out $status"
expect "leaves no change journal" "" "$(ls "$XDG_DATA_HOME/Norvel" 2>/dev/null | grep tweaks)"

out=$("$invoke" preinstalled_report '{}'); status=$?
expect "preinstalled_report on Linux" '{"ok":{"apps":[]}} 0' "$out $status"
expect "leaves the empty removal journal" "$(printf '{\n  "entries": []\n}')" "$(cat "$XDG_DATA_HOME/Norvel/debloat-journal.json")"
out=$("$invoke" preinstalled_remove '{"ids":["x"]}'); status=$?
expect "preinstalled_remove on Linux" '{"ok":{"outcomes":[{"id":"x","status":"not_found"}]}} 0' "$out $status"

"$invoke" scan 'not json' >/dev/null 2>&1; status=$?
expect "malformed arguments are a usage error" 2 "$status"

out=$("$invoke" tweak_journal '{}'); status=$?
expect "tweak_journal before anything was saved" '{"ok":{"version":0,"entries":[]}} 0' "$out $status"
out=$("$invoke" restore_points '{}'); status=$?
expect "restore_points on Linux" '{"ok":{"kind":"none","supported":false,"points":[]}} 0' "$out $status"
out=$("$invoke" restore_point_create '{"description":"x"}'); status=$?
expect "restore_point_create on Linux" '{"ok":{"kind":"none","status":"unsupported"}} 0' "$out $status"
out=$("$invoke" restore_point_enable '{}'); status=$?
expect "restore_point_enable on Linux" '{"ok":{"kind":"none","status":"unsupported"}} 0' "$out $status"
expect "and no journal was written" "" "$(ls "$XDG_DATA_HOME/Norvel/tweaks-journal.json" 2>/dev/null)"
# Game mode: the games report answers with the engine's report and the shell's settings (the laptop
# flag and so the power default are this machine's own).
out=$("$invoke" games_report '{}'); status=$?
echo "$out $status" | grep -qE '^\{"ok":\{"report":\{"running":\[.*\],"libraries":\[.*\],"network_priority":\[\],"session":null\},"steps":\[\],"auto":false,"power":(true|false),"priority":true,"laptop":(true|false),"network":\[\]\}\} 0$'
expect "games_report answers" 0 $?
out=$("$invoke" game_network '{"process":"*","name":"Todo","on":true}'); status=$?
expect "game_network refuses a wildcard for the executable" 1 "$status"
expect "and writes no journal" "" "$(ls "$XDG_DATA_HOME/Norvel/tweaks-journal.json" 2>/dev/null)"
# Installed apps: a user's desktop entry that starts an AppImage in the home folder is listed with
# the AppImage as its path; uninstalling it moves the AppImage, the entry and the chosen leftover
# to the Trash of the scratch home.
mkdir -p "$HOME/Apps" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME/fixture-notes"
head -c 3000 /dev/zero >"$HOME/Apps/Notes.AppImage"
head -c 40 /dev/zero >"$XDG_CONFIG_HOME/fixture-notes/settings"
printf '[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=%s %%U\n' "$HOME/Apps/Notes.AppImage" \
  >"$XDG_DATA_HOME/applications/fixture-notes.desktop"
entry="$XDG_DATA_HOME/applications/fixture-notes.desktop"
"$invoke" apps '{}' >"$scratch/apps.out"; status=$?
expect "apps succeeds" 0 "$status"
tail -n 1 "$scratch/apps.out" | grep -qF "{\"id\":\"$entry\",\"name\":\"Fixture Notes\",\"bundle_id\":\"fixture-notes\",\"version\":null,\"publisher\":null,\"path\":\"$HOME/Apps/Notes.AppImage\",\"bytes\":3000,\"is_running\":false,\"is_system\":false,\"removable\":true,\"leftovers\":[{\"path\":\"$XDG_CONFIG_HOME/fixture-notes\",\"kind\":\"config\",\"bytes\":40,\"matched_by\":\"app_id\"}]"
expect "apps lists the fixture entry with its AppImage and leftover" 0 $?
out=$("$invoke" uninstall_app "{\"app\":\"$entry\",\"leftovers\":[\"$XDG_CONFIG_HOME/fixture-notes\",\"$HOME\"]}"); status=$?
expect "a path that is no listed leftover is refused" "{\"ok\":{\"app\":\"$entry\",\"status\":\"refused\",\"reason\":\"leftover_not_allowed\",\"command\":null,\"removed\":[],\"failures\":[],\"freed_bytes\":0,\"moved_bytes\":0}} 0" "$out $status"
out=$("$invoke" uninstall_app "{\"app\":\"$entry\",\"leftovers\":[\"$XDG_CONFIG_HOME/fixture-notes\"]}"); status=$?
expect "uninstall_app removes it with the chosen leftover" "{\"ok\":{\"app\":\"$entry\",\"status\":\"removed\",\"reason\":null,\"command\":null,\"removed\":[\"$HOME/Apps/Notes.AppImage\",\"$entry\",\"$XDG_CONFIG_HOME/fixture-notes\"],\"failures\":[],\"freed_bytes\":0,\"moved_bytes\":3040}} 0" "$out $status"
expect "all three are in the Trash" "fixture-notes fixture-notes.desktop Notes.AppImage" "$(ls "$XDG_DATA_HOME/Trash/files" 2>/dev/null | sort -f | tr '\n' ' ' | sed 's/ $//')"

[ "$failures" -eq 0 ]
