#!/usr/bin/env bash
# End-to-end: the Debian package made from this build tree with `cpack -G DEB`, as a pharmacy's
# technician gets it. Checks its control fields (the runtime libraries the program links are all
# declared, Wine recommended and not required), its files (the program in /opt/orvalima, the
# Interfac folder, the example configuration and no live one, a valid desktop entry with its icon,
# the copyright file and changelog), runs lintian on it (no tag but the package's overrides), then
# unpacks it into a scratch root with `dpkg -x` and starts the program from there on a virtual
# X display: a first start without ORVALIMA.INI, the three shells through the desktop entry's
# commands with the shipped example as ORVALIMA.INI, and an unknown argument.
#
# Usage: package_test.sh <build folder> <source folder> [release | sanitizer]
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
build_kind=${3:-release}

work=$(mktemp -d)
pids=()
xvfb=""
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}
ok() { echo "ok: $*"; }

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian gzip desktop-file-validate readelf ldd strings Xvfb xdpyinfo xwininfo xprop xdotool \
    iconv python3 timeout; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done

# --- The package, made from the build tree as scripts/package makes it --------------------------
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    fail "cpack -G DEB failed"
}
debs=("$work"/out/orvalima_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one orvalima_*.deb, found: ${debs[*]}"; fi
deb=${debs[0]}
root="$work/root"
dpkg-deb -x "$deb" "$root"
program="$root/opt/orvalima/orvalima"
ok "package made: $(basename "$deb")"

# --- Control fields ---------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orvalima ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
recommends=$(field Recommends)

# The package names of a relation field, one a line, without versions or alternatives' bars.
package_names() { tr ',|' '\n' <<<"$1" | sed -e 's/(.*)//' -e 's/:.*//' -e 's/[[:space:]]//g' | sed '/^$/d'; }
declares() { package_names "$1" | grep -qx "$2"; }
# The Debian package that holds a library file, under any of the names dpkg may know it by (merged
# /usr, a link); empty when none does.
package_holding() {
    local candidate owner=""
    for candidate in "$1" "$(readlink -f "$1")" "${1#/usr}" "/usr${1}"; do
        owner=$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    echo "$owner"
}

# Every library the program links directly must come with the package that holds it.
[ -x "$program" ] || fail "no executable /opt/orvalima/orvalima in the package"
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf found no linked library in the program"
resolved=$(ldd "$program")
for soname in $needed; do
    path=$(awk -v name="$soname" '$1 == name && $2 == "=>" { print $3; exit }' <<<"$resolved")
    if [ -z "$path" ] || [ "$path" = "not" ]; then fail "the linked library $soname is not installed on this machine"; fi
    owner=$(package_holding "$path")
    [ -n "$owner" ] || fail "no Debian package holds $path ($soname)"
    declares "$depends" "$owner" || fail "Depends lacks $owner, which holds $soname: $depends"
done
ok "Depends covers every linked library: $depends"

# The libraries the program loads on first use instead of linking them come with their package too.
for soname in libcurl.so.4; do
    # Read from the file itself: grep -q ending a pipe early would fail it through pipefail.
    grep -qaF -- "$soname" "$program" || fail "the program no longer names $soname: update this list"
    path=$(ldconfig -p | awk -v name="$soname" '$1 == name && /x86-64/ { print $NF; exit }')
    [ -n "$path" ] || fail "the library $soname, which the program loads, is not installed on this machine"
    owner=$(package_holding "$path")
    [ -n "$owner" ] || fail "no Debian package holds $path ($soname)"
    declares "$depends" "$owner" || fail "Depends lacks $owner, which holds $soname (loaded on use): $depends"
done
ok "Depends covers the libraries loaded on use"

declares "$recommends" wine || fail "Recommends lacks wine: '$recommends'"
if package_names "$depends" | grep -q '^wine'; then fail "Wine must not be required: $depends"; fi
ok "Wine recommended, not required"

# --- Files --------------------------------------------------------------------------------------
[ -d "$root/opt/orvalima/Interfac" ] || fail "no Interfac folder in /opt/orvalima (the login writes there)"
[ ! -e "$root/opt/orvalima/ORVALIMA.INI" ] || fail "the package ships a live ORVALIMA.INI, which upgrades would overwrite"
example="$root/opt/orvalima/ORVALIMA.INI.example"
[ -f "$example" ] || fail "no ORVALIMA.INI.example in /opt/orvalima"
if readelf -d "$program" | grep -qE 'RPATH|RUNPATH'; then fail "the program carries a library search path"; fi
# The technician's installation check beside the program, its libraries declared as the program's
# are; run from the unpacked folder it checks that folder, which holds no ORVALIMA.INI.
check_program="$root/opt/orvalima/orvalima-check"
[ -x "$check_program" ] || fail "no executable /opt/orvalima/orvalima-check in the package"
check_resolved=$(ldd "$check_program")
for soname in $(readelf -d "$check_program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v name="$soname" '$1 == name && $2 == "=>" { print $3; exit }' <<<"$check_resolved")
    owner=$(package_holding "$path")
    [ -n "$owner" ] || fail "no Debian package holds $path ($soname), which orvalima-check links"
    declares "$depends" "$owner" || fail "Depends lacks $owner, which orvalima-check links ($soname)"
done
set +e
check_output=$(ORVALIMA_INFORMATION_PAGE= ORVALIMA_DRIVE_C="$root" ORVALIMA_UNC_ROOT="$root" timeout 60 "$check_program" 2>&1)
check_status=$?
set -e
[ "$check_status" = 1 ] || fail "orvalima-check without ORVALIMA.INI exits with $check_status, not 1: $check_output"
grep -qF "[FAIL] ORVALIMA.INI: not found: $root/opt/orvalima/ORVALIMA.INI" <<<"$check_output" ||
    fail "orvalima-check does not report the missing ORVALIMA.INI of its own folder: $check_output"
ok "orvalima-check installed beside the program, checks its folder"
if [ "$build_kind" = release ] && grep -qF "$build" "$program"; then
    fail "the packaged program names the build folder"
fi

desktop="$root/usr/share/applications/orvalima.desktop"
[ -f "$desktop" ] || fail "no /usr/share/applications/orvalima.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects orvalima.desktop"
icon_name=$(sed -n 's/^Icon=//p' "$desktop" | head -n1)
icons=("$root"/usr/share/icons/hicolor/*/apps/"$icon_name".svg "$root"/usr/share/icons/hicolor/*/apps/"$icon_name".png)
found_icon=""
for icon in "${icons[@]}"; do [ -f "$icon" ] && found_icon=$icon; done
[ -n "$found_icon" ] || fail "no icon '$icon_name' in the hicolor theme of the package"
python3 - "$found_icon" <<'EOF' || fail "the icon is not a drawable SVG picture"
import sys, xml.etree.ElementTree as tree
if sys.argv[1].endswith(".svg"):
    svg = tree.parse(sys.argv[1]).getroot()
    assert svg.tag == "{http://www.w3.org/2000/svg}svg" and svg.get("viewBox") and len(svg) > 0
EOF
ok "desktop entry valid, icon $(basename "$found_icon")"

# Debian's documentation of the package: the copyright file in the machine-readable format, and the
# changelog compressed, whose first entry is the package's version.
doc="$root/usr/share/doc/orvalima"
[ -f "$doc/copyright" ] || fail "no /usr/share/doc/orvalima/copyright"
[ "$(head -n1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file is not in the machine-readable format: $(head -n1 "$doc/copyright")"
[ -f "$doc/changelog.Debian.gz" ] || fail "no /usr/share/doc/orvalima/changelog.Debian.gz"
gzip -dc "$doc/changelog.Debian.gz" >"$work/changelog" || fail "changelog.Debian.gz is not a gzip file"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version) || fail "the changelog does not parse"
[ "$changelog_version" = "$(field Version)" ] ||
    fail "the changelog's first entry is $changelog_version, the package's version $(field Version)"
ok "copyright file and changelog ($changelog_version)"

# lintian, as a technician or a distribution's reviewer runs it. The package overrides only the
# tags its override file justifies (files in /opt, where a maker's add-on package belongs; the first
# changelog entry closing no Debian bug, as the package is not uploaded to Debian). Every error or
# warning tag fails, and so does an override that no longer matches anything (unused-override).
# The other info tags are lintian's "may be a problem" class (hardening flags of the build, an
# unneeded ELF section, the empty Interfac folder the login needs): listed here, not failed on.
# Pedantic tags are not asked for.
overridden_tags=(dir-or-file-in-opt initial-upload-closes-no-bugs)
[ -f "$root/usr/share/lintian/overrides/orvalima" ] || fail "no /usr/share/lintian/overrides/orvalima"
lintian --fail-on none --display-info --show-overrides --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log"
    fail "lintian did not run"
}
lintian_fault=""
while IFS= read -r line; do
    [[ "$line" =~ ^([A-Z]):\ orvalima(\ [a-z]+)?:\ ([^ ]+) ]] || continue
    kind=${BASH_REMATCH[1]} tag=${BASH_REMATCH[3]}
    case "$kind" in
    E | W) lintian_fault+="$line"$'\n' ;;
    I) [ "$tag" = unused-override ] && lintian_fault+="$line"$'\n' ;;
    O) [[ " ${overridden_tags[*]} " == *" $tag "* ]] || lintian_fault+="overridden without being allowed: $line"$'\n' ;;
    esac
done <"$work/lintian.log"
for tag in "${overridden_tags[@]}"; do
    grep -q "^O: orvalima: $tag " "$work/lintian.log" || lintian_fault+="the override of $tag matched nothing"$'\n'
done
if [ -n "$lintian_fault" ]; then
    cat "$work/lintian.log"
    fail "lintian: $lintian_fault"
fi
grep '^I: ' "$work/lintian.log" || true
ok "lintian: no error or warning tag; overridden: ${overridden_tags[*]}"

# The README shows the example configuration as it is shipped (less its code page and line ends).
python3 - "$source_dir/README.md" "$example" <<'EOF' || fail "the README's ORVALIMA.INI example differs from ORVALIMA.INI.example"
import re, sys
readme = open(sys.argv[1], encoding="utf-8").read().splitlines()
shown = [line[4:] for line in readme if re.match(r"^    [A-Z][^:]{46}: ", line)]
shipped = open(sys.argv[2], "rb").read()
expected = "".join(line + "\r\n" for line in shown).encode("cp1252")
if not shown or shipped != expected:
    sys.exit(1)
EOF
ok "the README's example is the shipped ORVALIMA.INI.example"

# --- Starting the unpacked program --------------------------------------------------------------
# Drive C and the server's share as the README lays them out, under the scratch folder.
server=$(tr -d '\r' <"$example" | sed -n 's/^IP DO SERVIDOR CENTRAL\.*: *//p')
[ -n "$server" ] || fail "the example names no central server"
mkdir -p "$work/drive-c/orvalima/backup" "$work/share/$server/orvalima/dados" \
    "$work/share/$server/orvalima/interfac" "$work/config"
printf 'main database\n' >"$work/share/$server/orvalima/dados/ORVALIMA.BD"
printf 'interface database\n' >"$work/share/$server/orvalima/interfac/ORVALIMA.BD"
export ORVALIMA_DRIVE_C="$work/drive-c" ORVALIMA_UNC_ROOT="$work/share" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 "$work/runtime"
export ORVALIMA_INFORMATION_PAGE="" XDG_RUNTIME_DIR="$work/runtime"
cd "$work"

# A display of its own: a number derived from this process, checked free and held by its lock file.
# (An Xvfb started with -displayfd takes no lock file, so two of those can meet on one low number;
# a high number held by its lock cannot be taken over.) -noreset: without it the server resets each
# time its last client leaves (every xwininfo below is a client), and a program connecting in that
# moment is refused.
for attempt in $(seq 0 39); do
    number=$((1000 + ($$ + attempt * 131) % 4000))
    if [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; then continue; fi
    Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do
        kill -0 "$xvfb" 2>/dev/null || break
        DISPLAY=":$number" xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    if kill -0 "$xvfb" 2>/dev/null && DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; then break; fi
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
done
[ -n "$xvfb" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$number"

# Shown top-level windows of the display whose name is exactly $1 and that are larger than 1 x 1
# (the invisible router window carries the application title too): their ids, one a line. Names
# are listed in UTF-8 whatever the caller's locale (the C locale leaves out names with accents).
windows_named() {
    local id
    for id in $({ LC_ALL=C.UTF-8 xwininfo -root -tree 2>/dev/null || true; } | awk -v name="\"$1\":" '
        index($0, name) { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, g, /[x+]/);
            if (g[1] > 1 && g[2] > 1) print $1 } }'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then echo "$id"; fi
    done
}
# Waits up to 30 seconds for a window named $1; prints its id.
wait_window() {
    local id
    for _ in $(seq 300); do
        id=$(windows_named "$1" | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# The program's output and the state of the display, for a failure's message.
what_happened() {
    echo "(program output: $(cat "$work/program.log"))"
    kill -0 "$xvfb" 2>/dev/null || echo "(the X server ended: $(cat "$work/xvfb.log"))"
}
start() {
    "$@" >>"$work/program.log" 2>&1 &
    pids+=($!)
    started=$!
}
# Ends a started program: SIGTERM, then SIGKILL when it has not ended within 10 seconds.
finish() {
    kill "$1" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

pharmacy_caption="  ORVALIMA - Versão 23.4"

# A first start on a clean installation, no ORVALIMA.INI: the data module's message and one
# message per shell created (four message boxes titled with the application title), then the
# pharmacy shell.
start "$program"
messages=0
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
    [ -n "$(windows_named "$pharmacy_caption")" ] && break
    box=$(windows_named ORVALIMA | head -n1)
    if [ -n "$box" ]; then
        # A person presses Enter on the message box; it counts once it has gone.
        xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
        for _ in $(seq 50); do
            if ! windows_named ORVALIMA | grep -qx "$box"; then
                messages=$((messages + 1))
                break
            fi
            sleep 0.1
        done
    else
        sleep 0.1
    fi
done
wait_window "$pharmacy_caption" >/dev/null || fail "first start: no window \"$pharmacy_caption\" $(what_happened)"
[ "$messages" -eq 4 ] || fail "first start without ORVALIMA.INI showed $messages message boxes, not 4"
kill -0 "$started" 2>/dev/null || fail "first start: the program ended while its shell was shown"
finish "$started"
ok "first start without ORVALIMA.INI: 4 messages, then \"$pharmacy_caption\""

# The technician's first step: the shipped example becomes the configuration.
cp "$example" "$root/opt/orvalima/ORVALIMA.INI"
pharmacy_name=$(tr -d '\r' <"$example" | sed -n 's/^NOME DA FARMACIA\.*: *//p' | iconv -f CP1252 -t UTF-8)
[ -n "$pharmacy_name" ] || fail "the example names no pharmacy"

# Each command of the desktop entry, run from the scratch root, shows its shell; the window
# belongs to the entry (its class is the entry's StartupWMClass).
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wm_class" ] || fail "the desktop entry names no StartupWMClass"
mapfile -t commands < <(sed -n 's/^Exec=//p' "$desktop")
[ ${#commands[@]} -eq 3 ] || fail "expected the entry's command and two actions, found ${#commands[@]} Exec lines"
for command in "${commands[@]}"; do
    read -r -a words <<<"$command"
    [ "${words[0]}" = /opt/orvalima/orvalima ] || fail "Exec runs '${words[0]}', not /opt/orvalima/orvalima"
    case "${words[1]:-}" in
    "") caption="$pharmacy_caption - $pharmacy_name" ;;
    PMB) caption="  DEZOVURO VEVE - Versão 18 - $pharmacy_name" ;;
    IND) caption="  VID Uvezaderu - Versão 18" ;;
    *) fail "Exec passes an argument no shell takes: '$command'" ;;
    esac
    start "$root${words[0]}" "${words[@]:1}"
    id=$(wait_window "$caption") || fail "'$command' showed no window \"$caption\" $(what_happened)"
    kill -0 "$started" 2>/dev/null || fail "'$command': the program ended while its shell was shown"
    xprop -id "$id" WM_CLASS | grep -qF "\"$wm_class\"" || fail "'$command': window class $(xprop -id "$id" WM_CLASS)"
    finish "$started"
    ok "'$command' showed \"$caption\""
done

# An unknown first argument: the program ends by itself, at once and without an error status.
timeout 30 "$program" xyz || fail "an unknown argument did not end the program cleanly (status $?)"
ok "an unknown argument ends the program"
