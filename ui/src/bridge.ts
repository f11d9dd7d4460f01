// The page's only two doors to the backend: named commands with a JSON argument object, and
// named events pushed by the backend. Everything else in the page goes through here.

import { CommandError } from "./errors";
import { layCounters, STATUS_COUNTERS_EVENT, type StatusBase } from "./statusCounters";

export type CommandName =
  | "get_status"
  | "resend_status"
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

export type EventName = "status" | "desktop_fonts" | "language" | "view_state" | "high_contrast";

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
    /**
     * Called by the backend for every event: the event's name, its payload as JSON text, and for
     * a status sent whole the number that later counters events name.
     */
    __kova_emit?: (name: string, payload: string, serial?: number) => void;
    /**
     * Where the backend leaves the events that arrive while this script has not run yet, in
     * order ([name, payload, serial]): it hands its newest status over as soon as the document
     * exists.
     */
    __kova_early?: unknown[];
    /**
     * Asked by the backend before it gives up the page of a window that has been hidden for a
     * while: whether the page holds something the user would lose, and its small view state,
     * handed back (as the "view_state" event) to the page built again.
     */
    __kova_page_state?: () => { holds: boolean; view: unknown };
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
// The backend hands over its newest status as soon as the document exists, which may be before
// this script has run (see __kova_early) or before the page has subscribed. Until a kind of event
// has had its first listener, the newest one of that kind waits here for it; later events
// without listeners are dropped as before.
const subscribed = new Set<string>();
const early = new Map<string, { text: string; serial: unknown }>();

// While only the counters of a status move, the backend sends just them, laid over the last
// status it sent whole; the listeners of "status" get the whole snapshot either way.
let statusBase: StatusBase | null = null;
// Whether the page has asked for the status whole and not had it yet: asked once, not per event.
let wholeAsked = false;

/** The kind of event a name is delivered as: counters arrive as a status. */
const kindOf = (name: string): string => (name === STATUS_COUNTERS_EVENT ? "status" : name);

/**
 * Counters that do not fit the status the page holds are never laid over it: the page asks for
 * the newest status whole, and the backend sends it (now, or when the window shows) and lays
 * later counters over that one.
 */
function askForWholeStatus(): void {
  if (wholeAsked) return;
  wholeAsked = true;
  invoke("resend_status").catch((e: unknown) => {
    wholeAsked = false;
    console.warn("asking for the whole status failed", e);
  });
}

/** Keeps a status sent whole, with its number, for the counters laid over it later. */
function holdWholeStatus(payload: unknown, serial: unknown): void {
  statusBase = typeof serial === "number" ? { serial, newest: payload } : null;
  wholeAsked = false;
}

/**
 * Delivers one backend event to the page's listeners. A payload that is not JSON is dropped
 * (and logged): there is nothing sensible to show for it, and the next event will follow.
 */
export function dispatchEvent(name: string, payloadJson: string, serial?: unknown): void {
  const kind = kindOf(name);
  if (!subscribed.has(kind)) {
    // Counters waiting here were laid over an older status than this one.
    if (name === "status") early.delete(STATUS_COUNTERS_EVENT);
    early.set(name, { text: payloadJson, serial });
    return;
  }
  const set = listeners.get(kind);
  if (!set || set.size === 0) return;
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch (e) {
    console.warn(`dropping ${name} event with invalid JSON`, e);
    if (name === STATUS_COUNTERS_EVENT) askForWholeStatus();
    return;
  }
  if (name === "status") {
    holdWholeStatus(payload, serial);
  } else if (name === STATUS_COUNTERS_EVENT) {
    const laid = statusBase ? layCounters(statusBase, payload) : null;
    if (!statusBase || laid === null) {
      console.warn("status counters that do not fit the status held; asking for it whole");
      askForWholeStatus();
      return;
    }
    statusBase.newest = laid;
    payload = laid;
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

/**
 * Takes the newest event of a kind that arrived before anyone listened, when `accept` takes its
 * payload; otherwise leaves it for the first listener. For drawing the page's first frame with
 * it: a listener gets its events only after the current script has run.
 */
export function takeEarly<T>(
  name: EventName,
  accept: (payload: unknown) => payload is T,
): T | null {
  const waiting = early.get(name);
  if (waiting === undefined) return null;
  let payload: unknown;
  try {
    payload = JSON.parse(waiting.text);
  } catch {
    return null;
  }
  if (!accept(payload)) return null;
  early.delete(name);
  if (name === "status") holdWholeStatus(payload, waiting.serial);
  return payload;
}

if (typeof window !== "undefined") {
  // Events the backend handed over before this script ran, in the order they came.
  const before = window.__kova_early;
  delete window.__kova_early;
  if (Array.isArray(before)) {
    for (const event of before) {
      if (Array.isArray(event) && typeof event[0] === "string" && typeof event[1] === "string") {
        dispatchEvent(event[0], event[1], event[2]);
      }
    }
  }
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
  // Delivered after the caller has its subscription, as every later event is, in the order they
  // came: a status sent whole before the counters laid over it.
  for (const name of event === "status" ? [event, STATUS_COUNTERS_EVENT] : [event]) {
    const waiting = early.get(name);
    early.delete(name);
    if (waiting !== undefined) {
      queueMicrotask(() => dispatchEvent(name, waiting.text, waiting.serial));
    }
  }
  return Promise.resolve(() => {
    listeners.get(event)?.delete(wrapped);
  });
}

// Fields the user has typed into. Prefilled text the user never touched is not theirs to lose.
const typedInto = new Set<HTMLInputElement | HTMLTextAreaElement>();
const NOT_TEXT = new Set([
  "checkbox",
  "radio",
  "button",
  "submit",
  "reset",
  "range",
  "color",
  "file",
  "hidden",
  "image",
]);

function noteTyping(ev: Event): void {
  const target = ev.target;
  if (target instanceof HTMLTextAreaElement) typedInto.add(target);
  else if (target instanceof HTMLInputElement && !NOT_TEXT.has(target.type)) typedInto.add(target);
}

/**
 * Whether the page holds something the user would lose if it were given up: text typed into a
 * field that is still there and not empty, an open dialog, or a part of the page that marks
 * itself with `data-kova-hold` (a sign-in waiting for its e-mailed code).
 */
export function pageHoldsInput(doc: Document = document): boolean {
  if (doc.querySelector("[data-kova-hold], [role=dialog], dialog[open]")) return true;
  for (const field of [...typedInto]) {
    if (!field.isConnected) typedInto.delete(field);
    else if (field.value !== "") return true;
  }
  return false;
}

/**
 * Answers the backend's question before it gives the page up; `view` gives the page's small
 * view state. Returns the function that withdraws the answer.
 */
export function providePageState(view: () => unknown): () => void {
  document.addEventListener("input", noteTyping, true);
  window.__kova_page_state = () => ({ holds: pageHoldsInput(), view: view() });
  return () => {
    document.removeEventListener("input", noteTyping, true);
    delete window.__kova_page_state;
    typedInto.clear();
  };
}
