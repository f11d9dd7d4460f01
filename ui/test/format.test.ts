import { describe, expect, it } from "vitest";
import {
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
  ])("%s → %s", (tag, label) => {
    expect(tagLabel(tag)).toBe(label);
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
