// The page's first frame: a status that the backend handed over before the page's script ran is
// drawn by the first render itself, without waiting for a listener or the page's own request.
import { h, render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { FakeBridge } from "./fakeBridge";
import { makePeer, makeSnapshot, makeStatus } from "./fixtures";

let root: HTMLElement | null = null;
afterEach(() => {
  if (root) render(null, root);
  root?.remove();
  root = null;
  vi.restoreAllMocks();
});

// Loads the page's modules afresh with the events `early` left by the backend, and renders the
// page once with preact's own render: its first render is synchronous and runs no effects yet.
async function firstRender(
  early: unknown[],
  visibility: DocumentVisibilityState,
): Promise<{ pill: string | undefined; bridge: FakeBridge }> {
  vi.resetModules();
  window.__kova_early = early;
  vi.spyOn(document, "visibilityState", "get").mockReturnValue(visibility);
  // A payload left for the listener that is not JSON is dropped there with a warning.
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  const { installFakeBridge } = await import("./fakeBridge");
  const bridge = installFakeBridge();
  bridge.hold("get_status");
  const { App } = await import("../src/App");
  root = document.createElement("div");
  document.body.append(root);
  render(h(App, null), root);
  return { pill: root.querySelector(".pill")?.textContent ?? undefined, bridge };
}

const handedOver = JSON.stringify(makeSnapshot());

describe("the first frame", () => {
  it.each<[string, unknown[], DocumentVisibilityState, string]>([
    ["a handed-over status, window shown", [["status", handedOver, 1]], "visible", "connected"],
    ["a handed-over status, window hidden", [["status", handedOver, 1]], "hidden", "connecting…"],
    ["nothing handed over", [], "visible", "connecting…"],
    [
      "a payload that is no snapshot",
      [["status", '{"state":"running"}']],
      "visible",
      "connecting…",
    ],
    ["a payload that is not JSON", [["status", "{not json"]], "visible", "connecting…"],
  ])("%s", async (_, early, visibility, pill) => {
    expect((await firstRender(early, visibility)).pill).toBe(pill);
  });

  it("lays later counters over the status it drew", async () => {
    const peers = ["a", "b"].map((name) => makePeer({ name, tx_bytes: 1, rx_bytes: 2 }));
    const whole = JSON.stringify(makeSnapshot({ status: makeStatus({ peers }) }));
    const { bridge } = await firstRender([["status", whole, 4]], "visible");
    // The page subscribes in its effects, which run once the first frame has been drawn.
    await act(() => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    act(() =>
      bridge.emit("status_counters", { base: 4, updated_at: 2, peers: [1, 2, 9, 3072, 2, 9] }),
    );
    const bytes = [...root!.querySelectorAll('[title="Sent / received"]')].map(
      (e) => e.textContent,
    );
    expect(bytes).toEqual(["↑1 B ↓2 B", "↑3.0 KB ↓2 B"]);
    expect(bridge.callsOf("resend_status")).toEqual([]);
  });

  // The status handed over is the newest the backend has: asking for it again would only draw
  // the page a second time.
  it.each<[string, unknown[], number]>([
    ["a handed-over status: asks for none", [["status", handedOver, 1]], 0],
    ["nothing handed over: asks once", [], 1],
  ])("%s once it has drawn", async (_, early, asked) => {
    const { bridge } = await firstRender(early, "visible");
    await act(() => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    expect(bridge.callsOf("get_status")).toHaveLength(asked);
  });
});
