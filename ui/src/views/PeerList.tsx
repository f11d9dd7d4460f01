// The peer rows, windowed against the page body that scrolls them.
import { useContext, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { BodyScrollContext } from "../components/bodyScroll";
import { RowFeed } from "../components/rowFeed";
import type { PeerStatus } from "../types";
import { PeerRow, ROW_PITCH } from "./PeerRow";
import { t } from "../i18n";

/** Rows drawn above and below the visible ones, so a quick scroll shows no gap. */
export const OVERSCAN = 6;
/** Assumed viewport while the page has no layout yet (the window's height). */
const FALLBACK_VIEWPORT = 560;

interface Range {
  start: number;
  end: number;
}

/**
 * The peer rows, windowed: only the rows in view (plus overscan) exist in the document, placed
 * absolutely in a box as tall as the whole list. Rebuilding thousands of rows costs seconds of
 * layout; this keeps a 10,000-peer network as quick as a small one.
 */
export function PeerList({
  peers,
  order,
}: {
  peers: readonly PeerStatus[];
  order: readonly number[];
}) {
  const body = useContext(BodyScrollContext);
  const listRef = useRef<HTMLDivElement>(null);
  // Until the body that scrolls the list is known (after the first frame), the list draws the
  // rows a window's height holds and no more: the rows beyond it are drawn once something is seen.
  const [range, setRange] = useState<Range>(() =>
    visibleRange(0, FALLBACK_VIEWPORT, peers.length, 0),
  );
  const [feed] = useState(() => new RowFeed<PeerStatus>());
  const count = peers.length;

  const measure = () => {
    const list = listRef.current;
    let next: Range;
    if (!body || !list) {
      next = visibleRange(0, FALLBACK_VIEWPORT, count, 0);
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

/**
 * Rows [start, end) that meet a viewport `height` px tall starting `offset` px into the list, with
 * `overscan` rows more on either side.
 */
export function visibleRange(
  offset: number,
  height: number,
  count: number,
  overscan = OVERSCAN,
): Range {
  const first = Math.floor(offset / ROW_PITCH) - overscan;
  const last = Math.ceil((offset + height) / ROW_PITCH) + overscan;
  const start = Math.max(0, Math.min(count, first));
  const end = Math.max(start, Math.min(count, last));
  return { start, end };
}
