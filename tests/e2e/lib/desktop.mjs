// Helpers for the desktop-integration tests: a session bus of their own (with or without a tray
// host), the program started directly (no WebDriver) and a Wayland compositor.
//
//   const bus = await privateBus();                 // bus.address, bus.stop()
//   const host = await startTrayHost(bus.address);  // a StatusNotifier host; host.stop()
//   const run = launch(vars, ["--hidden"]);         // run.output(), run.exited, run.stop()
//   await run.waitForOutput(/status: running/);
//   const weston = await startWeston(env);          // weston.vars (WAYLAND_DISPLAY …), stop()

import { spawn } from "node:child_process";
import { once } from "node:events";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, waitFor } from "./kova.mjs";

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const done = once(child, "exit");
  child.kill("SIGTERM");
  const ended = await Promise.race([done.then(() => true), sleep(3000).then(() => false)]);
  if (!ended) {
    child.kill("SIGKILL");
    await done;
  }
}

/** A D-Bus session bus of the test's own; nothing owns any name on it yet. */
export async function privateBus() {
  const child = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const lines = createInterface({ input: child.stdout });
  const [address] = await Promise.race([
    once(lines, "line"),
    sleep(10000).then(() => {
      throw new Error("dbus-daemon printed no address");
    }),
  ]);
  return { address: address.trim(), stop: () => stop(child) };
}

/** The tray tests' StatusNotifier host on the bus at `address`, once it owns its name. */
export async function startTrayHost(address) {
  const binary = join(buildDir(), "kova-fake-sni-watcher");
  const child = spawn(binary, ["--serve"], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, ASAN_OPTIONS: "detect_leaks=0" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const events = [];
  createInterface({ input: child.stdout }).on("line", (line) => events.push(JSON.parse(line)));
  await waitFor(() => events.some((e) => e.event === "ready"), Boolean, { what: "the tray host" });
  return {
    registered: () => events.some((e) => e.event === "registered"),
    stop: () => stop(child),
  };
}

/**
 * Starts BUILD/kovalix-desktop with `vars` and `args`, its output collected. `exited` resolves
 * to {code, signal}; stop() ends it (SIGTERM, then SIGKILL).
 */
export function launch(vars, args = []) {
  const child = spawn(join(buildDir(), "kovalix-desktop"), args, {
    env: vars,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let text = "";
  const collect = (chunk) => (text += chunk.toString());
  child.stdout.on("data", collect);
  child.stderr.on("data", collect);
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })),
  );
  return {
    process: child,
    exited,
    output: () => text,
    /** Waits until the output matches `pattern`; fails early when the program ends. */
    waitForOutput: (pattern, timeoutMs = 20000) =>
      waitFor(
        () => {
          if (child.exitCode !== null) throw new Error(`exited with ${child.exitCode}: ${text}`);
          return pattern.test(text);
        },
        Boolean,
        { timeoutMs, what: `${pattern} in the output` },
      ),
    /** Resolves {code, signal} when the program ends within `timeoutMs`, else throws. */
    async ended(timeoutMs = 15000) {
      const result = await Promise.race([exited, sleep(timeoutMs).then(() => null)]);
      if (!result) throw new Error(`still running after ${timeoutMs} ms: ${text}`);
      return result;
    },
    stop: () => stop(child),
  };
}

/** GLib and GTK report trouble as "(prog:pid): Domain-CRITICAL **" or "-WARNING **" lines. */
export const glibTrouble = /^.*-(CRITICAL|WARNING) \*\*.*$/gm;

/** Everything a program started through WebDriver has printed so far (the driver keeps it). */
export const fullLog = (app) => app.driver.output.join("");

/**
 * Weston in the env's runtime dir, drawing into the test's virtual X server: nothing reaches a
 * screen, and unlike Weston's headless backend it has a seat with a keyboard and a pointer, as
 * every desktop has (without one GTK and WebKit complain on each focus change). `vars` are env.vars for a Wayland session
 * (WAYLAND_DISPLAY, GDK_BACKEND=wayland, no DISPLAY); `extraEnv` says the same as additions to
 * env.vars, for startApp.
 */
export async function startWeston(env) {
  const socket = `wayland-kova-${process.pid}`;
  const runtime = env.vars.XDG_RUNTIME_DIR;
  const child = spawn(
    "weston",
    [
      "--backend=x11-backend.so",
      `--socket=${socket}`,
      "--idle-time=0",
      "--width=1024",
      "--height=768",
    ],
    { env: { ...env.vars, XDG_RUNTIME_DIR: runtime }, stdio: ["ignore", "pipe", "pipe"] },
  );
  let log = "";
  child.stdout.on("data", (c) => (log += c));
  child.stderr.on("data", (c) => (log += c));
  try {
    await waitFor(
      () => {
        if (child.exitCode !== null) throw new Error(`weston exited with ${child.exitCode}`);
        return existsSync(join(runtime, socket));
      },
      Boolean,
      { timeoutMs: 15000, what: "the Wayland socket" },
    );
  } catch (e) {
    await stop(child);
    throw new Error(`${e.message}\nweston output:\n${log}`, { cause: e });
  }
  const extraEnv = { WAYLAND_DISPLAY: socket, GDK_BACKEND: "wayland", DISPLAY: "" };
  const vars = { ...env.vars, ...extraEnv };
  delete vars.DISPLAY;
  return { vars, extraEnv, log: () => log, stop: () => stop(child) };
}
