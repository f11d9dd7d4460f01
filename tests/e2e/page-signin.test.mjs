// Signing in from the real page against the mock agent: by e-mailed code, by pre-auth key,
// re-enrolling after "already enrolled", and the remembered fields across a restart.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { waitFor } from "./lib/kova.mjs";
import { useKova } from "./lib/fixture.mjs";
import { clickText, requestsTo, textOf } from "./lib/page.mjs";

const WRONG_CODE_TEXT =
  "That code is invalid or has expired. Check the latest email, or send a new code.";

/** Sets an input's value the way typing does, so the page sees an input event. */
const SET_VALUE = `
  const [selector, value] = arguments;
  const el = document.querySelector(selector);
  el.focus();
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));`;

/** Waits until the page has left the sign-in view for the signed-in ones. */
async function waitSignedIn(app) {
  await waitFor(
    () => textOf(app, ".pill"),
    (t) => t === "starting" || t === "connected",
    {
      timeoutMs: 15000,
      what: "the page to show the device signed in",
    },
  );
  assert.equal(
    await app.execute("return document.querySelector('input[type=email], #kova-auth-key')"),
    null,
  );
}

describe("sign-in by e-mailed code", () => {
  const kova = useKova({ agent: { state: "needs_login" }, app: {} });

  test("sends a code, recovers from a wrong one, verifies, and remembers the fields", async () => {
    await kova.app.session.waitForElement("input[type=email]", { timeoutMs: 15000 });
    assert.equal(await textOf(kova.app, ".pill"), "needs login");
    assert.equal(await kova.app.execute("return document.activeElement.type"), "email");
    assert.equal(
      await kova.app.execute("return document.querySelector('input[type=url]').value"),
      "https://login.kovalix.net",
    );

    // The platform's validation keeps a malformed address from being sent.
    await kova.app.session.sendKeys("input[type=email]", "not-an-address");
    await clickText(kova.app, "Send code");
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await requestsTo(kova.agent, "POST", "/local/login/email/start"), []);

    await kova.app.execute(SET_VALUE, ["input[type=url]", "https://ctl.example.test/"]);
    await kova.app.execute(SET_VALUE, ["input[type=email]", ""]);
    await kova.app.session.sendKeys("input[type=email]", "me@example.test");
    await clickText(kova.app, "Send code");
    await kova.app.session.waitForElement("input.code-input");
    assert.equal(await textOf(kova.app, ".card b"), "me@example.test");
    const [start] = await requestsTo(kova.agent, "POST", "/local/login/email/start");
    assert.deepEqual(start.body, {
      control_url: "https://ctl.example.test",
      email: "me@example.test",
      hostname: null,
      force: false,
    });
    assert.deepEqual(
      JSON.parse(await kova.app.execute("return localStorage.getItem('kova.lastLogin')")),
      {
        controlUrl: "https://ctl.example.test/",
        email: "me@example.test",
      },
    );
    assert.match(await textOf(kova.app, ".row button:last-child"), /^Resend in \d+s$/);

    const code = await kova.agent.emailCode();
    const wrong = code.replace(/^./, (d) => String((Number(d) + 1) % 10));
    await kova.app.session.sendKeys("input.code-input", wrong);
    await waitFor(
      () => textOf(kova.app, ".error"),
      (t) => t === WRONG_CODE_TEXT,
      { what: "the wrong-code sentence" },
    );
    // The failed code is selected, so the next digits replace it.
    await waitFor(
      () =>
        kova.app.execute(
          "const c = document.querySelector('input.code-input'); return [c.selectionStart, c.selectionEnd];",
        ),
      (s) => s[0] === 0 && s[1] === 6,
      { what: "the code to be selected" },
    );
    await kova.app.session.sendKeys("input.code-input", code);
    await waitSignedIn(kova.app);
    const verifies = await requestsTo(kova.agent, "POST", "/local/login/email/verify");
    assert.deepEqual(
      verifies.map((v) => v.body.code),
      [wrong, code],
    );
    // Only the two fields were stored; never the code.
    assert.equal(
      await kova.app.execute("return Object.keys(localStorage).join(',')"),
      "kova.lastLogin",
    );
    assert.doesNotMatch(
      await kova.app.execute("return localStorage.getItem('kova.lastLogin')"),
      new RegExp(code),
    );
  });

  test("the remembered fields fill the form after a restart of the companion", async () => {
    await kova.app.stop();
    await kova.agent.control("POST", "/mock/state", { state: "needs_login" });
    await kova.startApp();
    await kova.app.session.waitForElement("input[type=email]", { timeoutMs: 15000 });
    assert.deepEqual(
      await kova.app.execute(
        "return ['input[type=url]', 'input[type=email]'].map((s) => document.querySelector(s).value)",
      ),
      ["https://ctl.example.test/", "me@example.test"],
    );
  });
});

describe("sign-in by pre-auth key", () => {
  const kova = useKova(async (k) => {
    await k.startAgent({ state: "needs_login" });
    const app = await k.startApp();
    await app.session.waitForElement("input[type=email]", { timeoutMs: 15000 });
    await clickText(app, "Use a pre-auth key", "[role=tab]");
    await app.session.waitForElement("#kova-auth-key");
  });

  test("shows a refused key's full text and keeps the key for another try", async () => {
    assert.equal(await kova.app.execute("return document.activeElement.id"), "kova-auth-key");
    assert.equal(
      await kova.app.execute("return document.getElementById('kova-auth-key').type"),
      "password",
    );
    await kova.app.session.sendKeys("#kova-auth-key", "wrong-key");
    await clickText(kova.app, "Log in");
    await waitFor(
      () => textOf(kova.app, ".error"),
      (t) => t === "agent returned HTTP 401: invalid auth key",
      {
        what: "the refusal",
      },
    );
    assert.equal(
      await kova.app.execute("return document.getElementById('kova-auth-key').value"),
      "wrong-key",
    );
  });

  test("re-enrolls after 409 and signs in with the key", async () => {
    await kova.app.execute(SET_VALUE, ["#kova-auth-key", "demo"]);
    await kova.agent.control("POST", "/mock/fail", {
      path: "/local/login",
      status: 409,
      message: "device already enrolled",
    });
    await clickText(kova.app, "Log in");
    await waitFor(
      () => textOf(kova.app, ".error"),
      (t) => t === "agent returned HTTP 409: device already enrolled",
      {
        what: "the 409 text",
      },
    );
    assert.equal(
      await kova.app.execute(
        "const b = document.querySelector('input[type=checkbox]'); return b && b.checked;",
      ),
      true,
    );
    assert.match(
      await textOf(kova.app, "label.row"),
      /^Re-enroll this device \(replace the existing enrollment\)$/,
    );
    await kova.agent.control("POST", "/mock/fail", { path: "/local/login", status: 0 });
    await clickText(kova.app, "Log in");
    await waitSignedIn(kova.app);
    const logins = await requestsTo(kova.agent, "POST", "/local/login");
    assert.deepEqual(
      logins.map((l) => [l.body.auth_key, l.body.force]),
      [
        ["wrong-key", false],
        ["demo", false],
        ["demo", true],
      ],
    );
    assert.equal(await kova.app.execute("return localStorage.getItem('kova.lastLogin')"), null);
  });
});
