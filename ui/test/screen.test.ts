import { describe, expect, it } from "vitest";
import { isStatusSnapshot, selectScreen, statusPill, type View } from "../src/screen";
import { layCounters } from "../src/statusCounters";
import type { StatusSnapshot } from "../src/types";
import { makeInfo, makePeer, makeSnapshot, makeStatus } from "./fixtures";

const running = makeSnapshot();
const absent = makeSnapshot({
  agent_present: false,
  status: null,
  error: "agent socket not found",
});
const broken = makeSnapshot({ status: null, error: "agent returned HTTP 500: x" });
const state = (s: string, extra: Partial<StatusSnapshot> = {}) =>
  makeSnapshot({ status: makeStatus({ state: s as never }), ...extra });

describe("screen selection and pill", () => {
  it.each<[string, StatusSnapshot | null, View, string, string, string]>([
    // name, snapshot, view, screen, pill class, pill text
    ["no snapshot yet", null, "main", "connecting", "", "connecting…"],
    ["no snapshot, in settings", null, "settings", "connecting", "", "connecting…"],
    ["agent absent", absent, "main", "agent-missing", "missing", "agent not running"],
    [
      "agent absent beats settings",
      absent,
      "settings",
      "agent-missing",
      "missing",
      "agent not running",
    ],
    ["settings beats a broken status", broken, "settings", "settings", "missing", "agent error"],
    ["broken status", broken, "main", "agent-error", "missing", "agent error"],
    ["needs login", state("needs_login"), "main", "sign-in", "needs_login", "needs login"],
    ["starting", state("starting"), "main", "starting", "starting", "starting"],
    ["running", running, "main", "devices", "running", "connected"],
    ["running, in settings", running, "settings", "settings", "running", "connected"],
    ["stopped", state("stopped"), "main", "paused", "stopped", "stopped"],
    ["an unknown state", state("sleeping"), "main", "empty", "sleeping", ""],
  ])("%s", (_, snap, view, screen, cls, text) => {
    expect(selectScreen(snap, view).kind).toBe(screen);
    expect(statusPill(snap)).toEqual({ cls, text });
  });

  it("hands each view what it needs", () => {
    expect(selectScreen(absent, "main")).toEqual({
      kind: "agent-missing",
      socketPath: absent.socket_path,
      error: "agent socket not found",
    });
    expect(selectScreen(broken, "main")).toEqual({
      kind: "agent-error",
      error: "agent returned HTTP 500: x",
    });
  });

  it.each<[string, StatusSnapshot, string | null]>([
    ["the info's URL", state("starting"), "https://control.example.com"],
    ["none without info", state("starting", { info: null }), null],
    ["none without a URL", state("starting", { info: makeInfo({ control_url: null }) }), null],
    ["none for an empty URL", state("starting", { info: makeInfo({ control_url: "" }) }), null],
  ])("the starting view gets %s", (_, snap, url) => {
    const s = selectScreen(snap, "main");
    expect(s.kind === "starting" && s.controlUrl).toBe(url);
  });
});

describe("isStatusSnapshot", () => {
  const withPeer = (peer: unknown) =>
    makeSnapshot({ status: makeStatus({ peers: [makePeer(), peer as never, makePeer()] }) });
  const keyless: Record<string, unknown> = { ...makePeer() };
  delete keyless.key;

  it.each<[string, unknown]>([
    ["null", null],
    ["a number", 7],
    ["an array", [makePeer()]],
    ["a peer without a key", keyless],
    ["a peer whose name is a number", makePeer({ name: 5 as never })],
    ["a peer whose address is null", makePeer({ ip: null as never })],
    ["a peer whose tags are a string", makePeer({ tags: "tag:x" as never })],
    ["a peer whose path is null", makePeer({ path: null as never })],
    ["a peer whose path is an array", makePeer({ path: ["direct"] as never })],
    ["a peer whose path has no kind", makePeer({ path: {} as never })],
  ])("refuses a peer list holding %s", (_, peer) => {
    expect(isStatusSnapshot(withPeer(peer))).toBe(false);
  });

  it("takes counters laid over a list it took, and refuses those laid over one it refused", () => {
    const lay = (snapshot: StatusSnapshot) =>
      layCounters(
        { serial: 1, newest: snapshot },
        {
          base: 1,
          updated_at: 2,
          peers: [5, 6, 7, 5, 6, 7, 5, 6, 7],
        },
      ) as StatusSnapshot;
    const good = withPeer(makePeer());
    expect(isStatusSnapshot(good)).toBe(true);
    expect(isStatusSnapshot(lay(good))).toBe(true);
    expect(isStatusSnapshot(lay(lay(good)))).toBe(true);

    const bad = withPeer(makePeer({ name: 5 as never }));
    expect(isStatusSnapshot(bad)).toBe(false);
    expect(isStatusSnapshot(lay(bad))).toBe(false);
    // Nor does a list laid over one never checked pass unchecked.
    expect(isStatusSnapshot(lay(withPeer(makePeer({ ip: null as never }))))).toBe(false);
  });

  it("takes peers of every path kind, and a status without one", () => {
    const peers = [
      makePeer({ path: { kind: "relay", id: 2 }, tags: ["tag:a"] }),
      makePeer({ path: { kind: "none" }, online: false }),
      makePeer(),
    ];
    expect(isStatusSnapshot(makeSnapshot({ status: makeStatus({ peers }) }))).toBe(true);
    expect(isStatusSnapshot(makeSnapshot({ status: null }))).toBe(true);
  });
});
