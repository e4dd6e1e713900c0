#!/usr/bin/env bash
# Formats every C++ source of the tree with the pinned clang-format, or, with
# --check, lists the files that are not formatted and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-19
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "format: $formatter is missing; run scripts/setup.sh" >&2
  exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--check" ]; then
  "$formatter" --dry-run --Werror "${files[@]}"
else
  "$formatter" -i "${files[@]}"
fi
