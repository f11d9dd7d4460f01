# Shared by measure.sh and alternate.sh (sourced).

# A throw-away home for the programs under test: XDG directories below DIR, no accessibility bus,
# and the program's log at warnings unless KOVA_LOG says otherwise.
private_session() {
  local dir=$1
  export NO_AT_BRIDGE=1
  export XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache XDG_CONFIG_HOME=$dir/config
  export XDG_RUNTIME_DIR=$dir/run
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export KOVA_LOG=${KOVA_LOG:-warn}
}

# Ends process PID (a child of this shell): asked first, killed after 5 s.
stop() {
  local p=$1
  kill -TERM "$p" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$p" 2>/dev/null
  wait "$p" 2>/dev/null
  sleep 0.5  # the web processes go with their parent's socket
}
