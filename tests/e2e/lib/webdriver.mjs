// A small W3C WebDriver client over fetch, enough to drive WebKitWebDriver: sessions, scripts,
// elements, keys, screenshots and the window rect. No dependencies.
//
//   const driver = await WebDriver.start({ env });          // spawns WebKitWebDriver --port=P
//   const session = await driver.newSession(capabilities);
//   await session.executeAsync("arguments[arguments.length - 1](1 + 1)");   // 2
//   await session.quit(); await driver.stop();
//
// Every request has a timeout; a WebDriver error becomes a thrown Error with its message.

import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** A free TCP port on the loopback interface. */
export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** The direct children of `pid`. */
export function children(pid) {
  return descendants(pid, { depth: 1 });
}

/** Every process below `pid` (children, grandchildren, ...), from /proc. */
export function descendants(pid, { depth = Infinity } = {}) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      // The command name may hold blanks and parentheses: fields start after the last ")".
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), Number(fields[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  const found = [];
  const walk = (parent, level) => {
    if (level > depth) return;
    for (const [child, ppid] of parents) {
      if (ppid === parent) {
        found.push(child);
        walk(child, level + 1);
      }
    }
  };
  walk(pid, 1);
  return found;
}

function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // Already gone.
  }
}

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    const what = value?.error ?? `HTTP ${status}`;
    super(`WebDriver ${method} ${path}: ${what}: ${value?.message ?? ""}`.trim());
    this.error = value?.error;
    this.status = status;
  }
}

async function request(base, method, path, body, timeoutMs) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  }).catch((e) => {
    throw new Error(
      `WebDriver ${method} ${path}: ${e.name === "TimeoutError" ? `no answer in ${timeoutMs} ms` : e.message}`,
    );
  });
  const text = await response.text();
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(
      `WebDriver ${method} ${path}: HTTP ${response.status}, not JSON: ${text.slice(0, 200)}`,
    );
  }
  if (!response.ok) {
    throw new WebDriverError(method, path, response.status, parsed?.value);
  }
  return parsed.value;
}

export class WebDriver {
  /**
   * Starts WebKitWebDriver on a free port with `env` (the browser it launches inherits it) and
   * waits until it answers /status.
   */
  static async start({ env = process.env, binary = "WebKitWebDriver", timeoutMs = 15000 } = {}) {
    const port = await freePort();
    const child = spawn(binary, [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
    const driver = new WebDriver(child, port);
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      if (driver.exited) throw new Error(`${binary} exited at start: ${driver.log()}`);
      try {
        const status = await request(driver.base, "GET", "/status", undefined, 1000);
        if (status?.ready !== false) return driver;
      } catch {
        // Not listening yet.
      }
      if (Date.now() > deadline) {
        await driver.stop();
        throw new Error(`${binary} did not answer on port ${port} within ${timeoutMs} ms`);
      }
      await sleep(100);
    }
  }

  constructor(child, port) {
    this.child = child;
    this.port = port;
    this.base = `http://127.0.0.1:${port}`;
    this.output = [];
    this.exited = false;
    const keep = (chunk) => {
      this.output.push(chunk.toString());
      if (this.output.length > 200) this.output.shift();
    };
    child.stdout.on("data", keep);
    child.stderr.on("data", keep);
    this.done = new Promise((resolve) => child.on("exit", () => ((this.exited = true), resolve())));
  }

  /** The driver's recent output (for failure messages). */
  log() {
    return this.output.join("").slice(-4000);
  }

  async newSession(capabilities, { timeoutMs = 30000 } = {}) {
    const value = await request(
      this.base,
      "POST",
      "/session",
      { capabilities: { alwaysMatch: capabilities } },
      timeoutMs,
    );
    return new Session(this, value.sessionId, value.capabilities);
  }

  /**
   * Stops the driver and every process it started (the browser and the browser's own
   * children), so that nothing outlives a test: not a window, not a file in the test's
   * directories, not an open end of our output pipes.
   */
  async stop() {
    const started = this.exited ? [] : descendants(this.child.pid);
    const browsers = this.exited ? [] : children(this.child.pid);
    // The browser first, with SIGTERM, so that it can end cleanly (and have its own helper
    // processes write their storage and leave); then the driver; what is left is killed.
    for (const pid of browsers) signal(pid, "SIGTERM");
    await waitGone(started, 5000);
    if (!this.exited) {
      this.child.kill("SIGTERM");
      const done = await Promise.race([this.done.then(() => true), sleep(3000).then(() => false)]);
      if (!done) {
        this.child.kill("SIGKILL");
        await this.done;
      }
    }
    const left = started.filter(alive);
    for (const pid of left) signal(pid, "SIGKILL");
    await waitGone(left, 5000);
  }
}

// Waits until none of `pids` runs any more (zombies count as gone), at most `ms`.
async function waitGone(pids, ms) {
  const deadline = Date.now() + ms;
  while (pids.some(alive) && Date.now() < deadline) await sleep(50);
}

export class Session {
  constructor(driver, id, capabilities) {
    this.driver = driver;
    this.id = id;
    this.capabilities = capabilities;
    this.timeoutMs = 30000;
  }

  cmd(method, path, body) {
    return request(this.driver.base, method, `/session/${this.id}${path}`, body, this.timeoutMs);
  }

  /** Runs a synchronous script; `args` are passed as `arguments`. */
  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  /** Runs an asynchronous script: it finishes by calling `arguments[arguments.length - 1]`. */
  executeAsync(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }

  setScriptTimeout(ms) {
    return this.cmd("POST", "/timeouts", { script: ms });
  }

  async findElement(css) {
    const value = await this.cmd("POST", "/element", { using: "css selector", value: css });
    return new Element(this, value[ELEMENT]);
  }

  async findElements(css) {
    const value = await this.cmd("POST", "/elements", { using: "css selector", value: css });
    return value.map((v) => new Element(this, v[ELEMENT]));
  }

  /** Waits until `css` matches an element, then returns it. */
  async waitForElement(css, { timeoutMs = 10000 } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = await this.findElements(css);
      if (found.length) return found[0];
      if (Date.now() > deadline) throw new Error(`no element matches ${css} after ${timeoutMs} ms`);
      await sleep(100);
    }
  }

  async click(css) {
    return (await this.findElement(css)).click();
  }

  async sendKeys(css, text) {
    return (await this.findElement(css)).sendKeys(text);
  }

  /** Two presses of the left mouse button through the window, in the middle of the element. */
  async doubleClick(css) {
    const el = await this.findElement(css);
    const press = [
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ];
    await this.cmd("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", duration: 0, origin: { [ELEMENT]: el.id }, x: 0, y: 0 },
            ...press,
            ...press,
          ],
        },
      ],
    });
    await this.cmd("DELETE", "/actions");
  }

  async text(css) {
    return (await this.findElement(css)).text();
  }

  /** {x, y, width, height} of the window. */
  windowRect() {
    return this.cmd("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.cmd("POST", "/window/rect", rect);
  }

  /** A PNG of the page as a Buffer. */
  async screenshot() {
    return Buffer.from(await this.cmd("GET", "/screenshot"), "base64");
  }

  /** Loads `url` in the session's window. */
  navigate(url) {
    return this.cmd("POST", "/url", { url });
  }

  title() {
    return this.cmd("GET", "/title");
  }

  url() {
    return this.cmd("GET", "/url");
  }

  async quit() {
    try {
      await request(this.driver.base, "DELETE", `/session/${this.id}`, undefined, 10000);
    } catch {
      // The browser may be gone already.
    }
  }
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  click() {
    return this.session.cmd("POST", `/element/${this.id}/click`, {});
  }

  /** Types text; WebDriver key codes such as "\uE007" (Enter) are allowed. */
  sendKeys(text) {
    return this.session.cmd("POST", `/element/${this.id}/value`, { text });
  }

  clear() {
    return this.session.cmd("POST", `/element/${this.id}/clear`, {});
  }

  text() {
    return this.session.cmd("GET", `/element/${this.id}/text`);
  }

  attribute(name) {
    return this.session.cmd("GET", `/element/${this.id}/attribute/${encodeURIComponent(name)}`);
  }

  property(name) {
    return this.session.cmd("GET", `/element/${this.id}/property/${encodeURIComponent(name)}`);
  }

  enabled() {
    return this.session.cmd("GET", `/element/${this.id}/enabled`);
  }

  displayed() {
    return this.session.cmd("GET", `/element/${this.id}/displayed`);
  }
}

export const Keys = { ENTER: "\uE007", ESCAPE: "\uE00C", TAB: "\uE004", BACKSPACE: "\uE003" };
