import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { BodyScrollContext } from "../src/components/bodyScroll";
import { DevicesView, OVERSCAN, ROW_PITCH, visibleRange } from "../src/views/DevicesView";
import { PausedView } from "../src/views/PausedView";
import { StartingView } from "../src/views/StartingView";
import { usePageTest } from "./page";
import { layCounters, peersLaidOver } from "../src/statusCounters";
import type { StatusSnapshot } from "../src/types";
import { makePeer, makePrefs, makeSelf, makeSnapshot, makeStatus } from "./fixtures";

const { bridge, toasts } = usePageTest();

const rows = (root: ParentNode) => [...root.querySelectorAll<HTMLElement>(".peer")];

describe("DevicesView", () => {
  it("shows this device and the sorted peers with their details", () => {
    const status = makeStatus({
      self_node: makeSelf({ name: "my-laptop", ip: "100.64.0.1", tags: ["tag:dev", "owner"] }),
      peers: [
        makePeer({
          name: "beta",
          online: true,
          ip: "100.64.0.3",
          path: { kind: "relay", id: 9 },
          tags: ["tag:db"],
        }),
        makePeer({
          name: "alpha",
          online: false,
          path: { kind: "direct", addr: "192.0.2.7:41641" },
          last_handshake_secs: 90,
          tx_bytes: 1536,
          rx_bytes: 300,
        }),
        makePeer({
          name: "Gamma",
          online: true,
          path: { kind: "direct", addr: "192.0.2.9:1" },
          last_handshake_secs: null,
        }),
      ],
    });
    const { container } = render(<DevicesView status={status} />);

    const card = container.querySelector<HTMLElement>(".card")!;
    expect(card.querySelector(".card-title")!.textContent).toBe("This device");
    expect(card.querySelector(".name")!.textContent).toBe("my-laptop");
    expect(card.querySelector(".ip")!.textContent).toBe("100.64.0.1");
    expect([...card.querySelectorAll(".tag")].map((t) => t.textContent)).toEqual(["dev", "owner"]);
    expect(container.querySelector(".section-title")!.textContent).toBe("Peers2/3 online");

    const [beta, gamma, alpha] = rows(container);
    expect(rows(container).map((r) => r.querySelector(".peer-name")!.textContent)).toEqual([
      "beta",
      "Gamma",
      "alpha",
    ]);

    expect(beta!.className).toBe("peer online");
    expect(beta!.title).toBe("Through relay 9");
    expect(beta!.querySelector(".badge")!.className).toBe("badge relay");
    expect(beta!.querySelector(".badge")!.textContent).toBe("relay 9");
    expect(beta!.querySelector(".peer-sub")!.textContent).toBe("100.64.0.3db");

    expect(gamma!.title).toBe("Direct via 192.0.2.9:1");
    expect(within(gamma!).getByTitle("Last handshake").textContent).toBe("never");

    // Offline wins over the path for badge and tooltip, but the numbers still show.
    expect(alpha!.className).toBe("peer offline");
    expect(alpha!.title).toBe("Offline");
    expect(alpha!.querySelector(".badge")!.className).toBe("badge none");
    expect(alpha!.querySelector(".badge")!.textContent).toBe("offline");
    expect(within(alpha!).getByTitle("Last handshake").textContent).toBe("2m ago");
    expect(within(alpha!).getByTitle("Sent / received").textContent).toBe("↑1.5 KB ↓300 B");
  });

  it("says so when there are no peers, and leaves out a missing self", () => {
    const { container } = render(
      <DevicesView status={makeStatus({ self_node: null, peers: [] })} />,
    );
    expect(container.querySelector(".card")).toBeNull();
    expect(container.querySelector(".section-title")!.textContent).toBe("Peers0/0 online");
    expect(container.querySelector(".peers-empty")!.textContent).toBe(
      "No other devices in your network yet.",
    );
    expect(rows(container)).toEqual([]);
  });

  it("shows hostile agent text literally", () => {
    const evil = "<img src=x onerror=alert(1)>";
    const status = makeStatus({
      self_node: makeSelf({ name: evil, tags: [evil] }),
      peers: [
        makePeer({ name: evil, tags: [`tag:${evil}`], path: { kind: "direct", addr: evil } }),
      ],
    });
    const { container } = render(<DevicesView status={status} />);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector(".name")!.textContent).toBe(evil);
    expect(container.querySelector(".peer-name")!.textContent).toBe(evil);
    expect(rows(container)[0]!.title).toBe(`Direct via ${evil}`);
  });

  it("draws huge names and tags bounded, while the chips and tooltips keep the address", async () => {
    bridge.reply("copy_text", { ok: null });
    const stacked = `e${"\u0301".repeat(300_000)}`;
    const long = "n".repeat(3_000_000);
    const status = makeStatus({
      self_node: makeSelf({ name: long, ip: "100.64.0.1", tags: [`tag:${long}`] }),
      peers: [
        makePeer({
          name: stacked,
          ip: "100.64.0.7",
          tags: [stacked],
          path: { kind: "direct", addr: "192.0.2.1:41641" },
        }),
      ],
    });
    const { container } = render(<DevicesView status={status} />);
    const capped = `${"n".repeat(256)}…`;
    const accent = `e${"\u0301".repeat(8)}`;
    expect(container.querySelector(".card .name")!.textContent).toBe(capped);
    expect(container.querySelector(".card .tag")!.textContent).toBe(capped);
    expect(container.querySelector(".peer-name")!.textContent).toBe(accent);
    expect(container.querySelector(".peer .tag")!.textContent).toBe(accent);
    expect(rows(container)[0]!.title).toBe("Direct via 192.0.2.1:41641");
    fireEvent.click(screen.getByRole("button", { name: /100\.64\.0\.7/ }));
    await waitFor(() => expect(toasts).toEqual(["Copied 100.64.0.7"]));
  });

  it.each<[string, (chip: HTMLElement) => void]>([
    ["a click", (chip) => fireEvent.click(chip)],
    ["Enter", (chip) => fireEvent.keyDown(chip, { key: "Enter" })],
    ["Space", (chip) => fireEvent.keyDown(chip, { key: " " })],
  ])("copies an address from its chip on %s", async (_, activate) => {
    bridge.reply("copy_text", { ok: null });
    render(<DevicesView status={makeStatus({ peers: [makePeer({ ip: "100.64.0.9" })] })} />);
    const chip = screen.getByRole("button", { name: /100\.64\.0\.9/ });
    // Not a <button>, whose text the engine never lets anyone select, but one in role and focus.
    expect(chip.tagName).not.toBe("BUTTON");
    expect(chip.tabIndex).toBe(0);
    activate(chip);
    await waitFor(() => expect(toasts).toEqual(["Copied 100.64.0.9"]));
    expect(bridge.calls).toEqual([{ cmd: "copy_text", args: { text: "100.64.0.9" } }]);
  });

  it("copies once for a double click, a held key or a drag that selects, and not for other keys", async () => {
    bridge.reply("copy_text", { ok: null });
    render(<DevicesView status={makeStatus({ peers: [makePeer({ ip: "100.64.0.9" })] })} />);
    const chip = screen.getByRole("button", { name: /100\.64\.0\.9/ });
    fireEvent.click(chip, { detail: 1 });
    fireEvent.click(chip, { detail: 2 });
    const space = fireEvent.keyDown(chip, { key: " ", repeat: true });
    // The held key still must not scroll the view.
    expect(space).toBe(false);
    fireEvent.keyDown(chip, { key: "a" });
    fireEvent.keyDown(chip, { key: "Tab" });
    window.getSelection()!.selectAllChildren(chip.querySelector(".ip-text")!);
    fireEvent.click(chip, { detail: 1 });
    window.getSelection()!.removeAllRanges();
    await waitFor(() => expect(toasts).toEqual(["Copied 100.64.0.9"]));
    expect(bridge.callsOf("copy_text")).toHaveLength(1);
  });

  it("draws a bounded window of rows for 10,000 peers, in sorted order", () => {
    const peers = Array.from({ length: 10_000 }, (_, i) =>
      makePeer({ name: `node-${String(i).padStart(5, "0")}`, online: i % 2 === 0 }),
    );
    const { container } = render(<DevicesView status={makeStatus({ peers })} />);
    const drawn = rows(container);
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThanOrEqual(Math.ceil(560 / ROW_PITCH) + 2 * OVERSCAN);
    expect(drawn[0]!.querySelector(".peer-name")!.textContent).toBe("node-00000");
    expect(drawn[1]!.querySelector(".peer-name")!.textContent).toBe("node-00002");
    const list = container.querySelector<HTMLElement>(".peer-list")!;
    expect(list.style.height).toBe(`${10_000 * ROW_PITCH}px`);
    expect(container.textContent).toContain("5000/10000 online");
  });

  it("re-sorts when a later status changes a name or an online flag", () => {
    const peers = [makePeer({ name: "a" }), makePeer({ name: "b" }), makePeer({ name: "c" })];
    const names = (root: ParentNode) =>
      rows(root).map((r) => r.querySelector(".peer-name")!.textContent);
    const { container, rerender } = render(<DevicesView status={makeStatus({ peers })} />);
    expect(names(container)).toEqual(["a", "b", "c"]);
    const next = (change: (p: (typeof peers)[number]) => Partial<(typeof peers)[number]>) =>
      makeStatus({ peers: peers.map((p) => ({ ...p, ...change(p) })) });
    rerender(<DevicesView status={next((p) => ({ tx_bytes: p.tx_bytes + 1 }))} />);
    expect(names(container)).toEqual(["a", "b", "c"]);
    rerender(<DevicesView status={next((p) => (p.name === "a" ? { online: false } : {}))} />);
    expect(names(container)).toEqual(["b", "c", "a"]);
    rerender(<DevicesView status={next((p) => (p.name === "c" ? { name: "0" } : {}))} />);
    expect(names(container)).toEqual(["0", "a", "b"]);
  });

  it("keeps the order and the online count through counters laid over the list drawn", () => {
    const peers = [
      makePeer({ name: "b", online: false, tx_bytes: 1 }),
      makePeer({ name: "c", tx_bytes: 2 }),
      makePeer({ name: "a", tx_bytes: 3 }),
    ];
    const whole = makeSnapshot({ status: makeStatus({ peers }) });
    const base = { serial: 1, newest: whole };
    const names = (root: ParentNode) =>
      rows(root).map((r) => r.querySelector(".peer-name")!.textContent);
    const { container, rerender } = render(<DevicesView status={whole.status!} />);
    expect(names(container)).toEqual(["a", "c", "b"]);
    const laid = layCounters(base, {
      base: 1,
      updated_at: 2,
      peers: [10, 0, null, 20, 0, 1, 2048, 0, 1],
    }) as StatusSnapshot;
    expect(peersLaidOver(laid.status!.peers)).toBe(peers);
    rerender(<DevicesView status={laid.status!} />);
    expect(names(container)).toEqual(["a", "c", "b"]);
    expect(container.textContent).toContain("2/3 online");
    expect(rows(container)[0]!.textContent).toContain("↑2.0 KB");

    // Counters laid over a list other than the one drawn last are ordered afresh.
    rerender(<DevicesView status={makeStatus({ peers: [makePeer({ name: "z" })] })} />);
    rerender(<DevicesView status={laid.status!} />);
    expect(names(container)).toEqual(["a", "c", "b"]);
    expect(container.textContent).toContain("2/3 online");
  });

  it.each<[number, number, number, number, number]>([
    // offset, height, count → start, end
    [0, 560, 10_000, 0, Math.ceil(560 / ROW_PITCH) + OVERSCAN],
    [ROW_PITCH * 100, 560, 10_000, 100 - OVERSCAN, 100 + Math.ceil(560 / ROW_PITCH) + OVERSCAN],
    [ROW_PITCH * 9_999, 560, 10_000, 9_999 - OVERSCAN, 10_000],
    [-300, 560, 3, 0, 3],
    [ROW_PITCH * 50, 560, 3, 3, 3],
  ])("window at %d px, %d px tall, %d rows: [%d, %d)", (offset, height, count, start, end) => {
    expect(visibleRange(offset, height, count)).toEqual({ start, end });
  });

  it("draws no rows beyond the window's height until the body that scrolls them is known", () => {
    const peers = Array.from({ length: 100 }, (_, i) => makePeer({ name: `node-${i}` }));
    const { container } = render(<DevicesView status={makeStatus({ peers })} />);
    expect(rows(container)).toHaveLength(Math.ceil(560 / ROW_PITCH));
    const body = document.createElement("main");
    const inBody = render(
      <BodyScrollContext.Provider value={body}>
        <DevicesView status={makeStatus({ peers })} />
      </BodyScrollContext.Provider>,
    );
    expect(rows(inBody.container)).toHaveLength(Math.ceil(560 / ROW_PITCH) + OVERSCAN);
    expect(visibleRange(ROW_PITCH * 10, 560, 100, 0)).toEqual({
      start: 10,
      end: 10 + Math.ceil(560 / ROW_PITCH),
    });
  });
});

describe("StartingView", () => {
  it.each<[boolean, string]>([
    [true, "Bringing up the data plane and waiting for the network map."],
    [false, "Reaching the control server. If this takes long, check your internet connection."],
  ])("with control reachable %s explains the wait", (reachable, text) => {
    render(
      <StartingView
        controlUrl={null}
        status={makeStatus({ state: "starting", control_reachable: reachable, self_node: null })}
      />,
    );
    expect(screen.getByRole("heading").textContent).toBe("Starting…");
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByTitle("Control server")).toBeNull();
    expect(screen.queryByText(/This device/)).toBeNull();
  });

  it("draws a huge device name bounded", () => {
    const { container } = render(
      <StartingView
        controlUrl={null}
        status={makeStatus({ state: "starting", self_node: makeSelf({ name: "x".repeat(1000) }) })}
      />,
    );
    expect(container.querySelector("b")!.textContent).toBe(`${"x".repeat(256)}…`);
  });

  it("shows the control server and this device without copy actions", () => {
    const { container } = render(
      <StartingView
        controlUrl="https://control.example.com"
        status={makeStatus({
          state: "starting",
          self_node: makeSelf({ name: "box", ip: "100.64.0.5" }),
        })}
      />,
    );
    expect(screen.getByTitle("Control server").textContent).toBe("https://control.example.com");
    expect(screen.getByText("box").tagName).toBe("B");
    expect(container.textContent).toContain("This device: box · 100.64.0.5");
    expect(container.querySelector("button")).toBeNull();
  });
});

describe("PausedView", () => {
  it("resumes with the agent's own preferences and refreshes", async () => {
    const onChanged = vi.fn();
    bridge.reply("get_prefs", {
      ok: makePrefs({ want_running: false, stun_servers: ["s:3478"], mtu: 1280 }),
    });
    const held = bridge.hold("set_prefs");
    render(<PausedView onChanged={onChanged} />);
    expect(screen.getByText("Kova is paused")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));

    const busy = await screen.findByRole("button", { name: "Connecting…" });
    expect((busy as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(bridge.callsOf("set_prefs")).toHaveLength(1));
    expect(bridge.callsOf("set_prefs")[0]!.args).toEqual({
      prefs: { want_running: true, stun_servers: ["s:3478"], mtu: 1280 },
    });
    act(() => held.resolve(makePrefs()));

    const idle = await screen.findByRole("button", { name: "Connect" });
    expect((idle as HTMLButtonElement).disabled).toBe(false);
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(toasts).toEqual([]);
  });

  it.each<[string, "get_prefs" | "set_prefs"]>([
    ["reading", "get_prefs"],
    ["writing", "set_prefs"],
  ])("toasts a failure %s the preferences and stays usable", async (_, failing) => {
    const onChanged = vi.fn();
    bridge.reply("get_prefs", { ok: makePrefs({ want_running: false }) });
    bridge.reply("set_prefs", { ok: makePrefs() });
    bridge.reply(failing, { err: "agent returned HTTP 500: disk full" });
    render(<PausedView onChanged={onChanged} />);
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await waitFor(() => expect(toasts).toEqual(["agent returned HTTP 500: disk full"]));
    const button = await screen.findByRole("button", { name: "Connect" });
    expect((button as HTMLButtonElement).disabled).toBe(false);
    expect(onChanged).not.toHaveBeenCalled();
  });
});
