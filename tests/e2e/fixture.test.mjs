// The shared set-up itself: what it started is stopped in reverse order, also after a failure.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";

import { Kova, startKova } from "./lib/fixture.mjs";

test("close() stops the latest first, goes on past a failed stop, removes the environment last", async () => {
  const kova = await new Kova().open();
  const root = kova.env.root;
  const stopped = [];
  const stopper = (name) => ({ stop: async () => stopped.push([name, existsSync(root)]) });
  kova.own(stopper("bus"));
  kova.own(new Set(), () => {
    stopped.push(["broken", existsSync(root)]);
    throw new Error("could not stop");
  });
  kova.own(stopper("program"));
  await assert.rejects(kova.close(), /could not stop/);
  assert.deepEqual(stopped, [
    ["program", true],
    ["broken", true],
    ["bus", true],
  ]);
  assert.equal(existsSync(root), false);
  // Nothing is stopped twice.
  await kova.close();
  assert.equal(stopped.length, 3);
});

test("a set-up that fails stops what it started and throws its own error", async () => {
  let root = null;
  let stopped = false;
  await assert.rejects(
    startKova(async (k) => {
      root = k.env.root;
      k.own({ stop: async () => void (stopped = true) });
      throw new Error("the host never came");
    }),
    /the host never came/,
  );
  assert.equal(stopped, true);
  assert.equal(existsSync(root), false);
});

test("vars() carries the agent's socket only when there is an agent, and the extras last", async () => {
  const kova = await new Kova().open();
  try {
    assert.equal(kova.vars().KOVALIX_SOCKET, undefined);
    kova.agent = { socketPath: "/run/agent.sock" };
    assert.equal(kova.vars().KOVALIX_SOCKET, "/run/agent.sock");
    assert.equal(kova.vars({ KOVALIX_SOCKET: "/other.sock" }).KOVALIX_SOCKET, "/other.sock");
    assert.equal(kova.vars().HOME, kova.env.vars.HOME);
  } finally {
    await kova.close();
  }
});

test("a fixture used before it is opened says so", () => {
  assert.throws(() => new Kova().vars(), /not open/);
});
