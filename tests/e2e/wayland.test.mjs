// The program under a Wayland compositor (Weston inside the virtual X server), on GTK's Wayland
// backend: window, page, status and the tray over StatusNotifier, and a desktop without a tray,
// with no complaint from GLib or GTK on the way.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";

import { makeEnv, startApp, startMockAgent, waitFor } from "./lib/kova.mjs";
import {
  fullLog,
  glibTrouble,
  launch,
  privateBus,
  startTrayHost,
  startWeston,
} from "./lib/desktop.mjs";

const pill = (app) =>
  app.execute("const p = document.querySelector('.pill'); return p ? p.textContent : null");
const visibility = (app) => app.execute("return document.visibilityState");

let env, bus, host, weston, agent, app;
before(async () => {
  env = await makeEnv();
  bus = await privateBus();
  host = await startTrayHost(bus.address);
  weston = await startWeston(env);
  agent = await startMockAgent(env, { state: "running", peers: 3 });
  app = await startApp(env, {
    agent,
    extraEnv: { ...weston.extraEnv, DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
});
after(async () => {
  await app?.stop();
  await agent?.stop();
  await weston?.stop();
  await host?.stop();
  await bus?.stop();
  await env?.cleanup();
});

test("the window shows the page with the agent's status, and the tray registers", async () => {
  assert.equal(await app.execute("return location.href"), "kova://app/index.html");
  await waitFor(
    () => pill(app),
    (p) => p === "connected",
    { what: "the connected status" },
  );
  assert.equal(await visibility(app), "visible");
  await waitFor(() => host.registered(), Boolean, { what: "the tray item", timeoutMs: 20000 });
});

test("hiding, showing again through a second start, and refreshes go by without complaint", async () => {
  await app.invoke("hide_window", null);
  await waitFor(
    () => visibility(app),
    (v) => v === "hidden",
    { what: "the window to hide" },
  );
  const vars = {
    ...weston.vars,
    KOVALIX_SOCKET: agent.socketPath,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
  };
  const second = launch(vars);
  assert.deepEqual(await second.ended(), { code: 0, signal: null }, second.output());
  await waitFor(
    () => visibility(app),
    (v) => v === "visible",
    { what: "the window to show again" },
  );
  // Several status refreshes (one every 2 s) while shown, with a change of state on the way.
  await agent.control("POST", "/mock/state", { state: "stopped" });
  await waitFor(
    () => pill(app),
    (p) => p === "stopped",
    { what: "the stopped status" },
  );
  await agent.control("POST", "/mock/state", { state: "running" });
  await waitFor(
    () => pill(app),
    (p) => p === "connected",
    { what: "the connected status again" },
  );
  await sleep(6000);
  const log = fullLog(app);
  assert.match(log, /status: running/);
  assert.deepEqual(log.match(glibTrouble) ?? [], [], log);
});

test("without a tray host it starts, says so once and complains about nothing", async () => {
  const bare = await privateBus();
  const vars = {
    ...weston.vars,
    KOVALIX_SOCKET: agent.socketPath,
    DBUS_SESSION_BUS_ADDRESS: bare.address,
  };
  const run = launch(vars);
  try {
    await run.waitForOutput(/no system tray is available/);
    await run.waitForOutput(/status: running/);
    await sleep(3000);
  } finally {
    await run.stop();
    await bare.stop();
  }
  assert.equal(run.output().match(/no system tray is available/g).length, 1, run.output());
  assert.deepEqual(run.output().match(glibTrouble) ?? [], [], run.output());
});

test("the window's application id is the desktop entry's name, so the dock matches the two", async () => {
  const bare = await privateBus();
  // The client side of the protocol, as libwayland logs it: each request with its arguments.
  const vars = {
    ...weston.vars,
    KOVALIX_SOCKET: agent.socketPath,
    DBUS_SESSION_BUS_ADDRESS: bare.address,
    WAYLAND_DEBUG: "1",
  };
  const run = launch(vars);
  try {
    await run.waitForOutput(/xdg_toplevel@\d+\.set_app_id\(/);
  } finally {
    await run.stop();
    await bare.stop();
  }
  const ids = [...run.output().matchAll(/xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)/g)].map(
    (m) => m[1],
  );
  assert.ok(ids.length > 0, "no application id was set");
  assert.deepEqual([...new Set(ids)], ["io.kovalix.desktop"]);
});
