// A stand-in for the backend in page tests: records every command call, answers each command
// with a scripted reply, and emits events the way the backend does.
import { dispatchEvent, setTransport, type CommandName, type Transport } from "../src/bridge";
import { CommandError } from "../src/errors";

export interface Call {
  cmd: CommandName;
  args: Record<string, unknown>;
}

/**
 * A reply: a value (sent as JSON), the text of a failure, or a function of the arguments that
 * returns the value or a promise of it.
 */
export type Reply =
  { ok: unknown } | { err: string } | ((args: Record<string, unknown>) => unknown);

export interface FakeBridge {
  calls: Call[];
  /** Calls of one command, in order. */
  callsOf(cmd: CommandName): Call[];
  /** Sets the reply for every later call of `cmd`. */
  reply(cmd: CommandName, r: Reply): void;
  /** Sets replies for the next calls of `cmd`, one each, before falling back to `reply`. */
  replyOnce(cmd: CommandName, r: Reply): void;
  /** Holds the next call of `cmd` until the returned functions settle it. */
  hold(cmd: CommandName): { resolve(value: unknown): void; reject(text: string): void };
  /**
   * Emits a backend event with a payload (encoded as JSON, as the backend does) and, for a
   * status sent whole, its number.
   */
  emit(name: string, payload: unknown, serial?: number): void;
  /** Puts the previous transport back. */
  restore(): void;
}

export function installFakeBridge(): FakeBridge {
  const calls: Call[] = [];
  const replies = new Map<CommandName, Reply>();
  const once = new Map<CommandName, Reply[]>();

  const settle = async (
    cmd: CommandName,
    r: Reply,
    args: Record<string, unknown>,
  ): Promise<string> => {
    if (typeof r === "function") return JSON.stringify((await r(args)) ?? null);
    if ("err" in r) throw new CommandError(r.err, cmd);
    return JSON.stringify(r.ok ?? null);
  };

  const transport: Transport = {
    async call(cmd, args) {
      calls.push({ cmd, args });
      const queued = once.get(cmd);
      const r = queued?.shift() ?? replies.get(cmd);
      if (!r) throw new Error(`no reply scripted for ${cmd}`);
      return settle(cmd, r, args);
    },
  };
  const prev = setTransport(transport);

  const bridge: FakeBridge = {
    calls,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    reply: (cmd, r) => void replies.set(cmd, r),
    replyOnce: (cmd, r) => {
      const q = once.get(cmd) ?? [];
      q.push(r);
      once.set(cmd, q);
    },
    hold(cmd) {
      let resolve!: (v: unknown) => void;
      let reject!: (e: CommandError) => void;
      const p = new Promise<unknown>((res, rej) => {
        resolve = res;
        reject = rej;
      });
      bridge.replyOnce(cmd, () => p);
      return { resolve, reject: (t) => reject(new CommandError(t, cmd)) };
    },
    emit: (name, payload, serial) => dispatchEvent(name, JSON.stringify(payload), serial),
    restore: () => void setTransport(prev),
  };
  return bridge;
}
