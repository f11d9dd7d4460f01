// What a screen reader is told: the live regions that say changes, and the names and states of
// the controls that it reads.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../src/App";
import { ToastHost } from "../src/components/ToastHost";
import { copyWithToast, showToast } from "../src/toast";
import { AgentMissingView } from "../src/views/AgentMissingView";
import { DevicesView } from "../src/views/DevicesView";
import { SignInView } from "../src/views/SignInView";
import { usePageTest, settle } from "./page";
import { makePeer, makeSnapshot, makeStatus } from "./fixtures";
import type { StatusSnapshot } from "../src/types";

const { bridge } = usePageTest();
afterEach(() => {
  vi.useRealTimers();
});

describe("the page's live region", () => {
  const region = () => document.querySelector<HTMLElement>(".sr-only[aria-live='polite']")!;

  it("stays in place and says each change of state, view and connection once", async () => {
    bridge.reply("get_status", { ok: makeSnapshot() });
    bridge.reply("get_prefs", { ok: { want_running: true, stun_servers: [] } });
    bridge.reply("get_settings", { ok: { notifications: true } });
    render(<App />);
    const live = region();
    expect(live.getAttribute("role")).toBe("status");
    await waitFor(() => expect(live.textContent).toBe("Status: connected"));

    let changes = 0;
    const seen = new MutationObserver(() => {
      changes += 1;
    });
    seen.observe(live, { childList: true, characterData: true, subtree: true });
    const stopped = makeSnapshot({ status: makeStatus({ state: "stopped" }) });
    // What one step put into the region: its text, and whether it was changed at all.
    const step = async (act_: () => void) => {
      const before = changes;
      act(act_);
      await settle();
      return [changes + seen.takeRecords().length > before, live.textContent];
    };
    const emit = (s: StatusSnapshot) => () => bridge.emit("status", s);
    expect(await step(emit(stopped))).toEqual([true, "Status: stopped"]);
    // The same state again says nothing more.
    expect(await step(emit(stopped))).toEqual([false, "Status: stopped"]);
    const unreachable = makeStatus({ state: "stopped", control_reachable: false });
    expect(await step(emit(makeSnapshot({ status: unreachable })))).toEqual([
      true,
      "Control plane unreachable",
    ]);
    const gear = screen.getByRole("button", { name: "Settings" });
    expect(await step(() => fireEvent.click(gear))).toEqual([true, "Settings"]);
    seen.disconnect();
    // The same element all along.
    expect(region()).toBe(live);
    // The pill no longer speaks for itself: it would say each change a second time.
    expect(document.querySelector(".pill")!.hasAttribute("role")).toBe(false);
  });
});

describe("the toast region", () => {
  beforeEach(() => vi.useFakeTimers());
  const live = () => screen.getByRole("status");

  it("exists before any message and says failures at once, confirmations politely", async () => {
    render(<ToastHost />);
    const region = live();
    expect(region.textContent).toBe("");
    act(() => showToast("agent returned HTTP 500: x"));
    expect(live()).toBe(region);
    expect(region.getAttribute("aria-live")).toBe("assertive");
    expect(region.textContent).toBe("agent returned HTTP 500: x");
    bridge.reply("copy_text", { ok: null });
    await act(() => copyWithToast("100.64.0.1"));
    expect(region.getAttribute("aria-live")).toBe("polite");
    expect(region.textContent).toBe("Copied 100.64.0.1");
  });

  it.each<[string, (el: HTMLElement) => void, (el: HTMLElement) => void]>([
    [
      "pointer",
      (el) => {
        // The message lets clicks through: the pointer is followed over the document.
        el.getBoundingClientRect = () => new DOMRect(100, 400, 200, 30);
        fireEvent.mouseMove(document, { clientX: 150, clientY: 410 });
      },
      () => fireEvent.mouseMove(document, { clientX: 150, clientY: 300 }),
    ],
    ["focus", (el) => el.focus(), (el) => el.blur()],
  ])("keeps a message while the %s is on it", (_, enter, leave) => {
    render(<ToastHost />);
    act(() => showToast("Copied logs", "confirm"));
    const toast = document.querySelector<HTMLElement>(".toast")!;
    act(() => enter(toast));
    act(() => {
      vi.advanceTimersByTime(10_000);
    });
    expect(live().textContent).toBe("Copied logs");
    act(() => leave(toast));
    act(() => {
      vi.advanceTimersByTime(1599);
    });
    expect(live().textContent).toBe("Copied logs");
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(document.querySelector(".toast")).toBeNull();
  });
});

describe("names and states", () => {
  it("names an address chip after what it does", () => {
    render(<DevicesView status={makeStatus()} />);
    expect(screen.getByRole("button", { name: "Copy address 100.64.0.1" })).toBeTruthy();
  });

  it.each([
    [
      "online and direct",
      makePeer({ name: "nas", ip: "100.64.0.2", last_handshake_secs: 120 }),
      "nas, online, Direct via 192.0.2.1:41641, last seen 2m ago, 100.64.0.2",
    ],
    [
      "online through a relay",
      makePeer({ name: "pi", ip: "100.64.0.3", path: { kind: "relay", id: 4 } }),
      "pi, online, Through relay 4, last seen 12s ago, 100.64.0.3",
    ],
    [
      "offline",
      makePeer({ name: "old", ip: "100.64.0.4", online: false, last_handshake_secs: null }),
      "old, offline, last seen never, 100.64.0.4",
    ],
  ])("reads a peer row %s in order, its path without hovering", (_, peer, name) => {
    render(<DevicesView status={makeStatus({ peers: [peer] })} />);
    expect(screen.getByRole("listitem").getAttribute("aria-label")).toBe(name);
  });

  it("names sign-in fields by their captions, not their placeholders, and none is invalid yet", () => {
    render(<SignInView onLoggedIn={() => {}} />);
    for (const name of ["Control server", "Email", "Device name (optional)"]) {
      const field = screen.getByLabelText<HTMLInputElement>(name);
      const labelled = field.getAttribute("aria-labelledby")!;
      expect(document.getElementById(labelled)!.textContent).toBe(name);
      expect(field.getAttribute("aria-invalid") ?? "false").toBe("false");
    }
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((t) => t.getAttribute("aria-selected"))).toEqual(["true", "false"]);
  });

  it("marks the code invalid only after a wrong code, pointing at the error", async () => {
    bridge.reply("login_email_start", { ok: { challenge_id: "c1" } });
    bridge.reply("login_email_verify", { err: "agent returned HTTP 401: bad code" });
    render(<SignInView onLoggedIn={() => {}} />);
    fireEvent.input(screen.getByLabelText("Email"), { target: { value: "a@example.com" } });
    fireEvent.submit(screen.getByRole("button", { name: "Send code" }).closest("form")!);
    await settle();
    const code = screen.getByLabelText<HTMLInputElement>("6-digit code");
    expect(code.getAttribute("aria-invalid")).toBe("false");
    expect(code.hasAttribute("aria-describedby")).toBe(false);
    fireEvent.input(code, { target: { value: "123456" } });
    await settle();
    expect(code.getAttribute("aria-invalid")).toBe("true");
    const error = document.getElementById(code.getAttribute("aria-describedby")!);
    expect(error?.getAttribute("role")).toBe("alert");
    expect(error?.textContent).toMatch(/^That code is invalid/);
    // Typing again takes the mark away.
    fireEvent.input(code, { target: { value: "1" } });
    expect(code.getAttribute("aria-invalid")).toBe("false");
  });

  it("makes each command block on the agent-missing screen a named, focusable, read-only text", () => {
    render(<AgentMissingView socketPath="/run/kovalix.sock" error={null} onRetry={() => {}} />);
    const blocks = [...document.querySelectorAll<HTMLElement>(".cmd")];
    expect(blocks.length).toBeGreaterThan(0);
    for (const b of blocks) {
      expect(b.tabIndex).toBe(0);
      expect(b.getAttribute("role")).toBe("textbox");
      expect(b.getAttribute("aria-readonly")).toBe("true");
    }
    expect(screen.getByRole("textbox", { name: "Socket path" }).textContent).toBe(
      "/run/kovalix.sock",
    );
    expect(screen.getAllByRole("textbox", { name: "Command" })).toHaveLength(blocks.length - 1);
  });
});
