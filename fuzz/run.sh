#!/usr/bin/env bash
# Runs each fuzz target on its corpus for a while: libFuzzer first runs every
# input of the regressions and the corpus, then fuzzes for SECONDS. Any
# finding (crash, leak, undefined behaviour, failed check, timeout, excessive
# allocation) fails.
#
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
#
# New inputs go to BUILD_DIR/run/TARGET/corpus, never into the committed
# corpora; findings to BUILD_DIR/run/TARGET/artifacts. Targets run side by
# side, one a core (FUZZ_JOBS sets how many at once); each one's lines are
# printed when it ends, in the order of the targets.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,8p' "$0"; exit 2; }
build=$(cd "$1" && pwd)
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bitmap_loader rle8 replace_stream til_extract pack gif_pack origin_record)

jobs_at_once=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}

fuzz_target() {
  local target=$1 work=$build/run/$1
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  local seeds=()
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
    echo "fuzz: $target found a fault; the input is in $work/artifacts/"
    return 1
  fi
  local done_line runs
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -n 1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  echo "fuzz: $target: $runs runs in ${seconds}s, ${done_line#*DONE }" | tr -s ' \t' ' '
}

mkdir -p "$build/run"
declare -A started
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do sleep 0.2; done
  fuzz_target "$target" >"$build/run/$target.out" 2>&1 &
  started[$target]=$!
done
status=0
for target in "${targets[@]}"; do
  if wait "${started[$target]}"; then
    cat "$build/run/$target.out"
  else
    cat "$build/run/$target.out" >&2
    status=1
  fi
done
exit $status
