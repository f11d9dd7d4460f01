// Counters events laid over the status the backend last sent whole. Each test loads the bridge
// afresh, as a page load does, and answers its commands with a recording transport.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { StatusBase } from "../src/statusCounters";
import type { StatusSnapshot } from "../src/types";
import { makePeer, makeSnapshot, makeStatus } from "./fixtures";

let bridge: typeof import("../src/bridge");
let asked: string[];
let failNextAsk: boolean;
let got: StatusSnapshot[];

beforeEach(async () => {
  vi.resetModules();
  bridge = await import("../src/bridge");
  asked = [];
  failNextAsk = false;
  bridge.setTransport({
    call(cmd) {
      asked.push(cmd);
      if (failNextAsk) {
        failNextAsk = false;
        return Promise.reject(new Error("page gone"));
      }
      return Promise.resolve("null");
    },
  });
  got = [];
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const subscribe = async () => {
  await bridge.listen<StatusSnapshot>("status", (s) => got.push(s));
  await Promise.resolve();
};
const whole = (s: StatusSnapshot, serial?: number) =>
  window.__kova_emit?.("status", JSON.stringify(s), serial);
const counters = (event: unknown) =>
  window.__kova_emit?.(
    "status_counters",
    typeof event === "string" ? event : JSON.stringify(event),
  );
// Lets the ask for the whole status settle.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const three = () =>
  makeSnapshot({
    status: makeStatus({
      updated_at: 10,
      peers: ["a", "b", "c"].map((name) =>
        makePeer({ name, tx_bytes: 1, rx_bytes: 2, last_handshake_secs: 3 }),
      ),
    }),
  });

describe("counters laid over the status sent whole", () => {
  it("gives the whole snapshot with new objects only for the peers whose counters moved", async () => {
    await subscribe();
    const first = three();
    whole(first, 7);
    counters({ base: 7, updated_at: 12, peers: [1, 2, 3, 50, 60, null, 1, 2, 3] });
    counters({ base: 7, updated_at: 14, peers: [1, 2, 3, 50, 60, null, 9, 2, 4] });
    expect(got).toHaveLength(3);
    const [sent, second, third] = got as [StatusSnapshot, StatusSnapshot, StatusSnapshot];
    expect(sent).toEqual(first);

    // Everything but the counters is the whole status's.
    const expected = structuredClone(first);
    expected.status!.updated_at = 14;
    Object.assign(expected.status!.peers[1]!, {
      tx_bytes: 50,
      rx_bytes: 60,
      last_handshake_secs: null,
    });
    Object.assign(expected.status!.peers[2]!, { tx_bytes: 9, last_handshake_secs: 4 });
    expect(third).toEqual(expected);

    const peers = (s: StatusSnapshot) => s.status!.peers;
    expect(peers(second)[0]).toBe(peers(sent)[0]);
    expect(peers(second)[1]).not.toBe(peers(sent)[1]);
    expect(peers(second)[2]).toBe(peers(sent)[2]);
    // Against the snapshot made last: b did not move again, c did.
    expect(peers(third)[0]).toBe(peers(sent)[0]);
    expect(peers(third)[1]).toBe(peers(second)[1]);
    expect(peers(third)[2]).not.toBe(peers(second)[2]);
    // What a peer row reads besides the counters is shared, not copied.
    expect(peers(third)[2]!.tags).toBe(peers(sent)[2]!.tags);
    expect(asked).toEqual([]);
    // Each laid list names the list it was laid over; a list sent whole names none.
    const { peersLaidOver } = await import("../src/statusCounters");
    expect(peersLaidOver(peers(sent))).toBeUndefined();
    expect(peersLaidOver(peers(second))).toBe(peers(sent));
    expect(peersLaidOver(peers(third))).toBe(peers(second));
  });

  it.each<[string, () => void]>([
    [
      "name another status",
      () => counters({ base: 6, updated_at: 12, peers: [1, 2, 3, 1, 2, 3, 1, 2, 3] }),
    ],
    [
      "have too few numbers",
      () => counters({ base: 7, updated_at: 12, peers: [1, 2, 3, 1, 2, 3] }),
    ],
    [
      "have too many numbers",
      () => counters({ base: 7, updated_at: 12, peers: [...Array(12).keys()] }),
    ],
    [
      "hold text for a byte count",
      () => counters({ base: 7, updated_at: 12, peers: [1, "2", 3, 1, 2, 3, 1, 2, 3] }),
    ],
    [
      "hold null for a byte count",
      () => counters({ base: 7, updated_at: 12, peers: [1, 2, 3, null, 2, 3, 1, 2, 3] }),
    ],
    [
      "hold text for a handshake age",
      () => counters({ base: 7, updated_at: 12, peers: [1, 2, "3", 1, 2, 3, 1, 2, 3] }),
    ],
    ["lack the update time", () => counters({ base: 7, peers: [1, 2, 3, 1, 2, 3, 1, 2, 3] })],
    ["are not an object", () => counters([7, 12])],
    ["are not JSON", () => counters("{base:7")],
  ])(
    "are never laid over the wrong peers when they %s: the page asks for the status whole, once",
    async (_, send) => {
      await subscribe();
      whole(three(), 7);
      send();
      send();
      await settle();
      expect(got).toHaveLength(1);
      expect(asked).toEqual(["resend_status"]);

      // The backend sends it whole under a new number; its counters fit again.
      whole(three(), 8);
      counters({ base: 8, updated_at: 12, peers: [5, 2, 3, 1, 2, 3, 1, 2, 3] });
      expect(got).toHaveLength(3);
      expect(got[2]!.status!.peers[0]!.tx_bytes).toBe(5);
      // A later misfit asks again.
      counters({ base: 7, updated_at: 12, peers: [5, 2, 3, 1, 2, 3, 1, 2, 3] });
      await settle();
      expect(asked).toEqual(["resend_status", "resend_status"]);
    },
  );

  it.each<[string, () => void]>([
    ["any status", () => undefined],
    ["a status sent without a number", () => whole(three())],
    ["a status that is not one", () => window.__kova_emit?.("status", '"text"', 7)],
  ])("are not laid over %s", async (_, before) => {
    await subscribe();
    before();
    const shown = got.length;
    counters({ base: 7, updated_at: 12, peers: [1, 2, 3, 1, 2, 3, 1, 2, 3] });
    await settle();
    expect(got).toHaveLength(shown);
    expect(asked).toEqual(["resend_status"]);
  });

  it("asks again on the next misfit when asking failed", async () => {
    await subscribe();
    whole(three(), 7);
    failNextAsk = true;
    counters({ base: 6, updated_at: 12, peers: [] });
    await settle();
    counters({ base: 6, updated_at: 14, peers: [] });
    await settle();
    expect(asked).toEqual(["resend_status", "resend_status"]);
  });

  it("keeps counters that came before the first listener after the status they build on", async () => {
    whole(three(), 7);
    counters({ base: 7, updated_at: 12, peers: [4, 2, 3, 1, 2, 3, 1, 2, 3] });
    await subscribe();
    await Promise.resolve();
    expect(got.map((s) => s.status!.peers[0]!.tx_bytes)).toEqual([1, 4]);

    // A status sent whole before the first listener replaces counters that came before it.
    vi.resetModules();
    bridge = await import("../src/bridge");
    got = [];
    counters({ base: 7, updated_at: 12, peers: [4, 2, 3, 1, 2, 3, 1, 2, 3] });
    whole(three(), 8);
    await subscribe();
    await Promise.resolve();
    expect(got.map((s) => s.status!.peers[0]!.tx_bytes)).toEqual([1]);
    expect(asked).toEqual([]);
  });
});

describe("the lists that counters are laid over", () => {
  it("are let go: a day of counters events does not keep every list made", async () => {
    const { layCounters } = await import("../src/statusCounters");
    const collect = (globalThis as { gc?: () => void }).gc;
    expect(collect).toBeTypeOf("function");
    const lay = (base: StatusBase, n: number): StatusBase => ({
      serial: 7,
      newest: layCounters(base, { base: 7, updated_at: n, peers: [n, n, n, n, n, n, n, n, n] }),
    });
    let base: StatusBase = { serial: 7, newest: three() };
    const first = new WeakRef((base.newest as StatusSnapshot).status!.peers);
    for (let n = 1; n <= 3; n++) base = lay(base, n);
    expect((base.newest as StatusSnapshot).status!.peers[0]!.tx_bytes).toBe(3);

    await new Promise((resolve) => setTimeout(resolve, 0));
    collect!();
    expect(first.deref()).toBeUndefined();
  });
});
