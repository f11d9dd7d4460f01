// The page's more-contrast look follows a high-contrast GTK theme, which the web engine does not
// look at: chosen in GTK's settings file or with GTK_THEME, as a desktop does; the normal theme
// leaves the normal look.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";

import { waitFor } from "./lib/kova.mjs";
import { openKova } from "./lib/fixture.mjs";

// The root's switch and the palette it gives the page.
const LOOK = `
  const css = getComputedStyle(document.documentElement);
  return [document.documentElement.dataset.contrast ?? "normal",
          css.getPropertyValue("--muted").trim(), css.getPropertyValue("--border").trim()];`;

const cases = [
  { what: "the normal theme", settings: null, vars: {}, look: "normal" },
  {
    what: "a high-contrast theme in GTK's settings",
    settings: "HighContrast",
    vars: {},
    look: "more",
  },
  { what: "an inverse one", settings: "HighContrastInverse", vars: {}, look: "more" },
  { what: "GTK_THEME", settings: null, vars: { GTK_THEME: "HighContrast:dark" }, look: "more" },
  {
    what: "GTK_THEME over the setting",
    settings: "HighContrast",
    vars: { GTK_THEME: "Adwaita" },
    look: "normal",
  },
];

for (const { what, settings, vars, look } of cases) {
  test(`the look under ${what}: ${look}`, async (t) => {
    const kova = await openKova(t);
    if (settings) {
      const dir = join(kova.env.vars.XDG_CONFIG_HOME, "gtk-3.0");
      await mkdir(dir, { recursive: true });
      await writeFile(join(dir, "settings.ini"), `[Settings]\ngtk-theme-name=${settings}\n`);
    }
    await kova.startAgent({ state: "running", peers: 2 });
    const app = await kova.startApp({ extraEnv: vars });
    const [mode, muted, border] = await waitFor(
      () => app.execute(LOOK),
      (l) => l[1] !== "",
      { what: "the page's palette" },
    );
    assert.equal(mode, look);
    if (look === "more") assert.deepEqual([muted, border], ["#b8c0cf", "#7a86a3"]);
    else assert.notEqual(muted, "#b8c0cf");
  });
}
