// Small builders for the records the backend sends, with sensible defaults.
import type {
  LocalInfo,
  LocalStatus,
  PeerStatus,
  Prefs,
  SelfStatus,
  StatusSnapshot,
} from "../src/types";

let keySeq = 0;

export function makePeer(p: Partial<PeerStatus> = {}): PeerStatus {
  keySeq += 1;
  return {
    name: "peer",
    ip: "100.64.0.2",
    key: `nodekey:${String(keySeq).padStart(43, "A")}=`,
    tags: [],
    online: true,
    path: { kind: "direct", addr: "192.0.2.1:41641" },
    last_handshake_secs: 12,
    tx_bytes: 1536,
    rx_bytes: 300,
    candidates: [],
    ...p,
  };
}

export function makeSelf(s: Partial<SelfStatus> = {}): SelfStatus {
  return {
    name: "laptop",
    ip: "100.64.0.1",
    key: "nodekey:" + "B".repeat(43) + "=",
    tags: [],
    ...s,
  };
}

export function makeStatus(s: Partial<LocalStatus> = {}): LocalStatus {
  return {
    updated_at: 1,
    state: "running",
    self_node: makeSelf(),
    listen: null,
    home_relay: 3,
    home_relay_transport: null,
    netmap_version: 7,
    control_reachable: true,
    peers: [],
    policy_dropped: 0,
    filter_enabled: false,
    ...s,
  };
}

export function makeInfo(i: Partial<LocalInfo> = {}): LocalInfo {
  return {
    version: "1.2.3",
    state_dir: "/var/lib/kovalix",
    control_url: "https://control.example.com",
    enrolled: true,
    node_name: "laptop",
    node_ip: "100.64.0.1",
    node_key: null,
    tun: true,
    os: "linux",
    arch: "x86_64",
    ...i,
  };
}

export function makePrefs(p: Partial<Prefs> = {}): Prefs {
  return { want_running: true, stun_servers: [], ...p };
}

export function makeSnapshot(s: Partial<StatusSnapshot> = {}): StatusSnapshot {
  return {
    socket_path: "/var/lib/kovalix/kovalix.sock",
    agent_present: true,
    status: makeStatus(),
    info: makeInfo(),
    error: null,
    ...s,
  };
}
