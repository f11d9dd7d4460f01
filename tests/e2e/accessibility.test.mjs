// The real window as a screen reader and a keyboard-only user meet it: the accessibility tree
// and its events read over the accessibility bus (a Python helper with pyatspi), keys typed with
// xdotool into the focused window. Every other end-to-end test turns the accessibility bridge
// off (NO_AT_BRIDGE); this one turns it on for its program only.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { waitFor } from "./lib/kova.mjs";
import { useKova } from "./lib/fixture.mjs";
import { launch } from "./lib/desktop.mjs";

const run = promisify(execFile);
const lib = join(dirname(fileURLToPath(import.meta.url)), "lib");
// How long to watch for a second announcement of one change.
const QUIET_MS = 2500;

/** The pyatspi helper: one JSON reply per command. */
class Probe {
  constructor(env) {
    // The system's interpreter, which has the distribution's pyatspi (another one first on the
    // PATH may not).
    this.proc = spawn(
      "/usr/bin/python3",
      [join(lib, "atspi_probe.py"), "kovalix-desktop", "io.kovalix.desktop"],
      {
        env,
        stdio: ["pipe", "pipe", "inherit"],
      },
    );
    this.waiting = [];
    createInterface({ input: this.proc.stdout }).on("line", (line) =>
      this.waiting.shift()?.(JSON.parse(line)),
    );
  }
  ask(command) {
    return new Promise((resolve, reject) => {
      this.waiting.push(resolve);
      this.proc.stdin.write(`${command}\n`);
      setTimeout(() => reject(new Error(`no reply to ${command}`)), 20000).unref();
    });
  }
  async stop() {
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) return;
    const done = once(this.proc, "exit");
    this.proc.stdin.end();
    await Promise.race([done, sleep(3000).then(() => this.proc.kill())]);
  }
}

describe("accessibility", () => {
  let probe, vars, windowId;

  const xdotool = (...args) => run("xdotool", args, { env: vars, timeout: 10000 });
  const key = async (...keys) => {
    await xdotool("windowfocus", "--sync", windowId);
    await xdotool("key", "--delay", "80", ...keys);
  };
  const focused = () => probe.ask("focused");
  // Headings are read as drawn: the card headings are in capitals.
  const focusedOn = (name, what = `the focus on "${name}"`) =>
    waitFor(focused, (f) => f.name?.toLowerCase() === name.toLowerCase(), {
      what,
      timeoutMs: 10000,
    });
  /** Tabs forward until the focus is on `name`, at most `limit` times. */
  const tabTo = async (name, limit = 25) => {
    for (let i = 0; i < limit; i++) {
      if ((await focused()).name === name) return;
      await key("Tab");
      await sleep(150);
    }
    assert.fail(`Tab never reached "${name}"; last: ${JSON.stringify(await focused())}`);
  };
  /** The live-region texts said within `ms`, after `action`. */
  const saidAfter = async (action, ms = QUIET_MS) => {
    await probe.ask("live");
    await action();
    await sleep(ms);
    return probe.ask("live");
  };

  const kova = useKova(async (k) => {
    await k.startAgent({ state: "running", peers: 2 });
    vars = k.vars();
    delete vars.NO_AT_BRIDGE;
    const program = k.own(launch(vars));
    await program.waitForOutput(/status: running/, 30000);
    probe = k.own(new Probe(vars));
    await waitFor(
      () => probe.ask("ready"),
      (r) => r.ok === true,
      {
        what: "the program on the accessibility bus",
        timeoutMs: 20000,
      },
    );
    // The page is drawn and its first control reachable.
    await waitFor(
      async () => (await probe.ask("controls")).controls.some((c) => c.name === "Settings"),
      Boolean,
      { what: "the page's controls", timeoutMs: 20000 },
    );
    // The window belongs to the window's own process, which maps it once its page is drawn.
    windowId = await waitFor(
      async () => {
        const { stdout } = await xdotool("search", "--onlyvisible", "--name", "^Kova$");
        return stdout.trim().split("\n").at(-1);
      },
      Boolean,
      { what: "the window on the display", timeoutMs: 20000 },
    );
  });

  test("a change of state is said once, politely", async () => {
    const said = await saidAfter(() =>
      kova.agent.control("POST", "/mock/state", { state: "stopped" }),
    );
    const status = said.filter((e) => /Status:/.test(e.text));
    assert.deepEqual(status, [{ live: "polite", text: "Status: stopped" }], JSON.stringify(said));
    const back = await saidAfter(() =>
      kova.agent.control("POST", "/mock/state", { state: "running" }),
    );
    assert.deepEqual(
      back.filter((e) => /Status:/.test(e.text)),
      [{ live: "polite", text: "Status: connected" }],
      JSON.stringify(back),
    );
  });

  test("a copy's toast is said once, and the chip is named after what it does", async () => {
    await tabTo("Copy address 100.64.0.1");
    const said = await saidAfter(() => key("Return"));
    assert.deepEqual(
      said.filter((e) => /Copied/.test(e.text)),
      [{ live: "polite", text: "Copied 100.64.0.1" }],
      JSON.stringify(said),
    );
  });

  test("the focus lands on a named element after each change of view", async () => {
    await tabTo("Settings");
    await key("Return");
    await focusedOn("Connection", "the settings view's first heading");
    await key("Escape");
    await focusedOn("This device", "the main view's first heading");
  });

  test("a switch keeps the focus while it saves", async () => {
    await tabTo("Settings");
    await key("Return");
    await focusedOn("Connection");
    await tabTo("Connected");
    await key("space");
    await sleep(1500);
    assert.equal((await focused()).name, "Connected");
    await key("space");
    await sleep(1500);
    assert.equal((await focused()).name, "Connected");
  });

  test("Tab stays inside the open logs dialog and Escape returns to View logs", async () => {
    await tabTo("View logs");
    await key("Return");
    await focusedOn("Agent logs", "the dialog");
    const inside = new Set(["Agent logs", "Copy", "Refresh", "Close", "Log text"]);
    for (let i = 0; i < 8; i++) {
      await key("Tab");
      await sleep(150);
      const f = await focused();
      assert.ok(inside.has(f.name), `Tab left the dialog for ${JSON.stringify(f)}`);
    }
    await key("Escape");
    await focusedOn("View logs");
    await key("Escape");
  });
});
