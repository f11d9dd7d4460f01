// The window, the page's origin and the desktop commands, on the real program.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { existsSync } from "node:fs";
import { copyFile, mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { readClipboard, waitFor, windowIcon } from "./lib/kova.mjs";
import { openKova, useKova } from "./lib/fixture.mjs";

const run = promisify(execFile);
const lib = join(dirname(fileURLToPath(import.meta.url)), "lib");

// A clipboard manager that owns its selection and never answers; resolves once it owns it.
async function silentClipboardManager() {
  const child = spawn("python3", [join(lib, "silent_clipboard_manager.py")], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const [line] = await once(child.stdout, "data");
  assert.equal(line.toString().trim(), "ready");
  return {
    stop: async () => {
      child.kill();
      if (child.exitCode === null && child.signalCode === null) await once(child, "exit");
    },
  };
}

// A loopback HTTP server that counts what reaches it: the page must never get here.
async function listeningServer() {
  const hits = [];
  const server = createServer((req, res) => {
    hits.push(req.url);
    res.setHeader("access-control-allow-origin", "*");
    res.end("reached");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, hits, close: () => server.close() };
}

// Records the events the page is given, keeping the page's own listener.
const RECORD_EVENTS = `
  const previous = window.__kova_emit;
  window.__kova_events = [];
  window.__kova_emit = (name, payload) => {
    window.__kova_events.push([name, payload]);
    if (previous) previous(name, payload);
  };`;

// The page's text font list as used, and the preferred families of the stylesheet that the
// engine itself finds (a family it lacks measures as the fallback behind it).
async function fontList(app) {
  const [list, declared] = await app.execute(`
    const list = getComputedStyle(document.documentElement).getPropertyValue("--font").trim();
    const rules = [...document.styleSheets].flatMap((s) => [...s.cssRules]);
    return [list, rules.map((r) => r.style?.getPropertyValue("--font")).find((v) => v).trim()];`);
  const preferred = declared
    .split(",")
    .map((f) => f.trim())
    .slice(0, -1);
  const found = await app.execute(
    `const context = document.createElement("canvas").getContext("2d");
    const width = (font) => { context.font = font; return context.measureText("mmmwwwlliI0").width; };
    const fallback = width("16px monospace");
    return arguments[0].filter((f) => width("16px " + f + ", monospace") !== fallback);`,
    [preferred],
  );
  return { list, found, preferred };
}

describe("a shown window", () => {
  let server;
  const kova = useKova(async (k) => {
    await k.startAgent({ state: "running", peers: 2 });
    await k.startApp();
    server = k.own(await listeningServer(), (s) => s.close());
  });

  test("is 420 x 560, shown, and keeps its size when asked to resize", async () => {
    assert.equal(await kova.app.windowState(), "mapped");
    const rect = await kova.app.windowRect();
    assert.deepEqual([rect.width, rect.height], [420, 560]);
    await kova.app.session.setWindowRect({ width: 700, height: 800 }).catch(() => {});
    const after = await kova.app.windowRect();
    assert.deepEqual([after.width, after.height], [420, 560]);
    assert.deepEqual(await kova.app.execute("return [innerWidth, innerHeight]"), [420, 560]);
  });

  test("shows the application icon, found by its theme name without an installed theme", async () => {
    // The test environment installs no icon: the pictures come from the copy in the program.
    const pictures = await windowIcon();
    assert.ok(
      pictures.some((p) => p.width === 32),
      JSON.stringify(pictures),
    );
    for (const p of pictures) {
      assert.equal(p.width, p.height);
      // The top of the teal ring, drawn sharply from 32 pixels up.
      if (p.width >= 32) assert.equal(p.colour, "#4AC7A6", JSON.stringify(p));
    }
  });

  test("cuts the page's font list to the families this desktop has, as the engine finds them", async () => {
    const { list, found } = await fontList(kova.app);
    assert.equal(list, [...found, "sans-serif"].join(", "));
  });

  test("serves the page from kova://app with its policy, and index.html for unknown paths", async () => {
    const page = await kova.app.executeAsync(`
      const done = arguments[arguments.length - 1];
      Promise.all(["index.html", "no/such/file.js"].map((p) => fetch(p).then(async (r) => ({
        type: r.headers.get("content-type"),
        policy: r.headers.get("content-security-policy"),
        body: await r.text(),
      })))).then((r) => setTimeout(() => done(r), 0), (e) => setTimeout(() => done(String(e)), 0));`);
    assert.equal(await kova.app.execute("return location.href"), "kova://app/index.html");
    const [index, unknown] = page;
    assert.equal(index.type, "text/html; charset=utf-8");
    assert.equal(
      index.policy,
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'",
    );
    assert.equal(unknown.body, index.body);
    assert.match(unknown.type, /^text\/html/);
  });

  test("copy_text puts the text on the clipboard unchanged", async () => {
    const text = "  100.64.0.7 – ünïcode\tand blanks  ";
    const r = await kova.app.invoke("copy_text", { text, extra: 1 });
    assert.deepEqual(r, { ok: true, raw: "null", value: null });
    assert.equal(await readClipboard(), text);
  });

  test("copy_text answers at once while a clipboard manager never answers", async () => {
    const manager = await silentClipboardManager();
    try {
      const started = Date.now();
      const r = await kova.app.invoke("copy_text", { text: "100.64.0.9" });
      const took = Date.now() - started;
      assert.deepEqual(r, { ok: true, raw: "null", value: null });
      // Handing the text to the manager would hold the UI thread until GTK gives up (10 s).
      assert.ok(took < 5000, `copy_text took ${took} ms`);
      assert.equal(await readClipboard(), "100.64.0.9");
    } finally {
      await manager.stop();
    }
  });

  test("open_url hands http(s) to the desktop's default handler and refuses the rest", async () => {
    const url = "https://portal.example.test/devices?x=1&y=2";
    assert.deepEqual(await kova.app.invoke("open_url", { url }), {
      ok: true,
      raw: "null",
      value: null,
    });
    await waitFor(
      () => kova.env.openedUrls(),
      (urls) => urls.includes(url),
      { what: "the opener" },
    );

    const refused = [
      ["file:///etc/passwd", 'refusing to open non-http URL "file:///etc/passwd"'],
      ["HTTPS://example.test", 'refusing to open non-http URL "HTTPS://example.test"'],
      [" https://example.test", 'refusing to open non-http URL " https://example.test"'],
      ['ftp://a"b', 'refusing to open non-http URL "ftp://a\\"b"'],
      ["https:", 'refusing to open non-http URL "https:"'],
    ];
    for (const [bad, text] of refused) {
      const r = await kova.app.invoke("open_url", { url: bad });
      assert.equal(r.ok, false, bad);
      assert.equal(r.isError, true);
      assert.equal(r.error, text);
    }
    assert.deepEqual(await kova.env.openedUrls(), [url]);
  });

  // This run's processes of one kind (by their name in /proc) with their environments: the
  // ones started with this run's private directories.
  async function ourProcesses(name) {
    const mine = `XDG_RUNTIME_DIR=${kova.env.vars.XDG_RUNTIME_DIR}`;
    const found = [];
    for (const pid of (await readdir("/proc")).filter((entry) => /^\d+$/.test(entry))) {
      try {
        const comm = (await readFile(`/proc/${pid}/comm`, "utf8")).trim();
        const environ = (await readFile(`/proc/${pid}/environ`, "utf8")).split("\0");
        if (comm.startsWith(name) && environ.includes(mine)) found.push({ pid, environ });
      } catch {
        // Gone in the meantime, or not ours to read.
      }
    }
    return found;
  }

  // Opens `url` from the page and returns the environment the desktop's opener ran with.
  async function openerEnvironment(url) {
    assert.equal((await kova.app.invoke("open_url", { url })).ok, true);
    await waitFor(
      () => kova.env.openedUrls(),
      (urls) => urls.includes(url),
      { what: "the opener" },
    );
    const opener = await kova.env.openerEnvironment();
    assert.ok(
      opener.includes(`XDG_RUNTIME_DIR=${kova.env.vars.XDG_RUNTIME_DIR}`),
      "the opener's environment was recorded",
    );
    return opener;
  }

  test("the page runs its script without the compilers; a browser opened from it does not", async () => {
    const pages = await ourProcesses("WebKitWebProces");
    assert.equal(pages.length, 1);
    assert.ok(pages[0].environ.includes("JSC_useJIT=0"));

    const opener = await openerEnvironment("https://portal.example.test/compilers");
    assert.ok(!opener.some((line) => line.startsWith("JSC_useJIT=")), opener.join("\n"));
  });

  test("the window's process loads no GL driver; the page's process and an opened browser do", async () => {
    const [window] = await ourProcesses("kovalix-desktop");
    assert.ok(window, "the window's process");
    const maps = await readFile(`/proc/${window.pid}/maps`, "utf8");
    const drivers = maps.split("\n").filter((line) => /lib(GLX|EGL)_|\/dri\//.test(line));
    assert.deepEqual(drivers, []);

    // What hid the drivers from the window's process is gone before anything else starts.
    const hiding = (line) => /^(GDK_GL|__EGL_VENDOR_LIBRARY_FILENAMES)=/.test(line);
    const [page] = await ourProcesses("WebKitWebProces");
    assert.deepEqual(page.environ.filter(hiding), []);
    const opener = await openerEnvironment("https://portal.example.test/drivers");
    assert.deepEqual(opener.filter(hiding), []);
  });

  test("calls that do not fit are rejected with one clear line", async () => {
    const cases = [
      ["Get_status", {}, "unknown command `Get_status`"],
      ["get_status ", {}, "unknown command `get_status `"],
      ["", {}, "unknown command ``"],
      [
        "login",
        {},
        "invalid args `controlUrl` for command `login`: command login missing required key controlUrl",
      ],
      [
        "login",
        { controlUrl: "https://c", authKey: "k", hostname: 5 },
        "invalid args `hostname` for command `login`: invalid type: integer `5`, expected a string",
      ],
      [
        "copy_text",
        { text: null },
        "invalid args `text` for command `copy_text`: invalid type: null, expected a string",
      ],
      [
        "copy_text",
        "just a string",
        "invalid arguments for command `copy_text`: expected a JSON object",
      ],
    ];
    for (const [cmd, args, text] of cases) {
      const r = await kova.app.invoke(cmd, args);
      assert.deepEqual([r.ok, r.error], [false, text], `${cmd} ${JSON.stringify(args)}`);
    }
    const strange = await kova.app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const post = (m) => window.webkit.messageHandlers.kova.postMessage(m).then(() => "resolved", (e) => e.message);
      Promise.all([post("get_status"), post({ cmd: 7 }), post({ cmd: "copy_text", args: { text: 1n } })])
        .then((r) => setTimeout(() => done(r), 0));`);
    assert.deepEqual(strange, [
      "invalid call: expected an object {cmd, args}",
      "invalid call: `cmd` must be a string",
      // WebKit's message serialization drops what JSON cannot carry.
      "invalid args `text` for command `copy_text`: command copy_text missing required key text",
    ]);
  });

  test("inline commands without arguments answer at once", async () => {
    assert.deepEqual(await kova.app.invoke("agent_socket_path", null), {
      ok: true,
      raw: JSON.stringify(kova.agent.socketPath),
      value: kova.agent.socketPath,
    });
  });

  test("the page cannot reach the network or the agent's socket", async () => {
    const results = await kova.app.executeAsync(
      `const [targets, done] = arguments;
      Promise.all(targets.map((t) => fetch(t).then((r) => "fetched " + r.status, (e) => "blocked " + e.name)))
        .then((r) => setTimeout(() => done(r), 0));`,
      [[server.url, `file://${kova.agent.socketPath}`, `http://localhost${kova.agent.socketPath}`]],
    );
    assert.deepEqual(results, ["blocked TypeError", "blocked TypeError", "blocked TypeError"]);
    assert.deepEqual(server.hits, []);
  });

  test("the window never leaves the page; new-window links go to the desktop opener", async () => {
    await kova.app.execute("window.__marker = 'still here'; location.href = arguments[0];", [
      server.url,
    ]);
    assert.equal(await kova.app.execute("return window.open(arguments[0])", [server.url]), null);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(
      await kova.app.execute("return [location.href, window.__marker].join(' ')"),
      "kova://app/index.html still here",
    );
    assert.deepEqual(server.hits, []);

    const link = "https://example.test/from-a-link";
    await kova.app.execute(
      `const a = document.createElement("a");
      a.id = "e2e-link"; a.href = arguments[0]; a.target = "_blank"; a.textContent = "portal";
      a.style = "position:fixed;top:0;left:0;z-index:99999;background:#fff;padding:8px";
      document.body.append(a);`,
      [link],
    );
    await kova.app.session.click("#e2e-link");
    await waitFor(
      () => kova.env.openedUrls(),
      (urls) => urls.includes(link),
      { what: "the link in the opener" },
    );
    await kova.app.execute("document.getElementById('e2e-link').remove()");

    // Nor does anything reach the disk through a download link.
    await kova.app.execute(
      `const a = document.createElement("a");
      a.id = "e2e-download"; a.href = "index.html"; a.download = "kova-e2e-download.html";
      a.textContent = "save"; a.style = "position:fixed;top:0;left:0;z-index:99999;background:#fff";
      document.body.append(a);`,
    );
    await kova.app.session.click("#e2e-download");
    await new Promise((r) => setTimeout(r, 1000));
    await kova.app.execute("document.getElementById('e2e-download').remove()");
    const { stdout } = await run("find", [kova.env.root, "-name", "kova-e2e-download*"]);
    assert.equal(stdout, "");
  });

  test("closing the window hides it; the page keeps its state and gets no events", async () => {
    await kova.app.execute(`window.__marker = "kept"; ${RECORD_EVENTS}`);
    await kova.app.closeWindow();
    await waitFor(
      () => kova.app.windowState(),
      (s) => s === "unmapped",
      { what: "the window to hide" },
    );
    assert.equal(await kova.app.execute("return window.__marker"), "kept");
    // A refresh under way when the window went may still arrive; after that, nothing does while
    // the window is hidden (the agent's counters move on every refresh).
    await new Promise((r) => setTimeout(r, 2500));
    await kova.app.execute("window.__kova_events = []");
    await new Promise((r) => setTimeout(r, 4500));
    assert.deepEqual(await kova.app.execute("return window.__kova_events"), []);
    assert.deepEqual(await kova.app.invoke("hide_window", null), {
      ok: true,
      raw: "null",
      value: null,
    });
    assert.equal(await kova.app.windowState(), "unmapped");
  });
});

describe("a desktop with one of the page's preferred fonts", () => {
  // A copy of a system font, given one of the preferred family names when the user's font
  // directory is scanned.
  const source = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
  const kova = useKova(async (k) => {
    if (!existsSync(source)) return;
    const fonts = join(k.env.vars.XDG_DATA_HOME, "fonts");
    await mkdir(fonts, { recursive: true });
    await copyFile(source, join(fonts, "preferred.ttf"));
    await mkdir(join(k.env.vars.XDG_CONFIG_HOME, "fontconfig"), { recursive: true });
    await writeFile(
      join(k.env.vars.XDG_CONFIG_HOME, "fontconfig", "fonts.conf"),
      `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>
        <match target="scan"><test name="file" compare="contains"><string>${fonts}</string></test>
          <edit name="family" mode="assign" binding="strong"><string>Roboto</string></edit></match>
      </fontconfig>`,
    );
    await k.startApp();
  });

  test("keeps that family in the page's font list, as the engine finds it", async (t) => {
    if (!kova.app) return t.skip(`no ${source} to copy`);
    const { list, found } = await fontList(kova.app);
    assert.deepEqual(found, ["Roboto"]);
    assert.equal(list, "Roboto, sans-serif");
  });
});

describe("start hidden", () => {
  const cases = [
    { name: "--hidden", args: ["--hidden"], extraEnv: {}, state: "unmapped" },
    {
      name: "KOVALIX_START_HIDDEN=1",
      args: [],
      extraEnv: { KOVALIX_START_HIDDEN: "1" },
      state: "unmapped",
    },
    {
      name: "KOVALIX_START_HIDDEN=true",
      args: [],
      extraEnv: { KOVALIX_START_HIDDEN: "true" },
      state: "mapped",
    },
  ];
  for (const c of cases) {
    test(`${c.name}: window ${c.state}, page loaded and listening`, async (t) => {
      const kova = await openKova(t, {
        agent: { state: "running", peers: 3 },
        app: { args: c.args, extraEnv: c.extraEnv },
      });
      assert.equal(await kova.app.execute("return typeof window.__kova_emit"), "function");
      await kova.app.execute(RECORD_EVENTS);
      assert.equal(await kova.app.windowState(), c.state);
      assert.equal(
        await kova.app.execute("return document.visibilityState"),
        c.state === "mapped" ? "visible" : "hidden",
      );
      if (c.state === "mapped") {
        // The agent's counters move: every refresh brings a new status.
        await waitFor(
          () => kova.app.execute("return window.__kova_events.length"),
          (n) => n > 0,
          { timeoutMs: 8000, what: "a status event" },
        );
      } else {
        // A hidden window is handed nothing until it shows.
        await new Promise((r) => setTimeout(r, 4500));
        assert.deepEqual(await kova.app.execute("return window.__kova_events"), []);
      }
    });
  }
});

test("local storage survives a restart", async (t) => {
  const kova = await openKova(t);
  const first = await kova.startApp();
  await first.execute("localStorage.setItem('kova.e2e', 'remembered')");
  await first.stop();
  const second = await kova.startApp();
  assert.equal(await second.execute("return localStorage.getItem('kova.e2e')"), "remembered");
});
