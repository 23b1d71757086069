#!/bin/sh
# Two running instances at once over one home: every read-modify-write of a state file keeps what
# the other one wrote. Each round starts two norvel-invoke processes together and then checks the
# file: two tweaks applied at once are both journalled, two startup entries switched off at once
# are both journalled, a learned game folder survives a settings change made at the same moment,
# and two history records both stay. Then Norvel's own folders under a relative XDG_CONFIG_HOME,
# which the XDG rules say to ignore: the startup listing reads the autostart folder that the switch
# writes, ~/.config/autostart, and never one below the current folder.
# Runs inside private_session.sh (a private session bus, scratch home and XDG folders).
#   state_files_test.sh PATH-TO-norvel-invoke [ROUNDS]
set -u
invoke=$1
rounds=${2:-50}
if [ -z "${NORVEL_PRIVATE_SESSION:-}" ]; then
  echo "needs private_session.sh"
  exit 1
fi
scratch=$NORVEL_PRIVATE_SESSION
data="$XDG_DATA_HOME/Norvel"
journal="$data/tweaks-journal.json"
config="$XDG_CONFIG_HOME/app.norvel.desktop"
failures=0
expect() {  # name expected actual
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1"; echo "  expected: $2"; echo "  actual:   $3"; failures=$((failures + 1)); fi
}
count() {  # text file
  if [ -f "$2" ]; then grep -o "$1" "$2" | wc -l | tr -d ' '; else echo 0; fi
}

# --- Two tweaks applied at once ---
lost=0
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  rm -f "$journal"
  # Both settings as they were, so that each round changes them again.
  gsettings reset org.gnome.desktop.interface enable-animations
  gsettings reset org.gnome.desktop.privacy remember-recent-files
  "$invoke" tweak_apply '{"ids":["linux.performance.animations_off"],"restorePoint":false}' >"$scratch/a" &
  "$invoke" tweak_apply '{"ids":["linux.privacy.recent_files_off"],"restorePoint":false}' >"$scratch/b" &
  wait
  for reply in "$scratch/a" "$scratch/b"; do
    tail -n 1 "$reply" | grep -qE '^\{"ok":\{"outcomes":\[\{"id":"[a-z._]+","status":"applied"\}\],"reboot":"none"\}\}$' ||
      echo "round $round: $(tail -n 1 "$reply")"
  done
  [ "$(count '"tweak_id": "linux.performance.animations_off"' "$journal")" = 1 ] &&
    [ "$(count '"tweak_id": "linux.privacy.recent_files_off"' "$journal")" = 1 ] || lost=$((lost + 1))
done
echo "tweak_apply: $rounds rounds, $lost with an entry lost"
expect "tweak_apply pairs lose no journal entry" 0 "$lost"

# --- Two startup entries switched off at once ---
autostart="$XDG_CONFIG_HOME/autostart"
mkdir -p "$autostart"
lost=0
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  rm -f "$journal"
  for name in first second; do
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n' "$name" "$name" >"$autostart/$name.desktop"
  done
  "$invoke" startup_toggle "{\"id\":\"$autostart/first.desktop\",\"enabled\":false}" >"$scratch/a" &
  "$invoke" startup_toggle "{\"id\":\"$autostart/second.desktop\",\"enabled\":false}" >"$scratch/b" &
  wait
  [ "$(count "\"tweak_id\": \"startup:$autostart/first.desktop\"" "$journal")" = 1 ] &&
    [ "$(count "\"tweak_id\": \"startup:$autostart/second.desktop\"" "$journal")" = 1 ] || lost=$((lost + 1))
done
echo "startup_toggle: $rounds rounds, $lost with an entry lost"
expect "startup_toggle pairs lose no journal entry" 0 "$lost"
expect "and both entries are switched off" "1 1" \
  "$(count 'Hidden=true' "$autostart/first.desktop") $(count 'Hidden=true' "$autostart/second.desktop")"

# --- A game folder learned while the game-mode settings change ---
# A "game" runs from the Games library folder of the home; the games report learns its folder name.
mkdir -p "$HOME/Games/Alpha"
cp "$(command -v sleep)" "$HOME/Games/Alpha/alpha"
"$HOME/Games/Alpha/alpha" 600 &
game=$!
# The report learns the folder only from a game that runs as itself: wait until the started shell
# has become the game (a minute at most; a loaded machine may take its time).
tries=0
while [ "$(readlink "/proc/$game/exe" 2>/dev/null)" != "$HOME/Games/Alpha/alpha" ] && [ "$tries" -lt 600 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
lost=0
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  mkdir -p "$config"
  printf '{\n  "auto": false,\n  "power": null,\n  "priority": true,\n  "processes": {}\n}' >"$config/game-mode.json"
  "$invoke" games_report '{}' >"$scratch/a" &
  first=$!
  "$invoke" game_mode_settings '{"auto":true,"power":false,"priority":false}' >"$scratch/b" &
  second=$!
  wait "$first" "$second"
  [ "$(count '"Alpha": "alpha"' "$config/game-mode.json")" = 1 ] &&
    [ "$(count '"auto": true' "$config/game-mode.json")" = 1 ] || lost=$((lost + 1))
done
kill "$game"
wait "$game" 2>/dev/null
echo "games_report with game_mode_settings: $rounds rounds, $lost with a change lost"
expect "the learned name and the settings change both stay" 0 "$lost"

# --- Two history records at once ---
history="$XDG_DATA_HOME/app.norvel.desktop/history.json"
lost=0
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  rm -f "$history"
  "$invoke" history_record '{"freedBytes":1,"removed":1,"ids":["apps"]}' >/dev/null &
  "$invoke" history_record '{"freedBytes":2,"removed":2,"ids":["cloud"]}' >/dev/null &
  wait
  [ "$(count '"ids":\["apps"\]' "$history") $(count '"ids":\["cloud"\]' "$history")" = "1 1" ] || lost=$((lost + 1))
done
echo "history_record: $rounds rounds, $lost with a record lost"
expect "history_record pairs lose no record" 0 "$lost"

# --- A relative XDG_CONFIG_HOME is ignored ---
work="$scratch/work"
mkdir -p "$work/rel/autostart" "$HOME/.config/autostart"
printf '[Desktop Entry]\nName=Relative\nExec=relative\n' >"$work/rel/autostart/x.desktop"
printf '[Desktop Entry]\nName=Home\nExec=home\n' >"$HOME/.config/autostart/x.desktop"
rm -f "$journal"
out=$(cd "$work" && XDG_CONFIG_HOME=rel "$invoke" startup '{}')
printf '%s' "$out" | grep -q "\"id\":\"$HOME/.config/autostart/x.desktop\",\"name\":\"Home\""
expect "startup lists the home's autostart entry" 0 $?
printf '%s' "$out" | grep -q 'Relative'
expect "and not the one below the current folder" 1 $?
out=$(cd "$work" && XDG_CONFIG_HOME=rel "$invoke" startup_toggle "{\"id\":\"$HOME/.config/autostart/x.desktop\",\"enabled\":false}")
expect "startup_toggle switches the listed entry off" \
  "{\"ok\":{\"outcomes\":[{\"id\":\"startup:$HOME/.config/autostart/x.desktop\",\"status\":\"applied\"}],\"reboot\":\"logoff\"}}" \
  "$out"
expect "in the home's autostart folder" 1 "$(count 'Hidden=true' "$HOME/.config/autostart/x.desktop")"
expect "leaving the relative one alone" 0 "$(count 'Hidden' "$work/rel/autostart/x.desktop")"
expect "and nothing is made below the current folder" "autostart" "$(ls "$work/rel")"
out=$(cd "$work" && XDG_CONFIG_HOME=rel XDG_DATA_HOME=rel "$invoke" set_settings '{"settings":{"tray":false}}')
expect "the settings go to the home's configuration folder" 1 "$(count '"tray": false' "$HOME/.config/app.norvel.desktop/settings.json")"

echo "$failures failed"
[ "$failures" -eq 0 ]
