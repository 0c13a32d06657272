#!/usr/bin/env bash
# End-to-end: the built program started as a user would, on a virtual X display, from a prepared
# installation folder. Checks the shell each first argument shows, its caption, that an unknown
# argument ends the program at once. (Closing the shown shell is driven in the window tests.)
set -euo pipefail
program="$1"
work=$(mktemp -d)
trap 'kill "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir -p "$work/installation/Interfac" "$work/drive-c/orvalima" "$work/config"
cp "$program" "$work/installation/orvalima"
printf 'PEGAR SENHA NA TELA INICIAL....................: NAO\r\nNOME DA FARMACIA...............................: Farm\341cia Teste\r\n' \
  > "$work/installation/ORVALIMA.INI"
export ORVALIMA_DRIVE_C="$work/drive-c" XDG_CONFIG_HOME="$work/config" ORVALIMA_INFORMATION_PAGE=""

# The X server picks a free display number itself and writes it, once it accepts clients, to the
# descriptor given with -displayfd: no number is guessed, so parallel runs never collide. With
# -noreset it stays up between the program's runs instead of resetting when its last client goes,
# which refuses the next client for a moment.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 300); do
  grep -q . "$work/display" 2>/dev/null && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
grep -q . "$work/display" 2>/dev/null || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

fail() { echo "FAIL: $*"; exit 1; }

# Waits until a top-level window whose name contains $1 is mapped; prints its id.
wait_window() {
  for _ in $(seq 150); do
    id=$(xwininfo -root -tree 2>/dev/null | grep -F "$1" | awk '{print $1}' | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# An unknown argument: the program ends by itself, showing nothing.
cd "$work/installation"
timeout 20 ./orvalima xyz || fail "unknown argument did not end the program cleanly"

for case in "|ORVALIMA - Versão 23.4 - Farmácia Teste" "PMB|DEZOVURO VEVE - Versão 18 - Farmácia Teste" "IND|VID Uvezaderu - Versão 18"; do
  argument=${case%%|*}
  caption=${case#*|}
  ./orvalima $argument &
  pid=$!
  id=$(wait_window "$caption") || { kill $pid; fail "no window \"$caption\" for argument '$argument'"; }
  kill -0 $pid 2>/dev/null || fail "program ended while its shell was shown"
  kill $pid
  wait $pid 2>/dev/null || true
  echo "ok: argument '$argument' showed \"$caption\""
done
echo "1 passed, 0 failed"
