#!/usr/bin/env bash
# The Windows program file as it ships, alone: a program of the graphical subsystem (Windows opens no
# console beside it) that imports system DLLs only, with no DLL of its own or of the compiler's beside
# it, and whose manifest asks for the visual styles' common controls, awareness of each monitor's
# density and no elevation.
set -euo pipefail

program=$1
objdump=x86_64-w64-mingw32-objdump
if ! command -v "$objdump" >/dev/null 2>&1; then
    echo "SKIP: $objdump is not installed" >&2
    exit 77
fi
if [ ! -f "$program" ]; then
    echo "SKIP: no Windows program at $program (scripts/build-windows makes it)" >&2
    exit 77
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

headers=$("$objdump" -p "$program")
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not a program of the graphical subsystem"

# What every Windows since 7 holds in its system folder.
system_dlls='kernel32|user32|gdi32|comctl32|msvcrt|advapi32|shell32|shlwapi|ole32|oleaut32|setupapi|cfgmgr32|version|uxtheme|ntdll'
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]')
[ -n "$imports" ] || fail "the program imports nothing, which no Windows program does"
while IFS= read -r dll; do
    grep -Eqx "($system_dlls)\.dll" <<<"$dll" || fail "the program imports $dll, which Windows does not hold"
done <<<"$imports"

# The manifest is stored as it was written, in UTF-8.
for wanted in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' 'PerMonitorV2' \
    'level="asInvoker"'; do
    grep -aqF "$wanted" "$program" || fail "the manifest lacks $wanted"
done

echo "PASS: imports $(tr '\n' ' ' <<<"$imports")"
