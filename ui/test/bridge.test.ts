import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke, listen, providePageState, setTransport, webkitTransport } from "../src/bridge";
import * as commands from "../src/commands";
import { CommandError, errorText } from "../src/errors";
import { installFakeBridge } from "./fakeBridge";
import { makePrefs } from "./fixtures";

describe("the web view transport", () => {
  afterEach(() => {
    delete window.webkit;
  });

  const withHandler = (postMessage: (m: unknown) => Promise<unknown>) => {
    window.webkit = { messageHandlers: { kova: { postMessage } } };
    setTransport(webkitTransport);
  };

  it("posts the command and its arguments and parses the JSON text it gets back", async () => {
    const post = vi.fn(() => Promise.resolve('{"b":1,"a":[true,null]}'));
    withHandler(post);
    await expect(invoke("get_prefs", { x: 1 })).resolves.toEqual({ b: 1, a: [true, null] });
    expect(post).toHaveBeenCalledWith({ cmd: "get_prefs", args: { x: 1 } });
  });

  it("sends an empty argument object when there are none", async () => {
    const post = vi.fn(() => Promise.resolve("null"));
    withHandler(post);
    await invoke("logout");
    expect(post).toHaveBeenCalledWith({ cmd: "logout", args: {} });
  });

  it.each<[string, unknown]>([
    ["an Error", new Error("agent returned HTTP 401: bad key")],
    ["a string", "agent returned HTTP 401: bad key"],
  ])(
    "rejects with a CommandError holding the backend's text, unchanged, when it throws %s",
    async (_, thrown) => {
      withHandler(() => Promise.reject(thrown as Error));
      const err: unknown = await invoke("login").catch((e: unknown) => e);
      expect(err).toBeInstanceOf(CommandError);
      expect(err).toMatchObject({ name: "CommandError", command: "login" });
      expect(errorText(err)).toBe("agent returned HTTP 401: bad key");
    },
  );

  it.each<[string, unknown]>([
    ["not JSON", "{oops"],
    ["not text", { a: 1 }],
  ])("fails cleanly on a reply that is %s", async (_, reply) => {
    withHandler(() => Promise.resolve(reply));
    const err: unknown = await invoke("get_status").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CommandError);
    expect(errorText(err)).toMatch(/^invalid reply from the backend/);
  });

  it("fails cleanly outside the web view", async () => {
    setTransport(webkitTransport);
    await expect(invoke("get_status")).rejects.toThrow(
      new CommandError("the command bridge is not available", "get_status"),
    );
  });
});

describe("events", () => {
  it("delivers each payload the backend emits until released", async () => {
    const got: unknown[] = [];
    const un = await listen("status", (p) => got.push(p));
    window.__kova_emit?.("status", '{"agent_present":true}');
    window.__kova_emit?.("other", '{"x":1}');
    un();
    window.__kova_emit?.("status", '{"agent_present":false}');
    expect(got).toEqual([{ agent_present: true }]);
  });

  it("drops a payload that is not JSON and keeps listening", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const got: unknown[] = [];
    const un = await listen("status", (p) => got.push(p));
    window.__kova_emit?.("status", "{not json");
    window.__kova_emit?.("status", "1");
    un();
    expect(got).toEqual([1]);
    expect(warn).toHaveBeenCalled();
  });
});

describe("command wrappers", () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["getStatus", () => commands.getStatus(), "get_status", {}],
    [
      "login",
      () => commands.login({ controlUrl: "https://c", authKey: "k", hostname: null }),
      "login",
      { controlUrl: "https://c", authKey: "k", hostname: null, force: false },
    ],
    [
      "loginEmailStart",
      () =>
        commands.loginEmailStart({
          controlUrl: "https://c",
          email: "a@b",
          hostname: "box",
          force: true,
        }),
      "login_email_start",
      { controlUrl: "https://c", email: "a@b", hostname: "box", force: true },
    ],
    [
      "loginEmailVerify",
      () => commands.loginEmailVerify({ challengeId: "ch", code: "012345" }),
      "login_email_verify",
      { challengeId: "ch", code: "012345" },
    ],
    ["logout", () => commands.logout(), "logout", {}],
    ["getPrefs", () => commands.getPrefs(), "get_prefs", {}],
    [
      "setPrefs",
      () => commands.setPrefs(makePrefs({ mtu: 1280 })),
      "set_prefs",
      { prefs: { want_running: true, stun_servers: [], mtu: 1280 } },
    ],
    ["getLogs", () => commands.getLogs(), "get_logs", {}],
    ["copyText", () => commands.copyText("t"), "copy_text", { text: "t" }],
    ["openUrl", () => commands.openUrl("https://u"), "open_url", { url: "https://u" }],
    ["hideWindow", () => commands.hideWindow(), "hide_window", {}],
  ])("%s sends exactly its arguments", async (_, call, cmd, args) => {
    const bridge = installFakeBridge();
    bridge.reply(cmd as never, { ok: null });
    await call();
    expect(bridge.calls).toEqual([{ cmd, args }]);
    bridge.restore();
  });

  it.each<[string, string | null]>([
    ["  my-box \t", "my-box"],
    ["   ", null],
    ["", null],
    ["a b", "a b"],
  ])("deviceHostname(%j) is %j", (field, name) => {
    expect(commands.deviceHostname(field)).toBe(name);
  });
});

describe("what the page says before it is given up", () => {
  it("holds typed text, an open dialog or a part that marks itself, not prefilled text", () => {
    document.body.innerHTML =
      '<input id="typed" type="email"><input id="prefilled" value="a@b.example">' +
      '<input id="box" type="checkbox">';
    const withdraw = providePageState(() => ({ view: "settings" }));
    const ask = () => window.__kova_page_state!();
    expect(ask()).toEqual({ holds: false, view: { view: "settings" } });
    const box = document.getElementById("box") as HTMLInputElement;
    box.dispatchEvent(new Event("input", { bubbles: true }));
    expect(ask().holds).toBe(false);
    const typed = document.getElementById("typed") as HTMLInputElement;
    typed.value = "someone";
    typed.dispatchEvent(new Event("input", { bubbles: true }));
    expect(ask().holds).toBe(true);
    typed.value = "";
    expect(ask().holds).toBe(false);
    typed.value = "again";
    typed.remove();
    expect(ask().holds).toBe(false);
    for (const markup of ['<div role="dialog"></div>', '<form data-kova-hold=""></form>']) {
      document.body.innerHTML = markup;
      expect(ask().holds).toBe(true);
    }
    withdraw();
    expect(window.__kova_page_state).toBeUndefined();
    document.body.innerHTML = "";
  });
});
