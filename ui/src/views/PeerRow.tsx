import { memo } from "preact/compat";
import { AddressChip } from "../components/AddressChip";
import { LiveText } from "../components/LiveText";
import {
  displayName,
  formatAgo,
  formatBytes,
  pathBadgeText,
  pathTooltip,
  tagLabel,
} from "../format";
import type { PathStatus, PeerStatus } from "../types";

export interface PeerRowProps {
  peer: PeerStatus;
  /** Offset from the top of the list, in px; rows are placed absolutely. */
  top: number;
}

function PeerRowImpl({ peer, top }: PeerRowProps) {
  const online = peer.online === true;
  return (
    <div
      class={online ? "peer online" : "peer offline"}
      style={{ top: `${top}px` }}
      title={online ? pathTooltip(peer.path) : "Offline"}
      role="listitem"
    >
      <span class="online-dot" aria-hidden="true" />
      <PeerIdentity name={peer.name} ip={peer.ip} tags={peer.tags} />
      <span class="peer-right">
        {online ? (
          <span class={`badge ${badgeClass(peer.path)}`}>{pathBadgeText(peer.path)}</span>
        ) : (
          <span class="badge none">offline</span>
        )}
        <LiveText title="Last handshake" text={formatAgo(peer.last_handshake_secs)} />
        <LiveText
          title="Sent / received"
          text={`↑${formatBytes(peer.tx_bytes)} ↓${formatBytes(peer.rx_bytes)}`}
        />
      </span>
    </div>
  );
}

interface PeerIdentityProps {
  name: string;
  ip: string;
  tags: readonly string[];
}

/**
 * The name, address and tags of a row. They rarely change while the counters beside them move
 * with every status, and bounding a name for drawing is the costliest part of a row.
 */
const PeerIdentity = memo(
  function PeerIdentity({ name, ip, tags }: PeerIdentityProps) {
    return (
      <>
        <span class="peer-name">{displayName(name)}</span>
        <span class="peer-sub">
          <AddressChip address={ip} />
          {tags.map((t, i) => (
            <span class="tag" key={i}>
              {tagLabel(t)}
            </span>
          ))}
        </span>
      </>
    );
  },
  (a, b) => a.name === b.name && a.ip === b.ip && sameTags(a.tags, b.tags),
);

function badgeClass(path: PathStatus): string {
  return path.kind === "direct" || path.kind === "relay" ? path.kind : "none";
}

function samePath(a: PathStatus, b: PathStatus): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === "direct") return a.addr === (b as typeof a).addr;
  if (a.kind === "relay") return a.id === (b as typeof a).id;
  return true;
}

/** Whether two tag lists are equal, element by element. */
export function sameTags(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((t, i) => t === b[i]);
}

/**
 * Each status event brings fresh objects for every peer; compare what the row shows so that an
 * unchanged peer's row is not drawn again every two seconds.
 */
export function samePeerRow(prev: PeerRowProps, next: PeerRowProps): boolean {
  const a = prev.peer;
  const b = next.peer;
  return (
    prev.top === next.top &&
    (a === b ||
      (a.key === b.key &&
        a.name === b.name &&
        a.ip === b.ip &&
        a.online === b.online &&
        a.last_handshake_secs === b.last_handshake_secs &&
        a.tx_bytes === b.tx_bytes &&
        a.rx_bytes === b.rx_bytes &&
        samePath(a.path, b.path) &&
        sameTags(a.tags, b.tags)))
  );
}

export const PeerRow = memo(PeerRowImpl, samePeerRow);
