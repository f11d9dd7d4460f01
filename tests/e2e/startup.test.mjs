// The program started directly (no WebDriver): its log lines and a failed start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir } from "./lib/kova.mjs";
import { openKova } from "./lib/fixture.mjs";
import { descendants } from "./lib/webdriver.mjs";

// Runs kovalix-desktop until `until` matches its output or it exits (SIGTERM after `ms`);
// resolves {status, output}.
async function runProgram(vars, { args = [], until, ms = 8000 } = {}) {
  const child = spawn(join(buildDir(), "kovalix-desktop"), args, {
    env: vars,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const collect = (chunk) => (output += chunk.toString());
  child.stdout.on("data", collect);
  child.stderr.on("data", collect);
  const exited = new Promise((resolve) => child.on("exit", (code, sig) => resolve(code ?? sig)));
  const deadline = Date.now() + ms;
  while (child.exitCode === null && Date.now() < deadline && !(until && until.test(output)))
    await sleep(50);
  if (child.exitCode === null) child.kill("SIGTERM");
  const killer = setTimeout(() => child.kill("SIGKILL"), 5000);
  const status = await exited;
  clearTimeout(killer);
  return { status, output };
}

test("log filter and colour come from KOVA_LOG and KOVA_LOG_STYLE", async (t) => {
  const { env } = await openKova(t);
  const socket = join(env.vars.XDG_RUNTIME_DIR, "agent.sock");
  const cases = [
    { extra: {}, shows: true, colour: false },
    { extra: { KOVA_LOG: "warn" }, shows: false, colour: false },
    { extra: { KOVA_LOG: "warn,kovalix_desktop_lib=info" }, shows: true, colour: false },
    { extra: { KOVA_LOG: "no-such-level" }, shows: true, colour: false },
    { extra: { KOVA_LOG_STYLE: "always" }, shows: true, colour: true },
  ];
  for (const c of cases) {
    const vars = { ...env.vars, KOVALIX_SOCKET: socket, ...c.extra };
    // The first status refresh is logged at info or warn; it marks the end of the start.
    const { status, output } = await runProgram(vars, {
      args: ["--hidden"],
      until: /agent socket not found/,
    });
    const label = JSON.stringify(c.extra);
    assert.equal(status, 0, `${label}: ${output}`);
    assert.equal(output.includes(`agent socket: ${socket}`), c.shows, `${label}: ${output}`);
    assert.equal(output.includes("\x1b["), c.colour, label);
  }
});

test("KOVA_DEVTOOLS=1 turns the inspector on with one warning", async (t) => {
  const { env } = await openKova(t);
  const socket = join(env.vars.XDG_RUNTIME_DIR, "agent.sock");
  const warning = /warning\] KOVA_DEVTOOLS=1: the web inspector is enabled for the page$/gm;
  for (const [value, warnings] of [
    ["1", 1],
    ["0", 0],
    ["", 0],
    [undefined, 0],
  ]) {
    const vars = { ...env.vars, KOVALIX_SOCKET: socket, KOVA_LOG_STYLE: "never" };
    if (value !== undefined) vars.KOVA_DEVTOOLS = value;
    const { status, output } = await runProgram(vars, {
      args: ["--hidden"],
      until: /agent socket not found/,
    });
    assert.equal(status, 0, output);
    assert.equal(output.match(warning)?.length ?? 0, warnings, `KOVA_DEVTOOLS=${value}: ${output}`);
  }
});

// The page's process below `child` (started by its window process), other than `gone`, waited
// for up to `ms`; null when none came or the program ended.
async function pageProcessOf(child, { gone, ms = 20000 } = {}) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline && child.exitCode === null) {
    const page = descendants(child.pid).find((pid) => {
      try {
        return (
          pid !== gone && readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")
        );
      } catch {
        return false;
      }
    });
    if (page) return page;
    await sleep(50);
  }
  return null;
}

test("GL drivers the user chose reach the page's process unchanged", async (t) => {
  // The program keeps the GL driver out of its own process only when nobody chose one.
  const vendors = "/usr/share/glvnd/egl_vendor.d";
  if (!existsSync(vendors)) return t.skip("no EGL vendor files on this machine");
  const chosen = readdirSync(vendors)
    .map((name) => join(vendors, name))
    .join(":");
  const kova = await openKova(t);
  // Shown: a hidden start loads no page until the window is first shown.
  const program = kova.launch([], {
    KOVALIX_SOCKET: join(kova.env.vars.XDG_RUNTIME_DIR, "agent.sock"),
    GDK_GL: "gles",
    __EGL_VENDOR_LIBRARY_FILENAMES: chosen,
  });
  const page = await pageProcessOf(program.process, { ms: 30000 });
  // Its name is the engine's from its exec on: the environment read is the one it started with.
  const environ = page ? readFileSync(`/proc/${page}/environ`, "utf8").split("\0") : [];
  await program.stop();
  assert.ok(page, "the page's process started");
  assert.ok(environ.includes("GDK_GL=gles"), environ.join("\n"));
  assert.ok(environ.includes(`__EGL_VENDOR_LIBRARY_FILENAMES=${chosen}`), environ.join("\n"));
});

test("a page process that ends soon after its start is started again after ever longer waits", async (t) => {
  const kova = await openKova(t);
  // Shown: a hidden start loads no page until the window is first shown.
  const program = kova.launch([], {
    KOVALIX_SOCKET: join(kova.env.vars.XDG_RUNTIME_DIR, "agent.sock"),
  });
  // The page's process other than `gone`, and when it was first seen.
  const pageProcess = async (gone) => {
    const pid = await pageProcessOf(program.process, { gone });
    if (pid === null) assert.fail(`no page process started\n${program.output()}`);
    return { pid, seen: Date.now() };
  };

  let page = await pageProcess();
  for (const seconds of [1, 2]) {
    // Past its start-up handshake: the engine ends the window process when a process it starts
    // dies before telling its id (the window then comes back through the tray process).
    await sleep(1500);
    process.kill(page.pid, "SIGKILL");
    const ended = Date.now();
    const next = await pageProcess(page.pid);
    assert.ok(next.seen - ended >= seconds * 1000 - 100, `${next.seen - ended} ms after the end`);
    // The window process loads the page again after the wait; when the engine ends the window
    // process itself (a page process that died during its start-up handshake), the tray
    // process starts the window again after the same wait.
    assert.match(
      program.output(),
      new RegExp(
        `(page process ended \\(it crashed\\) soon after its start; loading the page again|` +
          `window process ended \\(signal TRAP\\) soon after its start; starting it again) in ${seconds} s`,
      ),
    );
    page = next;
  }
});

test("without a display the start fails with one line and a non-zero status", async (t) => {
  const { env } = await openKova(t);
  const vars = { ...env.vars };
  delete vars.DISPLAY;
  delete vars.WAYLAND_DISPLAY;
  const { status, output } = await runProgram(vars);
  assert.notEqual(status, 0);
  assert.match(output, /^error while running Kova: cannot open the display$/m);
});
