#!/usr/bin/env bash
# Inner part of scripts/bench-process: runs under Xvfb and a D-Bus session.
#   measure.sh BUILD_DIR TOOLS_DIR
# Environment: RUNS (start-up runs per program, default 7), IDLE_SECONDS (default 60),
# SETTLE_SECONDS (wait after the first paint before memory and CPU are read, default 10),
# PEERS (default 100: the 100-peer figures; another count adds the figures at that count),
# HIDDEN_SECONDS (how long the window stays hidden before the memory out of sight is read,
# default 75: the page is given up after 60), CYCLES (show/hide cycles of the leak check,
# default 100), PARTS (which parts run: any of "start memory way-back"; default all three).
# Ends with the table of every figure next to the floor's from this run (the bare window, or
# the plain GTK tray program), with the ratio (or difference) and the goal; the start and the
# way back also next to the bare window showing Kova's own page (the page's own cost).
set -uo pipefail
build=$1
tools=$2
runs=${RUNS:-7}
idle_seconds=${IDLE_SECONDS:-60}
settle=${SETTLE_SECONDS:-10}
peers=${PEERS:-100}
hidden_seconds=${HIDDEN_SECONDS:-75}
cycles=${CYCLES:-100}
parts=" ${PARTS:-start memory way-back} "
part() { [[ $parts == *" $1 "* ]]; }
hz=$(getconf CLK_TCK)
x11=$(dirname "$0")/../../tests/e2e/lib/x11.py

# shellcheck source=bench/process/common.bash
source "$(dirname "$0")/common.bash"
work=$(mktemp -d)
private_session "$work"
results=$work/results  # "label figure value" lines for the closing table

# One mock agent per peer count, each on its own socket.
agents=()
start_agent() {  # start_agent PEERS: the agent on $work/agent-PEERS.sock
  local socket=$work/agent-$1.sock
  "$build/kovalix-mock-agent" --socket "$socket" --state running --peers "$1" \
    2>"$work/agent-$1.log" &
  agents+=($!)
  for _ in $(seq 100); do [[ -S $socket ]] && break; sleep 0.1; done
}
pid=
watcher=
cleanup() {
  [[ -n $pid ]] && stop "$pid"
  [[ -n $watcher ]] && kill "$watcher" 2>/dev/null
  local a
  for a in "${agents[@]}"; do kill "$a" 2>/dev/null; wait "$a" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
start_agent 100
[[ $peers != 100 ]] && start_agent "$peers"
export KOVALIX_SOCKET=$work/agent-100.sock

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

# Sum of Pss, of private (unshared) memory and of anonymous memory over the tree:
# "PSS_KiB USS_KiB ANON_KiB". PSS and private both move with the WebKit processes of other
# programs, which share the libraries' pages; the anonymous memory (heaps, the script engine's,
# the document's) is the process's own whatever else runs.
mem_kib() {
  local p
  for p in $(tree "$1"); do cat "/proc/$p/smaps_rollup" 2>/dev/null; done |
    awk '/^Pss:/ {pss += $2} /^Private_(Clean|Dirty):/ {uss += $2} /^Pss_Anon:/ {anon += $2}
      END {print pss + 0, uss + 0, anon + 0}'
}

# "name PSS/private/anonymous" in MiB for each process of the tree.
mem_each() {
  local p
  for p in $(tree "$1"); do
    awk -v name="$(cat "/proc/$p/comm" 2>/dev/null)" '/^Pss:/ {pss = $2}
      /^Private_(Clean|Dirty):/ {uss += $2} /^Pss_Anon:/ {anon = $2}
      END {printf " %s %.1f/%.1f/%.1f", name, pss / 1024, uss / 1024, anon / 1024}' \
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

# "TID switches" for every thread of the tree, switches counting voluntary and involuntary
# context switches: the process tree's wake-ups.
ctx_switches() {
  local p t
  for p in $(tree "$1"); do
    for t in /proc/"$p"/task/*; do
      awk -v tid="${t##*/}" '/^(voluntary|nonvoluntary)_ctxt_switches:/ {n += $2}
        END {if (n != "") print tid, n}' "$t/status" 2>/dev/null
    done
  done
}

# Switches between two ctx_switches listings: per thread, what it had in the first (0 when it
# started in between). Threads that ended in between are not counted.
ctx_delta() {
  awk 'NR == FNR {before[$1] = $2; next} {n += $2 - before[$1]} END {print n + 0}' "$1" "$2"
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
  launched_us=${EPOCHREALTIME/./}
}

# The first figure WHAT that the probe reported in LOG (- for standard input), if any.
mark() {  # mark LOG WHAT
  awk -v w="$2" '$1 == "KOVA_BENCH" && $2 == w {print $3; exit}' "$1"
}

wait_for() {  # wait_for LOG WHAT -> prints the figure, or nothing after 30 s
  local v
  for _ in $(seq 300); do
    v=$(mark "$1" "$2")
    [[ -n $v ]] && { echo "$v"; return; }
    sleep 0.1
  done
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "n/a"; else if (NR % 2) print a[(NR+1)/2]; else printf "%.1f\n", (a[NR/2]+a[NR/2+1])/2}'; }

app=("$build/kovalix-desktop")
bare=("$tools/bare_window")
# The floor of the page itself: Kova's built page in the bare window, handed at its start the
# events the program handed its own page last (the probe writes them), with the engine's script
# compilers off as the program has them.
export KOVA_BENCH_EARLY_EVENTS=$work/early-events
kova_page=()
[[ -f $build/ui-dist/index.html ]] &&
  kova_page=(env JSC_useJIT=0 "$tools/bare_window" --page "$build/ui-dist" --events "$KOVA_BENCH_EARLY_EVENTS")

steps=(load-requested-ms window-mapped-ms load-committed-ms load-finished-ms first-paint-ms)

start_once() {  # start_once LABEL PRELOAD CMD...: one start until its first paint, exec = 0
  local label=$1 preload=$2 i step v line
  shift 2
  i=$(($(cat "$work/$label.count" 2>/dev/null || echo 0) + 1))
  echo "$i" >"$work/$label.count"
  launch "$work/$label.$i.log" "$preload" -- "$@"
  wait_for "$work/$label.$i.log" first-paint-ms >/dev/null
  stop "$pid"; pid=
  line="  $label run $i:"
  for step in "${steps[@]}"; do
    v=$(mark "$work/$label.$i.log" "$step")
    line+=" ${step%-ms} ${v:-?}"
    [[ -n $v ]] && echo "$v" >>"$work/$label.$step"
  done
  echo "$line"
}

startup_medians() {  # startup_medians LABEL: medians of each step of its starts
  local label=$1 step line
  line="$label medians of $(cat "$work/$label.count") runs (ms after exec):"
  for step in "${steps[@]}"; do line+=" ${step%-ms} $(median <"$work/$label.$step" 2>/dev/null)"; done
  echo "$line"
  {
    echo "$label first-paint $(median <"$work/$label.first-paint-ms" 2>/dev/null)"
    echo "$label first-paint-min $(sort -n "$work/$label.first-paint-ms" | head -1)"
    echo "$label first-paint-max $(sort -n "$work/$label.first-paint-ms" | tail -1)"
  } >>"$results"
}

# Whether process PID runs (exists and has not ended as a zombie) with PATTERN in its command line.
runs_with() {  # runs_with PID PATTERN
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)
  [[ -n $state && $state != Z ]] && grep -qa -- "$2" "/proc/$1/cmdline" 2>/dev/null
}

# How many processes of the tree run with PATTERN in their command line.
count_kind() {  # count_kind ROOT PATTERN
  local p n=0
  for p in $(tree "$1"); do runs_with "$p" "$2" && n=$((n + 1)); done
  echo "$n"
}

idle() {  # idle LABEL CMD...: memory after settling, then CPU and wake-ups over IDLE_SECONDS
  local label=$1
  shift
  launch "$work/$label.log" "" -- "$@"
  sleep "$settle"
  measure_idle "$label"
}

# idle_after_hide LABEL CMD...: the program shown, its window closed to the tray once shown, and
# the same figures HIDDEN_SECONDS later: what the program costs out of sight all day.
idle_after_hide() {
  local label=$1
  shift
  launch "$work/$label.log" "" -- "$@"
  for _ in $(seq 300); do
    [[ $(python3 "$x11" state Kova 2>/dev/null) == mapped ]] && break
    sleep 0.1
  done
  sleep "$settle"
  python3 "$x11" close Kova >/dev/null || echo "  $label: the window did not close" >&2
  sleep "$hidden_seconds"
  measure_idle "$label"
}

measure_idle() {  # measure_idle LABEL: of the program $pid, as idle() describes
  local label=$1 t0 t1 c0 c1 mem mem2 n each cpu wakeups seconds pages
  mem=$(mem_kib "$pid")
  pages=$(count_kind "$pid" WebKitWebProcess)
  each=$(mem_each "$pid")
  n=$(tree "$pid" | wc -l)
  t0=${EPOCHREALTIME/./}; c0=$(cpu_ticks "$pid"); ctx_switches "$pid" >"$work/$label.ctx0"
  sleep "$idle_seconds"
  t1=${EPOCHREALTIME/./}; c1=$(cpu_ticks "$pid"); ctx_switches "$pid" >"$work/$label.ctx1"
  mem2=$(mem_kib "$pid")
  seconds=$(bc -l <<<"($t1-$t0)/1000000")
  cpu=$(bc -l <<<"($c1-$c0)/$hz*100/$seconds")
  wakeups=$(bc -l <<<"$(ctx_delta "$work/$label.ctx0" "$work/$label.ctx1")/$seconds")
  local pss uss anon pss2
  read -r pss uss anon <<<"$mem"
  read -r pss2 _ _ <<<"$mem2"
  printf '%-32s %d processes (%d page); PSS %.1f MiB, private %.1f MiB, anonymous %.1f MiB at %s; PSS %.1f MiB after the idle window; idle CPU %.2f %% of one core, %.1f wake-ups/s over %.0f s; %s other WebKit processes\n' \
    "$label" "$n" "$pages" "$(bc -l <<<"$pss/1024")" "$(bc -l <<<"$uss/1024")" "$(bc -l <<<"$anon/1024")" \
    "the start of the idle window" "$(bc -l <<<"$pss2/1024")" "$cpu" "$wakeups" "$seconds" "$(others "$pid")"
  echo "    PSS/private/anonymous MiB per process at the start of the idle window:$each"
  {
    echo "$label pages $pages"
    echo "$label pss $(bc -l <<<"$pss/1024")"
    echo "$label anon $(bc -l <<<"$anon/1024")"
    echo "$label cpu $cpu"
    echo "$label wakeups $wakeups"
  } >>"$results"
  stop "$pid"; pid=
}

# One command to the fake tray host (its commands: tests/tray/fake_watcher.cpp); prints its
# answer, the next line that is not an event.
watcher_ask() {  # watcher_ask COMMAND
  local before line
  before=$(wc -l <"$work/watcher.out")
  echo "$1" >&3
  for _ in $(seq 100); do
    line=$(tail -n +"$((before + 1))" "$work/watcher.out" | grep -v '^{"event"' | head -1)
    [[ -n $line ]] && { echo "$line"; return; }
    sleep 0.1
  done
}

# The id of the tray menu's item LABEL, from the host's copy of the menu.
menu_item_id() {  # menu_item_id LABEL
  watcher_ask layout | python3 -c '
import json, sys
def find(node):
    ident, props, children = node
    if props.get("label") == sys.argv[1]:
        return ident
    for child in children:
        found = find(child)
        if found is not None:
            return found
print(find(json.loads(sys.stdin.read())[1]) or "")' "$1"
}

# Closes the window of the program $pid to the tray and waits (30 s at the most) until its page
# is given up: no window process left.
hide_until_given_up() {  # hide_until_given_up LABEL
  python3 "$x11" close Kova >/dev/null || echo "  $1: the window did not close" >&2
  for _ in $(seq 300); do
    [[ $(count_kind "$pid" kovalix-desktop-window) == 0 ]] && return
    sleep 0.1
  done
}

# cold_start LOG CMD...: one start of CMD (not the program under test) until its first paint;
# prints its time after exec.
cold_start() {
  local log=$1 p
  shift
  (export KOVA_BENCH_T0=${EPOCHREALTIME/./}; exec "$@") 2>"$log" &
  p=$!
  wait_for "$log" first-paint-ms
  stop "$p"
}

# paired FILE FIGURE FLOOR: adds FIGURE/FLOOR to FILE when both were taken.
paired() {
  [[ -n $2 && -n $3 ]] && bc -l <<<"$2/$3" >>"$1"
}

# way_back LABEL CMD...: the program shown, then CYCLES times: its window closed to the tray,
# its page given up (KOVA_PAGE_RELEASE_SECONDS=1), and shown again from the tray menu's "Show
# window". The first RUNS cycles time the click to the newest status painted; the tray
# process's RSS after each give-up shows what a cycle leaves behind.
way_back() {
  local label=$1 i id t0 painted n rss rss_first="" rss_last="" left seen="" bare_ms back_ms lines
  local page_ms bare_log after off
  shift
  export KOVA_PAGE_RELEASE_SECONDS=1
  launch "$work/$label.log" "$tools/first_status_probe.so" -- "$@"
  unset KOVA_PAGE_RELEASE_SECONDS
  wait_for "$work/$label.log" first-paint-ms >/dev/null
  sleep 2
  id=$(menu_item_id "Show window")
  if [[ -z $id ]]; then
    echo "  $label: no \"Show window\" item in the tray menu" >&2
    stop "$pid"; pid=
    return
  fi
  for i in $(seq "$cycles"); do
    hide_until_given_up "$label"
    sleep 0.5  # the engine's processes go with their parent
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    [[ -z $rss_first ]] && rss_first=$rss
    rss_last=$rss
    # Paired with cold starts of the bare window (its page, and Kova's) right before it, so
    # that all meet the same load of the machine.
    if ((i <= runs)); then
      bare_log=$work/$label.bare.$i.log
      bare_ms=$(cold_start "$bare_log" "${bare[@]}")
      page_ms=
      if ((${#kova_page[@]})) && [[ -s $KOVA_BENCH_EARLY_EVENTS ]]; then
        page_ms=$(cold_start "$bare_log.page" "${kova_page[@]}")
      fi
    fi
    # Items are numbered anew when the menu is built again (the peers' part changes): the id is
    # looked up for each click.
    id=$(menu_item_id "Show window")
    n=$(grep -c '^KOVA_BENCH first-paint-epoch-us' "$work/$label.log")
    lines=$(wc -l <"$work/$label.log")
    t0=${EPOCHREALTIME/./}
    watcher_ask "click $id" >/dev/null
    painted=
    for _ in $(seq 1500); do  # 30 s at the most
      if (($(grep -c '^KOVA_BENCH first-paint-epoch-us' "$work/$label.log") > n)); then
        painted=$(awk '$2 == "first-paint-epoch-us" {v = $3} END {print v}' "$work/$label.log")
        break
      fi
      sleep 0.02
    done
    if [[ -z $painted ]]; then
      echo "  $label cycle $i: no new status painted within 30 s of the click" >&2
      continue
    fi
    # Every window, page and network process a cycle starts, to look for after the last one:
    # those the window's process leaves behind are the init process's, no longer below the tray.
    seen+=" $(tree "$pid" | tr '\n' ' ')"
    if ((i <= runs)); then
      back_ms=$(((painted - t0) / 1000))
      echo "  $label cycle $i: tray click -> newest status painted $back_ms ms; the bare window's cold start just before: ${bare_ms:-?} ms; with Kova's page: ${page_ms:-?} ms"
      # Where the time went: the window process's steps, in ms after the click (its marks count
      # from the tray process's exec), and the bare window's after its exec.
      after=$(tail -n +"$((lines + 1))" "$work/$label.log")
      off=$(((t0 - launched_us) / 1000))
      awk -v off="$off" '$1 == "KOVA_BENCH" && $2 ~ /-ms$/ {
          what = substr($2, 1, length($2) - 3)
          s = s (what == "document-start-to-paint" ? " (page " $3 ")" : sprintf(" %s %.0f", what, $3 - off)) }
        END { print "    after the click:" s }' <<<"$after"
      awk '$1 == "KOVA_BENCH" && $2 ~ /-ms$/ { s = s sprintf(" %s %s", substr($2, 1, length($2) - 3), $3) }
        END { print "    the bare window after its exec:" s }' "$bare_log"
      # The two halves of the way back, each next to the bare window's: up to the page's load
      # committed (the processes and the engine), and the page's own first frame.
      paired "$work/$label.commit-ratio" "$(awk -v off="$off" \
        '$2 == "load-committed-ms" {print $3 - off; exit}' <<<"$after")" \
        "$(mark "$bare_log" load-committed-ms)"
      mark - document-start-to-paint-ms <<<"$after" >>"$work/$label.page"
      mark "$bare_log" document-start-to-paint-ms >>"$work/$label.bare-page"
      echo "$back_ms" >>"$work/$label.first-paint-ms"
      [[ -n $bare_ms ]] && echo "$bare_ms" >>"$work/$label.bare-first-paint-ms"
      paired "$work/$label.paired-ratio" "$back_ms" "$bare_ms"
      [[ -n $page_ms ]] && echo "$page_ms" >>"$work/$label.page-floor"
      paired "$work/$label.page-floor-ratio" "$back_ms" "$page_ms"
    fi
    sleep 1
  done
  # The last cycle ends hidden too: nothing of the window may be left.
  hide_until_given_up "$label"
  sleep 1
  rss_last=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  left=$(for p in $seen $(tree "$pid"); do
    runs_with "$p" 'kovalix-desktop-window\|WebKit' || continue
    echo "    left: $p $(tr '\0' ' ' <"/proc/$p/cmdline")" >&2
    echo "$p"
  done | sort -u | wc -l)
  echo "$label medians of $runs shows: tray click -> newest status painted $(median <"$work/$label.first-paint-ms") ms; the bare window's cold start $(median <"$work/$label.bare-first-paint-ms") ms; median of the paired ratios $(median <"$work/$label.paired-ratio")"
  echo "$label after $cycles show/hide cycles: tray process RSS $rss_first KiB after the first, $rss_last KiB after the last; $left window, page or network processes left"
  {
    echo "$label first-paint $(median <"$work/$label.first-paint-ms")"
    echo "$label bare-first-paint $(median <"$work/$label.bare-first-paint-ms")"
    echo "$label paired-ratio $(median <"$work/$label.paired-ratio")"
    echo "$label commit-ratio $(median <"$work/$label.commit-ratio")"
    echo "$label page $(median <"$work/$label.page")"
    echo "$label bare-page $(median <"$work/$label.bare-page")"
    echo "$label page-floor $(median <"$work/$label.page-floor")"
    echo "$label page-floor-ratio $(median <"$work/$label.page-floor-ratio")"
    echo "$label rss-growth $(bc -l <<<"($rss_last-$rss_first)/1024")"
    echo "$label left $left"
    echo "$label cycles $cycles"
  } >>"$results"
  stop "$pid"; pid=
}

# The programs start in turn, round after round, so that the machine's changing load falls on
# all of them alike.
if part start; then
  echo "== start-up: exec -> page painted (first rendered status for the app)"
  for _ in $(seq "$runs"); do
    start_once bare-window "" "${bare[@]}"
    start_once kovalix-desktop "$tools/first_status_probe.so" "${app[@]}"
  done
  startup_medians bare-window
  startup_medians kovalix-desktop
fi
# With a StatusNotifier host on the bus (the test suite's fake watcher), as on most desktops;
# the memory and idle runs below keep it.
if [[ -x $build/kova-fake-sni-watcher ]]; then
  mkfifo "$work/watcher.in"
  exec 3<>"$work/watcher.in"  # held open: the watcher runs until it is stopped
  "$build/kova-fake-sni-watcher" <&3 >"$work/watcher.out" &
  watcher=$!
  sleep 0.5
  if part start; then
    for _ in $(seq "$runs"); do
      start_once bare-window+tray-host "" "${bare[@]}"
      start_once kovalix-desktop+tray-host "$tools/first_status_probe.so" "${app[@]}"
      ((${#kova_page[@]})) && start_once bare-window-kova-page "" "${kova_page[@]}"
      # The same in German, for the cost of a language.
      start_once kovalix-desktop+tray-host-de "$tools/first_status_probe.so" \
        env LC_ALL=C.UTF-8 LANGUAGE=de "${app[@]}"
    done
    startup_medians bare-window+tray-host
    startup_medians kovalix-desktop+tray-host
    startup_medians kovalix-desktop+tray-host-de
    ((${#kova_page[@]})) && startup_medians bare-window-kova-page
  fi
fi

if part memory; then
  echo "== memory, idle CPU and wake-ups (100 peers, whole process tree${watcher:+, tray host present})"
  idle bare-window-shown "${bare[@]}"
  idle kovalix-desktop-shown "${app[@]}"
  # For scale: the bare page with as many rows as a shown window draws, their counters moving
  # every two seconds as the agent's do.
  idle bare-window-moving-shown "${bare[@]}" --moving 15
  idle kovalix-desktop-hidden "${app[@]}" --hidden
  idle bare-window-hidden "${bare[@]}" --hidden
  # The floor of a program that lives in the tray: plain GTK, no engine linked.
  idle plain-tray-hidden "$tools/plain_tray" --hidden
  idle_after_hide kovalix-desktop-given-up "${app[@]}"
fi
if [[ -n $watcher ]] && part way-back; then
  echo "== the way back: shown from the tray after the page was given up; $cycles cycles"
  way_back kovalix-desktop-way-back "${app[@]}"
fi
if [[ $peers != 100 ]] && part memory; then
  echo "== the same with $peers peers"
  export KOVALIX_SOCKET=$work/agent-$peers.sock
  idle "kovalix-desktop-shown-$peers" "${app[@]}"
  idle "kovalix-desktop-hidden-$peers" "${app[@]}" --hidden
fi

echo
echo "== figures of this run (bare window and Kova from the same run)"
awk -v peers="$peers" -v tray="${watcher:+yes}" -v hidden="$hidden_seconds" '
  { v[$1 " " $2] = $3 }
  function has(k) { return (k in v) && v[k] != "" }
  function f(k, fmt) { return has(k) ? sprintf(fmt, v[k]) : "n/a" }
  function ratio(a, b) { return has(a) && has(b) && v[a] > 0 ? sprintf("%.2f×", v[b] / v[a]) : "n/a" }
  function diff(a, b, fmt) { return has(a) && has(b) ? sprintf(fmt, v[b] - v[a]) : "n/a" }
  function met(ok) { return ok ? "met" : "**not met**" }
  # A figure that this run did not take (a part left out) is judged by nobody.
  function row(what, bare, kova, cmp, goal, ok) {
    printf "| %s | %s | %s | %s | %s | %s |\n", what, bare, kova, cmp, goal,
      kova ~ /n\/a/ || bare ~ /n\/a/ ? "not measured" : goal == "—" ? "" : met(ok)
  }
  END {
    print "| figure | bare window | Kova | ratio / difference | goal | |"
    print "|---|---|---|---|---|---|"
    bh = "bare-window-hidden"; bs = "bare-window-shown"
    kh = "kovalix-desktop-hidden"; ks = "kovalix-desktop-shown"
    row("idle CPU, window hidden, 100 peers", f(bh " cpu", "%.2f %%"), f(kh " cpu", "%.2f %%"),
        diff(bh " cpu", kh " cpu", "%+.2f points"), "within 0.1 point",
        v[kh " cpu"] - v[bh " cpu"] <= 0.1)
    row("wake-ups (context switches of the tree per second), hidden", f(bh " wakeups", "%.1f/s"),
        f(kh " wakeups", "%.1f/s"), diff(bh " wakeups", kh " wakeups", "%+.1f/s"), "within 2/s",
        v[kh " wakeups"] - v[bh " wakeups"] <= 2)
    row("idle CPU, window shown, 100 peers (wake-ups)",
        f(bs " cpu", "%.2f %%") " (" f(bs " wakeups", "%.0f/s") ")",
        f(ks " cpu", "%.2f %%") " (" f(ks " wakeups", "%.0f/s") ")", ratio(bs " cpu", ks " cpu"),
        "≤ 0.5 %", v[ks " cpu"] <= 0.5)
    bm = "bare-window-moving-shown"
    row("idle CPU shown against the bare page with 15 rows whose counters move (wake-ups)",
        f(bm " cpu", "%.2f %%") " (" f(bm " wakeups", "%.0f/s") ")",
        f(ks " cpu", "%.2f %%") " (" f(ks " wakeups", "%.0f/s") ")", ratio(bm " cpu", ks " cpu"),
        "≤ 1.2×", v[ks " cpu"] <= 1.2 * v[bm " cpu"])
    ph = "plain-tray-hidden"; kg = "kovalix-desktop-given-up"
    row("whole-tree PSS, started hidden and never shown (floor: plain GTK tray program)",
        f(ph " pss", "%.1f MiB"), f(kh " pss", "%.1f MiB"), diff(ph " pss", kh " pss", "%+.1f MiB"),
        "≤ +20 MiB", has(kh " pss") && v[kh " pss"] <= v[ph " pss"] + 20)
    row("whole-tree PSS, " hidden " s after the window was hidden (floor: plain GTK tray program)",
        f(ph " pss", "%.1f MiB"), f(kg " pss", "%.1f MiB"), diff(ph " pss", kg " pss", "%+.1f MiB"),
        "≤ +20 MiB", has(kg " pss") && v[kg " pss"] <= v[ph " pss"] + 20)
    row("page processes while hidden: started hidden / " hidden " s after hiding", "—",
        f(kh " pages", "%d") " / " f(kg " pages", "%d"), "", "0 / 0",
        has(kh " pages") && has(kg " pages") && v[kh " pages"] == 0 && v[kg " pages"] == 0)
    row("idle CPU after the page was given up (floor: bare window hidden)", f(bh " cpu", "%.2f %%"),
        f(kg " cpu", "%.2f %%"), diff(bh " cpu", kg " cpu", "%+.2f points"), "within 0.1 point",
        has(kg " cpu") && v[kg " cpu"] - v[bh " cpu"] <= 0.1)
    row("wake-ups after the page was given up", f(bh " wakeups", "%.1f/s"),
        f(kg " wakeups", "%.1f/s"), diff(bh " wakeups", kg " wakeups", "%+.1f/s"), "within 2/s",
        has(kg " wakeups") && v[kg " wakeups"] - v[bh " wakeups"] <= 2)
    row("for scale: the plain GTK tray program hidden, idle CPU (wake-ups)",
        f(ph " cpu", "%.2f %%") " (" f(ph " wakeups", "%.1f/s") ")", "—", "", "—", 1)
    row("whole-tree PSS, shown", f(bs " pss", "%.1f MiB"), f(ks " pss", "%.1f MiB"),
        ratio(bs " pss", ks " pss"), "≤ 1.05×", v[ks " pss"] <= 1.05 * v[bs " pss"])
    row("whole-tree anonymous memory, shown (not shared with other WebKit programs)",
        f(bs " anon", "%.1f MiB"), f(ks " anon", "%.1f MiB"), ratio(bs " anon", ks " anon"), "—", 1)
    bp = "bare-window first-paint"
    if (tray == "yes") {
      kp = "kovalix-desktop+tray-host first-paint"; bt = "bare-window+tray-host first-paint"
      row("exec → first rendered status, StatusNotifier host present", f(bt, "%.0f ms"),
          f(kp, "%.0f ms"), ratio(bt, kp), "≤ 1.05×", v[kp] <= 1.05 * v[bt])
    }
    kp = "kovalix-desktop first-paint"
    row("same, no host (status-icon fallback)", f(bp, "%.0f ms"), f(kp, "%.0f ms"), ratio(bp, kp),
        "≤ 1.1×", v[kp] <= 1.1 * v[bp])
    if (tray == "yes") {
      kw = "kovalix-desktop-way-back"
      row("tray click → newest status painted, after the page was given up (floor: the bare window'"'"'s cold start, each right before; the median of the paired ratios)",
          f(kw " bare-first-paint", "%.0f ms"), f(kw " first-paint", "%.0f ms"),
          f(kw " paired-ratio", "%.2f×"), "≤ 1.05×",
          has(kw " paired-ratio") && v[kw " paired-ratio"] <= 1.05)
      row("for scale: the way back up to the page'"'"'s load committed, against the bare window'"'"'s exec to its commit (median of the paired ratios)",
          "—", f(kw " commit-ratio", "%.2f×"), "", "—", 1)
      row("for scale: the page'"'"'s own first frame (its document started → painted), against the bare window'"'"'s static page",
          f(kw " bare-page", "%.0f ms"), f(kw " page", "%.0f ms"), "", "—", 1)
      kc = "kovalix-desktop-way-back"
      row(f(kc " cycles", "%d") " show/hide cycles: the tray process'"'"'s RSS after the last over the first; processes left",
          "—", f(kc " rss-growth", "%+.2f MiB") "; " f(kc " left", "%d"), "", "≤ 2 MiB; 0",
          has(kc " rss-growth") && v[kc " rss-growth"] <= 2 && v[kc " left"] == 0)
      kg = "bare-window-kova-page first-paint"; kt = "kovalix-desktop+tray-host first-paint"
      row("for scale: exec → first rendered status of Kova'"'"'s page in the bare window (handed the same events), against Kova with a tray host",
          f(kg, "%.0f ms"), f(kt, "%.0f ms"), ratio(kg, kt), "—", 1)
      row("for scale: tray click → newest status painted, against Kova'"'"'s page in the bare window'"'"'s cold start (each right before; the median of the paired ratios)",
          f(kw " page-floor", "%.0f ms"), f(kw " first-paint", "%.0f ms"),
          f(kw " page-floor-ratio", "%.2f×"), "—", 1)
      kd = "kovalix-desktop+tray-host-de first-paint"
      kp = "kovalix-desktop+tray-host first-paint"
      row("exec → first rendered status in German, against English (tray host present; English runs from " f(kp "-min", "%.0f") " to " f(kp "-max", "%.0f ms") ")",
          f(kp, "%.0f ms"), f(kd, "%.0f ms"), ratio(kp, kd), "≤ the slowest English run",
          has(kd) && v[kd] <= v[kp "-max"])
    }
    if (peers != 100) {
      kh2 = kh "-" peers; ks2 = ks "-" peers
      row(peers " peers: idle CPU hidden / shown",
          f(bh " cpu", "%.2f %%") " / " f(bs " cpu", "%.2f %%"),
          f(kh2 " cpu", "%.2f %%") " / " f(ks2 " cpu", "%.2f %%"),
          ratio(bh " cpu", kh2 " cpu") " / " ratio(bs " cpu", ks2 " cpu"),
          "hidden ≤ 1 %, shown ≤ 2 %", v[kh2 " cpu"] <= 1 && v[ks2 " cpu"] <= 2)
      row(peers " peers: wake-ups hidden / shown",
          f(bh " wakeups", "%.1f/s") " / " f(bs " wakeups", "%.0f/s"),
          f(kh2 " wakeups", "%.1f/s") " / " f(ks2 " wakeups", "%.0f/s"), "", "—", 1)
      row(peers " peers: PSS hidden / shown (against Kova at 100 peers)",
          f(bh " pss", "%.1f") " / " f(bs " pss", "%.1f MiB"),
          f(kh2 " pss", "%.1f") " / " f(ks2 " pss", "%.1f MiB"),
          diff(kh " pss", kh2 " pss", "%+.1f") " / " diff(ks " pss", ks2 " pss", "%+.1f MiB"),
          "≤ the 100-peer figure + 40 MiB",
          v[kh2 " pss"] <= v[kh " pss"] + 40 && v[ks2 " pss"] <= v[ks " pss"] + 40)
      row(peers " peers: anonymous memory hidden / shown (against Kova at 100 peers)",
          f(bh " anon", "%.1f") " / " f(bs " anon", "%.1f MiB"),
          f(kh2 " anon", "%.1f") " / " f(ks2 " anon", "%.1f MiB"),
          diff(kh " anon", kh2 " anon", "%+.1f") " / " diff(ks " anon", ks2 " anon", "%+.1f MiB"),
          "—", 1)
    }
  }' "$results"
exit 0
