#!/usr/bin/env bash
# Runs each fuzz target on its corpus for a while: libFuzzer first runs every
# input of the regressions and the corpus, then fuzzes for SECONDS. Any
# finding (crash, leak, undefined behaviour, failed check, timeout, excessive
# allocation) fails.
#
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
#
# New inputs go to BUILD_DIR/run/TARGET/corpus, never into the committed
# corpora; findings to BUILD_DIR/run/TARGET/artifacts.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,8p' "$0"; exit 2; }
build=$(cd "$1" && pwd)
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bitmap_loader rle8 replace_stream til_extract pack)

for target in "${targets[@]}"; do
  work=$build/run/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds=()
  for d in "$root/fuzz/regressions/$target" "$root/fuzz/corpus/$target"; do
    [ -d "$d" ] && seeds+=("$d")
  done
  if [ "$target" = bitmap_loader ]; then
    for d in g q b; do
      [ -d "$root/tests/data/bmpsuite/$d" ] && seeds+=("$root/tests/data/bmpsuite/$d")
    done
  fi
  # 512 MB for one allocation: every header field is checked before it sizes
  # memory, so only a missed check asks for more.
  if ! "$build/${target}_fuzz" "$work/corpus" "${seeds[@]}" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -artifact_prefix="$work/artifacts/" -print_final_stats=1 >"$work/log" 2>&1; then
    tail -n 80 "$work/log"
    echo "fuzz: $target found a fault; the input is in $work/artifacts/" >&2
    exit 1
  fi
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -n 1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  echo "fuzz: $target: $runs runs in ${seconds}s, ${done_line#*DONE }" | tr -s ' \t' ' '
done
