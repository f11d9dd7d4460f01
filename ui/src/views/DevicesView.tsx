import { memo } from "preact/compat";
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { AddressChip } from "../components/AddressChip";
import { BodyScrollContext } from "../components/bodyScroll";
import { Card } from "../components/Card";
import { RowFeed } from "../components/rowFeed";
import { displayName, sortPeerIndices, tagLabel } from "../format";
import { peersLaidOver } from "../statusCounters";
import type { LocalStatus, PeerStatus, SelfStatus } from "../types";
import { PeerRow, ROW_PITCH, sameTags } from "./PeerRow";
import { formatNumber, t } from "../i18n";

export { ROW_PITCH };

/** Rows drawn above and below the visible ones, so a quick scroll shows no gap. */
export const OVERSCAN = 6;
/** Assumed viewport while the page has no layout yet (the window's height). */
const FALLBACK_VIEWPORT = 560;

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

interface Range {
  start: number;
  end: number;
}

/**
 * The peer rows, windowed: only the rows in view (plus overscan) exist in the document, placed
 * absolutely in a box as tall as the whole list. Rebuilding thousands of rows costs seconds of
 * layout; this keeps a 10,000-peer network as quick as a small one.
 */
function PeerList({ peers, order }: { peers: readonly PeerStatus[]; order: readonly number[] }) {
  const body = useContext(BodyScrollContext);
  const listRef = useRef<HTMLDivElement>(null);
  const [range, setRange] = useState<Range>(() => visibleRange(0, FALLBACK_VIEWPORT, peers.length));
  const [feed] = useState(() => new RowFeed<PeerStatus>());
  const count = peers.length;

  const measure = () => {
    const list = listRef.current;
    let next: Range;
    if (!body || !list) {
      next = visibleRange(0, FALLBACK_VIEWPORT, count);
    } else {
      // Where the viewport sits relative to the top of the list.
      const offset = body.getBoundingClientRect().top - list.getBoundingClientRect().top;
      const height = body.clientHeight > 0 ? body.clientHeight : FALLBACK_VIEWPORT;
      next = visibleRange(offset, height, count);
    }
    setRange((prev) => (prev.start === next.start && prev.end === next.end ? prev : next));
  };
  const measureRef = useRef(measure);
  measureRef.current = measure;

  useLayoutEffect(() => measureRef.current(), [count, body]);

  useEffect(() => {
    if (!body) return;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        measureRef.current();
      });
    };
    body.addEventListener("scroll", onScroll, { passive: true });
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(onScroll) : null;
    ro?.observe(body);
    return () => {
      body.removeEventListener("scroll", onScroll);
      ro?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [body]);

  const end = Math.min(range.end, count);
  // Rows whose counters alone moved were not drawn again: hand each drawn row its peer.
  useLayoutEffect(() => {
    for (let i = range.start; i < end; i++) feed.hand(i, peers[order[i]!]!);
  });

  const rows = [];
  for (let i = range.start; i < end; i++) {
    const p = peers[order[i]!]!;
    rows.push(<PeerRow key={p.key} peer={p} slot={i} feed={feed} />);
  }
  return (
    <div
      class="peer-list"
      ref={listRef}
      role="list"
      aria-label={t("Peers")}
      style={{ height: `${count * ROW_PITCH}px` }}
    >
      {rows}
    </div>
  );
}

/** Rows [start, end) that meet a viewport `height` px tall starting `offset` px into the list. */
export function visibleRange(offset: number, height: number, count: number): Range {
  const first = Math.floor(offset / ROW_PITCH) - OVERSCAN;
  const last = Math.ceil((offset + height) / ROW_PITCH) + OVERSCAN;
  const start = Math.max(0, Math.min(count, first));
  const end = Math.max(start, Math.min(count, last));
  return { start, end };
}
