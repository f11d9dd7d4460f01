// Where the keyboard focus is after each action that removes or disables what held it: a
// keyboard or screen-reader user must never be left on the bare document.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { beforeEach, describe, expect, it } from "vitest";
import { App } from "../src/App";
import type { Prefs } from "../src/types";
import { PausedView } from "../src/views/PausedView";
import { SettingsView } from "../src/views/SettingsView";
import { usePageTest, settle } from "./page";
import { makeSnapshot, makeStatus } from "./fixtures";

const { bridge } = usePageTest();
beforeEach(() => {
  bridge.reply("hide_window", { ok: null });
  bridge.reply("get_settings", { ok: { notifications: true } });
});

const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const focused = () => document.activeElement as HTMLElement | null;
/** What a screen reader would say for the focused element: its label or its text. */
const focusedName = () => {
  const el = focused();
  return el?.getAttribute("aria-label") ?? el?.textContent ?? null;
};
/** A press as a user makes it: the control takes the focus, then the click. */
const press = (el: HTMLElement) => {
  el.focus();
  fireEvent.click(el);
};
const tab = (shift = false) =>
  fireEvent.keyDown(focused() ?? document.body, { key: "Tab", shiftKey: shift });

const PREFS: Prefs = {
  want_running: true,
  stun_servers: ["a.example:3478", "b.example:3478"],
  mtu: 1280,
  accept_dns: false,
  filter: true,
};

describe("App: a change of view", () => {
  beforeEach(() => {
    bridge.reply("get_status", { ok: makeSnapshot() });
    bridge.reply("get_prefs", { ok: PREFS });
    bridge.reply("get_logs", { ok: "line one" });
  });

  it("starts settings at its first heading and main at its own, by button and by Escape", async () => {
    render(<App />);
    const gear = await screen.findByRole("button", { name: "Settings" });
    press(gear);
    await settle();
    expect(focused()?.tagName).toBe("H2");
    expect(focusedName()).toBe("Connection");

    press(button("Back"));
    await settle();
    expect(focusedName()).toBe("This device");

    press(button("Settings"));
    await settle();
    fireEvent.keyDown(focused()!, { key: "Escape" });
    await settle();
    expect(focusedName()).toBe("This device");
  });

  it("leaves a focus that survived the change where it is", async () => {
    const needsLogin = makeSnapshot({ status: makeStatus({ state: "needs_login" }) });
    bridge.reply("get_status", { ok: needsLogin });
    render(<App />);
    // The sign-in form puts the focus on its first field itself.
    await waitFor(() => expect(focused()?.getAttribute("type")).toBe("email"));
    act(() => bridge.emit("status", needsLogin));
    expect(focused()?.getAttribute("type")).toBe("email");
  });

  it("keeps Tab inside the logs dialog and returns to View logs on Escape", async () => {
    render(<App />);
    press(await screen.findByRole("button", { name: "Settings" }));
    press(await screen.findByRole("button", { name: "View logs" }));
    const dialog = await screen.findByRole("dialog");
    await settle();
    const log = screen.getByRole("textbox", { name: "Log text" });
    // The log text is the dialog's last stop: Tab goes round to its first, Shift+Tab back.
    log.focus();
    tab();
    expect(focusedName()).toBe("Copy");
    tab(true);
    expect(focused()).toBe(log);
    for (let i = 0; i < 6; i++) {
      tab();
      expect(dialog.contains(focused())).toBe(true);
    }
    fireEvent.keyDown(focused()!, { key: "Escape" });
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focusedName()).toBe("View logs");
  });

  it("wraps Tab at the ends of the page instead of leaving it", async () => {
    render(<App />);
    const gear = await screen.findByRole("button", { name: "Settings" });
    const portal = screen.getByText("portal ↗");
    portal.focus();
    tab();
    expect(focused()).toBe(gear);
    tab(true);
    expect(focused()).toBe(portal);
  });
});

describe("SettingsView", () => {
  async function open(prefs: Prefs = PREFS) {
    bridge.reply("get_prefs", { ok: prefs });
    render(
      <SettingsView
        snapshot={makeSnapshot()}
        onViewLogs={() => {}}
        onChanged={() => {}}
        onLoggedOut={() => {}}
      />,
    );
    await settle();
  }

  it.each([
    ["Connected", "set_prefs"],
    ["Desktop notifications", "set_settings"],
  ] as const)("keeps the %s switch focused and busy while it saves", async (name, cmd) => {
    await open();
    const held = bridge.hold(cmd);
    const sw = screen.getByRole<HTMLButtonElement>("switch", { name });
    press(sw);
    expect(focused()).toBe(sw);
    expect(sw.getAttribute("aria-busy")).toBe("true");
    // A second press while saving sends nothing more.
    fireEvent.click(sw);
    expect(bridge.callsOf(cmd)).toHaveLength(1);
    const sent = bridge.callsOf(cmd)[0]!.args;
    held.resolve(Object.values(sent)[0]);
    await settle();
    expect(focused()).toBe(sw);
    expect(sw.hasAttribute("aria-busy")).toBe(false);
  });

  it.each<[string, number, string[], string]>([
    ["the first of two", 0, ["b.example:3478"], "Remove"],
    ["the last of two", 1, ["a.example:3478"], "STUN server"],
  ])("after removing %s focuses the next row or the add field", async (_, at, left, name) => {
    await open();
    bridge.reply("set_prefs", ({ prefs }) => prefs);
    press(screen.getAllByRole<HTMLButtonElement>("button", { name: "Remove" })[at]!);
    await settle();
    const rows = screen.getByRole("list", { name: "STUN servers" }).querySelectorAll("li");
    expect([...rows].map((li) => li.firstChild!.textContent)).toEqual(left);
    expect(focusedName()).toBe(name);
    if (name === "Remove") expect(rows[0]!.contains(focused())).toBe(true);
  });

  it("focuses the row whose removal failed again", async () => {
    await open();
    bridge.reply("set_prefs", { err: "agent returned HTTP 500: disk full" });
    const second = screen.getAllByRole<HTMLButtonElement>("button", { name: "Remove" })[1]!;
    press(second);
    await settle();
    expect(focused()).toBe(screen.getAllByRole("button", { name: "Remove" })[1]);
  });

  it.each([
    ["a new server", "c.example:3478", 1],
    ["a server already listed", "a.example:3478", 0],
  ])("returns to the add field after adding %s with the button", async (_, server, saves) => {
    await open();
    bridge.reply("set_prefs", ({ prefs }) => prefs);
    const field = screen.getByLabelText<HTMLInputElement>("STUN server");
    fireEvent.input(field, { target: { value: server } });
    press(button("Add"));
    await settle();
    expect(bridge.callsOf("set_prefs")).toHaveLength(saves);
    expect(focused()).toBe(field);
  });

  it("moves to the confirmation and back to Log out when it is cancelled or fails", async () => {
    await open();
    press(button("Log out"));
    await settle();
    expect(focusedName()).toBe("Confirm log out");
    press(button("Cancel"));
    await settle();
    expect(focusedName()).toBe("Log out");

    bridge.reply("logout", { err: "agent returned HTTP 503: busy" });
    press(button("Log out"));
    await settle();
    press(button("Confirm log out"));
    await settle();
    expect(focusedName()).toBe("Log out");
  });
});

describe("App: log out", () => {
  it("lands on the main view's heading", async () => {
    bridge.reply("get_status", { ok: makeSnapshot() });
    bridge.reply("get_prefs", { ok: PREFS });
    bridge.reply("logout", { ok: null });
    render(<App />);
    press(await screen.findByRole("button", { name: "Settings" }));
    await settle();
    press(button("Log out"));
    await settle();
    press(button("Confirm log out"));
    await settle();
    expect(document.querySelector(".brand")!.textContent).toBe("Kova");
    expect(focusedName()).toBe("This device");
  });
});

describe("PausedView", () => {
  it("gives Connect its focus back when the agent refuses", async () => {
    bridge.reply("get_prefs", { err: "agent returned HTTP 500: x" });
    render(<PausedView onChanged={() => {}} />);
    const connect = button("Connect");
    press(connect);
    await settle();
    expect(focused()).toBe(button("Connect"));
  });
});
