#!/usr/bin/env bash
# prelivo-join against cat on one large generated file, both writing to
# /dev/null: throughput ratio and peak resident memory, measured in the
# same run. Three ways for each encoding:
#   redirect   the file redirected to standard input, on all processors
#   one core   the same, held to one processor (taskset -c 0)
#   pipe       cat f | prelivo-join beside cat f | cat (the pipe's input is
#              held in memory, then spilled to $TMPDIR, while it is checked)
#   to-pipe    prelivo-join < f | cat beside cat < f | cat: an output that
#              cannot take back what it was given, so the file is checked
#              whole before the join and read twice (written to /dev/null
#              or to a file, the text is written as it is checked)
#   bench/cli_vs_cat.sh [MIB] [utf-8|gbk|utf-16le]...   (default 1024, all three)
# Needs the native build (cmake --build --preset native).
set -eu
cd "$(dirname "$0")/.."
mib=${1:-1024}
shift || true
encodings=("$@")
[ ${#encodings[@]} -gt 0 ] || encodings=(gbk utf-16le utf-8)
bin=build/native
file=$(mktemp /tmp/prelivo-corpus.XXXXXX)
trap 'rm -f "$file"' EXIT

# One run: seconds from the shell's clock to the microsecond, and the
# processor time (user and system, in hundredths) and peak memory of the
# measured program (the last one of a pipe) from /usr/bin/time -v. Best of
# three. On a shared machine the processor time is the steadier figure.
measure() {
  local way=$1
  shift
  local best="" rss="" cpu=""
  for _ in 1 2 3; do
    local t0 t1 out s
    t0=$EPOCHREALTIME
    case $way in
    redirect) out=$( { /usr/bin/time -v "$@" <"$file" >/dev/null; } 2>&1 ) ;;
    one-core) out=$( { /usr/bin/time -v taskset -c 0 "$@" <"$file" >/dev/null; } 2>&1 ) ;;
    pipe) out=$( { cat "$file" | /usr/bin/time -v "$@" >/dev/null; } 2>&1 ) ;;
    to-pipe) out=$( { /usr/bin/time -v "$@" <"$file" | cat >/dev/null; } 2>&1 ) ;;
    esac
    t1=$EPOCHREALTIME
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' <<<"$out")
    local c
    c=$(awk -F': ' '/User time|System time/ { t += $2 } END { printf "%.2f", t }' <<<"$out")
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; fi
    if [ -z "$cpu" ] || awk -v a="$c" -v b="$cpu" 'BEGIN { exit !(a < b) }'; then cpu=$c; fi
  done
  echo "$best $rss $cpu"
}

echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "input: $mib MiB from standard input, output to /dev/null (to-pipe: through cat); best of three runs"
printf '%-9s %-9s %8s %8s %6s %7s %8s %8s %9s %10s  %s\n' encoding way "cat s" "join s" ratio target \
  "cat cpu" "join cpu" "cpu ratio" "join RSS" verdict
for encoding in "${encodings[@]}"; do
  "$bin/bench/make_corpus" "$mib" "$encoding" >"$file"
  cat "$file" >/dev/null  # into the page cache, as it would be for both
  for way in redirect one-core pipe to-pipe; do
    case $way/$encoding in
    one-core/utf-8) target=0.6 ;;
    one-core/*) target=0.9 ;;
    pipe/*) target=0.5 ;;
    *) target=- ;;
    esac
    read -r catSeconds _ catCpu < <(measure "$way" cat)
    read -r joinSeconds joinRss joinCpu < <(measure "$way" "$bin/cli/prelivo-join" --encoding="$encoding")
    awk -v enc="$encoding" -v way="$way" -v cs="$catSeconds" -v js="$joinSeconds" -v jr="$joinRss" -v t="$target" \
        -v cc="$catCpu" -v jc="$joinCpu" 'BEGIN {
      ratio = cs / js
      cpuRatio = jc > 0 ? cc / jc : 0
      verdict = (t == "-" ? "" : (ratio >= t ? "speed met" : "speed MISSED"))
      verdict = verdict (jr / 1024 < 32 ? (verdict == "" ? "" : ", ") "memory met" : ", memory MISSED")
      printf "%-9s %-9s %8.3f %8.3f %6.2f %7s %8.2f %8.2f %9.2f %6.1f MiB  %s\n", enc, way, cs, js, ratio, t, cc, jc,
             cpuRatio, jr / 1024, verdict
    }'
  done
done
