// The real tray end to end: kovalix-desktop under Xvfb registers its icon with a fake
// StatusNotifier host on a private D-Bus session; the test reads the icon's properties and menu
// over D-Bus, clicks items the way a desktop does and watches the mock agent and the clipboard.
// Run by ctest as: dbus-run-session -- xvfb-run -a node --test tray.test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { hostname } from "node:os";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, makeEnv, readClipboard, startMockAgent, waitFor } from "../e2e/lib/kova.mjs";
import { launch } from "../e2e/lib/desktop.mjs";
import { requestsTo } from "../e2e/lib/page.mjs";

// The fake host: one JSON line per event or command reply.
class Watcher {
  constructor() {
    this.proc = spawn(join(buildDir(), "kova-fake-sni-watcher"), [], {
      stdio: ["pipe", "pipe", "inherit"],
      env: { ...process.env, ASAN_OPTIONS: "detect_leaks=0" },
    });
    this.events = [];
    this.replies = [];
    this.waiting = null;
    createInterface({ input: this.proc.stdout }).on("line", (line) => {
      const msg = JSON.parse(line);
      if (msg.event) {
        this.events.push(msg);
      } else if (this.waiting) {
        const resolve = this.waiting;
        this.waiting = null;
        resolve(msg);
      }
    });
  }
  hasEvent(name) {
    return this.events.some((e) => e.event === name);
  }
  command(line) {
    return new Promise((resolve, reject) => {
      this.waiting = resolve;
      this.proc.stdin.write(`${line}\n`);
      setTimeout(() => reject(new Error(`no reply to ${line}`)), 10000).unref();
    });
  }
  async item() {
    const props = await this.command("item");
    if (props.error) throw new Error(props.error);
    return props;
  }
  // The menu as a tree of {id, label, enabled, type, toggle, state, shortcut, children}.
  async menu() {
    const reply = await this.command("layout");
    if (reply.error) throw new Error(reply.error);
    const node = ([id, props, children]) => ({
      id,
      label: props.label ?? "",
      enabled: props.enabled ?? true,
      type: props.type ?? "standard",
      toggle: props["toggle-type"] ?? "",
      state: props["toggle-state"] ?? -1,
      shortcut: props.shortcut ?? null,
      children: children.map(node),
    });
    return node(reply[1]).children;
  }
  async click(id) {
    const reply = await this.command(`click ${id}`);
    if (reply.error) throw new Error(reply.error);
  }
  async stop() {
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) return;
    const done = once(this.proc, "exit");
    this.proc.stdin.end();
    await done;
  }
}

// dbusmenu escapes an underscore that is no mnemonic by doubling it; undo that for reading.
const shown = (item) => (item.type === "separator" ? "---" : item.label.replaceAll("__", "_"));
const lines = (items) => items.map((i) => `${shown(i)}${i.enabled ? "" : " (disabled)"}`);

const eventually = (what, probe, timeoutMs = 15000) => waitFor(probe, Boolean, { what, timeoutMs });

// The program with its tray, talking to `agent` (or to a socket nobody listens on).
function startDesktop(env, agent) {
  const socket = agent ? agent.socketPath : join(env.vars.XDG_RUNTIME_DIR, "no-agent.sock");
  return launch({ ...env.vars, KOVALIX_SOCKET: socket }, ["--hidden"]);
}

async function withSession(agentOptions, body) {
  const env = await makeEnv();
  const watcher = new Watcher();
  let agent, desktop;
  try {
    if (agentOptions) agent = await startMockAgent(env, agentOptions);
    await eventually("the watcher", () => watcher.hasEvent("ready"));
    desktop = startDesktop(env, agent);
    await eventually("the tray item", () => watcher.hasEvent("registered"), 30000);
    await body({ watcher, desktop, agent });
  } catch (e) {
    if (desktop) console.error(desktop.output());
    throw e;
  } finally {
    await desktop?.stop();
    await agent?.stop();
    await watcher.stop();
    await env.cleanup();
  }
}

// The theme name of a picture's symbolic icon, which a panel paints in its own colour.
const symbolic = (kind) => `io.kovalix.desktop-tray-${kind}-symbolic`;

// The host finds the named icon in the theme under the item's icon folder: the program run from
// the build tree hands over the build tree's folder, which holds the glyph as a vector.
function assertThemeIcon(item, kind) {
  assert.equal(item.IconName, symbolic(kind));
  assert.equal(item.IconThemePath, join(buildDir(), "icons"));
  const file = join(item.IconThemePath, "hicolor", "scalable", "status", `${item.IconName}.svg`);
  assert.ok(existsSync(file), `${file} is missing`);
  assert.match(readFileSync(file, "utf8"), /^<svg [^>]*viewBox="0 0 22 22"/);
}

async function quit(watcher, desktop) {
  const items = await watcher.menu();
  try {
    await watcher.click(items.find((i) => i.label === "Quit Kova").id);
  } catch (e) {
    // The program may be gone before its answer to the click has left.
    if (!/NoReply/.test(e.message)) throw e;
  }
  const { code, signal } = await desktop.ended(20000);
  assert.equal(signal, null, desktop.output());
  assert.equal(code, 0, desktop.output());
}

test("without an agent the tray offers how to start it, and quit ends the program", async () => {
  await withSession(null, async ({ watcher, desktop }) => {
    const item = await eventually("the first refresh", async () => {
      const props = await watcher.item();
      return props.Title === "Kova: not running" && props;
    });
    assert.equal(item.Id, "kova-tray");
    assert.equal(item.Status, "Active");
    assertThemeIcon(item, "disconnected");

    const menu = await watcher.menu();
    assert.deepEqual(lines(menu), [
      "Kova: not running (disabled)",
      "---",
      "How to start the agent…",
      "Open portal (disabled)",
      "Show window",
      "---",
      "Quit Kova",
    ]);
    assert.deepEqual(menu.at(-1).shortcut, [["Control", "q"]]);
    await quit(watcher, desktop);
  });
});

test("a running agent: peers, copy, toggle and the menu following the agent", async () => {
  await withSession({ state: "running", peers: 3 }, async ({ watcher, desktop, agent }) => {
    await eventually("the connected picture", async () => {
      const props = await watcher.item();
      return props.Title === "Kova: connected" && props.IconName === symbolic("connected");
    });
    const menu = await watcher.menu();
    const host = hostname();
    assert.deepEqual(lines(menu), [
      "Kova: connected (disabled)",
      `This device: ${host}  100.64.0.1`,
      "Peers (3)",
      "---",
      "Connected",
      "Open portal",
      "Show window",
      "---",
      "Quit Kova",
    ]);
    // Online first, names in byte order (upper case before lower case); labels are literal.
    assert.deepEqual(lines(menu[2].children), [
      "Office-Desktop  100.64.0.3  relay 2",
      "db_server_1  100.64.0.2  direct",
      "<img src=x onerror=alert(1)>  100.64.0.4  offline",
    ]);
    const toggle = menu[4];
    assert.equal(toggle.toggle, "checkmark");
    assert.equal(toggle.state, 1);

    // The device line copies its address only.
    await watcher.click(menu[1].id);
    const copied = await eventually("the clipboard", async () => {
      const text = await readClipboard();
      return text === "100.64.0.1" && text;
    });
    assert.equal(copied, "100.64.0.1");
    // A burst of copy clicks, as any program on the bus can send: the newest address is what
    // the clipboard holds, and the menu goes on answering.
    const [office, db] = menu[2].children;
    const burst = await watcher.command(`clicks 1000 ${office.id} ${db.id}`);
    assert.deepEqual(burst, { ok: true });
    await eventually("the newest address in the clipboard", async () => {
      return (await readClipboard()) === "100.64.0.2";
    });

    // Pause: the agent is asked to stop and the menu follows, updated in place.
    await watcher.click(toggle.id);
    const paused = await eventually("the stopped menu", async () => {
      const items = await watcher.menu();
      return items[0].label === "Kova: stopped" && items;
    });
    assert.equal(paused[4].id, toggle.id);
    assert.equal(shown(paused[4]), "Connect");
    assert.equal(paused[4].state, 0);
    // Setting the mark from the program is no click: exactly one change reached the agent,
    // also after the next refresh.
    await sleep(2500);
    const puts = await requestsTo(agent, "PUT", "/local/prefs");
    assert.equal(puts.length, 1);
    assert.equal(puts[0].body.want_running, false);

    // And back on.
    await watcher.click(paused[4].id);
    await eventually("the connected menu again", async () => {
      const items = await watcher.menu();
      return items[4].label === "Connected" && items[4].state === 1;
    });

    // A peer more: the submenu gains a line.
    await agent.control("POST", "/mock/peers", { count: 4 });
    await eventually("four peers", async () => (await watcher.menu())[2].label === "Peers (4)");

    // The agent goes away: the tray shows it as not running.
    agent.process.kill();
    await eventually("the not-running menu", async () => {
      const props = await watcher.item();
      return props.Title === "Kova: not running" && props.IconName === symbolic("disconnected");
    });
    await quit(watcher, desktop);
  });
});

test("without a tray host the program keeps running and following the agent", async () => {
  const env = await makeEnv();
  let agent, desktop;
  try {
    agent = await startMockAgent(env, { state: "running", peers: 2 });
    desktop = startDesktop(env, agent);
    // Several refreshes go by: the tray keeps following without errors and the program lives.
    await desktop.waitForOutput(/status: running/);
    await sleep(3000);
    assert.equal(desktop.process.exitCode, null, desktop.output());
    assert.doesNotMatch(desktop.output(), /tray update failed|ERROR|CRITICAL/);
  } finally {
    await desktop?.stop();
    await agent?.stop();
    await env.cleanup();
  }
});

test("the icon says the state to assistive technology and asks for attention for a sign-in", async () => {
  await withSession({ state: "needs_login" }, async ({ watcher, desktop, agent }) => {
    const attention = await eventually("the sign-in state", async () => {
      const props = await watcher.item();
      return props.Title === "Kova: needs login" && props;
    });
    assert.equal(attention.IconAccessibleDesc, "Kova: needs login");
    assert.equal(attention.Status, "NeedsAttention");
    // The same picture both ways, for hosts that show only one of them.
    assertThemeIcon(attention, "attention");
    assert.equal(attention.AttentionIconName, symbolic("attention"));
    assert.equal(attention.AttentionAccessibleDesc, "Kova: needs login");

    // Signed in: active again, and the description follows.
    await agent.control("POST", "/mock/state", { state: "running" });
    const running = await eventually("the connected state", async () => {
      const props = await watcher.item();
      return props.IconAccessibleDesc === "Kova: connected" && props;
    });
    assert.equal(running.Status, "Active");
    assertThemeIcon(running, "connected");
    await quit(watcher, desktop);
  });
});
