// Which screen the body shows and how the header pill reads: pure functions of the page state,
// so that every case can be checked as a table.
import { peersLaidOver } from "./statusCounters";
import type { LocalInfo, LocalStatus, StatusSnapshot } from "./types";
import { t } from "./i18n";

export type View = "main" | "settings";

export type Screen =
  | { kind: "connecting" }
  | { kind: "agent-missing"; socketPath: string; error: string | null }
  | { kind: "settings"; snapshot: StatusSnapshot }
  | { kind: "agent-error"; error: string | null }
  | { kind: "sign-in" }
  | { kind: "starting"; controlUrl: string | null; status: LocalStatus }
  | { kind: "devices"; status: LocalStatus }
  | { kind: "paused" }
  | { kind: "empty" };

export function selectScreen(snapshot: StatusSnapshot | null, view: View): Screen {
  if (!snapshot) return { kind: "connecting" };
  if (!snapshot.agent_present) {
    return { kind: "agent-missing", socketPath: snapshot.socket_path, error: snapshot.error };
  }
  // Settings stay usable while the agent answers but its status is broken.
  if (view === "settings") return { kind: "settings", snapshot };
  const status = snapshot.status;
  if (!status) return { kind: "agent-error", error: snapshot.error };
  switch (status.state) {
    case "needs_login":
      return { kind: "sign-in" };
    case "starting":
      return { kind: "starting", controlUrl: controlUrlOf(snapshot.info), status };
    case "running":
      return { kind: "devices", status };
    case "stopped":
      return { kind: "paused" };
    default:
      return { kind: "empty" };
  }
}

/** The control server URL, or null when the info or its URL is missing or empty. */
export function controlUrlOf(info: LocalInfo | null | undefined): string | null {
  const url = info?.control_url;
  return typeof url === "string" && url !== "" ? url : null;
}

export interface Pill {
  /** The state class next to `pill`; empty for none. */
  cls: string;
  text: string;
}

/** The pill's text per agent state, in the page's language. */
const pillTextByState: Record<string, () => string> = {
  running: () => t("connected"),
  starting: () => t("starting"),
  stopped: () => t("stopped"),
  needs_login: () => t("needs login"),
};

export function statusPill(snapshot: StatusSnapshot | null): Pill {
  if (!snapshot) return { cls: "", text: t("connecting…") };
  if (!snapshot.agent_present) return { cls: "missing", text: t("agent not running") };
  if (!snapshot.status) return { cls: "missing", text: t("agent error") };
  const state = String(snapshot.status.state);
  return Object.hasOwn(pillTextByState, state)
    ? { cls: state, text: pillTextByState[state]!() }
    : { cls: state, text: "" };
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * Whether a value has the shape the page relies on. The backend checks the agent's records
 * strictly, so this only guards the page against a payload that is not a snapshot at all.
 */
export function isStatusSnapshot(v: unknown): v is StatusSnapshot {
  if (!isObject(v) || typeof v.agent_present !== "boolean" || typeof v.socket_path !== "string")
    return false;
  if (v.error !== null && v.error !== undefined && typeof v.error !== "string") return false;
  if (v.info !== null && v.info !== undefined && !isObject(v.info)) return false;
  const st = v.status;
  if (st === null || st === undefined) return true;
  return (
    isObject(st) && typeof st.state === "string" && Array.isArray(st.peers) && arePeers(st.peers)
  );
}

// Peer lists that passed the check. Counters laid over one of them give a list that differs only
// in the counters, which the laying checked: it passes without another pass over its peers.
const checkedPeers = new WeakSet<readonly unknown[]>();

/**
 * Whether every item has the members the peer rows read. With 10,000 peers this runs for every
 * status, in the page's interpreter: one loop without a call per peer. An array in place of a
 * peer or a path has none of the members read, so it fails the same checks.
 */
function arePeers(peers: readonly unknown[]): boolean {
  if (checkedPeers.has(peers)) return true;
  const below = peersLaidOver(peers);
  if (below === undefined || !checkedPeers.has(below)) {
    if (!checkEachPeer(peers)) return false;
  }
  checkedPeers.add(peers);
  return true;
}

function checkEachPeer(peers: readonly unknown[]): boolean {
  for (let i = 0; i < peers.length; i++) {
    const p = peers[i] as Record<string, unknown> | null;
    if (typeof p !== "object" || p === null) return false;
    const path = p.path as Record<string, unknown> | null;
    if (
      typeof p.key !== "string" ||
      typeof p.name !== "string" ||
      typeof p.ip !== "string" ||
      !Array.isArray(p.tags) ||
      typeof path !== "object" ||
      path === null ||
      typeof path.kind !== "string"
    )
      return false;
  }
  return true;
}
