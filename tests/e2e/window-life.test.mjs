// The window's life beside the tray, run without WebDriver (an automation session keeps the
// page for good): a hidden start loads no page, a page out of sight is given up and built again
// with the newest status, a page holding the user's input is kept, and a window process that
// dies never takes the tray with it. Read from /proc, the tray over D-Bus, the window's pixels
// and the log.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { launch, privateBus } from "./lib/desktop.mjs";
import { buildDir, waitFor } from "./lib/kova.mjs";
import { openKova } from "./lib/fixture.mjs";
import { descendants } from "./lib/webdriver.mjs";

const run = promisify(execFile);
const x11 = join(dirname(fileURLToPath(import.meta.url)), "lib", "x11.py");

// What runs below the program: its window process, the page's and the engine's network process.
function tree(pid) {
  return descendants(pid).flatMap((child) => {
    try {
      const cmdline = readFileSync(`/proc/${child}/cmdline`, "utf8");
      const stat = readFileSync(`/proc/${child}/stat`, "utf8");
      if (stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z")) return [];
      if (cmdline.includes("kovalix-desktop-window")) return [{ pid: child, kind: "window" }];
      if (cmdline.includes("WebKitWebProcess")) return [{ pid: child, kind: "page" }];
      if (cmdline.includes("WebKitNetworkProcess")) return [{ pid: child, kind: "network" }];
      return [{ pid: child, kind: "other" }];
    } catch {
      return [];
    }
  });
}
// The window manager's view of the window, and its close request (x11.py; Xvfb has no window
// manager). A slow machine gets the time it needs.
async function x11Call(...args) {
  try {
    return (await run("python3", [x11, ...args], { timeout: 20000 })).stdout.trim();
  } catch (e) {
    throw new Error(
      `x11.py ${args.join(" ")}: ${e.code ?? ""} ${e.signal ?? ""} ${e.stderr ?? ""}`,
      { cause: e },
    );
  }
}
const windowState = () => x11Call("state", "Kova");
const closeWindow = () => x11Call("close", "Kova");

const kinds = (pid) =>
  tree(pid)
    .map((p) => p.kind)
    .sort();
// Waits until what runs below the program passes `test`.
const waitForKinds = (program, test, what, timeoutMs = 10000) =>
  waitFor(() => kinds(program.process.pid), test, { what, timeoutMs });
// Shows the window as a user does from the application menu: a second start hands over and ends.
async function showAgain(vars) {
  const second = launch(vars);
  assert.equal((await second.ended()).code, 0, second.output());
}

// The window's pixels (4 bytes each); null while it is not shown.
async function shot() {
  try {
    const { stdout } = await run("python3", [x11, "shot", "Kova"], {
      encoding: "buffer",
      maxBuffer: 64 * 1024 * 1024,
      timeout: 10000,
    });
    return stdout.subarray(stdout.indexOf(10) + 1);
  } catch {
    return null;
  }
}
// The share of pixels that differ between two pictures of the same size.
function difference(a, b) {
  if (!a || !b || a.length !== b.length) return 1;
  let differ = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) differ += 1;
  }
  return differ / (a.length / 4);
}
// A picture that stays the same for a second (the page has drawn what it has).
async function settledShot(what) {
  let last = null;
  return waitFor(
    async () => {
      const now = await shot();
      const settled = now && last && difference(now, last) < 0.002 ? now : null;
      last = now;
      return settled;
    },
    Boolean,
    { timeoutMs: 30000, intervalMs: 1000, what },
  );
}

// A StatusNotifier host on `address` that answers questions about the item, as a panel does.
function trayWatcher(address) {
  const child = spawn(join(buildDir(), "kova-fake-sni-watcher"), [], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, ASAN_OPTIONS: "detect_leaks=0" },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const events = [];
  let waiting = null;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if (message.event) events.push(message);
    else if (waiting) {
      const resolve = waiting;
      waiting = null;
      resolve(message);
    }
  });
  return {
    has: (name) => events.some((e) => e.event === name),
    item: () =>
      new Promise((resolve, reject) => {
        waiting = resolve;
        child.stdin.write("item\n");
        setTimeout(() => reject(new Error("the tray item did not answer")), 10000).unref();
      }),
    async stop() {
      if (child.exitCode !== null) return;
      const done = once(child, "exit");
      child.kill("SIGTERM");
      await done;
    },
  };
}

// A test's agent and the environment of its program: the page given up 2 s out of sight, with
// `bus` a session bus of its own with a tray host that answers. start(args) starts the program,
// stopped after the test.
async function session(t, { agentState = "running", bus = false, extra = {} } = {}) {
  const kova = await openKova(t, { agent: { state: agentState, peers: 0 } });
  const vars = kova.vars({ KOVA_PAGE_RELEASE_SECONDS: "2", ...extra });
  let watcher = null;
  if (bus) {
    const own = kova.own(await privateBus());
    vars.DBUS_SESSION_BUS_ADDRESS = own.address;
    watcher = kova.own(trayWatcher(own.address));
    await waitFor(() => watcher.has("ready"), Boolean, { what: "the tray host" });
  }
  const start = (args = []) => kova.own(launch(vars, args));
  return { agent: kova.agent, vars, watcher, start };
}

test("a hidden start loads no page until the window is shown, while the tray follows the agent", async (t) => {
  const { agent, vars, watcher, start } = await session(t, { bus: true });
  const program = start(["--hidden"]);
  await waitFor(() => watcher.has("registered"), Boolean, {
    timeoutMs: 30000,
    what: "the tray item",
  });
  const title = async () => (await watcher.item()).Title;
  await waitFor(title, (v) => v === "Kova: connected", { what: "the connected tray" });
  await agent.control("POST", "/mock/state", { state: "stopped" });
  await waitFor(title, (v) => v !== "Kova: connected", { what: "the tray following the agent" });
  await sleep(2000);
  assert.deepEqual(kinds(program.process.pid), [], program.output());
  // The process that runs all day holds nothing of the web engine.
  const maps = readFileSync(`/proc/${program.process.pid}/maps`, "utf8");
  assert.doesNotMatch(maps, /libwebkit2gtk|libjavascriptcoregtk/);

  // Shown (a second start hands over): the window process and its page start.
  await showAgain(vars);
  await waitForKinds(
    program,
    (k) => k.includes("page") && k.includes("window"),
    "the window and page processes",
    30000,
  );
  await waitFor(
    () => windowState(),
    (s) => s === "mapped",
    { what: "the shown window" },
  );
  // The window's class is the desktop entry's name, which docks match windows by.
  assert.equal(await x11Call("class", "Kova"), "io.kovalix.desktop io.kovalix.desktop");
});

test("a page out of sight is given up, whole, and built again with the newest status", async (t) => {
  const { agent, vars, start } = await session(t);
  const program = start();
  await waitForKinds(program, (k) => k.includes("page"), "the page's process", 30000);
  const running = await settledShot("the running status drawn");
  await agent.control("POST", "/mock/state", { state: "stopped" });
  const stopped = await waitFor(
    async () => {
      const now = await settledShot("the stopped status drawn");
      return difference(now, running) > 0.01 ? now : null;
    },
    Boolean,
    { timeoutMs: 40000, what: "the stopped status drawn" },
  );
  await agent.control("POST", "/mock/state", { state: "running" });
  await waitFor(async () => difference(await shot(), running) < 0.01, Boolean, {
    timeoutMs: 20000,
    what: "the running status drawn again",
  });

  // Hidden: after the time out of sight nothing of the engine is left.
  await closeWindow();
  await program.waitForOutput(/page given up after 2 s out of sight/);
  await waitForKinds(program, (k) => k.length === 0, "no window, page or network process");
  assert.equal((program.output().match(/page given up/g) ?? []).length, 1);
  assert.doesNotMatch(program.output(), /window process ended/);

  // The agent moves on while nobody looks; showing the window paints where it is now.
  await agent.control("POST", "/mock/state", { state: "stopped" });
  await sleep(2500);
  await showAgain(vars);
  await program.waitForOutput(/page built again/);
  await waitFor(async () => difference(await shot(), stopped) < 0.01, Boolean, {
    timeoutMs: 30000,
    what: "the newest status painted",
  });
  // An end asked for is no crash: the restart policy did not count it.
  assert.doesNotMatch(program.output(), /ended \(|soon after its start/);
});

test("a page that holds the user's typing is kept while hidden, as it was", async (t) => {
  const { vars, start } = await session(t, { agentState: "needs_login" });
  const program = start();
  await waitForKinds(program, (k) => k.includes("page"), "the page's process", 30000);
  const form = await settledShot("the sign-in form drawn");
  // The e-mail field has the focus when the form shows.
  await x11Call("type", "Kova", "someone");
  const typed = await waitFor(
    async () => {
      const now = await settledShot("the typed address drawn");
      return difference(now, form) > 0.0005 ? now : null;
    },
    Boolean,
    { timeoutMs: 20000, what: "the typed address drawn" },
  );
  const page = tree(program.process.pid).find((p) => p.kind === "page").pid;
  await closeWindow();
  await waitFor(
    () => windowState(),
    (s) => s === "unmapped",
    { what: "the hidden window" },
  );
  await sleep(7000); // Three times the time out of sight.
  assert.doesNotMatch(program.output(), /page given up/);
  assert.ok(
    tree(program.process.pid).some((p) => p.pid === page),
    "the same page process",
  );
  await showAgain(vars);
  await waitFor(async () => difference(await shot(), typed) < 0.002, Boolean, {
    timeoutMs: 20000,
    what: "the form as it was left",
  });
});

test("a window process killed at its start five times never takes the tray down", async (t) => {
  const { watcher, start } = await session(t, { bus: true });
  const program = start();
  await waitFor(() => watcher.has("registered"), Boolean, {
    timeoutMs: 30000,
    what: "the tray item",
  });
  const killed = new Set();
  for (let i = 0; i < 5; i += 1) {
    const pid = await waitFor(
      () => tree(program.process.pid).find((p) => p.kind === "window" && !killed.has(p.pid))?.pid,
      Boolean,
      { timeoutMs: 40000, intervalMs: 5, what: `window process ${i + 1}` },
    );
    process.kill(pid, "SIGKILL");
    killed.add(pid);
  }
  // The tray item stays registered and answers meanwhile.
  assert.equal(program.process.exitCode, null, program.output());
  assert.equal((await watcher.item()).Title, "Kova: connected");
  await program.waitForOutput(/soon after its start; starting it again in 16 s/);
  // After the waits the window comes back with the status.
  await waitForKinds(program, (k) => k.includes("page"), "the page after the waits", 40000);
  await waitFor(
    () => windowState(),
    (s) => s === "mapped",
    { what: "the window shown again" },
  );
  await settledShot("the status drawn");
});
