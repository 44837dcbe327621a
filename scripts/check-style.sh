#!/bin/sh
# Fails on C++ that clang-format would change (every tracked file) and on
# clang-tidy findings in the C++ files that the change under test touched:
# those changed since TESSALINE_STYLE_BASE when it is set; on a branch, since
# it left main (their merge base), whatever its number of commits; on main
# itself, since the newest landing: the first parent of the newest merge on
# main's own line, so that the whole of the branch that landed last is seen,
# with its merge and what was committed on main after it. (Every landing
# before it was seen by its branch's check and by main's check when it came;
# on a main without a merge, the last commit.) A changed header is checked
# through a source that includes it. clang-tidy reads the compile commands of
# the build folder given as the first argument (default: build).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ -n "${TESSALINE_STYLE_BASE:-}" ]; then
  base=$TESSALINE_STYLE_BASE
elif [ "$(git rev-parse HEAD)" != "$(git rev-parse -q --verify main 2>/dev/null || true)" ] &&
  base=$(git merge-base HEAD main 2>/dev/null); then
  :
elif landing=$(git rev-list --first-parent --merges -1 HEAD 2>/dev/null) && [ -n "$landing" ]; then
  base=$(git rev-parse "$landing^1")
else
  base=$(git rev-parse -q --verify HEAD^ 2>/dev/null || git rev-list --max-parents=0 HEAD | tail -n 1)
fi

echo "=== style: clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "=== style: clang-tidy on the files changed since $base"
if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
  echo "style: no commit $base to compare with; clang-tidy not run"
  exit 0
fi
# The changed sources among the compile commands; for a changed header, one
# source that includes it (the one of the same name first, then its folder's).
commands="$build/compile_commands.json"
compiled() { grep -q "\"file\": \"$(pwd)/$1\"" "$commands"; }
changed=$(git diff --name-only --diff-filter=d "$base" HEAD -- '*.cpp' '*.h' | sort | while read -r f; do
  case $f in
    *.cpp) compiled "$f" && echo "$f" ;;
    *.h)
      name=$(basename "$f")
      stem=${f%.h}.cpp
      includers() { git grep -l -F -e "\"$name\"" -e "/$name\"" -- "$@"; }
      { [ -f "$stem" ] && echo "$stem"; includers "$(dirname "$f")/*.cpp"; includers '*.cpp'; } | while read -r s; do
        if compiled "$s"; then echo "$s"; break; fi
      done
      ;;
  esac
done | sort -u || true)
if [ -z "$changed" ]; then
  echo "style: no changed source"
  exit 0
fi
# The tests' precompiled header is gcc's, which clang-tidy cannot read: its
# flags are left out of the commands clang-tidy is given (the header only
# holds system and GoogleTest headers that every source includes itself).
tidy=$(mktemp -d)
trap 'rm -rf "$tidy"' EXIT
sed -E 's# -Winvalid-pch -include [^ "]*/cmake_pch\.hxx##g' "$commands" >"$tidy/compile_commands.json"
log="$tidy/log"
# One file a run, as many runs as processors, so that a few slow files do not
# leave a processor idle at the end; xargs fails when any run reports a finding.
status=0
# shellcheck disable=SC2086
printf '%s\n' $changed | xargs -P "$(nproc 2>/dev/null || echo 2)" -n 1 \
  clang-tidy -p "$tidy" --quiet --warnings-as-errors='*' >"$log" 2>&1 || status=1
grep -v "warnings generated" "$log" || true
exit $status
