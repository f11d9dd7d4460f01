// The program in each shipped language, chosen as a user does (LANGUAGE, with a UTF-8 locale:
// glibc ignores LANGUAGE under the plain C locale): --help, the page's language and direction,
// and, on every main view in the 420 × 560 window, no text cut off or running out of its box.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";

import { buildDir, waitFor } from "./lib/kova.mjs";
import { useKova } from "./lib/fixture.mjs";
import { shot } from "./lib/page.mjs";

const run = promisify(execFile);
const poDir = new URL("../../po/", import.meta.url).pathname;

/** The translations of one-line texts in a language's catalogue (plural texts left out). */
function catalogue(lang) {
  const text = readFileSync(join(poDir, `${lang}.po`), "utf8");
  const map = new Map();
  for (const m of text.matchAll(/^msgid "((?:[^"\\]|\\.)+)"\nmsgstr "((?:[^"\\]|\\.)*)"$/gm)) {
    map.set(JSON.parse(`"${m[1]}"`), JSON.parse(`"${m[2]}"`));
  }
  return map;
}

const languages = readFileSync(join(poDir, "LINGUAS"), "utf8")
  .replace(/#.*/g, "")
  .split(/\s+/)
  .filter(Boolean);

/** The environment of a user whose language is `lang`. */
const inLanguage = (lang) => ({ LC_ALL: "C.UTF-8", LANGUAGE: lang, LANG: "C.UTF-8" });

// Elements whose content is wider (or, when they hide their overflow, taller) than their box.
// Boxes that scroll are meant to hold more than they show; names, addresses and paths that come
// from the agent are cut with an ellipsis on purpose, and texts for screen readers alone
// (.sr-only) are drawn nowhere.
const OVERFLOWING = `
const data = ".peer-name, .ip-text, .kv dd, .stun-list .grow, .cmd, .log, .tag, .sr-only";
const out = [];
for (const el of document.querySelectorAll("body *")) {
  const cs = getComputedStyle(el);
  if (cs.display === "none" || cs.display === "inline" || cs.visibility === "hidden") continue;
  if (el.closest(data) || el.closest("svg")) continue;
  if (["auto", "scroll"].includes(cs.overflowX) && ["auto", "scroll"].includes(cs.overflowY)) continue;
  const wide = cs.overflowX !== "auto" && cs.overflowX !== "scroll" && el.scrollWidth > el.clientWidth + 1;
  const hidesY = cs.overflowY === "hidden" || cs.overflowY === "clip";
  const tall = hidesY && el.scrollHeight > el.clientHeight + 1;
  const r = el.getBoundingClientRect();
  const outside = r.width > 0 && (r.left < -1 || r.right > document.documentElement.clientWidth + 1);
  if ((wide || tall || outside) && el.clientWidth > 0) {
    const name = el.tagName.toLowerCase() + (el.className && typeof el.className === "string" ? "." + el.className.trim().replace(/\\s+/g, ".") : "");
    out.push(name + " [" + el.scrollWidth + "/" + el.clientWidth + " x " + el.scrollHeight + "/" + el.clientHeight + "] " + JSON.stringify((el.textContent || "").slice(0, 60)));
  }
}
return out;`;

async function assertNothingClipped(app, view) {
  // Layout settles within a frame or two of a change.
  await app.executeAsync("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))");
  const found = await app.execute(OVERFLOWING);
  await shot(app, `${app.vars.LANGUAGE}-${view}`);
  assert.deepEqual(found, [], `${view}: texts cut off or overflowing`);
}

/** Waits for an element and clicks it through the page (the view's own handler runs). */
async function click(app, selector) {
  await waitFor(
    () => app.execute("return document.querySelector(arguments[0]) !== null", [selector]),
    Boolean,
    { what: selector },
  );
  await app.execute("document.querySelector(arguments[0]).click()", [selector]);
}

const waitSelector = (app, selector, what) =>
  waitFor(
    () => app.execute("return document.querySelector(arguments[0]) !== null", [selector]),
    Boolean,
    { what },
  );

test("the program's --help is in the user's language, and English without a catalogue", async () => {
  const binary = join(buildDir(), "kovalix-desktop");
  const help = async (env) =>
    (await run(binary, ["--help"], { env: { PATH: process.env.PATH, ...env } })).stdout;
  const english = await help({ LC_ALL: "C" });
  assert.match(english, /^Usage: kovalix-desktop /);
  // C ignores LANGUAGE; a language without a catalogue is English too.
  assert.equal(await help({ LC_ALL: "C", LANGUAGE: "de" }), english);
  assert.equal(await help(inLanguage("it")), english);
  assert.equal(await help({ LC_ALL: "POSIX" }), english);
  for (const lang of languages) {
    const text = await help(inLanguage(lang));
    assert.notEqual(text, english, lang);
    assert.match(text, /KOVALIX_SOCKET/, lang);
  }
});

for (const lang of languages) {
  describe(`the page in ${lang}`, () => {
    const words = catalogue(lang);
    const kova = useKova({
      agent: { state: "running", peers: 40 },
      app: { extraEnv: inLanguage(lang) },
    });

    test("takes the program's language and direction before its first frame", async () => {
      const root = await kova.app.execute(
        "return [document.documentElement.lang, document.documentElement.dir]",
      );
      assert.deepEqual(root, [lang, lang === "ar" ? "rtl" : "ltr"]);
      const pill = await waitFor(
        () => kova.app.execute("return document.querySelector('.pill')?.textContent ?? null"),
        (p) => p === words.get("connected"),
        { what: `the pill in ${lang}` },
      );
      assert.notEqual(pill, "connected");
    });

    if (lang === languages[0]) {
      test("the check finds a text that runs out of its box", async () => {
        await waitSelector(kova.app, ".peer-list .peer", "the peer rows");
        const found = await kova.app.execute(`
          const b = document.createElement("button");
          b.className = "btn e2e-too-long";
          b.style.cssText = "width: 60px; white-space: nowrap; overflow: hidden";
          b.textContent = "Ein viel zu langer Knopftext";
          document.querySelector(".devices").append(b);
          ${OVERFLOWING.replace(/return out;$/, "b.remove(); return out;")}`);
        assert.equal(found.length, 1, JSON.stringify(found));
        assert.match(found[0], /^button\.btn\.e2e-too-long /);
      });
    }

    test("no text is cut off on the main views", async () => {
      await waitSelector(kova.app, ".peer-list .peer", "the peer rows");
      await assertNothingClipped(kova.app, "devices");

      await click(kova.app, "header .icon-btn");
      await waitSelector(kova.app, ".stun-list", "the settings view");
      await waitFor(
        () => kova.app.execute("return document.querySelector('.switch:not([disabled])') !== null"),
        Boolean,
        { what: "the settings to load" },
      );
      await assertNothingClipped(kova.app, "settings");

      // The last button of the settings opens the agent's log.
      await kova.app.execute(
        "const b = document.querySelectorAll('.card .btn.block'); b[b.length - 1].click()",
      );
      await waitSelector(kova.app, ".modal .log", "the logs dialog");
      await assertNothingClipped(kova.app, "logs");
      await click(kova.app, ".modal-header .icon-btn:last-child");
      await click(kova.app, "header .icon-btn");

      for (const state of ["stopped", "starting", "needs_login"]) {
        await kova.agent.control("POST", "/mock/state", { state });
        const selector = {
          stopped: ".connect-btn",
          starting: ".spinner",
          needs_login: ".segmented",
        }[state];
        await waitSelector(kova.app, selector, `the ${state} view`);
        await assertNothingClipped(kova.app, state);
      }
      // The other way to sign in.
      await click(kova.app, '.segmented [role="tab"]:last-child');
      await waitSelector(kova.app, "#kova-auth-key", "the key form");
      await assertNothingClipped(kova.app, "sign-in with a key");

      await kova.agent.stop();
      await waitSelector(kova.app, ".pill.missing", "the agent-not-running view");
      await assertNothingClipped(kova.app, "agent not running");
    });
  });
}

// Larger text: the window grows with the desktop's text scale, so nothing is cut at its edges.
for (const scale of [1.5, 2]) {
  describe(`the page with text scaled ${scale}×`, () => {
    const kova = useKova({
      agent: { state: "running", peers: 40 },
      app: { extraEnv: { ...inLanguage("en"), GDK_DPI_SCALE: String(scale) } },
    });

    test("the window grows with the text and nothing is cut off", async () => {
      await waitSelector(kova.app, ".peer-list .peer", "the peer rows");
      const rect = await kova.app.windowRect();
      assert.ok(rect.width >= Math.floor(420 * (scale - 0.1)), JSON.stringify(rect));
      assert.ok(rect.height >= Math.floor(560 * (scale - 0.1)), JSON.stringify(rect));
      await assertNothingClipped(kova.app, `devices at ${scale}×`);
      await click(kova.app, "header .icon-btn");
      await waitSelector(kova.app, ".stun-list", "the settings view");
      await assertNothingClipped(kova.app, `settings at ${scale}×`);
    });
  });
}
