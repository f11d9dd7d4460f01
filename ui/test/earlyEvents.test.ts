// Events that reach the page before it has subscribed: the backend hands over its newest status
// as soon as the page's document exists. Each test loads the bridge afresh, as a page load does.
import { beforeEach, describe, expect, it, vi } from "vitest";

let listen: typeof import("../src/bridge").listen;
beforeEach(async () => {
  vi.resetModules();
  ({ listen } = await import("../src/bridge"));
});

describe("events left before the page's script ran", () => {
  it("hands them on in the order they came and removes the backend's slot", async () => {
    vi.resetModules();
    const counters = '{"base":2,"updated_at":1,"peers":[]}';
    window.__kova_early = [
      ["status", '{"n":1}', 1],
      ["status_counters", counters],
      ["status", '{"n":2}', 2],
      "not an event",
      ["status", 7],
    ];
    ({ listen } = await import("../src/bridge"));
    expect(window.__kova_early).toBeUndefined();
    const got: unknown[] = [];
    const un = await listen("status", (p) => got.push(p));
    await Promise.resolve();
    un();
    // The counters came before the newest status whole, and were laid over an older one.
    expect(got).toEqual([{ n: 2 }]);
  });
});

describe("events before the first listener", () => {
  it("hands the newest one to the first listener, and only then", async () => {
    window.__kova_emit?.("status", '{"n":1}');
    window.__kova_emit?.("status", '{"n":2}');
    const got: unknown[] = [];
    const un = await listen("status", (p) => got.push(p));
    await Promise.resolve();
    expect(got).toEqual([{ n: 2 }]);
    window.__kova_emit?.("status", '{"n":3}');
    un();
    // Once the event has had a listener, one that nobody listens to is gone.
    window.__kova_emit?.("status", '{"n":4}');
    const later: unknown[] = [];
    const un2 = await listen("status", (p) => later.push(p));
    await Promise.resolve();
    un2();
    expect(got).toEqual([{ n: 2 }, { n: 3 }]);
    expect(later).toEqual([]);
  });

  it("drops an early payload that is not JSON when it is delivered", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    window.__kova_emit?.("status", "{not json");
    const got: unknown[] = [];
    const un = await listen("status", (p) => got.push(p));
    await Promise.resolve();
    un();
    expect(got).toEqual([]);
    expect(warn).toHaveBeenCalled();
  });
});
