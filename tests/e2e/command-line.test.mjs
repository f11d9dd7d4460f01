// --help and --version answer without a display, a session bus or an agent.
import { test } from "node:test";
import assert from "node:assert/strict";

import { openKova } from "./lib/fixture.mjs";
import { launch } from "./lib/desktop.mjs";

test("--help and --version print and exit 0 with no display and no session bus", async (t) => {
  const kova = await openKova(t);
  const vars = kova.vars({ KOVALIX_SOCKET: "/nonexistent/agent.sock" });
  for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"]) delete vars[name];

  const cases = [
    {
      args: ["--version"],
      expect: (out) => assert.match(out, /^kovalix-desktop \d+\.\d+\.\d+\n$/),
    },
    {
      args: ["--help"],
      expect: (out) => {
        assert.match(out, /^Usage: kovalix-desktop \[--hidden \| --minimized \| --autostart\]$/m);
        for (const variable of [
          "KOVALIX_SOCKET",
          "KOVALIX_START_HIDDEN",
          "KOVA_LOG",
          "KOVA_LOG_STYLE",
          "KOVA_DEVTOOLS",
          "XDG_CONFIG_HOME",
        ]) {
          assert.match(out, new RegExp(`^  ${variable} `, "m"), variable);
        }
        assert.match(out, /\/var\/lib\/kovalix\/kovalix\.sock and ~\/\.kovalix\/kovalix\.sock/);
      },
    },
    // The first of the two wins; other arguments around them change nothing.
    {
      args: ["--hidden", "--version", "--help", "extra"],
      expect: (out) => assert.match(out, /^kovalix-desktop /),
    },
  ];
  for (const c of cases) {
    const run = launch(vars, c.args);
    const { code, signal } = await run.ended();
    const label = c.args.join(" ");
    assert.equal(signal, null, label);
    assert.equal(code, 0, `${label}: ${run.output()}`);
    // Nothing else is started: no log line, no error.
    assert.doesNotMatch(run.output(), /\[(info|warning|error)\]|error while running/, label);
    c.expect(run.output());
  }
});
