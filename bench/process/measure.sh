#!/usr/bin/env bash
# Inner part of scripts/bench-process: runs under Xvfb and a D-Bus session.
#   measure.sh BUILD_DIR TOOLS_DIR
# Environment: RUNS (start-up runs per program, default 7), IDLE_SECONDS (default 60),
# SETTLE_SECONDS (wait after the first paint before memory and CPU are read, default 10),
# PEERS (default 100).
set -uo pipefail
build=$1
tools=$2
runs=${RUNS:-7}
idle_seconds=${IDLE_SECONDS:-60}
settle=${SETTLE_SECONDS:-10}
peers=${PEERS:-100}
hz=$(getconf CLK_TCK)

work=$(mktemp -d)
export NO_AT_BRIDGE=1
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export KOVALIX_SOCKET=$work/agent.sock
export KOVA_LOG=${KOVA_LOG:-warn}

"$build/kovalix-mock-agent" --socket "$KOVALIX_SOCKET" --state running --peers "$peers" \
  2>"$work/agent.log" &
agent=$!
pid=
watcher=
cleanup() {
  [[ -n $pid ]] && stop "$pid"
  [[ -n $watcher ]] && kill "$watcher" 2>/dev/null
  kill "$agent" 2>/dev/null
  wait "$agent" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do [[ -S $KOVALIX_SOCKET ]] && break; sleep 0.1; done

# The process and all its descendants (the WebKit web and network processes).
tree() {
  local root=$1
  ps -e -o pid=,ppid= | awk -v root="$root" '
    { parent[$1] = $2; pids[NR] = $1 }
    END {
      for (i in pids) {
        p = pids[i]; q = p
        while (q != "" && q != 0 && q != 1) { if (q == root) { print p; break } q = parent[q] }
      }
    }'
}

# Sum of Pss, and of private (unshared) memory, over the tree: "PSS_KiB USS_KiB".
mem_kib() {
  local p
  for p in $(tree "$1"); do cat "/proc/$p/smaps_rollup" 2>/dev/null; done |
    awk '/^Pss:/ {pss += $2} /^Private_(Clean|Dirty):/ {uss += $2} END {print pss + 0, uss + 0}'
}

# "name PSS/private" in MiB for each process of the tree.
mem_each() {
  local p
  for p in $(tree "$1"); do
    awk -v name="$(cat "/proc/$p/comm" 2>/dev/null)" '/^Pss:/ {pss = $2}
      /^Private_(Clean|Dirty):/ {uss += $2} END {printf " %s %.1f/%.1f", name, pss / 1024, uss / 1024}' \
      "/proc/$p/smaps_rollup" 2>/dev/null
  done
}

# WebKit processes of other programs share the libraries' pages and lower our PSS.
others() {
  local mine
  mine=$(tree "$1" | tr '\n' ' ')
  pgrep -f 'WebKitWebProcess|WebKitNetworkProcess' | while read -r p; do
    [[ " $mine " == *" $p "* ]] || echo "$p"
  done | wc -l
}

# utime+stime+cutime+cstime over the tree, in clock ticks.
cpu_ticks() {
  local total=0 p s
  for p in $(tree "$1"); do
    s=$(cat "/proc/$p/stat" 2>/dev/null) || continue
    s=${s##*) }
    total=$((total + $(awk '{print $12 + $13 + $14 + $15}' <<<"$s")))
  done
  echo "$total"
}

stop() {
  local p=$1
  kill -TERM "$p" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$p" 2>/dev/null
  wait "$p" 2>/dev/null
  sleep 0.5  # the web processes go with their parent's socket
}

# launch LOG PRELOAD -- CMD...: starts CMD (with PRELOAD if not empty) and the exec time in KOVA_BENCH_T0.
launch() {
  local log=$1 preload=$2
  shift 3
  if [[ -n $preload ]]; then
    (export KOVA_BENCH_T0=${EPOCHREALTIME/./} LD_PRELOAD=$preload; exec "$@") 2>"$log" &
  else
    (export KOVA_BENCH_T0=${EPOCHREALTIME/./}; exec "$@") 2>"$log" &
  fi
  pid=$!
}

wait_for() {  # wait_for LOG WHAT -> prints the figure, or nothing after 30 s
  local v
  for _ in $(seq 300); do
    v=$(awk -v w="$2" '$1 == "KOVA_BENCH" && $2 == w {print $3; exit}' "$1")
    [[ -n $v ]] && { echo "$v"; return; }
    sleep 0.1
  done
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "n/a"; else if (NR % 2) print a[(NR+1)/2]; else printf "%.1f\n", (a[NR/2]+a[NR/2+1])/2}'; }

app=("$build/kovalix-desktop")
bare=("$tools/bare_window")

steps=(load-requested-ms window-mapped-ms load-committed-ms load-finished-ms first-paint-ms)

startup() {  # startup LABEL PRELOAD CMD...: medians of each step, exec = 0
  local label=$1 preload=$2 i step v line
  shift 2
  for i in $(seq "$runs"); do
    launch "$work/$label.$i.log" "$preload" -- "$@"
    v=$(wait_for "$work/$label.$i.log" first-paint-ms)
    stop "$pid"; pid=
    line="  $label run $i:"
    for step in "${steps[@]}"; do
      v=$(awk -v w="$step" '$1 == "KOVA_BENCH" && $2 == w {print $3; exit}' "$work/$label.$i.log")
      line+=" ${step%-ms} ${v:-?}"
      [[ -n $v ]] && echo "$v" >>"$work/$label.$step"
    done
    echo "$line"
  done
  line="$label medians of $runs runs (ms after exec):"
  for step in "${steps[@]}"; do line+=" ${step%-ms} $(median <"$work/$label.$step" 2>/dev/null)"; done
  echo "$line"
}

idle() {  # idle LABEL CMD...: memory after settling, then CPU over IDLE_SECONDS
  local label=$1 t0 t1 c0 c1 mem mem2 n each
  shift
  launch "$work/$label.log" "" -- "$@"
  sleep "$settle"
  mem=$(mem_kib "$pid")
  each=$(mem_each "$pid")
  n=$(tree "$pid" | wc -l)
  t0=${EPOCHREALTIME/./}; c0=$(cpu_ticks "$pid")
  sleep "$idle_seconds"
  t1=${EPOCHREALTIME/./}; c1=$(cpu_ticks "$pid")
  mem2=$(mem_kib "$pid")
  printf '%-24s %d processes; PSS %.1f MiB, private %.1f MiB after %s s; PSS %.1f MiB after the idle window; idle CPU %.2f %% of one core over %.0f s; %s other WebKit processes\n' \
    "$label" "$n" "$(bc -l <<<"${mem% *}/1024")" "$(bc -l <<<"${mem#* }/1024")" "$settle" \
    "$(bc -l <<<"${mem2% *}/1024")" "$(bc -l <<<"($c1-$c0)/$hz*100/(($t1-$t0)/1000000)")" \
    "$(bc -l <<<"($t1-$t0)/1000000")" "$(others "$pid")"
  echo "    PSS/private MiB per process after $settle s:$each"
  stop "$pid"; pid=
}

echo "== start-up: exec -> page painted (first rendered status for the app)"
startup bare-window "" "${bare[@]}"
startup kovalix-desktop "$tools/first_status_probe.so" "${app[@]}"
# With a StatusNotifier host on the bus (the test suite's fake watcher), as on most desktops;
# the memory and idle runs below keep it.
if [[ -x $build/kova-fake-sni-watcher ]]; then
  mkfifo "$work/watcher.in"
  exec 3<>"$work/watcher.in"  # held open: the watcher runs until it is stopped
  "$build/kova-fake-sni-watcher" <&3 >/dev/null &
  watcher=$!
  sleep 0.5
  startup kovalix-desktop+tray-host "$tools/first_status_probe.so" "${app[@]}"
fi

echo "== memory and idle CPU ($peers peers, whole process tree${watcher:+, tray host present})"
idle bare-window-shown "${bare[@]}"
idle kovalix-desktop-shown "${app[@]}"
idle kovalix-desktop-hidden "${app[@]}" --hidden
idle bare-window-hidden "${bare[@]}" --hidden
exit 0
