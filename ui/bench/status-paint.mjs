#!/usr/bin/env node
// How long the built page takes from a status event to the next painted frame, in the real
// web engine, for networks of 100, 1,000 and 10,000 peers. Run under a display:
//   npm --prefix ui run build -- --outDir /tmp/kova-page
//   xvfb-run -a dbus-run-session node ui/bench/status-paint.mjs /tmp/kova-page
// It serves the built page over loopback HTTP, drives the engine's own browser through
// WebKitWebDriver (with the end-to-end tests' client) and feeds snapshots through the same
// entry point the backend calls.
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { WebDriver } from "../../tests/e2e/lib/webdriver.mjs";

const dist = process.argv[2] ?? "ui/dist";
const browser =
  process.env.KOVA_BENCH_BROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const rounds = Number(process.env.KOVA_BENCH_ROUNDS ?? 10);
const sizes = [100, 1000, 10000];

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = createServer(async (req, res) => {
  const path = normalize(new URL(req.url ?? "/", "http://x").pathname).replace(/^\/+/, "");
  try {
    const body = await readFile(join(dist, path === "" ? "index.html" : path));
    res.writeHead(200, {
      "content-type": types[extname(path) || ".html"] ?? "application/octet-stream",
    });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const pagePort = server.address().port;

// Runs in the page: emits `rounds` snapshots of n peers whose counters move each time and
// reports, for each, the time from the emit to the end of the next frame.
const measure = `
  const [n, rounds, done] = arguments;
  const snapshot = (seed) => JSON.stringify({
    socket_path: "/run/kovalix.sock", agent_present: true, info: null, error: null,
    status: { updated_at: seed, state: "running", self_node: null, listen: null, home_relay: 1,
      home_relay_transport: null, netmap_version: seed, control_reachable: true, policy_dropped: 0,
      filter_enabled: false,
      peers: Array.from({ length: n }, (_, i) => ({ name: "node-" + ((i * 7919) % n), ip: "100.64.0.1",
        key: "k" + i, tags: i % 5 ? [] : ["tag:server"], online: i % 3 !== 0,
        path: i % 2 ? { kind: "relay", id: 3 } : { kind: "direct", addr: "192.0.2.1:41641" },
        last_handshake_secs: seed + i, tx_bytes: seed * i, rx_bytes: i, candidates: [] })) } });
  const out = [];
  let k = 0;
  const step = () => {
    const json = snapshot(++k);
    const t0 = performance.now();
    window.__kova_emit("status", json);
    requestAnimationFrame(() => setTimeout(() => {
      out.push(performance.now() - t0);
      if (k < rounds) step(); else done(out);
    }, 0));
  };
  step();`;

const driver = await WebDriver.start();
try {
  const session = await driver.newSession({
    browserName: "MiniBrowser",
    "webkitgtk:browserOptions": { binary: browser, args: ["--automation"] },
  });
  // The largest network takes a while to build in the page.
  await session.setScriptTimeout(120000);
  session.timeoutMs = 180000;
  await session.setWindowRect({ width: 420, height: 560 });
  await session.navigate(`http://127.0.0.1:${pagePort}/`);
  // Let the boot call fail and its toast go before measuring.
  await sleep(2000);
  for (const n of sizes) {
    const times = await session.executeAsync(measure, [n, rounds + 1]);
    // The first event of a size builds the list afresh; the rest are the steady two-second beat.
    const [first, ...rest] = times;
    rest.sort((a, b) => a - b);
    const median = rest[Math.floor(rest.length / 2)];
    console.log(
      `${String(n).padStart(6)} peers: first ${first.toFixed(1)} ms, then median ${median.toFixed(1)} ms, max ${rest.at(-1).toFixed(1)} ms`,
    );
  }
  await session.quit();
} finally {
  await driver.stop();
  server.close();
}
