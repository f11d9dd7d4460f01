// The program under a Wayland compositor (Weston inside the virtual X server), on GTK's Wayland
// backend: window, page, status and the tray over StatusNotifier, and a desktop without a tray,
// with no complaint from GLib or GTK on the way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";

import { waitFor } from "./lib/kova.mjs";
import { useKova } from "./lib/fixture.mjs";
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

let bus, host, weston;
const kova = useKova(async (k) => {
  bus = k.own(await privateBus());
  host = k.own(await startTrayHost(bus.address));
  weston = k.own(await startWeston(k.env));
  await k.startAgent({ state: "running", peers: 3 });
  await k.startApp({ extraEnv: { ...weston.extraEnv, DBUS_SESSION_BUS_ADDRESS: bus.address } });
});

/** The environment of another start in the Wayland session, on the bus at `address`. */
const waylandVars = (address, extra = {}) => ({
  ...weston.vars,
  KOVALIX_SOCKET: kova.agent.socketPath,
  DBUS_SESSION_BUS_ADDRESS: address,
  ...extra,
});

test("the window shows the page with the agent's status, and the tray registers", async () => {
  assert.equal(await kova.app.execute("return location.href"), "kova://app/index.html");
  await waitFor(
    () => pill(kova.app),
    (p) => p === "connected",
    { what: "the connected status" },
  );
  assert.equal(await visibility(kova.app), "visible");
  await waitFor(() => host.registered(), Boolean, { what: "the tray item", timeoutMs: 20000 });
});

test("hiding, showing again through a second start, and refreshes go by without complaint", async () => {
  await kova.app.invoke("hide_window", null);
  await waitFor(
    () => visibility(kova.app),
    (v) => v === "hidden",
    { what: "the window to hide" },
  );
  const second = launch(waylandVars(bus.address));
  assert.deepEqual(await second.ended(), { code: 0, signal: null }, second.output());
  await waitFor(
    () => visibility(kova.app),
    (v) => v === "visible",
    { what: "the window to show again" },
  );
  // Several status refreshes (one every 2 s) while shown, with a change of state on the way.
  await kova.agent.control("POST", "/mock/state", { state: "stopped" });
  await waitFor(
    () => pill(kova.app),
    (p) => p === "stopped",
    { what: "the stopped status" },
  );
  await kova.agent.control("POST", "/mock/state", { state: "running" });
  await waitFor(
    () => pill(kova.app),
    (p) => p === "connected",
    { what: "the connected status again" },
  );
  await sleep(6000);
  const log = fullLog(kova.app);
  assert.match(log, /status: running/);
  assert.deepEqual(log.match(glibTrouble) ?? [], [], log);
});

test("without a tray host it starts, says so once and complains about nothing", async () => {
  const bare = await privateBus();
  const run = launch(waylandVars(bare.address));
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
  const run = launch(waylandVars(bare.address, { WAYLAND_DEBUG: "1" }));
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
