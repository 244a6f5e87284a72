#!/usr/bin/env bash
# Runs a Windows program under Wine in a fresh prefix (a copy of a prepared one), with a scratch
# HOME so that nothing reaches the real user's folders, no display, and a time-out: a removal
# can hang for ever under Wine.
# usage: scripts/wine-run.sh PROGRAM.exe [ARGUMENT...]
# BRENVALE_WINE_TIMEOUT (seconds, default 300); BRENVALE_WINE_KEEP=1 keeps the prefix and prints it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
template="$top/build/wine-template"
wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine=$(command -v wine)

quiet_wine_environment() {
    export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    unset DISPLAY WAYLAND_DISPLAY
}

prepare_template() {
    [[ -f "$template/.ready" ]] && return 0
    mkdir -p "$(dirname "$template")"
    exec 9>"$template.lock"
    flock 9
    [[ -f "$template/.ready" ]] && return 0
    rm -rf "$template" && mkdir -p "$template/home"
    (
        quiet_wine_environment
        export WINEPREFIX="$template/prefix" HOME="$template/home"
        timeout 120 "$wine" wineboot.exe -i >/dev/null 2>&1 || true
        # Windows without any display: no dialog can block a test run.
        timeout 60 "$wine" reg.exe add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
        timeout 60 wineserver -w
    )
    touch "$template/.ready"
}

prepare_template
run=$(mktemp -d "${TMPDIR:-/tmp}/brenvale-wine-XXXXXX")
cp -a "$template/prefix" "$run/prefix"
mkdir -p "$run/home"
cleanup() {
    WINEPREFIX="$run/prefix" wineserver -k >/dev/null 2>&1 || true
    if [[ "${BRENVALE_WINE_KEEP:-0}" == 1 ]]; then echo "wine prefix kept: $run" >&2; else rm -rf "$run"; fi
}
trap cleanup EXIT

quiet_wine_environment
export WINEPREFIX="$run/prefix" HOME="$run/home"
status=0
timeout --kill-after=10 "${BRENVALE_WINE_TIMEOUT:-300}" "$wine" "$@" || status=$?
WINEPREFIX="$run/prefix" timeout 30 wineserver -w || true
exit "$status"
