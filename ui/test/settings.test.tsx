import { fireEvent, render, screen, within } from "@testing-library/preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { onToast } from "../src/toast";
import type { Prefs, StatusSnapshot } from "../src/types";
import { SettingsView } from "../src/views/SettingsView";
import { usePageTest, settle } from "./page";
import { makeInfo, makeSnapshot } from "./fixtures";

const { bridge, toasts } = usePageTest();
// The toasts among what the view asked of its owner, in order.
let events: string[];
beforeEach(() => {
  events = [];
  return onToast((m) => events.push(`toast:${m}`));
});

const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const connected = () => screen.getByRole<HTMLButtonElement>("switch", { name: "Connected" });
const stunField = () => screen.getByLabelText<HTMLInputElement>("STUN server");
const stunLines = () =>
  [...document.querySelectorAll(".stun-list li")].map((li) => li.firstChild!.textContent);

const FULL: Prefs = {
  want_running: true,
  stun_servers: ["a.example:3478"],
  mtu: 1280,
  accept_dns: false,
  filter: true,
};

async function open(
  prefs: Prefs | { err: string } = FULL,
  snapshot: StatusSnapshot = makeSnapshot(),
) {
  bridge.reply("get_prefs", "err" in prefs ? prefs : { ok: prefs });
  bridge.reply("get_settings", { ok: { notifications: true } });
  const actions = {
    onViewLogs: vi.fn(() => events.push("logs")),
    onChanged: vi.fn(() => events.push("changed")),
    onLoggedOut: vi.fn(() => events.push("loggedOut")),
  };
  const utils = render(<SettingsView snapshot={snapshot} {...actions} />);
  await settle();
  return { ...utils, ...actions };
}

// Renders the view with inert actions and leaves its first requests to the test.
function renderUnsettled() {
  return render(
    <SettingsView
      snapshot={makeSnapshot()}
      onViewLogs={() => {}}
      onChanged={() => {}}
      onLoggedOut={() => {}}
    />,
  );
}

function addServer(text: string) {
  fireEvent.input(stunField(), { target: { value: text } });
  fireEvent.submit(stunField().form!);
}

describe("SettingsView connection card", () => {
  it("reads prefs once and shows the switch from them", async () => {
    bridge.reply("get_settings", { ok: { notifications: true } });
    const pending = bridge.hold("get_prefs");
    renderUnsettled();
    expect(connected().disabled).toBe(true);
    expect(stunField().disabled).toBe(true);
    expect(button("Add").disabled).toBe(true);
    // No prefs yet: neither lines nor the defaults line.
    expect(stunLines()).toEqual([]);
    pending.resolve(FULL);
    await settle();
    expect(connected().getAttribute("aria-checked")).toBe("true");
    expect(connected().className).toBe("switch on");
    expect(connected().disabled).toBe(false);
    expect(bridge.callsOf("get_prefs")).toHaveLength(1);
    expect(screen.getByText("Enrolled as laptop at https://control.example.com")).toBeTruthy();
  });

  it("pauses by sending the whole record with want_running false and shows what the agent stored", async () => {
    const { onChanged } = await open();
    bridge.reply("set_prefs", ({ prefs }) => ({ ...(prefs as Prefs), mtu: 1400 }));
    fireEvent.click(connected());
    // Busy, not disabled: the switch keeps the focus while the change is saved.
    expect(connected().getAttribute("aria-busy")).toBe("true");
    expect(connected().disabled).toBe(false);
    await settle();
    expect(bridge.callsOf("set_prefs")[0]!.args).toEqual({
      prefs: { ...FULL, want_running: false },
    });
    expect(connected().getAttribute("aria-checked")).toBe("false");
    expect(connected().className).toBe("switch");
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it("keeps the previous prefs on screen when a save fails", async () => {
    const { onChanged } = await open();
    bridge.reply("set_prefs", { err: "agent returned HTTP 500: disk full" });
    fireEvent.click(connected());
    await settle();
    expect(toasts).toEqual(["agent returned HTTP 500: disk full"]);
    expect(connected().getAttribute("aria-checked")).toBe("true");
    expect(connected().disabled).toBe(false);
    expect(onChanged).not.toHaveBeenCalled();
  });

  it.each<[string, StatusSnapshot, string]>([
    ["without info", makeSnapshot({ info: null }), "Not logged in"],
    ["not enrolled", makeSnapshot({ info: makeInfo({ enrolled: false }) }), "Not logged in"],
  ])("disables the switch and log out %s, and leaves STUN editable", async (_, snapshot, line) => {
    await open(FULL, snapshot);
    expect(screen.getByText(line)).toBeTruthy();
    expect(connected().disabled).toBe(true);
    expect(button("Log out").disabled).toBe(true);
    expect(stunField().disabled).toBe(false);
  });

  // "?" stands for a missing value only: an empty one shows as it is.
  it.each<[string, string | null, string | null, string]>([
    ["missing", null, null, "Enrolled as ? at ?"],
    ["empty", "", "", "Enrolled as  at "],
    ["a missing name", null, "https://c.example", "Enrolled as ? at https://c.example"],
    ["an empty control server", "laptop", "", "Enrolled as laptop at "],
  ])("shows the account line with %s values", async (_, node_name, control_url, line) => {
    await open(FULL, makeSnapshot({ info: makeInfo({ node_name, control_url }) }));
    expect(screen.getByText(/^Enrolled as/).textContent).toBe(line);
  });

  it("logs out after a confirmation: toast, then leave, then refresh", async () => {
    await open();
    fireEvent.click(button("Log out"));
    fireEvent.click(button("Cancel"));
    expect(bridge.callsOf("logout")).toHaveLength(0);
    fireEvent.click(button("Log out"));
    const pending = bridge.hold("logout");
    fireEvent.click(button("Confirm log out"));
    expect(button("Confirm log out").disabled).toBe(true);
    expect(button("Cancel").disabled).toBe(true);
    expect(connected().getAttribute("aria-busy")).toBe("true");
    pending.resolve(null);
    await settle();
    expect(events).toEqual(["toast:Logged out", "loggedOut", "changed"]);
  });

  it("stays after a failed log out with the confirmation closed", async () => {
    const { onLoggedOut } = await open();
    bridge.reply("logout", { err: "agent returned HTTP 503: busy" });
    fireEvent.click(button("Log out"));
    fireEvent.click(button("Confirm log out"));
    await settle();
    expect(toasts).toEqual(["agent returned HTTP 503: busy"]);
    expect(onLoggedOut).not.toHaveBeenCalled();
    expect(button("Log out").disabled).toBe(false);
  });

  it("toasts a failed read and keeps the controls that need prefs disabled", async () => {
    await open({ err: "timed out talking to the agent" });
    expect(toasts).toEqual(["timed out talking to the agent"]);
    expect(connected().disabled).toBe(true);
    expect(stunField().disabled).toBe(true);
    expect(document.querySelector(".stun-list")!.children).toHaveLength(0);
  });
});

describe("SettingsView STUN servers", () => {
  it.each([
    "stun.example.net",
    "stun example.net:3478",
    "stun.example.net:123456",
    "stun_x.example:3478",
    "host:port",
  ])("refuses %j with the host:port toast and keeps the text", async (text) => {
    await open();
    addServer(`  ${text}  `);
    await settle();
    expect(toasts).toEqual(["Use host:port, e.g. stun.example.net:3478"]);
    expect(bridge.callsOf("set_prefs")).toHaveLength(0);
    expect(stunField().value).toBe(`  ${text}  `);
  });

  it.each(["stun.example.net:3478", "[2001:db8::1]:3478", "192.0.2.1:99999"])(
    "appends %j and saves",
    async (text) => {
      await open();
      bridge.reply("set_prefs", ({ prefs }) => prefs);
      addServer(` ${text} `);
      expect(stunField().value).toBe("");
      await settle();
      expect(bridge.callsOf("set_prefs")[0]!.args).toEqual({
        prefs: { ...FULL, stun_servers: ["a.example:3478", text] },
      });
      expect(stunLines()).toEqual(["a.example:3478", text]);
    },
  );

  it("clears a duplicate silently without saving", async () => {
    await open();
    addServer("a.example:3478");
    await settle();
    expect(stunField().value).toBe("");
    expect(bridge.callsOf("set_prefs")).toHaveLength(0);
    expect(toasts).toEqual([]);
  });

  it("does not put back a server whose save failed", async () => {
    await open();
    bridge.reply("set_prefs", { err: "agent returned HTTP 400: bad server" });
    addServer("b.example:3478");
    await settle();
    expect(toasts).toEqual(["agent returned HTTP 400: bad server"]);
    expect(stunField().value).toBe("");
    expect(stunLines()).toEqual(["a.example:3478"]);
  });

  it("removes every equal entry, and shows the defaults line once the list is empty", async () => {
    await open({ ...FULL, stun_servers: ["x.example:1", "y.example:2", "x.example:1"] });
    bridge.reply("set_prefs", ({ prefs }) => prefs);
    const first = document.querySelector(".stun-list li")!;
    fireEvent.click(within(first as HTMLElement).getByRole("button", { name: "Remove" }));
    await settle();
    expect(bridge.callsOf("set_prefs")[0]!.args).toEqual({
      prefs: { ...FULL, stun_servers: ["y.example:2"] },
    });
    fireEvent.click(button("Remove"));
    await settle();
    expect(stunLines()).toEqual(["Using built-in defaults only."]);
    expect(document.querySelector(".stun-list .empty")).not.toBeNull();
  });

  it("disables every control while a save is in flight", async () => {
    await open();
    const pending = bridge.hold("set_prefs");
    addServer("b.example:3478");
    expect(connected().getAttribute("aria-busy")).toBe("true");
    for (const el of [button("Log out"), button("Remove"), stunField(), button("Add")]) {
      expect(el.disabled).toBe(true);
    }
    pending.resolve({ ...FULL, stun_servers: ["a.example:3478", "b.example:3478"] });
    await settle();
    expect(stunField().disabled).toBe(false);
    expect(stunLines()).toEqual(["a.example:3478", "b.example:3478"]);
  });
});

describe("SettingsView agent card", () => {
  it("lists the agent's details with tooltips and opens the logs", async () => {
    const { onViewLogs } = await open(
      FULL,
      makeSnapshot({
        socket_path: "/run/k.sock",
        info: makeInfo({ node_key: "nodekey:abc", tun: false }),
      }),
    );
    const kv = document.querySelector(".kv")!;
    const pairs = [...kv.querySelectorAll("dt")].map((dt) => [
      dt.textContent,
      dt.nextElementSibling!.textContent,
    ]);
    expect(pairs).toEqual([
      ["Version", "1.2.3"],
      ["Platform", "linux/x86_64 · tun off"],
      ["State dir", "/var/lib/kovalix"],
      ["Socket", "/run/k.sock"],
      ["Node key", "nodekey:abc"],
    ]);
    expect([...kv.querySelectorAll("dd[title]")].map((dd) => dd.getAttribute("title"))).toEqual([
      "/var/lib/kovalix",
      "/run/k.sock",
      "nodekey:abc",
    ]);
    fireEvent.click(button("View logs"));
    expect(onViewLogs).toHaveBeenCalledTimes(1);
  });

  it.each<[string, StatusSnapshot, boolean]>([
    ["no node key row for an empty key", makeSnapshot({ info: makeInfo({ node_key: "" }) }), true],
    ["only the logs button without info", makeSnapshot({ info: null }), false],
  ])("shows %s", async (_, snapshot, hasKv) => {
    await open(FULL, snapshot);
    expect(document.querySelector(".kv") !== null).toBe(hasKv);
    expect(screen.queryByText("Node key")).toBeNull();
    expect(button("View logs")).toBeTruthy();
  });
});

describe("SettingsView notifications card", () => {
  const notifications = () =>
    screen.getByRole<HTMLButtonElement>("switch", { name: "Desktop notifications" });

  it("shows the stored choice once it is read, under its own card", async () => {
    const pending = bridge.hold("get_settings");
    bridge.reply("get_prefs", { ok: FULL });
    renderUnsettled();
    expect(notifications().disabled).toBe(true);
    expect(notifications().getAttribute("aria-checked")).toBe("false");
    pending.resolve({ notifications: true });
    await settle();
    expect(notifications().disabled).toBe(false);
    expect(notifications().getAttribute("aria-checked")).toBe("true");
    const card = notifications().closest("section")!;
    expect(within(card).getByText("Notifications").tagName).toBe("H2");
    expect(bridge.callsOf("get_settings")).toHaveLength(1);
  });

  it("switches off by sending the whole record, and on again", async () => {
    await open();
    bridge.reply("set_settings", ({ settings }) => settings);
    fireEvent.click(notifications());
    expect(notifications().getAttribute("aria-busy")).toBe("true");
    await settle();
    expect(notifications().getAttribute("aria-checked")).toBe("false");
    fireEvent.click(notifications());
    await settle();
    expect(bridge.callsOf("set_settings").map((c) => c.args)).toEqual([
      { settings: { notifications: false } },
      { settings: { notifications: true } },
    ]);
    expect(notifications().getAttribute("aria-checked")).toBe("true");
    // The agent's preferences are not touched.
    expect(bridge.callsOf("set_prefs")).toHaveLength(0);
  });

  it("keeps the switch where it was when the choice cannot be saved", async () => {
    await open();
    bridge.reply("set_settings", { err: "could not save the settings: disk full" });
    fireEvent.click(notifications());
    await settle();
    expect(toasts).toEqual(["could not save the settings: disk full"]);
    expect(notifications().getAttribute("aria-checked")).toBe("true");
    expect(notifications().disabled).toBe(false);
  });

  it("stays disabled when the choice cannot be read", async () => {
    bridge.reply("get_settings", { err: "boom" });
    bridge.reply("get_prefs", { ok: FULL });
    renderUnsettled();
    await settle();
    expect(toasts).toEqual(["boom"]);
    expect(notifications().disabled).toBe(true);
    expect(connected().disabled).toBe(false);
  });
});

describe("SettingsView memory card", () => {
  const memory = () =>
    screen.getByRole<HTMLButtonElement>("switch", {
      name: "Free memory while the window is hidden",
    });
  const notifications = () =>
    screen.getByRole<HTMLButtonElement>("switch", { name: "Desktop notifications" });

  it("shows the stored choice and sends it with the notifications switch, neither undoing the other", async () => {
    bridge.reply("get_prefs", { ok: FULL });
    bridge.reply("get_settings", { ok: { notifications: true, free_memory_when_hidden: true } });
    renderUnsettled();
    await settle();
    expect(memory().getAttribute("aria-checked")).toBe("true");
    expect(within(memory().closest("section")!).getByText("Memory").tagName).toBe("H2");
    bridge.reply("set_settings", ({ settings }) => settings);
    fireEvent.click(memory());
    await settle();
    fireEvent.click(notifications());
    await settle();
    expect(bridge.callsOf("set_settings").map((c) => c.args)).toEqual([
      { settings: { notifications: true, free_memory_when_hidden: false } },
      { settings: { notifications: false, free_memory_when_hidden: false } },
    ]);
    expect(memory().getAttribute("aria-checked")).toBe("false");
    expect(bridge.callsOf("get_settings")).toHaveLength(1);
  });
});
