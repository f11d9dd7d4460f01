// The page's only two doors to the backend: named commands with a JSON argument object, and
// named events pushed by the backend. Everything else in the page goes through here.

import { CommandError } from "./errors";

export type CommandName =
  | "get_status"
  | "login"
  | "login_email_start"
  | "login_email_verify"
  | "logout"
  | "get_prefs"
  | "set_prefs"
  | "get_logs"
  | "copy_text"
  | "open_url"
  | "hide_window"
  | "get_settings"
  | "set_settings";

export type EventName = "status";

/**
 * How a command reaches the backend. Resolves with the command's result as JSON text; rejects
 * with a CommandError carrying the backend's one-line error text.
 */
export interface Transport {
  call(cmd: CommandName, args: Record<string, unknown>): Promise<string>;
}

interface KovaMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { kova?: KovaMessageHandler } };
    /** Called by the backend for every event: the event's name and its payload as JSON text. */
    __kova_emit?: (name: string, payload: string) => void;
  }
}

/** The web view's script-message handler with reply. */
export const webkitTransport: Transport = {
  async call(cmd, args) {
    const handler = window.webkit?.messageHandlers?.kova;
    if (!handler) throw new CommandError("the command bridge is not available", cmd);
    let reply: unknown;
    try {
      reply = await handler.postMessage({ cmd, args });
    } catch (e) {
      // The backend rejects with an Error whose message is the whole error text; hand the text
      // on unchanged so that it can be shown as is.
      const text = e instanceof Error ? e.message : typeof e === "string" ? e : String(e);
      throw new CommandError(text, cmd);
    }
    if (typeof reply !== "string") throw new CommandError("invalid reply from the backend", cmd);
    return reply;
  },
};

let transport: Transport = webkitTransport;

/** Replaces the transport (tests); returns the previous one. */
export function setTransport(t: Transport): Transport {
  const prev = transport;
  transport = t;
  return prev;
}

/** Invokes a backend command; resolves with its parsed result, rejects with a CommandError. */
export async function invoke<T>(name: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  const text = await transport.call(name, args);
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new CommandError(`invalid reply from the backend to ${name}`, name);
  }
}

type Listener = (payload: unknown) => void;
const listeners = new Map<string, Set<Listener>>();
// The backend hands over its newest status as soon as the page has loaded, which may be before
// the page has subscribed. Until a kind of event has had its first listener, the newest one of
// that kind waits here for it; later events without listeners are dropped as before.
const subscribed = new Set<string>();
const early = new Map<string, string>();

/**
 * Delivers one backend event to the page's listeners. A payload that is not JSON is dropped
 * (and logged): there is nothing sensible to show for it, and the next event will follow.
 */
export function dispatchEvent(name: string, payloadJson: string): void {
  if (!subscribed.has(name)) {
    early.set(name, payloadJson);
    return;
  }
  const set = listeners.get(name);
  if (!set || set.size === 0) return;
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch (e) {
    console.warn(`dropping ${name} event with invalid JSON`, e);
    return;
  }
  // Copy first: a listener may unsubscribe itself while we iterate.
  for (const fn of [...set]) {
    try {
      fn(payload);
    } catch (e) {
      console.error(`${name} listener failed`, e);
    }
  }
}

if (typeof window !== "undefined") {
  window.__kova_emit = dispatchEvent;
}

/** Subscribes to a backend event; resolves with the function that releases the subscription. */
export function listen<T>(event: EventName, fn: (payload: T) => void): Promise<() => void> {
  const wrapped: Listener = (p) => fn(p as T);
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(wrapped);
  subscribed.add(event);
  const waiting = early.get(event);
  early.delete(event);
  // Delivered after the caller has its subscription, as every later event is.
  if (waiting !== undefined) queueMicrotask(() => dispatchEvent(event, waiting));
  return Promise.resolve(() => {
    listeners.get(event)?.delete(wrapped);
  });
}
