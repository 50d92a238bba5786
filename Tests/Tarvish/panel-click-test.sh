#!/usr/bin/env bash
# The real Corvane on a private desktop with a window manager (openbox) and a status area (trayer):
# twenty clicks on its status icon each open the panel beside the icon, and the panel stays open, while
# today's figures and the selection's answer arrive, until Escape dismisses it. An application of the
# desktop is in front with a word selected, as when a user adds a term.
# Runs inside scripts/test-env/with-pulseaudio.sh and with-desktop.sh (CORVANE_TEST_WINDOW_MANAGER=1).
set -euo pipefail
app=$1 fixtures=$2 vad=$3 fields=$4
pids=()
source "$(dirname "$0")/onboarded-home.sh"
place_speech_models "$fixtures" "$vad"
source "$(dirname "$0")/xtest-input.sh"
# The panel: Corvane's viewable window 320 pixels wide.
panel_window() {
    local id
    for id in $(xwininfo -root -tree | grep -i 'corvane' | grep ' 320x' | awk '{print $1}'); do
        xwininfo -id "$id" | grep -q 'Map State: IsViewable' && { echo "$id"; return 0; }
    done
    return 1
}
panel_shown() { panel_window >/dev/null; }
panel_hidden() { ! panel_shown; }

trayer --edge top --align right --widthtype pixel --width 120 --height 28 --transparent false >/dev/null 2>&1 &
pids+=($!)
within 50 bash -c 'xwininfo -root -tree | grep -qi "\"panel\""' || { echo "no tray host"; exit 1; }

"$app" >"$home/output.log" 2>&1 &
pids+=($!)
within 200 bash -c "xwininfo -root -tree | grep -A200 -i '\"panel\"' | grep -qi corvane" || { echo "no status icon"; exit 1; }
within 100 logged " Corvane launched" || { echo "Corvane did not launch"; cat "$log"; exit 1; }
# A text editor of the desktop in front, with a word selected, as when a user adds a term.
coproc FIELDS { "$fields" --identity org.gnome.TextEditor 2>/dev/null; }
pids+=($FIELDS_PID)
read -r -t 20 line <&"${FIELDS[0]}" && [ "$line" = ready ] || { echo "the test application did not start"; exit 1; }
# Its field holds a word, typed as a user types it, and the word is selected.
echo "focus plain" >&"${FIELDS[1]}"
read -r -t 10 line <&"${FIELDS[0]}"
xtest type 28 38 27 55 31 39 43 # tarvish
echo "select plain 0 7" >&"${FIELDS[1]}"
read -r -t 10 line <&"${FIELDS[0]}"
echo "value plain" >&"${FIELDS[1]}"
read -r -t 10 line <&"${FIELDS[0]}"
echo "the application in front holds $line"

read -r ix iy iw ih < <(frame_of "$(icon_window)")
echo "status icon at $ix,$iy (${iw}x$ih)"
for click in $(seq 1 20); do
    xtest click $((ix + iw / 2)) $((iy + ih / 2))
    if ! within 30 panel_shown; then fail "click $click: the panel did not show"; sleep 0.5; continue; fi
    # It stays while the figures and the selection's answer come in.
    for _ in $(seq 1 25); do panel_shown || break; sleep 0.1; done
    if ! panel_shown; then fail "click $click: the panel closed by itself"; sleep 0.5; continue; fi
    read -r px py pw ph < <(frame_of "$(panel_window)")
    # Beside the icon: just below the status area, and across the icon's middle or at the screen's edge.
    if [ "$py" -lt $((iy + ih)) ] || [ "$py" -gt $((iy + ih + 24)) ] ||
        [ $((ix + iw / 2)) -lt "$px" ] || [ $((ix + iw / 2)) -gt $((px + pw)) ]; then
        fail "click $click: the panel is at $px,$py (${pw}x$ph), away from the icon at $ix,$iy"
    fi
    xtest tap 9 # Escape
    within 30 panel_hidden || fail "click $click: Escape did not close the panel"
    sleep 0.4
done
grep -c "panel opened over" "$log" | sed 's/^/panel openings logged: /'

if [ "$failures" -ne 0 ]; then cat "$log"; exit 1; fi
echo "1 passed, 0 failed"
