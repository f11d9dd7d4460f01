// The settings view and the logs dialog on the real page against the mock agent: pause and
// resume, STUN servers kept by the agent across a reload, a large log, and signing out.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { execFile } from "node:child_process";
import { promisify } from "node:util";

import { waitFor } from "./lib/kova.mjs";
import { useKova } from "./lib/fixture.mjs";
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
  const kova = useKova(async (k) => {
    await k.startAgent({
      state: "running",
      peers: 2,
      args: ["--log-bytes", String(LOG_BYTES)],
    });
    await k.startApp();
    await waitText(k.app, ".pill", "connected", 15000);
    await openSettings(k.app);
  });

  test("the Connected switch pauses and resumes the data plane", async () => {
    assert.deepEqual(await switchState(kova.app), ["true", false]);
    await kova.app.session.click("[role=switch]");
    await waitFor(
      () => switchState(kova.app),
      (s) => s[0] === "false" && s[1] === false,
      { what: "the switch off" },
    );
    await waitText(kova.app, ".pill", "stopped");
    const [put] = await requestsTo(kova.agent, "PUT", "/local/prefs");
    assert.equal(put.body.want_running, false);
    assert.deepEqual(put.body.stun_servers, []);

    await kova.app.session.click("[role=switch]");
    await waitFor(
      () => switchState(kova.app),
      (s) => s[0] === "true",
      { what: "the switch on" },
    );
    await waitText(kova.app, ".pill", "connected", 15000);
  });

  test("a STUN server is checked, saved by the agent and still there after a reload", async () => {
    assert.deepEqual(await stunLines(kova.app), ["Using built-in defaults only."]);
    const puts = (await requestsTo(kova.agent, "PUT", "/local/prefs")).length;
    await kova.app.session.sendKeys(
      "input[aria-label='STUN server']",
      `stun example.test${Keys.ENTER}`,
    );
    await waitText(kova.app, ".toast", "Use host:port, e.g. stun.example.net:3478");
    assert.equal((await requestsTo(kova.agent, "PUT", "/local/prefs")).length, puts);

    await kova.app.execute("document.querySelector(\"input[aria-label='STUN server']\").select()");
    await kova.app.session.sendKeys(
      "input[aria-label='STUN server']",
      `stun1.example.test:3478${Keys.ENTER}`,
    );
    await waitFor(
      () => stunLines(kova.app),
      (l) => l.length === 1 && l[0] === "stun1.example.test:3478",
      {
        what: "the new server in the list",
      },
    );
    assert.equal(
      await kova.app.execute(
        "return document.querySelector(\"input[aria-label='STUN server']\").value",
      ),
      "",
    );

    await kova.app.execute("location.reload()");
    await waitFor(
      () => kova.app.execute("return document.readyState"),
      (s) => s === "complete",
    );
    await waitText(kova.app, ".pill", "connected", 15000);
    await openSettings(kova.app);
    assert.deepEqual(await stunLines(kova.app), ["stun1.example.test:3478"]);

    await clickText(kova.app, "Remove");
    await waitFor(
      () => stunLines(kova.app),
      (l) => l[0] === "Using built-in defaults only.",
      { what: "an empty list" },
    );
  });

  test("the logs dialog shows a large log in a few blocks, scrolled to its end, and copies it", async () => {
    await clickText(kova.app, "View logs");
    await kova.app.session.waitForElement("[role=dialog]");
    assert.equal(await textOf(kova.app, "#logs-dialog-title"), "Agent logs");
    const shape = await waitFor(
      () =>
        kova.app.execute(`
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

    await clickText(kova.app, "Copy");
    await waitText(kova.app, ".toast", "Copied logs");
    assert.equal(await clipboardLength(), shape.length);

    await kova.app.session.click("button[aria-label=Refresh]");
    await waitFor(
      () =>
        kova.app.execute("return document.querySelector('button[aria-label=Refresh]').disabled"),
      (d) => !d,
    );
    await kova.app.session.click("button[aria-label=Close]");
    await waitFor(
      () => kova.app.execute("return document.querySelector('[role=dialog]')"),
      (d) => d === null,
      {
        what: "the dialog to close",
      },
    );
  });

  test("log out asks for confirmation, then shows the sign-in view", async () => {
    await clickText(kova.app, "Log out");
    await clickText(kova.app, "Cancel");
    assert.deepEqual(await requestsTo(kova.agent, "POST", "/local/logout"), []);
    await clickText(kova.app, "Log out");
    await clickText(kova.app, "Confirm");
    await waitText(kova.app, ".toast", "Logged out");
    await kova.app.session.waitForElement("input[type=email]", { timeoutMs: 15000 });
    await waitText(kova.app, ".brand", "Kova");
    await waitText(kova.app, ".pill", "needs login");
    assert.equal((await requestsTo(kova.agent, "POST", "/local/logout")).length, 1);
  });
});
