// One program per user and agent socket: a second start hands over to the first and ends.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { waitFor } from "./lib/kova.mjs";
import { useKova } from "./lib/fixture.mjs";

const kova = useKova({ agent: { state: "running", peers: 2 }, app: { args: ["--hidden"] } });

async function expectHandover(args, extra) {
  const second = kova.launch(args, extra);
  const { code, signal } = await second.ended();
  assert.equal(signal, null, second.output());
  assert.equal(code, 0, second.output());
  assert.match(second.output(), /Kova already runs for this agent/);
  // It never got as far as a window or the agent.
  assert.doesNotMatch(second.output(), /status: |cannot open the display/);
}

test("a second start for the same agent shows the running window and exits 0", async () => {
  assert.equal(await kova.app.windowState(), "unmapped");
  await expectHandover([]);
  await waitFor(
    () => kova.app.windowState(),
    (s) => s === "mapped",
    { what: "the window to show" },
  );
  assert.equal(await kova.app.execute("return document.visibilityState"), "visible");
});

test("a second start that asks to stay hidden changes nothing", async () => {
  await kova.app.invoke("hide_window", null);
  await waitFor(
    () => kova.app.windowState(),
    (s) => s === "unmapped",
    { what: "the window to hide" },
  );
  for (const [args, extra] of [
    [["--autostart"], {}],
    [[], { KOVALIX_START_HIDDEN: "1" }],
  ]) {
    await expectHandover(args, extra);
  }
  await sleep(500);
  assert.equal(await kova.app.windowState(), "unmapped");
});

test("a start for another agent socket, or without a session bus, runs on its own", async () => {
  const cases = [
    {
      name: "another socket",
      extra: { KOVALIX_SOCKET: join(kova.env.vars.XDG_RUNTIME_DIR, "other.sock") },
    },
    { name: "no session bus", extra: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" } },
  ];
  for (const c of cases) {
    const other = kova.launch(["--hidden"], c.extra);
    try {
      // Its own first refresh: the program runs rather than handing over.
      await other.waitForOutput(/status: |agent socket not found/);
      assert.equal(other.process.exitCode, null, `${c.name}: ${other.output()}`);
      assert.doesNotMatch(other.output(), /already runs/, c.name);
    } finally {
      await other.stop();
    }
  }
  // The first program is still there and answers.
  const r = await kova.app.invoke("agent_socket_path", null);
  assert.equal(r.ok, true);
});

test("a start while the running program does not answer says so, ends non-zero and leaves one program", async () => {
  const stalled = { KOVALIX_SOCKET: join(kova.env.vars.XDG_RUNTIME_DIR, "stalled.sock") };
  const first = kova.launch(["--hidden"], stalled);
  try {
    await first.waitForOutput(/agent socket not found|status: /);
    first.process.kill("SIGSTOP");
    let second;
    try {
      second = kova.launch([], stalled);
      const { code, signal } = await second.ended(20000);
      assert.equal(signal, null, second.output());
      assert.notEqual(code, 0, second.output());
      assert.match(second.output(), /Kova already runs for this agent but does not answer/);
      assert.doesNotMatch(second.output(), /status: |agent socket not found/);
    } finally {
      first.process.kill("SIGCONT");
      await second?.stop();
    }
    // The first program goes on as the only one: a later start hands over to it.
    const third = kova.launch(["--hidden"], stalled);
    const { code } = await third.ended();
    assert.equal(code, 0, third.output());
    assert.match(third.output(), /Kova already runs for this agent; leaving it as it is/);
    assert.equal(first.process.exitCode, null, first.output());
  } finally {
    await first.stop();
  }
});
