#!/usr/bin/env bash
# Checks C++ sources against the repository's .clang-format without changing
# them (clang-format --dry-run -Werror):
#
#   scripts/check-format.sh             the sources changed since the merge base with the main
#                                       branch: committed, staged, unstaged and new files
#   scripts/check-format.sh --all       every C++ source of the repository
#   scripts/check-format.sh FILE...     the files named
#
# Environment: ZOR_FORMAT_BASE (the branch to compare with; default origin/main,
# else main), CLANG_FORMAT (default clang-format-14, else clang-format; the
# style is clang-format 14's, from Debian's clang-format package).
# Exits 1 when a file is not formatted, after clang-format's own messages say
# where; `clang-format -i FILE` formats it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

tool=${CLANG_FORMAT:-}
if [ -z "$tool" ]; then
  for t in clang-format-14 clang-format; do
    if command -v "$t" >/dev/null; then tool=$t; break; fi
  done
fi
if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
  echo "Falta clang-format (scripts/deps.sh instala el paquete clang-format)." >&2
  exit 2
fi

is_source() {
  case "$1" in
    *.cpp|*.cc|*.c|*.h|*.hpp) return 0 ;;
    *) return 1 ;;
  esac
}

files=()
if [ "${1:-}" = --all ]; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp')
elif [ $# -gt 0 ]; then
  files=("$@")
else
  base_ref=${ZOR_FORMAT_BASE:-}
  if [ -z "$base_ref" ]; then
    for b in origin/main main; do
      if git rev-parse -q --verify "$b^{commit}" >/dev/null; then base_ref=$b; break; fi
    done
  fi
  if [ -z "$base_ref" ]; then
    echo "No hay rama con la que comparar (indique ZOR_FORMAT_BASE o use --all)." >&2
    exit 2
  fi
  base=$(git merge-base HEAD "$base_ref")
  while IFS= read -r f; do
    is_source "$f" && [ -f "$f" ] && files+=("$f")
  done < <({ git diff --name-only --diff-filter=ACMR "$base" --; git ls-files --others --exclude-standard; } | sort -u)
fi

if [ ${#files[@]} -eq 0 ]; then
  echo "Ningún archivo C++ que revisar."
  exit 0
fi
status=0
"$tool" --dry-run -Werror --style=file "${files[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  echo "Hay archivos sin el formato de .clang-format (arriba); clang-format -i ARCHIVO los corrige." >&2
  exit 1
fi
echo "${#files[@]} archivo(s) con el formato de .clang-format."
