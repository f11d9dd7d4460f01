import { memo } from "preact/compat";
import { useLayoutEffect, useRef } from "preact/hooks";
import { AddressChip } from "../components/AddressChip";
import { showLiveText } from "../components/liveText";
import type { RowFeed } from "../components/rowFeed";
import {
  displayName,
  formatAgo,
  formatBytes,
  pathBadgeText,
  pathTooltip,
  tagLabel,
} from "../format";
import type { PathStatus, PeerStatus } from "../types";
import { t } from "../i18n";

/** Distance from one peer row to the next, in px; the stylesheet gives rows this height. */
export const ROW_PITCH = 72;

export interface PeerRowProps {
  peer: PeerStatus;
  /**
   * The row's place in the list: rows are placed absolutely, `slot` rows down, and `feed` hands
   * the row at this place its newest peer after each render.
   */
  slot: number;
  feed: RowFeed<PeerStatus>;
}

/**
 * What a screen reader says for a row, in the order a person asks: who, whether reachable and
 * how, when last heard from, and the address. Drawn, the parts stand in a grid and would be read
 * run together in document order.
 */
export function peerRowLabel(
  peer: PeerStatus,
  shownName = displayName(peer.name),
  shownPath = pathTooltip(peer.path),
): string {
  const values = {
    name: shownName,
    ago: formatAgo(peer.last_handshake_secs),
    address: peer.ip,
  };
  return peer.online === true
    ? t("{name}, online, {path}, last seen {ago}, {address}", {
        ...values,
        // The path in full, as the row's tooltip says it to those who hover.
        path: shownPath,
      })
    : t("{name}, offline, last seen {ago}, {address}", values);
}

function PeerRowImpl({ peer, slot, feed }: PeerRowProps) {
  const online = peer.online === true;
  const row = useRef<HTMLDivElement>(null);
  return (
    <div
      ref={row}
      class={online ? "peer online" : "peer offline"}
      style={{ top: `${slot * ROW_PITCH}px` }}
      title={online ? pathTooltip(peer.path) : t("Offline")}
      role="listitem"
    >
      <span class="online-dot" aria-hidden="true" />
      <PeerIdentity name={peer.name} ip={peer.ip} tags={peer.tags} />
      <span class="peer-right">
        {online ? (
          <span class={`badge ${badgeClass(peer.path)}`}>{pathBadgeText(peer.path)}</span>
        ) : (
          <span class="badge none">{t("offline")}</span>
        )}
        <PeerCounters peer={peer} slot={slot} feed={feed} row={row} />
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
          {tags.map((tag, i) => (
            <span class="tag" key={i}>
              {tagLabel(tag)}
            </span>
          ))}
        </span>
      </>
    );
  },
  (a, b) => a.name === b.name && a.ip === b.ip && sameTags(a.tags, b.tags),
);

interface PeerCountersProps {
  peer: PeerStatus;
  slot: number;
  feed: RowFeed<PeerStatus>;
  /** The row, whose spoken name holds the handshake age too. */
  row: { current: HTMLElement | null };
}

/**
 * A row's handshake age and byte counters. They move with nearly every status while the rest of
 * the row stays, so the row is not drawn again for them: the list hands each drawn row its newest
 * peer after every render, and only these two texts are replaced.
 */
function PeerCounters({ peer, slot, feed, row }: PeerCountersProps) {
  const ago = useRef<HTMLSpanElement>(null);
  const bytes = useRef<HTMLSpanElement>(null);
  const shown = useRef<PeerStatus | null>(null);
  useLayoutEffect(() => {
    const show = (p: PeerStatus) => {
      // A peer whose counters did not move keeps its object from one status to the next.
      if (p === shown.current) return;
      shown.current = p;
      showLiveText(ago.current, formatAgo(p.last_handshake_secs));
      showLiveText(bytes.current, `↑${formatBytes(p.tx_bytes)} ↓${formatBytes(p.rx_bytes)}`);
      // The name and path as drawn: working them out again for each status would cost what
      // the row saves by not being drawn again.
      const el = row.current;
      const label = peerRowLabel(
        p,
        el?.querySelector(".peer-name")?.textContent ?? "",
        el?.title ?? "",
      );
      if (el && el.getAttribute("aria-label") !== label) el.setAttribute("aria-label", label);
    };
    show(peer);
    return feed.attach(slot, show);
  }, [peer, slot, feed, row]);
  return (
    <>
      <span ref={ago} title={t("Last handshake")} />
      <span ref={bytes} title={t("Sent / received")} />
    </>
  );
}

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
 * Each status event brings fresh objects for every peer; compare what the row draws so that an
 * unchanged peer's row is not drawn again every two seconds. The counters are not compared: the
 * list hands them to the row after its render (see PeerCounters).
 */
export function samePeerRow(prev: PeerRowProps, next: PeerRowProps): boolean {
  const a = prev.peer;
  const b = next.peer;
  return (
    prev.slot === next.slot &&
    prev.feed === next.feed &&
    (a === b ||
      (a.key === b.key &&
        a.name === b.name &&
        a.ip === b.ip &&
        a.online === b.online &&
        samePath(a.path, b.path) &&
        sameTags(a.tags, b.tags)))
  );
}

export const PeerRow = memo(PeerRowImpl, samePeerRow);
