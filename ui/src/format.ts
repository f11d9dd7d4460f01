// Text forms of the values the status views show.
import type { PathStatus, PeerStatus } from "./types";
import { language, t, translated } from "./i18n";

/** Nearest whole number, halves upwards (2.5 → 3, -2.5 → -2), unlike toFixed's binary quirks. */
function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

// Formatters of the page's language, made once: the peer rows format their counters on every
// status. English keeps the short forms the page always had.
let formatters: {
  tag: string;
  ago: Intl.RelativeTimeFormat;
  whole: Intl.NumberFormat;
  tenths: Intl.NumberFormat;
} | null = null;

function localFormatters() {
  const tag = language();
  if (formatters?.tag !== tag) {
    formatters = {
      tag,
      ago: new Intl.RelativeTimeFormat(tag, { style: "narrow" }),
      whole: new Intl.NumberFormat(tag, { maximumFractionDigits: 0 }),
      tenths: new Intl.NumberFormat(tag, { minimumFractionDigits: 1, maximumFractionDigits: 1 }),
    };
  }
  return formatters;
}

/** How long ago, from a number of seconds. Thresholds apply to the unrounded value. */
export function formatAgo(s: number | null | undefined): string {
  if (s === null || s === undefined || typeof s !== "number" || Number.isNaN(s)) return t("never");
  if (s < 5) return t("just now");
  const [value, unit] =
    s < 60
      ? [roundHalfUp(s), "second" as const]
      : s < 3600
        ? [roundHalfUp(s / 60), "minute" as const]
        : s < 86400
          ? [roundHalfUp(s / 3600), "hour" as const]
          : [roundHalfUp(s / 86400), "day" as const];
  if (translated()) return localFormatters().ago.format(-value, unit);
  return `${value}${unit[0]} ago`;
}

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/** A unit's symbol in the page's language (French writes octets: "Ko"). */
function unitText(unit: number): string {
  switch (unit) {
    case 0:
      return t("B");
    case 1:
      return t("KB");
    case 2:
      return t("MB");
    case 3:
      return t("GB");
    default:
      return t("TB");
  }
}

/** A byte count in binary units: "300 B", "1.5 KB", "100 KB"; "–" for a missing or negative count. */
export function formatBytes(n: number | null | undefined): string {
  if (typeof n !== "number" || !Number.isFinite(n) || n < 0) return "–";
  let v = n;
  let unit = 0;
  while (v >= 1024 && unit < UNITS.length - 1) {
    v /= 1024;
    unit += 1;
  }
  if (translated()) {
    const f = localFormatters();
    if (unit === 0) return `${f.whole.format(v)} ${unitText(0)}`;
    const shown =
      v < 100 ? f.tenths.format(roundHalfUp(v * 10) / 10) : f.whole.format(roundHalfUp(v));
    return `${shown} ${unitText(unit)}`;
  }
  if (unit === 0) return `${v} B`;
  // Rounding first decides the decimals: 99.96 KB is "100.0 KB", not "100 KB".
  const text = v < 100 ? (roundHalfUp(v * 10) / 10).toFixed(1) : String(roundHalfUp(v));
  return `${text} ${UNITS[unit]}`;
}

export function pathBadgeText(path: PathStatus): string {
  switch (path.kind) {
    case "direct":
      return t("direct");
    case "relay":
      return t("relay {id}", { id: path.id });
    default:
      return t("none");
  }
}

export function pathTooltip(path: PathStatus): string {
  switch (path.kind) {
    case "direct":
      return t("Direct via {address}", { address: path.addr });
    case "relay":
      return t("Through relay {id}", { id: path.id });
    default:
      return t("No path yet");
  }
}

/** A tag without its one leading "tag:", in its display form (see displayName). */
export function tagLabel(tag: string): string {
  return displayName(tag.startsWith("tag:") ? tag.slice(4) : tag);
}

/** Characters (grapheme clusters) of a name or tag that are drawn; "…" follows a cut. */
export const MAX_NAME_CLUSTERS = 256;
/** Combining marks drawn on one base character; real text never stacks more. */
export const MAX_MARKS_PER_CLUSTER = 8;
/**
 * Code points drawn of one grapheme cluster: the longest real ones (emoji sequences with
 * joiners and modifiers) are about a dozen.
 */
export const MAX_CLUSTER_CODE_POINTS = 32;

const MARK = /\p{M}/u;
/** A run of marks longer than any cluster may draw: the first ones and the rest. */
const MARK_FLOOD = new RegExp(`(\\p{M}{${MAX_MARKS_PER_CLUSTER}})\\p{M}+`, "gu");
/**
 * UTF-16 units handed to the segmenter, which reads the whole text it is given: enough for
 * MAX_NAME_CLUSTERS clusters of MAX_CLUSTER_CODE_POINTS code points each.
 */
const SEGMENTED_UNITS = MAX_NAME_CLUSTERS * MAX_CLUSTER_CODE_POINTS * 2;
let graphemes: Intl.Segmenter | null = null;
const PLAIN = /^[\x20-\x7e]*$/;

/**
 * A name from the network (a peer's, this device's, a tag) as the page draws it: at most
 * MAX_NAME_CLUSTERS whole grapheme clusters, "…" after a cut, and at most MAX_MARKS_PER_CLUSTER
 * combining marks (and MAX_CLUSTER_CODE_POINTS code points) on each. Names come from other
 * devices, and laying out a huge name or a stack of thousands of accents holds the web engine
 * for seconds to minutes. Only the drawing is bounded: sorting, copying and error texts use the
 * whole value.
 */
export function displayName(name: string): string {
  // Printable ASCII is one cluster per character and carries no marks: most names are drawn as
  // they are, without the segmenter (whose first use costs the first drawing of a status).
  if (name.length <= MAX_NAME_CLUSTERS && PLAIN.test(name)) return name;
  graphemes ??= new Intl.Segmenter(undefined, { granularity: "grapheme" });
  // Dropping the marks no cluster may draw first keeps a flood of accents one short cluster.
  const text = name.replace(MARK_FLOOD, "$1");
  // A text longer than the segmenter's share is cut in any case (its clusters are either more
  // than are drawn or longer than are drawn); cut it between code points.
  let head = text;
  if (text.length > SEGMENTED_UNITS) {
    const high = text.charCodeAt(SEGMENTED_UNITS - 1);
    head = text.slice(0, high >= 0xd800 && high <= 0xdbff ? SEGMENTED_UNITS - 1 : SEGMENTED_UNITS);
  }
  let out = "";
  let clusters = 0;
  for (const { segment } of graphemes.segment(head)) {
    if (clusters === MAX_NAME_CLUSTERS) return `${out}…`;
    out += boundedCluster(segment);
    clusters += 1;
  }
  return head.length < text.length ? `${out}…` : out;
}

function boundedCluster(cluster: string): string {
  // A short cluster cannot carry too much; this keeps ordinary names on the quick path.
  if (cluster.length <= MAX_MARKS_PER_CLUSTER) return cluster;
  let out = "";
  let marks = 0;
  let kept = 0;
  for (const cp of cluster) {
    if (kept === MAX_CLUSTER_CODE_POINTS) break;
    if (MARK.test(cp)) {
      if (marks === MAX_MARKS_PER_CLUSTER) continue;
      marks += 1;
    }
    out += cp;
    kept += 1;
  }
  return out;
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
