// The real tray end to end: kovalix-desktop under Xvfb registers its icon with a fake
// StatusNotifier host on a private D-Bus session; the test reads the icon's properties and menu
// over D-Bus, clicks items the way a desktop does and watches the mock agent and the clipboard.
// Run by ctest as: dbus-run-session -- xvfb-run -a node --test tray.test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

const { KOVA_DESKTOP, KOVA_MOCK_AGENT, KOVA_FAKE_WATCHER } = process.env;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function exited(proc, signal) {
  if (proc.exitCode !== null || proc.signalCode !== null) return;
  const done = once(proc, "exit");
  if (signal) proc.kill(signal);
  await done;
}

async function eventually(what, fn, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await fn();
      if (value !== undefined && value !== false) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    }
    await sleep(100);
  }
}

// The fake host: one JSON line per event or command reply.
class Watcher {
  constructor() {
    this.proc = spawn(KOVA_FAKE_WATCHER, [], {
      stdio: ["pipe", "pipe", "inherit"],
      env: { ...process.env, ASAN_OPTIONS: "detect_leaks=0" },
    });
    this.events = [];
    this.replies = [];
    this.waiting = null;
    readline.createInterface({ input: this.proc.stdout }).on("line", (line) => {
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
    this.proc.stdin.end();
    await exited(this.proc);
  }
}

// dbusmenu escapes an underscore that is no mnemonic by doubling it; undo that for reading.
const shown = (item) => (item.type === "separator" ? "---" : item.label.replaceAll("__", "_"));
const lines = (items) => items.map((i) => `${shown(i)}${i.enabled ? "" : " (disabled)"}`);

function mockControl(socketPath, method, route, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ socketPath, method, path: route }, (res) => {
      let data = "";
      res.on("data", (chunk) => (data += chunk));
      res.on("end", () => resolve({ status: res.statusCode, body: data }));
    });
    req.on("error", reject);
    if (body !== undefined) {
      req.setHeader("Content-Type", "application/json");
      req.end(JSON.stringify(body));
    } else {
      req.end();
    }
  });
}

async function startMockAgent(dir, args) {
  const socket = path.join(dir, "agent.sock");
  const proc = spawn(KOVA_MOCK_AGENT, ["--socket", socket, ...args], { stdio: "ignore" });
  await eventually("the mock agent socket", () => fs.existsSync(socket));
  return { proc, socket };
}

function startDesktop(dir, socket) {
  const env = {
    ...process.env,
    KOVALIX_SOCKET: socket,
    NO_AT_BRIDGE: "1",
    XDG_RUNTIME_DIR: dir,
    XDG_DATA_HOME: path.join(dir, "data"),
    XDG_CACHE_HOME: path.join(dir, "cache"),
    // GTK and WebKit keep caches until exit that the leak checker would report.
    ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ""}:detect_leaks=0`,
  };
  // Output goes to a file, not a pipe: the web engine's helper processes inherit it and may
  // outlive a killed program for a while.
  const logPath = path.join(dir, "desktop.log");
  const out = fs.openSync(logPath, "w");
  const proc = spawn(KOVA_DESKTOP, ["--hidden"], { env, stdio: ["ignore", out, out] });
  fs.closeSync(out);
  proc.log = () => fs.readFileSync(logPath, "utf8");
  return proc;
}

async function withSession(agentArgs, body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kova-tray-"));
  fs.chmodSync(dir, 0o700);
  const watcher = new Watcher();
  const agent = agentArgs ? await startMockAgent(dir, agentArgs) : null;
  let desktop;
  try {
    await eventually("the watcher", () => watcher.hasEvent("ready"));
    desktop = startDesktop(dir, agent ? agent.socket : path.join(dir, "no-agent.sock"));
    await eventually("the tray item", () => watcher.hasEvent("registered"), 30000);
    await body({ watcher, desktop, agent, dir });
  } catch (e) {
    if (desktop) console.error(desktop.log());
    throw e;
  } finally {
    if (desktop) await exited(desktop, "SIGKILL");
    if (agent) await exited(agent.proc, "SIGTERM");
    await watcher.stop();
    // The web engine's helper processes may still be writing their caches for a moment.
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

async function quit(watcher, desktop) {
  const items = await watcher.menu();
  const exited = once(desktop, "exit");
  try {
    await watcher.click(items.find((i) => i.label === "Quit Kova").id);
  } catch (e) {
    // The program may be gone before its answer to the click has left.
    if (!/NoReply/.test(e.message)) throw e;
  }
  let timer;
  const [code, signal] = await Promise.race([
    exited,
    new Promise((resolve) => (timer = setTimeout(() => resolve(["timeout", null]), 20000))),
  ]);
  clearTimeout(timer);
  assert.equal(signal, null, desktop.log());
  assert.equal(code, 0, desktop.log());
}

test("without an agent the tray offers how to start it, and quit ends the program", async () => {
  await withSession(null, async ({ watcher, desktop }) => {
    const item = await eventually("the first refresh", async () => {
      const props = await watcher.item();
      return props.Title === "Kova: not running" && props;
    });
    assert.equal(item.Id, "kova-tray");
    assert.equal(item.Status, "Active");
    assert.match(item.IconName, /^\/.*\/tray-disconnected\.png$/);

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
  await withSession(["--state", "running", "--peers", "3"], async ({ watcher, desktop, agent }) => {
    await eventually("the connected picture", async () => {
      const props = await watcher.item();
      return props.Title === "Kova: connected" && /tray-connected\.png$/.test(props.IconName);
    });
    const menu = await watcher.menu();
    const host = os.hostname();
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
    const copied = await eventually("the clipboard", () => {
      const text = execFileSync("xclip", ["-o", "-selection", "clipboard"], {
        timeout: 2000,
      }).toString();
      return text === "100.64.0.1" && text;
    });
    assert.equal(copied, "100.64.0.1");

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
    const requests = JSON.parse((await mockControl(agent.socket, "GET", "/mock/requests")).body);
    const puts = requests.filter((r) => r.method === "PUT" && r.path === "/local/prefs");
    assert.equal(puts.length, 1);
    assert.equal(JSON.parse(puts[0].body).want_running, false);

    // And back on.
    await watcher.click(paused[4].id);
    await eventually("the connected menu again", async () => {
      const items = await watcher.menu();
      return items[4].label === "Connected" && items[4].state === 1;
    });

    // A peer more: the submenu gains a line.
    await mockControl(agent.socket, "POST", "/mock/peers", { count: 4 });
    await eventually("four peers", async () => (await watcher.menu())[2].label === "Peers (4)");

    // The agent goes away: the tray shows it as not running.
    agent.proc.kill();
    await eventually("the not-running menu", async () => {
      const props = await watcher.item();
      return props.Title === "Kova: not running" && /tray-disconnected\.png$/.test(props.IconName);
    });
    await quit(watcher, desktop);
  });
});

test("without a tray host the program keeps running and following the agent", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kova-tray-"));
  const agent = await startMockAgent(dir, ["--state", "running", "--peers", "2"]);
  const desktop = startDesktop(dir, agent.socket);
  try {
    // Several refreshes go by: the tray keeps following without errors and the program lives.
    await eventually("a refresh", () => /status: running/.test(desktop.log()));
    await sleep(3000);
    assert.equal(desktop.exitCode, null, desktop.log());
    assert.doesNotMatch(desktop.log(), /tray update failed|ERROR|CRITICAL/);
  } finally {
    await exited(desktop, "SIGKILL");
    await exited(agent.proc, "SIGTERM");
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
});
