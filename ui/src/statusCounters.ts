// The small status event the backend sends while only the counters moved: the status's
// `updated_at` and, for each peer in peer order, its sent and received bytes and its handshake
// age. It is laid over the last status the backend sent whole, which it names by number.

/** The name of the counters event. */
export const STATUS_COUNTERS_EVENT = "status_counters";

/** The last status sent whole, its number, and the newest snapshot made from it so far. */
export interface StatusBase {
  serial: number;
  whole: unknown;
  newest: unknown;
}

type Fields = Record<string, unknown>;

const isObject = (v: unknown): v is Fields =>
  typeof v === "object" && v !== null && !Array.isArray(v);

const peersOf = (snapshot: unknown): unknown[] | null => {
  if (!isObject(snapshot) || !isObject(snapshot.status)) return null;
  const peers = snapshot.status.peers;
  return Array.isArray(peers) ? peers : null;
};

/**
 * The snapshot that a counters event describes, or null when the event does not fit `base`: it
 * names another snapshot, or it is not three numbers per peer of that snapshot (the handshake age
 * may be null). Peers whose counters did not change since `base.newest` keep their objects, so
 * that what is drawn from them is not drawn again; the rest of the snapshot is `base.whole`'s.
 */
export function layCounters(base: StatusBase, event: unknown): unknown {
  if (!isObject(event) || event.base !== base.serial || typeof event.updated_at !== "number") {
    return null;
  }
  const whole = base.whole;
  const wholePeers = peersOf(whole);
  const newestPeers = peersOf(base.newest);
  const counters = event.peers;
  if (
    !isObject(whole) ||
    !wholePeers ||
    !newestPeers ||
    newestPeers.length !== wholePeers.length ||
    !Array.isArray(counters) ||
    counters.length !== wholePeers.length * 3
  ) {
    return null;
  }
  const peers = new Array<unknown>(wholePeers.length);
  for (let i = 0; i < wholePeers.length; i++) {
    const tx: unknown = counters[3 * i];
    const rx: unknown = counters[3 * i + 1];
    const handshake: unknown = counters[3 * i + 2];
    if (
      typeof tx !== "number" ||
      typeof rx !== "number" ||
      (handshake !== null && typeof handshake !== "number")
    ) {
      return null;
    }
    const last = newestPeers[i] as Fields | null;
    if (
      isObject(last) &&
      last.tx_bytes === tx &&
      last.rx_bytes === rx &&
      last.last_handshake_secs === handshake
    ) {
      peers[i] = last;
    } else {
      const peer = wholePeers[i];
      if (!isObject(peer)) return null;
      peers[i] = { ...peer, tx_bytes: tx, rx_bytes: rx, last_handshake_secs: handshake };
    }
  }
  const status = whole.status as Fields;
  return { ...whole, status: { ...status, updated_at: event.updated_at, peers } };
}
