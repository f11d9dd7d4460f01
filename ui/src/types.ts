// The records the backend hands to the page, exactly as it writes them: snake_case members,
// null where the backend writes null for a member without a value.

export type AgentState = "needs_login" | "starting" | "running" | "stopped";

export interface SelfStatus {
  name: string;
  ip: string;
  key: string;
  tags: string[];
}

export type PathStatus =
  { kind: "direct"; addr: string } | { kind: "relay"; id: number } | { kind: "none" };

export interface PeerStatus {
  name: string;
  ip: string;
  key: string;
  tags: string[];
  online: boolean;
  path: PathStatus;
  last_handshake_secs: number | null;
  tx_bytes: number;
  rx_bytes: number;
  candidates: string[];
}

export interface LocalStatus {
  updated_at: number;
  state: AgentState;
  self_node: SelfStatus | null;
  listen: string | null;
  home_relay: number | null;
  home_relay_transport: string | null;
  netmap_version: number | null;
  control_reachable: boolean;
  peers: PeerStatus[];
  /** Omitted by the backend when the agent gave none. */
  dns?: string;
  policy_dropped: number;
  filter_enabled: boolean;
}

export interface LocalInfo {
  version: string;
  state_dir: string;
  control_url: string | null;
  enrolled: boolean;
  node_name: string | null;
  node_ip: string | null;
  node_key: string | null;
  tun: boolean;
  os: string;
  arch: string;
}

export interface Prefs {
  want_running: boolean;
  stun_servers: string[];
  // The optional members are omitted, not null, so a record read and written back carries
  // exactly what the agent gave.
  mtu?: number;
  accept_dns?: boolean;
  filter?: boolean;
}

export interface EmailLoginStarted {
  challenge_id: string;
  expires_in: number;
}

export interface StatusSnapshot {
  socket_path: string;
  agent_present: boolean;
  status: LocalStatus | null;
  info: LocalInfo | null;
  error: string | null;
}

/** The program's own settings, kept by the backend in the user's configuration folder. */
export interface Settings {
  notifications: boolean;
  /** The window's page is given up while the window is hidden. */
  free_memory_when_hidden: boolean;
}
