// The settings view and the logs dialog on the real page against the mock agent: pause and
// resume, STUN servers kept by the agent across a reload, a large log, and signing out.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { execFile } from "node:child_process";
import { promisify } from "node:util";

import { makeEnv, startApp, startMockAgent, waitFor } from "./lib/kova.mjs";
import { clickText, requestsTo, textOf } from "./lib/page.mjs";
import { Keys } from "./lib/webdriver.mjs";

const LOG_BYTES = 6_000_000;

/** The X clipboard's text; room for the whole large log. */
async function clipboardLength() {
  const { stdout } = await promisify(execFile)("xclip", ["-o", "-selection", "clipboard"], {
    timeout: 10000,
    maxBuffer: 4 * LOG_BYTES,
  });
  return stdout.length;
}

const waitText = (app, selector, expected, timeoutMs = 10000) =>
  waitFor(
    () => textOf(app, selector),
    (t) => t === expected,
    { timeoutMs, what: `${selector} to read ${expected}` },
  );

const switchState = (app) =>
  app.execute(
    "const s = document.querySelector('[role=switch]'); return s ? [s.getAttribute('aria-checked'), s.disabled] : null;",
  );

const stunLines = (app) =>
  app.execute(
    "return [...document.querySelectorAll('.stun-list li')].map((li) => li.firstChild.textContent)",
  );

async function openSettings(app) {
  await app.session.waitForElement("button[aria-label=Settings]", { timeoutMs: 15000 });
  await app.session.click("button[aria-label=Settings]");
  await waitFor(
    () => switchState(app),
    (s) => s !== null && s[1] === false,
    { what: "the settings view with prefs" },
  );
}

describe("settings", () => {
  let env, agent, app;
  before(async () => {
    env = await makeEnv();
    agent = await startMockAgent(env, {
      state: "running",
      peers: 2,
      args: ["--log-bytes", String(LOG_BYTES)],
    });
    app = await startApp(env, { agent });
    await waitText(app, ".pill", "connected", 15000);
    await openSettings(app);
  });
  after(async () => {
    await app?.stop();
    await agent?.stop();
    await env?.cleanup();
  });

  test("the Connected switch pauses and resumes the data plane", async () => {
    assert.deepEqual(await switchState(app), ["true", false]);
    await app.session.click("[role=switch]");
    await waitFor(
      () => switchState(app),
      (s) => s[0] === "false" && s[1] === false,
      { what: "the switch off" },
    );
    await waitText(app, ".pill", "stopped");
    const [put] = await requestsTo(agent, "PUT", "/local/prefs");
    assert.equal(put.body.want_running, false);
    assert.deepEqual(put.body.stun_servers, []);

    await app.session.click("[role=switch]");
    await waitFor(
      () => switchState(app),
      (s) => s[0] === "true",
      { what: "the switch on" },
    );
    await waitText(app, ".pill", "connected", 15000);
  });

  test("a STUN server is checked, saved by the agent and still there after a reload", async () => {
    assert.deepEqual(await stunLines(app), ["Using built-in defaults only."]);
    const puts = (await requestsTo(agent, "PUT", "/local/prefs")).length;
    await app.session.sendKeys("input[aria-label='STUN server']", `stun example.test${Keys.ENTER}`);
    await waitText(app, ".toast", "Use host:port, e.g. stun.example.net:3478");
    assert.equal((await requestsTo(agent, "PUT", "/local/prefs")).length, puts);

    await app.execute("document.querySelector(\"input[aria-label='STUN server']\").select()");
    await app.session.sendKeys(
      "input[aria-label='STUN server']",
      `stun1.example.test:3478${Keys.ENTER}`,
    );
    await waitFor(
      () => stunLines(app),
      (l) => l.length === 1 && l[0] === "stun1.example.test:3478",
      {
        what: "the new server in the list",
      },
    );
    assert.equal(
      await app.execute("return document.querySelector(\"input[aria-label='STUN server']\").value"),
      "",
    );

    await app.execute("location.reload()");
    await waitFor(
      () => app.execute("return document.readyState"),
      (s) => s === "complete",
    );
    await waitText(app, ".pill", "connected", 15000);
    await openSettings(app);
    assert.deepEqual(await stunLines(app), ["stun1.example.test:3478"]);

    await clickText(app, "Remove");
    await waitFor(
      () => stunLines(app),
      (l) => l[0] === "Using built-in defaults only.",
      { what: "an empty list" },
    );
  });

  test("the logs dialog shows a large log in a few blocks, scrolled to its end, and copies it", async () => {
    await clickText(app, "View logs");
    await app.session.waitForElement("[role=dialog]");
    assert.equal(await textOf(app, "#logs-dialog-title"), "Agent logs");
    const shape = await waitFor(
      () =>
        app.execute(`
          const pre = document.querySelector(".modal pre.log");
          if (!pre || pre.textContent.length < ${LOG_BYTES / 2}) return null;
          const blocks = [...pre.children];
          return {
            blocks: blocks.length,
            oneTextEach: blocks.every((b) => b.childNodes.length === 1 && b.firstChild.nodeType === Node.TEXT_NODE),
            // The newline at each cut is the block boundary.
            length: pre.textContent.length + blocks.length - 1,
            atEnd: pre.scrollTop > 0 && pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 2,
          };`),
      (s) => s !== null && s.atEnd,
      { timeoutMs: 20000, what: "the log loaded and scrolled to its end" },
    );
    assert.ok(shape.blocks > 1 && shape.blocks < 400, `${shape.blocks} blocks`);
    assert.equal(shape.oneTextEach, true);

    await clickText(app, "Copy");
    await waitText(app, ".toast", "Copied logs");
    assert.equal(await clipboardLength(), shape.length);

    await app.session.click("button[aria-label=Refresh]");
    await waitFor(
      () => app.execute("return document.querySelector('button[aria-label=Refresh]').disabled"),
      (d) => !d,
    );
    await app.session.click("button[aria-label=Close]");
    await waitFor(
      () => app.execute("return document.querySelector('[role=dialog]')"),
      (d) => d === null,
      {
        what: "the dialog to close",
      },
    );
  });

  test("log out asks for confirmation, then shows the sign-in view", async () => {
    await clickText(app, "Log out");
    await clickText(app, "Cancel");
    assert.deepEqual(await requestsTo(agent, "POST", "/local/logout"), []);
    await clickText(app, "Log out");
    await clickText(app, "Confirm");
    await waitText(app, ".toast", "Logged out");
    await app.session.waitForElement("input[type=email]", { timeoutMs: 15000 });
    await waitText(app, ".brand", "Kova");
    await waitText(app, ".pill", "needs login");
    assert.equal((await requestsTo(agent, "POST", "/local/logout")).length, 1);
  });
});
