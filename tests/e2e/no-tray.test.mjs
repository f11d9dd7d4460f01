// A desktop without a tray host: the window stays reachable in the taskbar, closing it
// minimises it, and a host that starts later takes the icon.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { waitFor } from "./lib/kova.mjs";
import { useKova } from "./lib/fixture.mjs";
import { fullLog, glibTrouble, launch, privateBus, startTrayHost } from "./lib/desktop.mjs";

const run = promisify(execFile);
const x11 = join(dirname(fileURLToPath(import.meta.url)), "lib", "x11.py");
const x11Ask = async (command) =>
  (await run("python3", [x11, command, "Kova"], { timeout: 10000 })).stdout.trim();
const noTray = /no system tray is available/g;

// The program's session bus has no tray host until a test starts one.
let bus, host;
const kova = useKova(async (k) => {
  bus = k.own(await privateBus());
  await k.startAgent({ state: "running", peers: 2 });
  await k.startApp({ extraEnv: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
});

test("without a tray host the window is in the taskbar and closing minimises it", async () => {
  await waitFor(() => fullLog(kova.app).match(noTray), Boolean, { what: "the no-tray line" });
  assert.equal(await kova.app.windowState(), "mapped");
  assert.equal(await x11Ask("taskbar"), "listed");
  assert.equal(await x11Ask("close-watch"), "minimised");
  // The page keeps running in the minimised window.
  assert.equal(await kova.app.execute("return document.readyState"), "complete");
  assert.equal(fullLog(kova.app).match(noTray).length, 1);
});

test("a tray host that starts later takes the icon, and closing hides again", async () => {
  host = kova.own(await startTrayHost(bus.address));
  await waitFor(() => host.registered(), Boolean, {
    what: "the tray item to register",
    timeoutMs: 20000,
  });
  assert.equal(await x11Ask("close-watch"), "hidden");
  await waitFor(
    () => kova.app.windowState(),
    (s) => s === "unmapped",
    { what: "the window to hide" },
  );
});

test("when the host goes away the window is reachable again and Ctrl+Q ends the program", async () => {
  await host.stop();
  await waitFor(() => fullLog(kova.app).match(noTray)?.length === 2, Boolean, {
    what: "the no-tray line again",
  });
  // The window that was hidden into the tray comes back, minimised.
  await waitFor(
    () => kova.app.windowState(),
    (s) => s === "mapped",
    { what: "the window back" },
  );
  assert.equal(await x11Ask("taskbar"), "listed");
  assert.equal(await x11Ask("close-watch"), "minimised");
  const log = fullLog(kova.app);
  assert.deepEqual(log.match(glibTrouble) ?? [], [], log);

  await x11Ask("ctrl-q");
  await waitFor(
    () => kova.app.windowState(),
    (s) => s === "none",
    { what: "the program to end" },
  );
});

test("an XEmbed tray without a StatusNotifier host keeps the window living in the tray", async (t) => {
  const tray = spawn("python3", [x11, "xembed-tray", "-"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  t.after(() => tray.kill());
  await once(createInterface({ input: tray.stdout }), "line");
  const bare = await privateBus();
  t.after(() => bare.stop());
  const desktop = launch(kova.vars({ DBUS_SESSION_BUS_ADDRESS: bare.address }));
  t.after(() => desktop.stop());
  await desktop.waitForOutput(/status: running/);
  await waitFor(
    () => x11Ask("state"),
    (s) => s === "mapped",
    { what: "the window" },
  );
  assert.equal(await x11Ask("close-watch"), "hidden");
  assert.equal(await x11Ask("state"), "unmapped");
  assert.doesNotMatch(desktop.output(), noTray);
  assert.deepEqual(desktop.output().match(glibTrouble) ?? [], []);
});
