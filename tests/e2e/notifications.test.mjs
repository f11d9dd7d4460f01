// Desktop notifications on the real program: a recording stand-in for the desktop's
// notification service on the session bus, the mock agent made to stop, to want a sign-in, to
// die and to restart, and the page's own pause and switch. A loss is announced only after it
// lasted 10 s, so each step waits that long; the steps share one program and one agent.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { spawn } from "node:child_process";
import { once } from "node:events";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, waitFor } from "./lib/kova.mjs";
import { useKova } from "./lib/fixture.mjs";
import { fullLog } from "./lib/desktop.mjs";

// Long enough for a loss to be announced: the 10-second quiet period, a 2-second refresh and
// room for a busy machine.
const ANNOUNCED_WITHIN_MS = 30000;
// How long a change that must stay unannounced is watched.
const QUIET_WATCH_MS = 16000;

const DISCONNECTED = "Kova is disconnected";
const CONNECTED_AGAIN = "Kova is connected again";

/** The stand-in notification service on the test's session bus, once it owns its name. */
async function startNotificationService(vars) {
  const child = spawn(join(buildDir(), "kova-fake-notifications"), [], {
    env: vars,
    stdio: ["pipe", "pipe", "inherit"],
  });
  const events = [];
  createInterface({ input: child.stdout }).on("line", (line) => events.push(JSON.parse(line)));
  await waitFor(() => events.some((e) => e.event === "ready"), Boolean, {
    what: "the notification service",
  });
  return {
    events,
    shown: () => events.filter((e) => e.event === "notify"),
    click: (id) => child.stdin.write(`invoke ${id} default\n`),
    /** A line command of the stand-in (see fake_notifications.cpp). */
    send: (line) => child.stdin.write(`${line}\n`),
    async stop() {
      if (child.exitCode !== null) return;
      child.stdin.end();
      const done = once(child, "exit");
      if (!(await Promise.race([done.then(() => true), sleep(3000).then(() => false)]))) {
        child.kill("SIGKILL");
        await done;
      }
    },
  };
}

describe("desktop notifications", () => {
  let service;
  const said = () => service.shown().map((n) => `${n.summary} / ${n.body}`);

  const setAgentState = async (state) =>
    assert.equal((await kova.agent.control("POST", "/mock/state", { state })).status, 200);
  const appState = async () => {
    const r = await kova.app.invoke("get_status");
    return r.ok ? (r.value.status?.state ?? "none") : "error";
  };
  const waitForState = (state) =>
    waitFor(appState, (s) => s === state, { timeoutMs: 20000, what: `the state ${state}` });
  /** Waits for the count of notifications to reach `count`, then checks them all. */
  const expectSaid = async (expected) => {
    await waitFor(said, (s) => s.length >= expected.length, {
      timeoutMs: ANNOUNCED_WITHIN_MS,
      what: `notification ${expected.at(-1)}`,
    });
    assert.deepEqual(said(), expected);
  };
  const expectNothingNew = async (expected) => {
    await sleep(QUIET_WATCH_MS);
    assert.deepEqual(said(), expected);
  };
  const switchNamed = (name) =>
    kova.app.execute(
      "const s = document.querySelector(`[role=switch][aria-label='${arguments[0]}']`); return s ? [s.getAttribute('aria-checked'), s.disabled] : null;",
      [name],
    );
  async function openSettings() {
    await kova.app.session.waitForElement("button[aria-label=Settings]", { timeoutMs: 15000 });
    await kova.app.session.click("button[aria-label=Settings]");
    for (const name of ["Connected", "Desktop notifications"]) {
      await waitFor(
        () => switchNamed(name),
        (s) => s !== null && s[1] === false,
        { what: `the ${name} switch` },
      );
    }
  }
  async function pressSwitch(name, expected) {
    await kova.app.session.click(`[role=switch][aria-label='${name}']`);
    await waitFor(
      () => switchNamed(name),
      (s) => s !== null && s[0] === expected && s[1] === false,
      { what: `the ${name} switch to read ${expected}` },
    );
  }

  const kova = useKova(async (k) => {
    service = k.own(await startNotificationService(k.env.vars));
    await k.startAgent({ state: "running", peers: 2 });
    await k.startApp();
    await waitForState("running");
  });

  const history = [];

  test("a stopped agent is announced once, a click shows the window, the return is announced", async () => {
    await kova.app.invoke("hide_window");
    await waitFor(kova.app.windowState, (s) => s === "unmapped", { what: "the window to hide" });
    await setAgentState("stopped");
    history.push(`${DISCONNECTED} / The agent stopped`);
    await expectSaid(history);

    const [first] = service.shown();
    assert.equal(first.app_name, "Kova");
    assert.equal(first.app_icon, "io.kovalix.desktop");
    assert.equal(first.replaces_id, 0);
    assert.deepEqual(
      first.actions.filter((_, i) => i % 2 === 0),
      ["default"],
    );
    assert.ok(first.hints.includes("image-data") && first.hints.includes("desktop-entry"));

    // Another program's notification is not ours to answer.
    service.click(first.id + 100);
    await sleep(1000);
    assert.equal(await kova.app.windowState(), "unmapped");
    service.click(first.id);
    await waitFor(kova.app.windowState, (s) => s === "mapped", { what: "the window to show" });

    await setAgentState("running");
    history.push(`${CONNECTED_AGAIN} / `);
    await expectSaid(history);
    // The newer notification replaces the older one.
    assert.equal(service.shown().at(-1).replaces_id, first.id);
  });

  test("a sign-in the agent asks for is announced, and so is signing in again", async () => {
    assert.equal((await kova.agent.control("POST", "/local/logout")).status, 200);
    history.push(`${DISCONNECTED} / Sign-in needed`);
    await expectSaid(history);
    await setAgentState("running");
    history.push(`${CONNECTED_AGAIN} / `);
    await expectSaid(history);
  });

  test("an agent that dies is announced, and its return", async () => {
    kova.agent.process.kill("SIGKILL");
    history.push(`${DISCONNECTED} / The agent is not running`);
    await expectSaid(history);
    await kova.startAgent({ state: "running", peers: 2, socket: kova.agent.socketPath });
    history.push(`${CONNECTED_AGAIN} / `);
    await expectSaid(history);
  });

  test("an agent restart of 3 seconds is not news", async () => {
    await waitForState("running");
    kova.agent.process.kill("SIGKILL");
    await waitForState("none");
    await sleep(3000);
    await kova.startAgent({ state: "running", peers: 2, socket: kova.agent.socketPath });
    await waitForState("running");
    await expectNothingNew(history);
  });

  test("a pause and a resume from the page are not news", async () => {
    await openSettings();
    await pressSwitch("Connected", "false");
    await waitForState("stopped");
    await expectNothingNew(history);
    await pressSwitch("Connected", "true");
    await waitForState("running");
    await sleep(4000);
    assert.deepEqual(said(), history);
  });

  test("switched off, nothing is announced, also after a restart", async () => {
    await pressSwitch("Desktop notifications", "false");
    const file = join(kova.env.vars.XDG_CONFIG_HOME, "io.kovalix.desktop", "settings.json");
    assert.deepEqual(JSON.parse(await readFile(file, "utf8")), {
      notifications: false,
      free_memory_when_hidden: true,
    });
    await setAgentState("stopped");
    await expectNothingNew(history);
    await setAgentState("running");
    await waitForState("running");

    await kova.app.stop();
    await kova.startApp();
    assert.deepEqual((await kova.app.invoke("get_settings")).value, {
      notifications: false,
      free_memory_when_hidden: true,
    });
    await openSettings();
    assert.deepEqual(await switchNamed("Desktop notifications"), ["false", false]);
    await waitForState("running");
    await setAgentState("needs_login");
    await expectNothingNew(history);
  });
});

describe("a slow or failing notification service", () => {
  let service;
  const setAgentState = async (state) =>
    assert.equal((await kova.agent.control("POST", "/mock/state", { state })).status, 200);
  const waitForEvent = (what, pick) =>
    waitFor(
      () => service.events.findIndex(pick),
      (i) => i >= 0,
      {
        timeoutMs: ANNOUNCED_WITHIN_MS,
        what,
      },
    );

  const kova = useKova(async (k) => {
    service = k.own(await startNotificationService(k.env.vars));
    await k.startAgent({ state: "running", peers: 2 });
    const app = await k.startApp({ extraEnv: { KOVA_LOG: "debug" } });
    await app.invoke("hide_window");
    await waitFor(app.windowState, (s) => s === "unmapped", { what: "the window to hide" });
  });

  test("an answer that comes after 10 s still names the notification: its click counts and the next one replaces it", async () => {
    service.send("delay 10000");
    await setAgentState("stopped");
    const first =
      service.events[await waitForEvent(DISCONNECTED, (e) => e.summary === DISCONNECTED)];
    // Back at once: the next notification is due while the service has not answered yet.
    await setAgentState("running");
    const next = await waitForEvent(CONNECTED_AGAIN, (e) => e.summary === CONNECTED_AGAIN);
    const answered = service.events.findIndex((e) => e.event === "answered" && e.id === first.id);
    assert.ok(answered >= 0 && answered < next, JSON.stringify(service.events));
    assert.equal(service.events[next].replaces_id, first.id);
    assert.equal(service.shown().length, 2);

    service.click(first.id);
    await waitFor(kova.app.windowState, (s) => s === "mapped", { what: "the window to show" });
  });

  test("the service's error text reaches the log escaped", async () => {
    service.send("delay 0");
    service.send(String.raw`fail boom\n[kova] forged\e[31m`);
    await kova.app.invoke("hide_window");
    await setAgentState("stopped");
    await waitForEvent("the failed call", (e) => e.event === "failed");
    const line = String.raw`notification not shown: GDBus.Error:org.freedesktop.DBus.Error.Failed: boom\n[kova] forged\x1b[31m`;
    await waitFor(() => fullLog(kova.app).includes(line), Boolean, {
      what: "the escaped error line",
    });
    assert.doesNotMatch(fullLog(kova.app), /^\[kova\] forged/m);
    assert.ok(!fullLog(kova.app).includes("\x1b[31m"), "a raw escape reached the log");
  });
});
