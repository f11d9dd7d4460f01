import { memo } from "preact/compat";
import { useMemo, useRef } from "preact/hooks";
import { AddressChip } from "../components/AddressChip";
import { Card } from "../components/Card";
import { displayName, sortPeerIndices, tagLabel } from "../format";
import { peersLaidOver } from "../statusCounters";
import type { LocalStatus, PeerStatus, SelfStatus } from "../types";
import { PeerList } from "./PeerList";
import { sameTags } from "./PeerRow";
import { formatNumber, t } from "../i18n";

export { ROW_PITCH } from "./PeerRow";
export { OVERSCAN, visibleRange } from "./PeerList";

export interface DevicesViewProps {
  status: LocalStatus;
}

/** This device and its peers, while the data plane runs. */
export function DevicesView({ status }: DevicesViewProps) {
  const self = status.self_node;
  const peers = status.peers;
  const { order, online } = usePeerOrder(peers);

  return (
    <div class="devices">
      {self && <SelfCard self={self} />}
      <h2 class="section-title">
        <span>{t("Peers")}</span>
        <span>
          {t("{online}/{total} online", {
            online: formatNumber(online),
            total: formatNumber(peers.length),
          })}
        </span>
      </h2>
      {peers.length === 0 ? (
        <p class="peers-empty">{t("No other devices in your network yet.")}</p>
      ) : (
        <PeerList peers={peers} order={order} />
      )}
    </div>
  );
}

/** This device; drawn again only when its name, address or tags change. */
const SelfCard = memo(
  function SelfCard({ self }: { self: SelfStatus }) {
    return (
      <Card title={t("This device")}>
        <div class="name">{displayName(self.name)}</div>
        <AddressChip address={self.ip} />
        {self.tags.length > 0 && (
          <div class="tags">
            {self.tags.map((tag, i) => (
              <span class="tag" key={i}>
                {tagLabel(tag)}
              </span>
            ))}
          </div>
        )}
      </Card>
    );
  },
  (a, b) =>
    a.self.name === b.self.name && a.self.ip === b.self.ip && sameTags(a.self.tags, b.self.tags),
);

interface PeerOrder {
  /** Positions in the agent's list, in display order. */
  order: number[];
  /** How many peers are online. */
  online: number;
}

/**
 * The peers' display order and how many are online. Collating thousands of names takes tens of
 * milliseconds, and a status every two seconds rarely changes a name or an online flag, so the
 * last order is reused while the agent's list has the same names and flags in the same places.
 * Each status is a fresh list of fresh objects: with 10,000 peers every pass over it costs
 * milliseconds, so the check and the count are one pass reading only what the order needs.
 */
function usePeerOrder(peers: readonly PeerStatus[]): PeerOrder {
  const last = useRef<{ peers: readonly PeerStatus[]; order: number[]; online: number } | null>(
    null,
  );
  return useMemo(() => {
    const prev = last.current?.peers;
    // Counters laid over the list drawn last change no name and no online flag.
    if (prev !== undefined && peersLaidOver(peers) === prev) {
      const { order, online } = last.current!;
      last.current = { peers, order, online };
      return { order, online };
    }
    let same = prev !== undefined && prev.length === peers.length;
    let online = 0;
    for (let i = 0; i < peers.length; i++) {
      const p = peers[i]!;
      if (p.online === true) online += 1;
      if (same) {
        const q = prev![i]!;
        same = p.name === q.name && p.online === q.online;
      }
    }
    const order = same ? last.current!.order : sortPeerIndices(peers);
    last.current = { peers, order, online };
    return { order, online };
  }, [peers]);
}
