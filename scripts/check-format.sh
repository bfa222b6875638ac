#!/usr/bin/env bash
# Checks that the C++ sources (src, tools, tests, bench) are laid out as
# .clang-format says, with clang-format 14 (Debian's clang-format):
#   scripts/check-format.sh          lists the files that differ; exit 1 if any
#   scripts/check-format.sh --fix    rewrites them in place
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format}
mapfile -d '' files < <(find src tools tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [[ ${1:-} == --fix ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$formatter" -i --style=file
  exit 0
fi

unformatted=()
for file in "${files[@]}"; do
  "$formatter" --dry-run -Werror --style=file "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [[ ${#unformatted[@]} -gt 0 ]]; then
  printf 'not formatted: %s\n' "${unformatted[@]}" >&2
  echo "${#unformatted[@]} of ${#files[@]} files differ from .clang-format; scripts/check-format.sh --fix rewrites them" >&2
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says" >&2
