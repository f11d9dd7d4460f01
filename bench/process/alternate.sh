#!/usr/bin/env bash
# Inner part of scripts/bench-startup: runs under Xvfb and a D-Bus session.
#   alternate.sh TOOLS_DIR BUILD_DIR...
# Starts the bare window and each build's kovalix-desktop in turn, RUNS rounds (default 15),
# first without a StatusNotifier host, then with one (the first build's fake watcher). Taking
# the programs in turn spreads the machine's changing load over all of them alike; the paired
# figure (each start against the bare window's start of the same round) removes most of it.
set -uo pipefail
tools=$1
shift
builds=("$@")
runs=${RUNS:-15}

# shellcheck source=bench/process/common.bash
source "$(dirname "$0")/common.bash"
work=$(mktemp -d)
private_session "$work"
agent=
watcher=
cleanup() {
  [[ -n $watcher ]] && kill "$watcher" 2>/dev/null
  [[ -n $agent ]] && kill "$agent" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"${builds[0]}/kovalix-mock-agent" --socket "$work/agent.sock" --state running --peers 100 \
  2>"$work/agent.log" &
agent=$!
for _ in $(seq 100); do [[ -S $work/agent.sock ]] && break; sleep 0.1; done
export KOVALIX_SOCKET=$work/agent.sock

# The programs: "label command..." with the label first; the bare window probes itself.
labels=(bare-window)
for i in "${!builds[@]}"; do labels+=("$((i + 1)):$(basename "${builds[$i]}")"); done

figure() { awk -v w="$2" '$1 == "KOVA_BENCH" && $2 == w {print $3; exit}' "$1"; }

start_once() {  # start_once INDEX LOG: one start of program INDEX until its first paint
  local index=$1 log=$2 p
  : >"$log"  # There before the background start opens it, so the first look finds it.
  if ((index == 0)); then
    (export KOVA_BENCH_T0=${EPOCHREALTIME/./}; exec "$tools/bare_window") 2>"$log" &
  else
    (export KOVA_BENCH_T0=${EPOCHREALTIME/./} LD_PRELOAD=$tools/first_status_probe.so
      exec "${builds[$((index - 1))]}/kovalix-desktop") 2>"$log" &
  fi
  p=$!
  for _ in $(seq 300); do [[ -n $(figure "$log" first-paint-ms) ]] && break; sleep 0.1; done
  stop "$p"
}

series() {  # series NAME: RUNS rounds of every program, then the medians
  local name=$1 round i log
  : >"$work/$name"
  for round in $(seq "$runs"); do
    for i in "${!labels[@]}"; do
      log=$work/$name.$round.$i.log
      start_once "$i" "$log"
      echo "$round $i $(figure "$log" load-committed-ms) $(figure "$log" first-paint-ms)" \
        "$(figure "$log" document-start-to-paint-ms)" >>"$work/$name"
    done
  done
  echo "== $name: medians of $runs starts, ms after exec (paired: painted minus the bare" \
    "window's painted of the same round)"
  awk -v names="${labels[*]}" '
    function median(list,   n, a, i, j, t) {
      n = split(list, a, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) {
        t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
      }
      if (n == 0) return "n/a"
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    NF == 5 { c[$2] = c[$2] " " $3; p[$2] = p[$2] " " $4; d[$2] = d[$2] " " $5
              cp[$2] = cp[$2] " " ($4 - $3); painted[$1, $2] = $4; rounds[$1] = 1 }
    END {
      n = split(names, label, " ")
      printf "| program | committed | painted | ratio | committed → painted | document start → painted | paired |\n"
      printf "|---|---|---|---|---|---|---|\n"
      bare = median(p[0])
      for (i = 0; i < n; i++) {
        diffs = ""
        for (r in rounds) if (((r, i) in painted) && ((r, 0) in painted))
          diffs = diffs " " (painted[r, i] - painted[r, 0])
        printf "| %s | %.1f | %.1f | %.2f× | %.1f | %.1f | %s |\n", label[i + 1], median(c[i]),
          median(p[i]), median(p[i]) / bare, median(cp[i]), median(d[i]),
          i == 0 ? "—" : sprintf("%+.1f", median(diffs))
      }
    }' "$work/$name"
}

series "no tray host"
if [[ -x ${builds[0]}/kova-fake-sni-watcher ]]; then
  mkfifo "$work/watcher.in"
  exec 3<>"$work/watcher.in"  # held open: the watcher runs until it is stopped
  "${builds[0]}/kova-fake-sni-watcher" <&3 >/dev/null &
  watcher=$!
  sleep 0.5
  series "tray host present"
fi
exit 0
