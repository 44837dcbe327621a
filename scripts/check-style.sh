#!/bin/sh
# Fails on C++ that clang-format would change (every tracked file) and on
# clang-tidy findings in the C++ files that the change under test touched:
# those changed since TESSALINE_STYLE_BASE when it is set; on a branch, since
# it left main (their merge base); on main itself, since the newest commit made
# more than six hours before HEAD, so that the whole of a working session's
# change is seen (a session is shorter). clang-tidy reads the compile commands
# of the build folder given as the first argument (default: build).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ -n "${TESSALINE_STYLE_BASE:-}" ]; then
  base=$TESSALINE_STYLE_BASE
elif [ "$(git rev-parse HEAD)" != "$(git rev-parse -q --verify main 2>/dev/null || true)" ] &&
  base=$(git merge-base HEAD main 2>/dev/null); then
  :
else
  before=$(( $(git log -1 --format=%ct HEAD) - 6 * 3600 ))
  base=$(git rev-list -1 --before="$before" HEAD 2>/dev/null || true)
  [ -n "$base" ] || base=$(git rev-list --max-parents=0 HEAD | tail -n 1)
fi

echo "=== style: clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "=== style: clang-tidy on the files changed since $base"
if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
  echo "style: no commit $base to compare with; clang-tidy not run"
  exit 0
fi
# Sources in the compile commands only; a changed header is checked through them.
changed=$(git diff --name-only --diff-filter=d "$base" HEAD -- '*.cpp' | while read -r f; do
  grep -q "\"file\": \"$(pwd)/$f\"" "$build/compile_commands.json" && echo "$f"
done || true)
if [ -z "$changed" ]; then
  echo "style: no changed source"
  exit 0
fi
# Several files at once; xargs fails when any clang-tidy run reports a finding.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# shellcheck disable=SC2086
printf '%s\n' $changed | xargs -P "$(nproc 2>/dev/null || echo 2)" -n 4 \
  clang-tidy -p "$build" --quiet --warnings-as-errors='*' >"$log" 2>&1 || status=1
grep -v "warnings generated" "$log" || true
exit $status
