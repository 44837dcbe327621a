#!/bin/sh
# Builds the fuzz targets with clang (preset fuzz, in build-fuzz) and runs each
# one for FUZZ_SECONDS from its seed corpus in tests/fuzz/corpus/, as many at
# once as there are processors. By default a target runs 20 s x processors /
# targets, between 10 and 20 s, so that a machine of few processors is not kept
# long (7 targets: 20 s each on 7 processors or more, 10 s each on 2). Fails
# when a target crashes or a property fails; the input that did it is kept in
# build-fuzz/fuzz-artifacts/.
# Once the fault is mended, copy that input into tests/fuzz/corpus/NAME/ (as
# crash-...): the ordinary suite replays every file there (fuzz_replay_NAME).
#   scripts/fuzz.sh            build, then run every target
#   scripts/fuzz.sh NAME...    build, then run only these
# New inputs that a run finds stay in build-fuzz/fuzz-work/NAME, never in the seeds.
set -eu
cd "$(dirname "$0")/.."
programs=build-fuzz/fuzz
work=build-fuzz/fuzz-work
artifacts=build-fuzz/fuzz-artifacts
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target (the script calls itself so that xargs can run several at once).
if [ "${1:-}" = "--one" ]; then
  name=$2
  seconds=${FUZZ_SECONDS:-20}
  mkdir -p "$work/$name"
  if "$programs/$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/$name-" "$work/$name" "tests/fuzz/corpus/$name" \
      >"$artifacts/$name.log" 2>&1; then
    echo "fuzz: $name ok, $(grep -o 'Done [0-9]* runs' "$artifacts/$name.log" | tail -1 | cut -d' ' -f2) runs"
    exit 0
  fi
  echo "fuzz: $name FAILED; its log:" >&2
  grep -A30 -E '==ERROR|property failed|SUMMARY|deadly signal|Test unit written' "$artifacts/$name.log" | head -60 >&2
  exit 1
fi

jobs=$(nproc 2>/dev/null || echo 2)
echo "=== fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
mkdir -p "$work" "$artifacts"
if [ "$#" -gt 0 ]; then
  names="$*"
else
  names=$(find "$programs" -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort)
fi
[ -n "$names" ] || { echo "fuzz: no targets in $programs" >&2; exit 1; }
count=$(echo "$names" | wc -w)
scaled=$((20 * jobs / count))
[ "$scaled" -le 20 ] || scaled=20
[ "$scaled" -ge 10 ] || scaled=10
seconds=${FUZZ_SECONDS:-$scaled}
export FUZZ_SECONDS="$seconds"
echo "=== fuzz: ${seconds}s for each of $count targets, $jobs at a time"
# xargs answers 123 when any run failed.
# shellcheck disable=SC2086
if ! printf '%s\n' $names | xargs -P "$jobs" -n 1 "$0" --one; then
  echo "fuzz: a target failed; the inputs are in $artifacts/" >&2
  exit 1
fi
