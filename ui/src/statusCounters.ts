// The small status event the backend sends while only the counters moved: the status's
// `updated_at` and, for each peer in peer order, its sent and received bytes and its handshake
// age. It is laid over the last status the backend sent whole, which it names by number.

/** The name of the counters event. */
export const STATUS_COUNTERS_EVENT = "status_counters";

/**
 * The number of the last status sent whole, and the newest snapshot made from it: that status
 * itself, or it with the counters of the events since. Every member but the counters is the
 * status's own, so each counters event is laid over the newest snapshot, and the status itself
 * need not be kept beside it.
 */
export interface StatusBase {
  serial: number;
  newest: unknown;
}

type Fields = Record<string, unknown>;

// Each peer list made by laying counters, with the list it was laid over. The two differ only in
// the counters: the same peers in the same places, every other member the same value. A
// 10,000-peer list is checked and ordered in milliseconds per pass in the page's interpreter,
// and what a laid list would be checked for was checked on the list below it already. The list
// below is held weakly: held strongly, each list would keep the one below it alive, and that one
// the one below it, every list of the day.
const laidOver = new WeakMap<readonly unknown[], WeakRef<readonly unknown[]>>();

/**
 * The peer list that `peers` was made from by laying counters over it, or undefined when `peers`
 * came whole from the backend or that list is gone. Only the counters of the two can differ.
 */
export function peersLaidOver(peers: readonly unknown[]): readonly unknown[] | undefined {
  return laidOver.get(peers)?.deref();
}

const isObject = (v: unknown): v is Fields =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * The snapshot that a counters event describes, or null when the event does not fit `base`: it
 * names another status, or it is not three numbers per peer of that status (the handshake age may
 * be null). Peers whose counters did not change keep their objects, so that what is drawn from
 * them is not drawn again; a peer whose counters moved becomes a new object sharing the rest.
 */
export function layCounters(base: StatusBase, event: unknown): unknown {
  if (!isObject(event) || event.base !== base.serial || typeof event.updated_at !== "number") {
    return null;
  }
  const newest = base.newest;
  if (!isObject(newest) || !isObject(newest.status)) return null;
  const status = newest.status;
  const held = status.peers;
  const counters = event.peers;
  if (!Array.isArray(held) || !Array.isArray(counters) || counters.length !== held.length * 3) {
    return null;
  }
  const peers = new Array<unknown>(held.length);
  for (let i = 0; i < held.length; i++) {
    const tx: unknown = counters[3 * i];
    const rx: unknown = counters[3 * i + 1];
    const handshake: unknown = counters[3 * i + 2];
    const peer: unknown = held[i];
    if (
      typeof tx !== "number" ||
      typeof rx !== "number" ||
      (handshake !== null && typeof handshake !== "number") ||
      !isObject(peer)
    ) {
      return null;
    }
    peers[i] =
      peer.tx_bytes === tx && peer.rx_bytes === rx && peer.last_handshake_secs === handshake
        ? peer
        : { ...peer, tx_bytes: tx, rx_bytes: rx, last_handshake_secs: handshake };
  }
  laidOver.set(peers, new WeakRef(held));
  return { ...newest, status: { ...status, updated_at: event.updated_at, peers } };
}
