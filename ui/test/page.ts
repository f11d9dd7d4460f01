// The set-up of the page's tests: a fake backend and a record of the toasts for each test, and
// the page taken down after it.
import { act, cleanup } from "@testing-library/preact";
import { beforeEach } from "vitest";
import { onToast } from "../src/toast";
import { installFakeBridge, type FakeBridge } from "./fakeBridge";

export interface PageTest {
  /** The running test's fake backend. */
  bridge: FakeBridge;
  /** The toasts shown during the running test, in order. */
  toasts: string[];
}

/**
 * Before each test of the calling file or describe block, a fresh fake backend and an empty toast
 * record; after each, the rendered page unmounted and both taken away. `bridge` and `toasts` are
 * the same objects all along, so they can be taken once at the top of a file; each test sees its
 * own backend and its own toasts through them.
 */
export function usePageTest(): PageTest {
  let current: FakeBridge | null = null;
  const toasts: string[] = [];
  beforeEach(() => {
    current = installFakeBridge();
    toasts.length = 0;
    const offToast = onToast((m) => toasts.push(m));
    return () => {
      cleanup();
      offToast();
      current?.restore();
      current = null;
    };
  });
  const bridge = new Proxy({} as FakeBridge, {
    get(_, key) {
      if (!current) throw new Error("the fake backend exists only while a test runs");
      return Reflect.get(current, key) as unknown;
    },
  });
  return { bridge, toasts };
}

/** Lets the replies and timers due now run, and the page draw what they changed. */
export const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));
