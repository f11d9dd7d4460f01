// Helpers for tests that read and drive the page in the real window (see kova.mjs for the
// program, the mock agent and the environment).
import { mkdir } from "node:fs/promises";
import { join } from "node:path";

import { waitFor } from "./kova.mjs";

/** The text of the first element matching `selector`, or null. */
export const textOf = (app, selector) =>
  app.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", [
    selector,
  ]);

/** Marks the first element matching `selector` whose text is `text`, for a real WebDriver click. */
const MARK_BY_TEXT = `
  const [selector, text] = arguments;
  for (const old of document.querySelectorAll("[data-e2e-target]")) old.removeAttribute("data-e2e-target");
  const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
  if (!el) return false;
  el.setAttribute("data-e2e-target", "");
  return true;`;

/** Waits for the element matching `selector` with the text `text`, then clicks it. */
export async function clickText(app, text, selector = "button") {
  await waitFor(() => app.execute(MARK_BY_TEXT, [selector, text]), Boolean, {
    what: `a ${selector} "${text}"`,
  });
  await app.session.click("[data-e2e-target]");
}

/** The requests the mock agent received with `method` on `path`, bodies parsed. */
export async function requestsTo(agent, method, path) {
  const r = await agent.control("GET", "/mock/requests");
  return JSON.parse(r.body)
    .filter((q) => q.method === method && q.path === path)
    .map((q) => ({ ...q, body: q.body ? JSON.parse(q.body) : null }));
}

// The web view's screenshot completes only at its next paint, and a screen that does not
// change never paints again; a one-pixel blinker outside the layout keeps paints coming.
const BLINK_ON = `
  const b = document.createElement("div");
  b.id = "e2e-blink";
  b.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none";
  document.body.append(b);
  let on = false;
  window.__e2eBlink = setInterval(() => { on = !on; b.style.background = on ? "rgba(0,0,0,0.01)" : "transparent"; }, 50);`;
const BLINK_OFF = `clearInterval(window.__e2eBlink); document.getElementById("e2e-blink")?.remove();`;

/** With KOVA_E2E_SHOTS=DIR, keeps a screenshot of the page there as NAME.png. */
export async function shot(app, name) {
  const dir = process.env.KOVA_E2E_SHOTS;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  await app.execute(BLINK_ON);
  try {
    await app.screenshot(join(dir, `${name}.png`));
  } finally {
    await app.execute(BLINK_OFF);
  }
}
