# Memory readings of a running process and of its whole tree (the program with its WebKit web
# and network processes). Sourced by scripts/soak and scripts/bench-memory, not run.

# The RSS of a process in KiB, or 0 when it is gone.
rss_kib() {
  awk '/^VmRSS:/ { print $2; found = 1 } END { if (!found) print 0 }' "/proc/$1/status" \
    2>/dev/null || echo 0
}

# The pids of every descendant of a process, depth first.
descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# The RSS of a process and all its descendants, in KiB (shared pages counted in each).
tree_rss_kib() {
  local total=0 pid
  for pid in $(descendants "$1") "$1"; do
    total=$((total + $(rss_kib "$pid")))
  done
  echo "$total"
}

# The PSS of a process and all its descendants, in KiB: shared pages split between their users,
# so the figure is what the tree costs the machine.
tree_pss_kib() {
  local pid
  for pid in $(descendants "$1") "$1"; do
    cat "/proc/$pid/smaps_rollup" 2>/dev/null
  done | awk '/^Pss:/ { total += $2 } END { print total + 0 }'
}

# The private memory (USS: private clean + private dirty + swap) of a process and all its
# descendants, in KiB: what the tree alone holds, unmoved by other programs that map the same
# libraries (their number changes each process's share of those pages, and so its PSS).
tree_uss_kib() {
  local pid
  for pid in $(descendants "$1") "$1"; do
    cat "/proc/$pid/smaps_rollup" 2>/dev/null
  done | awk '/^(Private_Clean|Private_Dirty|Swap):/ { total += $2 } END { print total + 0 }'
}

# mean_between FILE COLUMN FROM TO: the mean of COLUMN over the rows of FILE whose first column
# (seconds) lies in [FROM, TO); 0 when there is none.
mean_between() {
  awk -v c="$2" -v from="$3" -v to="$4" \
    '$1 >= from && $1 < to { sum += $c; n++ } END { printf "%d\n", n ? sum / n : 0 }' "$1"
}

# within_percent A B PERCENT: succeeds when B is no more than PERCENT % above A (and A is
# not 0).
within_percent() {
  (($1 > 0 && $2 * 100 <= $1 * (100 + $3)))
}
