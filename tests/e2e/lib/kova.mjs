// End-to-end helpers: the real kovalix-desktop under Xvfb and a D-Bus session (tests/e2e/run
// provides both), driven through WebKitWebDriver, against the bundled mock agent.
//
//   import { makeEnv, startMockAgent, startApp } from "./lib/kova.mjs";
//
//   const env = await makeEnv();                  // private XDG dirs, HOME, fake URL opener
//   const agent = await startMockAgent(env, { state: "running", peers: 3 });
//   const app = await startApp(env, { agent });   // also: args, extraEnv, hidden
//   const r = await app.invoke("get_status");     // {ok: true, value, raw} | {ok: false, error}
//   await app.waitFor(() => app.session.execute("return document.title"), (t) => t === "Kova");
//   await app.stop(); await agent.stop(); await env.cleanup();
//
// Also: app.screenshot(path), app.windowRect(), app.windowState() ("mapped" / "unmapped" /
// "none"), app.closeWindow() (a window manager's close request), readClipboard(),
// env.openedUrls() (what the desktop's default http/https handler received), agent.control().
// Every start waits with a timeout and fails with the process's recent output; stop() always
// kills what was started. Tests take these through lib/fixture.mjs, which stops everything in
// reverse order after them, also when they fail.

import { execFile, spawn } from "node:child_process";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { WebDriver } from "./webdriver.mjs";

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));

/** The build directory under test (KOVA_BUILD_DIR, set by tests/e2e/run). */
export function buildDir() {
  const dir = process.env.KOVA_BUILD_DIR;
  if (!dir)
    throw new Error("KOVA_BUILD_DIR is not set: run the tests through tests/e2e/run BUILD_DIR");
  return resolve(dir);
}

/** Polls `probe` until `accept(value)` holds; returns the value or throws after `timeoutMs`. */
export async function waitFor(
  probe,
  accept = Boolean,
  { timeoutMs = 10000, intervalMs = 100, what = "condition" } = {},
) {
  const deadline = Date.now() + timeoutMs;
  let last;
  let lastError;
  for (;;) {
    try {
      last = await probe();
      if (accept(last)) return last;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > deadline) {
      const detail = lastError
        ? `; last error: ${lastError.message}`
        : `; last value: ${JSON.stringify(last)}`;
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${detail}`);
    }
    await sleep(intervalMs);
  }
}

/**
 * A private environment for one app run: HOME, XDG_RUNTIME_DIR (0700), XDG_DATA_HOME,
 * XDG_CONFIG_HOME, XDG_CACHE_HOME under a fresh temp dir, and a default http/https/mailto
 * handler that records each URL it is given into `openedFile` (and its environment).
 */
export async function makeEnv() {
  const root = await mkdtemp(join(tmpdir(), "kova-e2e-"));
  const dirs = {
    HOME: join(root, "home"),
    XDG_RUNTIME_DIR: join(root, "run"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_CACHE_HOME: join(root, "cache"),
  };
  for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true, mode: 0o700 });
  await chmod(dirs.XDG_RUNTIME_DIR, 0o700);

  const openedFile = join(root, "opened-urls.txt");
  const opener = join(root, "record-url");
  // The opener also keeps the environment it was started with (the last start's). It is written
  // whole before the URL is recorded: once a test sees its URL, the environment is that start's.
  const openerEnvFile = join(root, "opener-environment.txt");
  await writeFile(
    opener,
    `#!/bin/sh\nenv > '${openerEnvFile}.new' && mv '${openerEnvFile}.new' '${openerEnvFile}'\n` +
      `printf '%s\\n' "$1" >> '${openedFile}'\n`,
    { mode: 0o755 },
  );
  await mkdir(join(dirs.XDG_DATA_HOME, "applications"), { recursive: true });
  await writeFile(
    join(dirs.XDG_DATA_HOME, "applications", "kova-test-opener.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Kova test opener",
      `Exec=${opener} %u`,
      "NoDisplay=true",
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;",
      "",
    ].join("\n"),
  );
  const handlers = ["http", "https", "mailto"].map(
    (s) => `x-scheme-handler/${s}=kova-test-opener.desktop`,
  );
  await writeFile(
    join(dirs.XDG_CONFIG_HOME, "mimeapps.list"),
    ["[Default Applications]", ...handlers, ""].join("\n"),
  );

  const vars = { ...process.env, ...dirs, NO_AT_BRIDGE: "1", ASAN_OPTIONS: "detect_leaks=0" };
  delete vars.KOVALIX_SOCKET;
  delete vars.KOVALIX_START_HIDDEN;
  return {
    root,
    vars,
    openedFile,
    async openedUrls() {
      if (!existsSync(openedFile)) return [];
      return (await readFile(openedFile, "utf8")).split("\n").filter(Boolean);
    },
    /** The environment the opener last ran with, as NAME=value lines. */
    async openerEnvironment() {
      if (!existsSync(openerEnvFile)) return [];
      return (await readFile(openerEnvFile, "utf8")).split("\n").filter(Boolean);
    },
    async cleanup() {
      await rm(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    },
  };
}

function keepOutput(child, lines) {
  const keep = (chunk) => {
    lines.push(chunk.toString());
    if (lines.length > 400) lines.shift();
  };
  child.stdout?.on("data", keep);
  child.stderr?.on("data", keep);
}

async function stopChild(child, done) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  const ended = await Promise.race([done.then(() => true), sleep(3000).then(() => false)]);
  if (!ended) {
    child.kill("SIGKILL");
    await done;
  }
}

/** One HTTP request to a server on a Unix socket; resolves {status, body}. */
export function socketRequest(socketPath, method, path, body, { timeoutMs = 5000 } = {}) {
  return new Promise((resolvePromise, reject) => {
    const payload =
      body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body);
    const req = httpRequest(
      {
        socketPath,
        method,
        path,
        headers:
          payload === undefined
            ? {}
            : { "content-type": "application/json", "content-length": Buffer.byteLength(payload) },
        timeout: timeoutMs,
      },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () =>
          resolvePromise({ status: res.statusCode, body: Buffer.concat(chunks).toString("utf8") }),
        );
        res.on("error", reject);
      },
    );
    req.on("timeout", () =>
      req.destroy(new Error(`${method} ${path} on ${socketPath}: no answer in ${timeoutMs} ms`)),
    );
    req.on("error", reject);
    if (payload !== undefined) req.write(payload);
    req.end();
  });
}

/**
 * Starts BUILD/kovalix-mock-agent on a socket in the env's runtime dir and waits until it
 * answers. Options: state, peers, delay, fail (array of "PATH=STATUS[:msg]"), args (more
 * options), socket (path).
 */
export async function startMockAgent(
  env,
  { state, peers, delay, fail = [], args = [], socket } = {},
) {
  const socketPath =
    socket ?? join(env.vars.XDG_RUNTIME_DIR, `agent-${process.pid}-${Date.now()}.sock`);
  const codeFile = join(env.root, "email-code.txt");
  const argv = ["--socket", socketPath, "--code-file", codeFile];
  if (state !== undefined) argv.push("--state", state);
  if (peers !== undefined) argv.push("--peers", String(peers));
  if (delay !== undefined) argv.push("--delay", String(delay));
  for (const rule of fail) argv.push("--fail", rule);
  argv.push(...args);
  const binary = join(buildDir(), "kovalix-mock-agent");
  const child = spawn(binary, argv, { env: env.vars, stdio: ["ignore", "pipe", "pipe"] });
  const output = [];
  keepOutput(child, output);
  const done = new Promise((r) => child.on("exit", r));
  const agent = {
    socketPath,
    codeFile,
    process: child,
    log: () => output.join("").slice(-4000),
    /** A control or agent request: agent.control("POST", "/mock/state", {state: "stopped"}). */
    control: (method, path, body) => socketRequest(socketPath, method, path, body),
    /** The e-mailed code, once the mock agent has written it. */
    emailCode: () =>
      waitFor(async () => (await readFile(codeFile, "utf8")).trim(), Boolean, {
        what: "the e-mail code",
      }),
    stop: () => stopChild(child, done),
  };
  try {
    await waitFor(
      async () => {
        if (child.exitCode !== null) throw new Error(`mock agent exited with ${child.exitCode}`);
        return (
          await socketRequest(socketPath, "GET", "/mock/requests", undefined, { timeoutMs: 1000 })
        ).status;
      },
      (s) => s === 200,
      { timeoutMs: 10000, what: "the mock agent" },
    );
  } catch (e) {
    await agent.stop();
    throw new Error(`${e.message}\nmock agent output:\n${agent.log()}`, { cause: e });
  }
  return agent;
}

/** What `xclip -o -selection clipboard` reads from the X clipboard now. */
export async function readClipboard() {
  const { stdout } = await run("xclip", ["-o", "-selection", "clipboard"], { timeout: 5000 });
  return stdout;
}

/** "mapped", "unmapped" or "none" for the top-level X window titled `title`. */
export async function windowState(title = "Kova") {
  const { stdout } = await run("python3", [join(here, "x11.py"), "state", title], {
    timeout: 5000,
  });
  return stdout.trim();
}

/** Sends the window manager's close request (WM_DELETE_WINDOW) to the window `title`. */
export async function closeWindow(title = "Kova") {
  await run("python3", [join(here, "x11.py"), "close", title], { timeout: 5000 });
}

/** The pictures of the window's icon (_NET_WM_ICON): width, height and the colour at the middle
 * of the picture's top fifth, as "#RRGGBB". */
export async function windowIcon(title = "Kova") {
  const { stdout } = await run("python3", [join(here, "x11.py"), "icon", title], { timeout: 5000 });
  return stdout
    .trim()
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const [width, height, colour] = line.split(" ");
      return { width: Number(width), height: Number(height), colour };
    });
}

const INVOKE = `
const [cmd, args, done] = arguments;
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kova;
if (!handler) { done({ ok: false, error: "no bridge" }); return; }
const message = args === null ? { cmd } : { cmd, args };
handler.postMessage(message).then(
  (value) => done({ ok: true, type: typeof value, value }),
  (e) => done({ ok: false, isError: e instanceof Error, error: e instanceof Error ? e.message : String(e) }));
`;

/**
 * Starts BUILD/kovalix-desktop through WebKitWebDriver with the env's variables (plus
 * KOVALIX_SOCKET of `agent`, plus `extraEnv`) and `args` after "--automation"; waits until the
 * page has loaded. Returns the app handle described at the top.
 */
export async function startApp(
  env,
  { agent, args = [], extraEnv = {}, pageTimeoutMs = 20000 } = {},
) {
  const vars = { ...env.vars, ...extraEnv };
  if (agent) vars.KOVALIX_SOCKET = agent.socketPath;
  else if (!vars.KOVALIX_SOCKET)
    vars.KOVALIX_SOCKET = join(env.vars.XDG_RUNTIME_DIR, "no-agent.sock");
  const driver = await WebDriver.start({ env: vars });
  const binary = join(buildDir(), "kovalix-desktop");
  let session;
  try {
    session = await driver.newSession({
      browserName: "kovalix-desktop",
      "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
    });
    await session.setScriptTimeout(20000);
    await waitFor(
      () => session.execute("return document.readyState"),
      (s) => s === "complete",
      {
        timeoutMs: pageTimeoutMs,
        what: "the page to load",
      },
    );
  } catch (e) {
    await driver.stop();
    throw new Error(`${e.message}\nWebKitWebDriver and app output:\n${driver.log()}`, {
      cause: e,
    });
  }

  const app = {
    driver,
    session,
    env,
    vars,
    log: () => driver.log(),
    /** Calls a command through the page's bridge; args null sends no `args` member. */
    async invoke(cmd, args = {}) {
      const r = await session.executeAsync(INVOKE, [cmd, args]);
      if (r.ok && r.type === "string") {
        try {
          return { ok: true, raw: r.value, value: JSON.parse(r.value) };
        } catch {
          return { ok: true, raw: r.value, value: undefined };
        }
      }
      return r;
    },
    execute: (script, scriptArgs) => session.execute(script, scriptArgs),
    executeAsync: (script, scriptArgs) => session.executeAsync(script, scriptArgs),
    windowRect: () => session.windowRect(),
    windowState: () => windowState("Kova"),
    closeWindow: () => closeWindow("Kova"),
    async screenshot(path) {
      const png = await session.screenshot();
      if (path) await writeFile(path, png);
      return png;
    },
    waitFor,
    /** Ends the app the way a session's end does (SIGTERM), then the driver. */
    async stop() {
      await driver.stop();
    },
  };
  return app;
}
