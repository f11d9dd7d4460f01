// The page's status screens in the real window against the mock agent: the screen for each
// agent state, live updates from the status monitor, copying an address to the real clipboard,
// the Escape key, and agent text shown as text. Set KOVA_E2E_SHOTS=DIR to keep a screenshot of
// each screen there.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { readClipboard, waitFor } from "./lib/kova.mjs";
import { useKova } from "./lib/fixture.mjs";
import { shot, textOf } from "./lib/page.mjs";
import { Keys } from "./lib/webdriver.mjs";

// One monitor period is 2 s; a change shows at the latest after the refresh that follows it.
const ONE_PERIOD_MS = 2000 + 1500;

const count = (app, selector) =>
  app.execute("return document.querySelectorAll(arguments[0]).length", [selector]);
const pill = (app) =>
  app.execute(
    "const p = document.querySelector('.pill'); return p ? [p.className, p.textContent] : null",
  );

async function waitPill(app, text, timeoutMs = 15000) {
  return waitFor(
    () => pill(app),
    (p) => p !== null && p[1] === text,
    { timeoutMs, what: `the pill to read "${text}"` },
  );
}

/** Presses keys through the window, as a user does: they reach whatever has the focus. */
async function pressKeys(app, ...keys) {
  await app.session.cmd("POST", "/actions", {
    actions: [
      {
        type: "key",
        id: "keyboard",
        actions: keys.flatMap((k) => [
          { type: "keyDown", value: k },
          { type: "keyUp", value: k },
        ]),
      },
    ],
  });
  await app.session.cmd("DELETE", "/actions");
}

describe("a running agent with a thousand peers", () => {
  const kova = useKova({ agent: { state: "running", peers: 1000 }, app: {} });

  test("shows this device and a windowed, sorted list of the peers", async () => {
    assert.deepEqual(await waitPill(kova.app, "connected"), ["pill running", "connected"]);
    const title = await waitFor(
      () => textOf(kova.app, ".section-title"),
      (t) => /^Peers\d+\/1000 online$/.test(t ?? ""),
      {
        what: "the peers heading",
      },
    );
    assert.match(title, /^Peers\d+\/1000 online$/);
    assert.equal(await textOf(kova.app, ".card .card-title"), "This device");

    // Only the rows in view, plus a few either side, are in the document.
    const rows = await count(kova.app, ".peer");
    assert.ok(rows > 0 && rows < 40, `${rows} rows drawn`);

    // Online peers first, and within each group by name, case aside.
    const names = await kova.app.execute(
      "return [...document.querySelectorAll('.peer')].map((r) => [r.classList.contains('online'), r.querySelector('.peer-name').textContent])",
    );
    const online = names.filter(([o]) => o).map(([, n]) => n);
    assert.deepEqual(online, [...online].sort(new Intl.Collator("en").compare));
    assert.ok(names[0][0], "the first row is an online peer");

    // Scrolled to the end, the last rows are drawn and the list is still short.
    await kova.app.execute(
      "const b = document.querySelector('.body'); b.scrollTop = b.scrollHeight;",
    );
    const last = await waitFor(
      () =>
        kova.app.execute(
          "const r = [...document.querySelectorAll('.peer')]; return r.length ? r.at(-1).getBoundingClientRect().bottom <= innerHeight : false",
        ),
      Boolean,
      { what: "the last rows after scrolling to the end" },
    );
    assert.ok(last);
    assert.ok((await count(kova.app, ".peer")) < 40);
    await shot(kova.app, "devices-1000-end");
    await kova.app.execute("document.querySelector('.body').scrollTop = 0");
    await shot(kova.app, "devices-1000");

    const footer = await textOf(kova.app, ".footer");
    assert.match(footer, /^relay \S+netmap v\S+control ok/);
  });

  test("moves the counters on screen with the small counters event", async () => {
    // Records the name and size of every event the page gets from now on.
    await kova.app.execute(`
      window.__e2eEvents = [];
      window.__e2eEmit = window.__kova_emit;
      window.__kova_emit = (name, payload, serial) => {
        window.__e2eEvents.push([name, payload.length, serial ?? null]);
        window.__e2eEmit(name, payload, serial);
      };`);
    const counters = () =>
      kova.app.execute(
        "return [...document.querySelectorAll('.peer.online .peer-right')].map((r) => r.textContent).join('|')",
      );
    const before = await counters();
    assert.ok(before.length > 0, "online rows are drawn");
    await waitFor(counters, (now) => now !== before, {
      timeoutMs: 2 * ONE_PERIOD_MS,
      what: "the counters on screen to move",
    });
    const events = await kova.app.execute(
      "window.__kova_emit = window.__e2eEmit; return window.__e2eEvents;",
    );
    assert.ok(events.length > 0);
    // Only the counters moved, so only they were sent: three numbers per peer, no names.
    for (const [name, size, serial] of events) {
      assert.equal(name, "status_counters");
      assert.equal(serial, null);
      assert.ok(size < 40 * 1000, `${size} characters for the counters of 1000 peers`);
    }
  });

  test("follows a change of state within one monitor period, and Connect resumes", async () => {
    await kova.agent.control("POST", "/mock/state", { state: "stopped" });
    await waitPill(kova.app, "stopped", ONE_PERIOD_MS);
    assert.equal(await textOf(kova.app, ".center h1"), "Kova is paused");
    await shot(kova.app, "paused");

    await kova.app.session.click(".connect-btn");
    await waitFor(
      () => pill(kova.app),
      (p) => p?.[1] === "starting" || p?.[1] === "connected",
      {
        timeoutMs: ONE_PERIOD_MS,
        what: "the page to leave the paused view",
      },
    );
    const requests = JSON.parse((await kova.agent.control("GET", "/mock/requests")).body);
    const put = requests
      .filter((r) => r.method === "PUT" && r.path === "/local/prefs")
      .map((r) => JSON.parse(r.body));
    assert.equal(put.at(-1).want_running, true);
    await waitPill(kova.app, "connected");
  });

  test("copies this device's address to the clipboard", async () => {
    const ip = await waitFor(() => textOf(kova.app, ".card .ip"), Boolean, {
      what: "this device's address",
    });
    await kova.app.session.click(".card .ip");
    const toast = await waitFor(() => textOf(kova.app, ".toast"), Boolean, { what: "the toast" });
    assert.equal(toast, `Copied ${ip}`);
    assert.equal(await readClipboard(), ip);
  });

  test("selects this device's address with a double click", async () => {
    const ip = await waitFor(() => textOf(kova.app, ".card .ip"), Boolean, {
      what: "this device's address",
    });
    await kova.app.execute("getSelection().removeAllRanges()");
    await kova.app.session.doubleClick(".card .ip .ip-text");
    const selected = await waitFor(
      () => kova.app.execute("return getSelection().toString()"),
      Boolean,
      {
        what: "a selection",
      },
    );
    assert.equal(selected.trim(), ip);
  });

  test("opens the portal in the desktop's browser and stays on the page", async () => {
    const before = await kova.app.execute("return location.href");
    const url = await kova.app.execute(
      "const a = document.querySelector('.footer .link'); return a ? a.title : null",
    );
    if (url === null) return; // The mock agent's info carries no control URL.
    await kova.app.session.click(".footer .link");
    await waitFor(
      () => kova.env.openedUrls(),
      (u) => u.includes(url),
      { what: "the opener to receive the portal" },
    );
    assert.equal(await kova.app.execute("return location.href"), before);
  });

  test("Escape leaves settings, then hides the window", async () => {
    await kova.app.session.click("button[aria-label=Settings]");
    await waitFor(
      () => textOf(kova.app, ".brand"),
      (t) => t === "Settings",
      { what: "the settings view" },
    );
    await shot(kova.app, "settings");
    await pressKeys(kova.app, Keys.ESCAPE);
    await waitFor(
      () => textOf(kova.app, ".brand"),
      (t) => t === "Kova",
      { what: "the main view" },
    );
    assert.equal(await kova.app.windowState(), "mapped");
    await pressKeys(kova.app, Keys.ESCAPE);
    await waitFor(
      () => kova.app.windowState(),
      (s) => s === "unmapped",
      { what: "the window to hide" },
    );
  });
});

describe("agent text", () => {
  const kova = useKova({ agent: { state: "needs_login" }, app: {} });

  test("a device name that looks like markup shows literally", async () => {
    const evil = "<img src=x onerror=alert(1)>";
    await waitPill(kova.app, "needs login");
    const r = await kova.app.invoke("login", {
      controlUrl: "https://ctl.example.test",
      authKey: "demo",
      hostname: evil,
      force: false,
    });
    assert.ok(r.ok, JSON.stringify(r));
    await waitPill(kova.app, "connected");
    const name = await waitFor(() => textOf(kova.app, ".card .name"), Boolean, {
      what: "this device's name",
    });
    assert.equal(name, evil);
    assert.equal(await count(kova.app, "img"), 0);
    await shot(kova.app, "hostile-name");
  });

  test("huge names and tags are drawn bounded and leave the page responsive", async () => {
    // A letter under 300,000 accents once held the web process for two minutes.
    const stacked = `e${"\u0301".repeat(300_000)}`;
    const r = await kova.app.invoke("login", {
      controlUrl: "https://ctl.example.test",
      authKey: "demo",
      hostname: stacked,
      force: true,
    });
    assert.ok(r.ok, JSON.stringify(r).slice(0, 200));
    const drawn = `e${"\u0301".repeat(8)}`;
    await waitFor(
      () => textOf(kova.app, ".card .name"),
      (t) => t === drawn,
      { what: "this device's name, bounded" },
    );

    // Peers' names come from other devices; the mock agent numbers its peers, so the names are
    // put into a real snapshot and handed to the page's event door.
    const snapshot = await kova.app.invoke("get_status");
    assert.ok(snapshot.ok, JSON.stringify(snapshot).slice(0, 200));
    const EMIT_HUGE_PEERS = `
      const [json, done] = arguments;
      const snap = JSON.parse(json);
      const stacked = "e" + "\u0301".repeat(300000);
      const long = "n".repeat(3000000);
      const [a, b] = snap.status.peers;
      a.name = stacked;
      a.tags = [stacked];
      b.name = long;
      b.tags = ["tag:" + long];
      window.__kova_emit("status", JSON.stringify(snap));
      requestAnimationFrame(() => requestAnimationFrame(() => done(
        [...document.querySelectorAll(".peer")].map((row) => [
          row.querySelector(".peer-name").textContent,
          [...row.querySelectorAll(".tag")].map((t) => t.textContent),
        ]))));`;
    const cut = `${"n".repeat(256)}…`;
    const rows = await waitFor(
      () => kova.app.executeAsync(EMIT_HUGE_PEERS, [snapshot.raw]),
      (got) => got.some(([name]) => name === drawn),
      { what: "the peers with huge names" },
    );
    const huge = rows.filter(([name]) => name === drawn || name === cut);
    assert.deepEqual(
      huge.sort(),
      [
        [drawn, [drawn]],
        [cut, [cut]],
      ].sort(),
    );
    assert.equal(await kova.app.execute("return 1 + 1"), 2);
    await shot(kova.app, "huge-names");
  });
});

describe("an agent that fails", () => {
  const kova = useKova({ agent: { state: "running", peers: 3 }, app: {} });

  test("shows the agent error and recovers when the agent does", async () => {
    await waitPill(kova.app, "connected");
    await kova.agent.control("POST", "/mock/fail", {
      path: "/local/status",
      status: 500,
      message: "status broke",
    });
    assert.deepEqual(await waitPill(kova.app, "agent error", ONE_PERIOD_MS), [
      "pill missing",
      "agent error",
    ]);
    const error = await waitFor(() => textOf(kova.app, ".error"), Boolean, {
      what: "the error box",
    });
    assert.match(error, /agent returned HTTP 500: status broke/);
    assert.equal(await count(kova.app, ".footer"), 0);
    assert.equal(await count(kova.app, "button[aria-label=Settings]"), 1);
    await shot(kova.app, "agent-error");

    await kova.agent.control("POST", "/mock/fail", { path: "/local/status", status: 0 });
    await waitPill(kova.app, "connected", ONE_PERIOD_MS);
  });
});

describe("no agent", () => {
  const kova = useKova({ app: {} });

  test("shows the agent-not-running view without settings or footer", async () => {
    assert.deepEqual(await waitPill(kova.app, "agent not running"), [
      "pill missing",
      "agent not running",
    ]);
    assert.equal(await count(kova.app, "button[aria-label=Settings]"), 0);
    assert.equal(await count(kova.app, ".footer"), 0);
    await shot(kova.app, "agent-missing");
  });

  test("Escape hides the window", async () => {
    assert.equal(await kova.app.windowState(), "mapped");
    await pressKeys(kova.app, Keys.ESCAPE);
    await waitFor(
      () => kova.app.windowState(),
      (s) => s === "unmapped",
      { what: "the window to hide" },
    );
  });
});
