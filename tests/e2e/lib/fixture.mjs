// The set-up most end-to-end tests share: a private environment, a mock agent, the program, and
// whatever else a test starts beside them, all stopped again in reverse order, also when a start
// fails half-way or a test fails.
//
//   // the tests of a file or a describe block share one:
//   const kova = useKova({ agent: { state: "running", peers: 2 }, app: {} });
//   test("…", async () => { await kova.app.invoke("get_status"); });
//
//   // one test's own:
//   const { env, agent, app } = await openKova(t, { agent: {}, app: { args: ["--hidden"] } });
//
//   // steps of its own, in its order:
//   const kova = useKova(async (k) => {
//     const bus = k.own(await privateBus());        // stopped at the end, before the env goes
//     await k.startAgent({ state: "running" });
//     await k.startApp({ extraEnv: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
//   });
//
// `agent` and `app` are the options of startMockAgent and startApp (the app gets the agent);
// leave one out to start none. kova.launch(args, extraVars) starts the program without WebDriver
// (lib/desktop.mjs); kova.vars(extra) is the environment it gets.

import { after, before } from "node:test";

import { launch } from "./desktop.mjs";
import { makeEnv, startApp, startMockAgent } from "./kova.mjs";

export class Kova {
  /** The private environment (makeEnv); null until opened. */
  env = null;
  /** The mock agent started last, if any. */
  agent = null;
  /** The program started last through WebDriver, if any. */
  app = null;
  #stops = [];

  /** Makes the environment; the first thing opened, the last to go. */
  async open() {
    if (this.env) throw new Error("this Kova fixture is open already");
    this.env = await makeEnv();
    const env = this.env;
    this.#stops.push(() => env.cleanup());
    return this;
  }

  /**
   * Stopped by close(), before what was owned earlier: `thing.stop()`, or `stop(thing)` when
   * given. Returns `thing`.
   */
  own(thing, stop = (x) => x.stop()) {
    this.#stops.push(() => stop(thing));
    return thing;
  }

  /** A mock agent (startMockAgent's options); it becomes `agent`. */
  async startAgent(options = {}) {
    this.agent = this.own(await startMockAgent(this.#env(), options));
    return this.agent;
  }

  /** The program through WebDriver (startApp's options, the agent by default); it becomes `app`. */
  async startApp(options = {}) {
    this.app = this.own(
      await startApp(this.#env(), { agent: this.agent ?? undefined, ...options }),
    );
    return this.app;
  }

  /** The program started directly with vars(extraVars) and `args` (lib/desktop.mjs's launch). */
  launch(args = [], extraVars = {}) {
    return this.own(launch(this.vars(extraVars), args));
  }

  /** The environment's variables, the agent's socket and `extra`. */
  vars(extra = {}) {
    const socket = this.agent ? { KOVALIX_SOCKET: this.agent.socketPath } : {};
    return { ...this.#env().vars, ...socket, ...extra };
  }

  /** Stops all it started or owns, the latest first; the first failure is thrown at the end. */
  async close() {
    let failure = null;
    while (this.#stops.length > 0) {
      const stop = this.#stops.pop();
      try {
        await stop();
      } catch (e) {
        failure ??= e;
      }
    }
    if (failure) throw failure;
  }

  #env() {
    if (!this.env) throw new Error("this Kova fixture is not open: call open() first");
    return this.env;
  }
}

/** Does what `setup` asks for on the open fixture (see the top of this file). */
async function setUp(kova, setup) {
  if (typeof setup === "function") {
    await setup(kova);
    return;
  }
  if (setup.agent) await kova.startAgent(setup.agent);
  if (setup.app) await kova.startApp(setup.app);
}

/** A fresh fixture set up as asked; on a failure what was started is stopped before the throw. */
export async function startKova(setup = {}) {
  const kova = new Kova();
  try {
    await kova.open();
    await setUp(kova, setup);
  } catch (e) {
    await kova.close().catch(() => undefined);
    throw e;
  }
  return kova;
}

/** A fixture for one test `t`, closed after it, also when the test fails. */
export async function openKova(t, setup = {}) {
  const kova = await startKova(setup);
  t.after(() => kova.close());
  return kova;
}

/**
 * A fixture shared by the tests of the current file or describe block: set up in their
 * `before`, closed in their `after` (also after a failed set-up). The object returned is filled
 * in by the time the tests run.
 */
export function useKova(setup = {}) {
  const kova = new Kova();
  before(async () => {
    await kova.open();
    await setUp(kova, setup);
  });
  after(() => kova.close());
  return kova;
}
