import { describe, expect, it } from "vitest";
import {
  displayName,
  formatAgo,
  formatBytes,
  nameCollator,
  pathBadgeText,
  pathTooltip,
  sortPeers,
  tagLabel,
} from "../src/format";
import type { PathStatus } from "../src/types";
import { makePeer } from "./fixtures";

describe("formatAgo", () => {
  it.each<[number | null | undefined, string]>([
    [undefined, "never"],
    [null, "never"],
    [0, "just now"],
    [4.9, "just now"],
    [5, "5s ago"],
    [12.5, "13s ago"],
    [59.4, "59s ago"],
    [59.5, "60s ago"],
    [60, "1m ago"],
    [89, "1m ago"],
    [90, "2m ago"],
    [3570, "60m ago"],
    [3600, "1h ago"],
    [5400, "2h ago"],
    [86399, "24h ago"],
    [86400, "1d ago"],
    [129600, "2d ago"],
  ])("%j → %s", (s, text) => {
    expect(formatAgo(s)).toBe(text);
  });
});

describe("formatBytes", () => {
  const KB = 1024;
  const TB = KB ** 4;
  it.each<[number | null | undefined, string]>([
    [undefined, "–"],
    [null, "–"],
    [Number.NaN, "–"],
    [Number.POSITIVE_INFINITY, "–"],
    [-1, "–"],
    [0, "0 B"],
    [300, "300 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1075, "1.0 KB"], // 1.0498 rounds down
    [1076, "1.1 KB"], // 1.0508 rounds up
    [1126.4, "1.1 KB"],
    [102399, "100.0 KB"],
    [102400, "100 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5.25 * KB ** 3, "5.3 GB"], // a half rounds upwards
    [TB, "1.0 TB"],
    [2048 * TB, "2048 TB"],
  ])("%j → %s", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe("paths", () => {
  it.each<[PathStatus, string, string]>([
    [{ kind: "direct", addr: "192.0.2.1:41641" }, "direct", "Direct via 192.0.2.1:41641"],
    [{ kind: "direct", addr: "[2001:db8::1]:41641" }, "direct", "Direct via [2001:db8::1]:41641"],
    [{ kind: "relay", id: 7 }, "relay 7", "Through relay 7"],
    [{ kind: "none" }, "none", "No path yet"],
    [{ kind: "warp" } as unknown as PathStatus, "none", "No path yet"],
  ])("%j", (path, badge, tooltip) => {
    expect(pathBadgeText(path)).toBe(badge);
    expect(pathTooltip(path)).toBe(tooltip);
  });
});

describe("tagLabel", () => {
  it.each([
    ["tag:server", "server"],
    ["tag:tag:x", "tag:x"],
    ["server", "server"],
    ["Tag:server", "Tag:server"],
    ["tag:", ""],
    [`tag:${"x".repeat(300)}`, `${"x".repeat(256)}…`],
    ["tag:e\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301", `e${"\u0301".repeat(8)}`],
  ])("%s → %s", (tag, label) => {
    expect(tagLabel(tag)).toBe(label);
  });
});

describe("displayName", () => {
  const ACUTE = "\u0301";
  const FAMILY = "👩\u200d👩\u200d👧";
  const ENGLAND = "🏴\u{e0067}\u{e0062}\u{e0065}\u{e006e}\u{e0067}\u{e007f}";
  const KISS = "👩🏽\u200d❤️\u200d💋\u200d👨🏻";
  const ASCII = String.fromCharCode(...Array.from({ length: 95 }, (_, i) => 0x20 + i));
  it.each<[string, string, string]>([
    ["a plain name", "db-server-1", "db-server-1"],
    ["every printable ASCII character", ASCII, ASCII],
    ["ASCII with a line break", "db\r\nserver", "db\r\nserver"],
    ["empty", "", ""],
    ["exactly 256 characters", "a".repeat(256), "a".repeat(256)],
    ["257 characters", "a".repeat(257), `${"a".repeat(256)}…`],
    ["256 accented characters", `e${ACUTE}`.repeat(256), `e${ACUTE}`.repeat(256)],
    ["257 accented characters", `e${ACUTE}`.repeat(257), `${`e${ACUTE}`.repeat(256)}…`],
    ["300 joined emoji, cut between them", FAMILY.repeat(300), `${FAMILY.repeat(256)}…`],
    ["long emoji sequences", `${ENGLAND}${KISS}🇩🇪`, `${ENGLAND}${KISS}🇩🇪`],
    ["text with a few marks", "Nguye\u0302\u0303n Zoe\u0308", "Nguye\u0302\u0303n Zoe\u0308"],
    ["eight marks on one letter", `e${ACUTE.repeat(8)}x`, `e${ACUTE.repeat(8)}x`],
    ["nine marks on one letter", `e${ACUTE.repeat(9)}x`, `e${ACUTE.repeat(8)}x`],
    ["300,000 marks on one letter", `e${ACUTE.repeat(300_000)}`, `e${ACUTE.repeat(8)}`],
    ["300,000 marks, then more", `e${ACUTE.repeat(300_000)}xyz`, `e${ACUTE.repeat(8)}xyz`],
    ["one cluster of 20,000 jamo", "\u1100".repeat(20_000), `${"\u1100".repeat(32)}…`],
    ["marks of mixed kinds", `a${"\u0300\u0489".repeat(10)}`, `a${"\u0300\u0489".repeat(4)}`],
    ["a lone mark first", `${ACUTE.repeat(20)}b`, `${ACUTE.repeat(8)}b`],
    [
      "joiners between marks",
      `a${`${ACUTE}\u200d`.repeat(50)}`,
      `a${`${ACUTE}\u200d`.repeat(8)}${"\u200d".repeat(15)}`,
    ],
    ["100,000 joiners", `a${"\u200d".repeat(100_000)}b`, `a${"\u200d".repeat(31)}…`],
  ])("%s", (_, name, shown) => {
    expect(displayName(name)).toBe(shown);
  });

  it("reads a 3 MB name only as far as it draws it", () => {
    const name = "n".repeat(3_000_000);
    expect(displayName(name)).toBe(`${"n".repeat(256)}…`);
  });
});

describe("sortPeers", () => {
  it("puts online peers first, then orders by name regardless of case", () => {
    const peers = [
      makePeer({ name: "beta", online: true }),
      makePeer({ name: "alpha", online: false }),
      makePeer({ name: "Gamma", online: true }),
    ];
    expect(sortPeers(peers).map((p) => p.name)).toEqual(["beta", "Gamma", "alpha"]);
    // The snapshot's own list is left as the agent sent it.
    expect(peers.map((p) => p.name)).toEqual(["beta", "alpha", "Gamma"]);
  });

  it("orders names by the locale, not by code points", () => {
    const names = ["Zed", "émile", "eve", "Adam", "10", "9"];
    const sorted = sortPeers(names.map((name) => makePeer({ name }))).map((p) => p.name);
    expect(sorted).toEqual([...names].sort(new Intl.Collator().compare));
    expect(sorted.indexOf("émile")).toBeLessThan(sorted.indexOf("Zed"));
  });

  it("does not let the C locale fall back to code-point order", () => {
    const compare = nameCollator("en-US-u-va-posix").compare;
    expect(["beta", "Gamma", "alpha"].sort(compare)).toEqual(["alpha", "beta", "Gamma"]);
  });

  it("keeps the agent's order for peers equal in both keys", () => {
    const peers = [
      makePeer({ name: "same", online: false, ip: "100.64.0.3" }),
      makePeer({ name: "same", online: true, ip: "100.64.0.4" }),
      makePeer({ name: "same", online: false, ip: "100.64.0.5" }),
      makePeer({ name: "same", online: true, ip: "100.64.0.6" }),
    ];
    expect(sortPeers(peers).map((p) => p.ip)).toEqual([
      "100.64.0.4",
      "100.64.0.6",
      "100.64.0.3",
      "100.64.0.5",
    ]);
  });
});
