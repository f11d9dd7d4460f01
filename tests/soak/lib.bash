# Pieces of scripts/soak: the mock agent's life (start, kill, restart with wire faults), its test
# controls, and what is read from the running programs (sanitizer and leak reports). Sourced,
# not run. Expects: $build (absolute build dir), $dir (private work dir), $socket.

agent_pid=
agent_state=running
agent_peers=100

soak_log() { printf '[soak %4ds] %s\n' "$((SECONDS - soak_started))" "$*" >&2; }

# start_agent [--garbage|--close-early|--chunked]: a fresh agent on $socket with the current
# state and peer count; returns once the socket is there.
start_agent() {
  rm -f "$socket"  # a stale one from a killed agent would look ready at once
  "$build/kovalix-mock-agent" --socket "$socket" --state "$agent_state" --peers "$agent_peers" \
    --log-bytes 65536 "$@" >>"$dir/agent.log" 2>&1 &
  agent_pid=$!
  for _ in $(seq 100); do
    [ -S "$socket" ] && return 0
    kill -0 "$agent_pid" 2>/dev/null || break
    sleep 0.05
  done
  soak_log "the mock agent did not start (flags: $*)"
  return 1
}

# stop_agent [SIGNAL]: TERM removes the socket; KILL leaves a stale one behind.
stop_agent() {
  local signal=${1:-TERM}
  if [ -n "$agent_pid" ]; then
    kill "-$signal" "$agent_pid" 2>/dev/null || true
    wait "$agent_pid" 2>/dev/null || true
    agent_pid=
  fi
}

# mock_post PATH JSON: a test control on the agent's socket; failures only logged.
mock_post() {
  local reply
  if ! reply=$(curl -sS --max-time 5 --unix-socket "$socket" -X POST \
      -H 'Content-Type: application/json' --data "$2" "http://agent$1" 2>&1); then
    soak_log "POST $1 $2 failed: $reply"
  fi
}

# Sanitizer reports in a stderr file (the program is built with ASan + UBSan).
sanitizer_reports() {
  grep -E 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer' \
    "$1" || true
}

# The leaks of LeakSanitizer's report at exit (in a stderr file) allocated close to our own
# code: a frame in namespace kova or in a file under src/ or tools/ (of SOURCE_DIR, or relative
# to a build directory inside it) among the first
# DEPTH frames of the allocation stack; one block each. GTK, fontconfig and WebKit keep
# allocations until exit that are not ours; their stacks reach our code only many calls down
# (main, a signal handler), if at all.
#   own_leaks FILE SOURCE_DIR [DEPTH]   (DEPTH default 8)
own_leaks() {
  awk -v src="$2" -v depth="${3:-8}" '
    function flush() { if (block != "" && ours) printf "%s\n", block; block = ""; ours = 0 }
    /^(Direct|Indirect) leak of / { flush(); block = $0; next }
    block != "" && /^ *#[0-9]+ / {
      block = block "\n" $0
      frame = substr($1, 2) + 0
      if (frame < depth && ($0 ~ / in kova::/ || $0 ~ / \.\.\/(src|tools)\// ||
                            index($0, " " src "/src/") || index($0, " " src "/tools/"))) ours = 1
      next
    }
    block != "" { flush() }
    END { flush() }' "$1"
}

# One disturbance, picked by number; each ends with an agent running again, though not always
# in a healthy state (a failing endpoint or a forced state stays until a later one).
disturb() {
  local pause=$((1 + RANDOM % 4))
  case $1 in
    0)
      soak_log "kill -9 the agent, restart after ${pause}s"
      stop_agent KILL; sleep "$pause"; start_agent ;;
    1)
      soak_log "stop the agent, socket gone for $((pause + 3))s"
      stop_agent TERM; sleep "$((pause + 3))"; start_agent ;;
    2)
      soak_log "restart with --garbage for ${pause}s"
      stop_agent TERM; start_agent --garbage; sleep "$pause"; stop_agent TERM; start_agent ;;
    3)
      soak_log "restart with --close-early for ${pause}s"
      stop_agent KILL; start_agent --close-early; sleep "$pause"; stop_agent TERM; start_agent ;;
    4)
      soak_log "restart with --chunked"
      stop_agent TERM; start_agent --chunked ;;
    5)
      local hang=$((pause * 3 + 1))  # up to 13 s: past the client's 10-second deadline
      soak_log "hang for ${hang}s"
      mock_post /mock/hang '{"enabled":true}'; sleep "$hang"; mock_post /mock/hang '{"enabled":false}' ;;
    6)
      soak_log "GET /local/status fails with 500 for ${pause}s"
      mock_post /mock/fail '{"path":"/local/status","status":500,"message":"boom"}'
      sleep "$pause"
      mock_post /mock/fail '{"path":"/local/status","status":0}' ;;
    7)
      local states=(needs_login starting running stopped running)
      agent_state=${states[RANDOM % ${#states[@]}]}
      soak_log "state $agent_state"
      mock_post /mock/state "{\"state\":\"$agent_state\"}" ;;
    8)
      local counts=(0 1 7 100 500 1000 2000)
      agent_peers=${counts[RANDOM % ${#counts[@]}]}
      soak_log "peers $agent_peers"
      mock_post /mock/peers "{\"count\":$agent_peers}" ;;
    9)
      soak_log "hang, then kill -9 the agent while requests are open"
      mock_post /mock/hang '{"enabled":true}'; sleep "$pause"; stop_agent KILL; start_agent ;;
  esac
}

# The reference condition in which memory is compared: a healthy running agent with 100 peers.
settle() {
  stop_agent TERM
  agent_state=running
  agent_peers=100
  start_agent
}
