#!/usr/bin/env bash
# Checks the study library's export table (exactly the three study names)
# and, for the Windows DLL, its own name and that it imports system DLLs only.
#   check_exports.sh linux|windows <nm or objdump> <library> [record]
# When every check passed and a record file is named, the library's SHA-256
# is written there (as sha256sum writes it), so that a later check can tell
# that a copy of the library is the one checked here.
set -euo pipefail
kind=$1 tool=$2 library=$3 record=${4:-}
expected=$'scdll_DLLName\nscdll_DLLVersion\nscsf_VantleFillForwarder'
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ $kind == windows ]]; then
  dump=$("$tool" -p "$library")
  name=$(sed -n 's/^Name[[:space:]]*[0-9a-f]* //p' <<<"$dump" | head -n1)
  [[ $name == VantleSidecar.dll ]] || fail "the DLL names itself '$name'"
  # Export names: the rows after "[Ordinal/Name Pointer] Table".
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{on=1;next} on&&/^[[:space:]]*\[/{print $NF} on&&!/^[[:space:]]*\[/{on=0}' <<<"$dump" | sort)
  [[ $exports == "$expected" ]] || fail "exports are: $(tr '\n' ' ' <<<"$exports")"
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)
  allowed='^(kernel32|msvcrt|ucrtbase|ntdll|advapi32|user32|ws2_32|shell32|ole32|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
  while read -r dll; do
    [[ -z $dll || $dll =~ $allowed ]] || fail "imports non-system DLL $dll"
  done <<<"$imports"
  echo "VantleSidecar.dll: exports $(tr '\n' ' ' <<<"$exports"); imports $(tr '\n' ' ' <<<"$imports")"
else
  exports=$("$tool" -D --defined-only "$library" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sort)
  [[ $exports == "$expected" ]] || fail "exports are: $(tr '\n' ' ' <<<"$exports")"
  echo "$(basename "$library"): exports $(tr '\n' ' ' <<<"$exports")"
fi
if [[ -n $record ]]; then
  hash=$(sha256sum "$library" | cut -d' ' -f1)
  printf '%s  %s\n' "$hash" "$(basename "$library")" >"$record"
fi
