// Text forms of the values the status views show.
import type { PathStatus, PeerStatus } from "./types";

/** Nearest whole number, halves upwards (2.5 → 3, -2.5 → -2), unlike toFixed's binary quirks. */
function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

/** How long ago, from a number of seconds. Thresholds apply to the unrounded value. */
export function formatAgo(s: number | null | undefined): string {
  if (s === null || s === undefined || typeof s !== "number" || Number.isNaN(s)) return "never";
  if (s < 5) return "just now";
  if (s < 60) return `${roundHalfUp(s)}s ago`;
  if (s < 3600) return `${roundHalfUp(s / 60)}m ago`;
  if (s < 86400) return `${roundHalfUp(s / 3600)}h ago`;
  return `${roundHalfUp(s / 86400)}d ago`;
}

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/** A byte count in binary units: "300 B", "1.5 KB", "100 KB"; "–" for a missing or negative count. */
export function formatBytes(n: number | null | undefined): string {
  if (typeof n !== "number" || !Number.isFinite(n) || n < 0) return "–";
  let v = n;
  let unit = 0;
  while (v >= 1024 && unit < UNITS.length - 1) {
    v /= 1024;
    unit += 1;
  }
  if (unit === 0) return `${v} B`;
  // Rounding first decides the decimals: 99.96 KB is "100.0 KB", not "100 KB".
  const text = v < 100 ? (roundHalfUp(v * 10) / 10).toFixed(1) : String(roundHalfUp(v));
  return `${text} ${UNITS[unit]}`;
}

export function pathBadgeText(path: PathStatus): string {
  switch (path.kind) {
    case "direct":
      return "direct";
    case "relay":
      return `relay ${path.id}`;
    default:
      return "none";
  }
}

export function pathTooltip(path: PathStatus): string {
  switch (path.kind) {
    case "direct":
      return `Direct via ${path.addr}`;
    case "relay":
      return `Through relay ${path.id}`;
    default:
      return "No path yet";
  }
}

/** A tag without its one leading "tag:". */
export function tagLabel(tag: string): string {
  return tag.startsWith("tag:") ? tag.slice(4) : tag;
}

/**
 * The collation of the given (default: the user's) locale. Under the "C" locale the engine asks
 * for the POSIX variant, which orders by code point (every capital before every small letter);
 * that says nothing about how the user sorts names, so the plain language order stands in for it.
 */
export function nameCollator(locale?: string): Intl.Collator {
  const c = new Intl.Collator(locale);
  const resolved = c.resolvedOptions().locale;
  return resolved.includes("-u-va-posix")
    ? new Intl.Collator(resolved.replace("-u-va-posix", ""))
    : c;
}

// One collator for the page's life: building one per comparison is slow with thousands of peers.
let collator: Intl.Collator | null = null;

/**
 * The positions of the peers in display order: online first, then by name in the user's
 * locale; ties keep the agent's order.
 */
export function sortPeerIndices(peers: readonly PeerStatus[]): number[] {
  collator ??= nameCollator();
  const c = collator;
  const idx = peers.map((_, i) => i);
  return idx.sort((i, j) => {
    const a = peers[i]!;
    const b = peers[j]!;
    return (
      Number(b.online === true) - Number(a.online === true) || c.compare(a.name, b.name) || i - j
    );
  });
}

/** A sorted copy: online first, then by name in the user's locale; ties keep the agent's order. */
export function sortPeers(peers: readonly PeerStatus[]): PeerStatus[] {
  return sortPeerIndices(peers).map((i) => peers[i]!);
}
