import { act, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import * as screenModule from "../src/screen";
import { App } from "../src/App";
import { usePageTest } from "./page";
import { makeInfo, makePeer, makeSnapshot, makeStatus } from "./fixtures";

const { bridge } = usePageTest();
beforeEach(() => bridge.reply("hide_window", { ok: null }));

const pill = () => document.querySelector<HTMLElement>(".pill")!;
const gear = () => screen.queryByRole("button", { name: "Settings" });
const footer = () => document.querySelector<HTMLElement>(".footer");
const escape = () => fireEvent.keyDown(document, { key: "Escape" });

const absent = makeSnapshot({
  agent_present: false,
  status: null,
  info: null,
  error: "agent socket not found",
});

describe("boot", () => {
  it("shows the connecting screen until the first snapshot, then follows it", async () => {
    const held = bridge.hold("get_status");
    render(<App />);
    expect(screen.getByText("Connecting to the local agent…")).toBeTruthy();
    expect(pill().className).toBe("pill");
    expect(pill().textContent).toBe("connecting…");
    expect(gear()).toBeNull();
    expect(footer()).toBeNull();

    act(() => held.resolve(makeSnapshot()));
    await waitFor(() => expect(pill().textContent).toBe("connected"));
    expect(pill().className).toBe("pill running");
    expect(bridge.calls).toEqual([{ cmd: "get_status", args: {} }]);
  });

  it("stays connecting and toasts when the first status fails", async () => {
    bridge.reply("get_status", { err: "backend gone" });
    render(<App />);
    await screen.findByText("backend gone");
    expect(screen.getByText("Connecting to the local agent…")).toBeTruthy();
    expect(pill().textContent).toBe("connecting…");
  });

  it("takes whatever arrives last, event or reply", async () => {
    const held = bridge.hold("get_status");
    render(<App />);
    act(() => bridge.emit("status", makeSnapshot({ status: makeStatus({ state: "stopped" }) })));
    expect(pill().textContent).toBe("stopped");
    // An older reply arriving after a newer event still wins: nothing compares snapshots.
    act(() => held.resolve(makeSnapshot({ status: makeStatus({ state: "needs_login" }) })));
    await waitFor(() => expect(pill().textContent).toBe("needs login"));
    act(() => bridge.emit("status", makeSnapshot()));
    expect(pill().textContent).toBe("connected");
  });

  it.each<[string, unknown]>([
    ["null", null],
    ["an array", [1]],
    ["an object without the snapshot's members", { state: "running" }],
    ["a status without peers", { ...makeSnapshot(), status: { state: "running" } }],
  ])("reports an event payload that is %s and keeps the snapshot", async (_, payload) => {
    bridge.reply("get_status", { ok: makeSnapshot() });
    render(<App />);
    await waitFor(() => expect(pill().textContent).toBe("connected"));
    act(() => bridge.emit("status", payload));
    expect(pill().textContent).toBe("connected");
    expect(screen.getByText("invalid status from the backend")).toBeTruthy();
  });

  it("keeps snapshots that arrive while the window is hidden and draws the newest when it shows", async () => {
    bridge.reply("get_status", { ok: makeSnapshot() });
    render(<App />);
    await waitFor(() => expect(pill().textContent).toBe("connected"));
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    try {
      act(() => bridge.emit("status", makeSnapshot({ status: makeStatus({ state: "stopped" }) })));
      act(() =>
        bridge.emit("status", makeSnapshot({ status: makeStatus({ state: "needs_login" }) })),
      );
      expect(pill().textContent).toBe("connected");
      visibility.mockReturnValue("visible");
      act(() => {
        document.dispatchEvent(new Event("visibilitychange"));
      });
      expect(pill().textContent).toBe("needs login");
    } finally {
      visibility.mockRestore();
    }
  });

  it("draws counters laid over the status sent whole, whatever replies came between, and keeps them while hidden", async () => {
    const held = bridge.hold("get_status");
    render(<App />);
    const peers = ["a", "b"].map((name) => makePeer({ name, tx_bytes: 1, rx_bytes: 2 }));
    act(() => bridge.emit("status", makeSnapshot({ status: makeStatus({ peers }) }), 4));
    const bytes = () =>
      [...document.querySelectorAll('[title="Sent / received"]')].map((e) => e.textContent);
    await waitFor(() => expect(bytes()).toEqual(["↑1 B ↓2 B", "↑1 B ↓2 B"]));
    // A reply naming no number changes what is shown, not what counters are laid over.
    act(() => held.resolve(makeSnapshot({ status: makeStatus({ state: "stopped" }) })));
    await waitFor(() => expect(pill().textContent).toBe("stopped"));
    act(() =>
      bridge.emit("status_counters", { base: 4, updated_at: 2, peers: [1, 2, 9, 3072, 2, 9] }),
    );
    expect(pill().textContent).toBe("connected");
    expect(bytes()).toEqual(["↑1 B ↓2 B", "↑3.0 KB ↓2 B"]);

    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    try {
      act(() =>
        bridge.emit("status_counters", { base: 4, updated_at: 4, peers: [5, 2, 9, 3072, 2, 9] }),
      );
      expect(bytes()).toEqual(["↑1 B ↓2 B", "↑3.0 KB ↓2 B"]);
      visibility.mockReturnValue("visible");
      act(() => {
        document.dispatchEvent(new Event("visibilitychange"));
      });
      expect(bytes()).toEqual(["↑5 B ↓2 B", "↑3.0 KB ↓2 B"]);
    } finally {
      visibility.mockRestore();
    }
    expect(bridge.callsOf("resend_status")).toEqual([]);
  });

  it("ignores events after teardown", async () => {
    bridge.reply("get_status", { ok: makeSnapshot() });
    const { unmount } = render(<App />);
    await waitFor(() => expect(pill().textContent).toBe("connected"));
    unmount();
    // Would throw or warn if a torn-down page still took the event.
    expect(() => bridge.emit("status", absent)).not.toThrow();
  });
});

describe("agent absent", () => {
  it("offers neither settings nor footer", async () => {
    bridge.reply("get_status", { ok: absent });
    render(<App />);
    await waitFor(() => expect(pill().textContent).toBe("agent not running"));
    expect(pill().className).toBe("pill missing");
    expect(gear()).toBeNull();
    expect(footer()).toBeNull();
  });

  it("leaves settings when the agent goes and stays on main when it returns", async () => {
    bridge.reply("get_status", { ok: makeSnapshot() });
    render(<App />);
    await waitFor(() => expect(gear()).not.toBeNull());
    fireEvent.click(gear()!);
    expect(document.querySelector(".brand")!.textContent).toBe("Settings");
    expect(footer()).toBeNull();

    act(() => bridge.emit("status", absent));
    expect(document.querySelector(".brand")!.textContent).toBe("Kova");
    act(() => bridge.emit("status", makeSnapshot()));
    expect(document.querySelector(".brand")!.textContent).toBe("Kova");
    expect(gear()).not.toBeNull();
  });
});

describe("broken status", () => {
  it("keeps settings reachable but shows no footer", async () => {
    bridge.reply("get_status", {
      ok: makeSnapshot({ status: null, error: "agent returned HTTP 500: x" }),
    });
    render(<App />);
    await waitFor(() => expect(pill().textContent).toBe("agent error"));
    expect(pill().className).toBe("pill missing");
    expect(footer()).toBeNull();
    fireEvent.click(gear()!);
    expect(document.querySelector(".brand")!.textContent).toBe("Settings");
    expect(screen.getByRole("button", { name: "Back" })).toBeTruthy();
  });
});

describe("footer", () => {
  it.each<[string, Partial<Parameters<typeof makeStatus>[0]>, string[]]>([
    [
      "values",
      { home_relay: 3, netmap_version: 12, control_reachable: true },
      ["relay 3", "netmap v12", "control ok"],
    ],
    [
      "missing values",
      { home_relay: null, netmap_version: null, control_reachable: false },
      ["relay –", "netmap v–", "control unreachable"],
    ],
  ])("shows the %s", async (_, fields, texts) => {
    bridge.reply("get_status", { ok: makeSnapshot({ status: makeStatus(fields) }) });
    render(<App />);
    await waitFor(() => expect(footer()).not.toBeNull());
    expect(screen.getByTitle("Home relay").textContent).toBe(texts[0]);
    expect(screen.getByTitle("Netmap version").textContent).toBe(texts[1]);
    const control = screen.getByTitle("Control plane");
    expect(control.textContent).toBe(texts[2]);
    expect(control.querySelector(fields?.control_reachable ? ".ok" : ".bad")).not.toBeNull();
  });

  it("is shown under the sign-in view too, and without a portal link when there is no URL", async () => {
    bridge.reply("get_status", {
      ok: makeSnapshot({
        status: makeStatus({ state: "needs_login" }),
        info: makeInfo({ control_url: "" }),
      }),
    });
    render(<App />);
    await waitFor(() => expect(footer()).not.toBeNull());
    expect(screen.queryByText("portal ↗")).toBeNull();
  });

  it.each<[string, string, string | null]>([
    ["an https", "https://portal.example", "https://portal.example"],
    ["an http", "http://portal.example:8080/x", "http://portal.example:8080/x"],
    ["a script", "javascript:alert(1)", null],
    ["an upper-case scheme", "HTTPS://portal.example", null],
    ["a data", "data:text/html,<b>x</b>", null],
    ["a NUL-holding", "https://a\u0000.evil", null],
    ["a blank-led", " https://portal.example", null],
  ])(
    "opens %s portal URL in the desktop's browser, never in the page, and toasts a failure",
    async (_, url, href) => {
      bridge.reply("get_status", { ok: makeSnapshot({ info: makeInfo({ control_url: url }) }) });
      bridge.reply("open_url", { err: "no browser" });
      render(<App />);
      const link = await screen.findByText("portal ↗");
      expect(link.getAttribute("title")).toBe(url);
      // Only a URL the backend opens is a link target; any other is a button.
      expect(link.tagName).toBe(href === null ? "BUTTON" : "A");
      expect(link.getAttribute("href")).toBe(href);
      const click = new MouseEvent("click", { bubbles: true, cancelable: true });
      link.dispatchEvent(click);
      expect(click.defaultPrevented).toBe(true);
      await screen.findByText("no browser");
      expect(bridge.callsOf("open_url")).toEqual([{ cmd: "open_url", args: { url } }]);
    },
  );
});

describe("Escape", () => {
  it("hides the window from main, even while connecting", async () => {
    bridge.hold("get_status");
    render(<App />);
    escape();
    await waitFor(() => expect(bridge.callsOf("hide_window")).toHaveLength(1));
  });

  it("goes back from settings, then hides; also from inside a text field", async () => {
    bridge.reply("get_status", { ok: makeSnapshot() });
    render(<App />);
    await waitFor(() => expect(gear()).not.toBeNull());
    fireEvent.click(gear()!);
    const field = document.createElement("input");
    document.body.append(field);
    field.focus();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(document.querySelector(".brand")!.textContent).toBe("Kova");
    expect(bridge.callsOf("hide_window")).toHaveLength(0);
    escape();
    await waitFor(() => expect(bridge.callsOf("hide_window")).toHaveLength(1));
    field.remove();
  });

  it("closes only the logs dialog while it is open", async () => {
    bridge.reply("get_status", { ok: makeSnapshot() });
    bridge.reply("get_prefs", { ok: { want_running: true, stun_servers: [] } });
    bridge.reply("get_settings", { ok: { notifications: true } });
    bridge.reply("get_logs", { ok: "line one" });
    render(<App />);
    await waitFor(() => expect(gear()).not.toBeNull());
    fireEvent.click(gear()!);
    fireEvent.click(await screen.findByRole("button", { name: "View logs" }));
    await screen.findByRole("dialog");
    escape();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.querySelector(".brand")!.textContent).toBe("Settings");
    escape();
    expect(document.querySelector(".brand")!.textContent).toBe("Kova");
    expect(bridge.callsOf("hide_window")).toHaveLength(0);
  });

  it("ignores a failing hide", async () => {
    bridge.reply("hide_window", { err: "no window" });
    bridge.reply("get_status", { ok: makeSnapshot() });
    render(<App />);
    await waitFor(() => expect(pill().textContent).toBe("connected"));
    escape();
    await waitFor(() => expect(bridge.callsOf("hide_window")).toHaveLength(1));
    expect(screen.queryByText("no window")).toBeNull();
  });

  it("ignores other keys", async () => {
    bridge.reply("get_status", { ok: makeSnapshot() });
    render(<App />);
    await waitFor(() => expect(pill().textContent).toBe("connected"));
    fireEvent.keyDown(document, { key: "Enter" });
    fireEvent.keyDown(document, { key: "Esc" });
    expect(bridge.callsOf("hide_window")).toHaveLength(0);
  });
});

describe("screens", () => {
  it("draws the devices of a running agent, with markup-looking names as text", async () => {
    const evil = "<img src=x onerror=alert(1)>";
    bridge.reply("get_status", {
      ok: makeSnapshot({
        status: makeStatus({
          peers: [],
          self_node: { name: evil, ip: "100.64.0.1", key: "k", tags: [] },
        }),
      }),
    });
    render(<App />);
    await screen.findByText("No other devices in your network yet.");
    expect(screen.getByText(evil)).toBeTruthy();
    expect(document.querySelector("img")).toBeNull();
  });

  it("refreshes after the paused view's Connect", async () => {
    bridge.replyOnce("get_status", {
      ok: makeSnapshot({ status: makeStatus({ state: "stopped" }) }),
    });
    bridge.reply("get_status", { ok: makeSnapshot() });
    bridge.reply("get_prefs", { ok: { want_running: false, stun_servers: [] } });
    bridge.reply("set_prefs", { ok: { want_running: true, stun_servers: [] } });
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Connect" }));
    await waitFor(() => expect(pill().textContent).toBe("connected"));
    expect(bridge.calls.map((c) => c.cmd)).toEqual([
      "get_status",
      "get_prefs",
      "set_prefs",
      "get_status",
    ]);
  });
});

describe("a screen that fails to draw", () => {
  it("shows the fault as text and keeps the rest of the page working", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    // A peer without tags cannot come from the backend, which fills in the default; it makes
    // the devices view fail while drawing.
    const bad = makeSnapshot({
      status: makeStatus({ peers: [{ ...makePeer(), tags: null as never }] }),
    });
    bridge.reply("get_status", { ok: makeSnapshot() });
    render(<App />);
    await waitFor(() => expect(pill().textContent).toBe("connected"));
    vi.spyOn(screenModule, "isStatusSnapshot").mockReturnValue(true);
    act(() => bridge.emit("status", bad));
    expect(document.querySelector(".body .error")!.textContent).toMatch(
      /^Something went wrong while drawing this screen: /,
    );
    expect(footer()).not.toBeNull();
    // The next good snapshot draws the same screen again.
    act(() =>
      bridge.emit(
        "status",
        makeSnapshot({ status: makeStatus({ peers: [makePeer({ name: "fine" })] }) }),
      ),
    );
    expect(screen.getByText("fine")).toBeTruthy();
    expect(document.querySelector(".body .error")).toBeNull();
    act(() => bridge.emit("status", bad));
    act(() => bridge.emit("status", makeSnapshot({ status: makeStatus({ state: "stopped" }) })));
    expect(screen.getByText("Kova is paused")).toBeTruthy();
    expect(error).toHaveBeenCalled();
  });
});
