// The page's own keys and where the keyboard focus goes when the screen changes.
import { useEffect, useRef } from "preact/hooks";
import { hideWindow } from "./commands";
import { focusLost, focusViewStart, wrapTab } from "./components/focus";
import type { View } from "./screen";

/** What the page-wide handlers read: the state of the page when the key is pressed. */
export interface PageState {
  logsOpen: boolean;
  view: View;
}

/**
 * Escape closes the dialog, else leaves settings, else hides the window. Tab at either end of
 * the page wraps around instead of leaving the page for nothing; the open dialog keeps Tab
 * inside itself. The handler reads the state through `state` so it is installed once.
 */
export function usePageKeys(
  app: { current: HTMLElement | null },
  state: { current: PageState },
  closeLogs: () => void,
  toMain: () => void,
): void {
  const actions = useRef({ closeLogs, toMain });
  actions.current = { closeLogs, toMain };
  useEffect(() => {
    const onKey = (ev: KeyboardEvent) => {
      if (ev.key === "Tab" && !state.current.logsOpen && app.current) {
        wrapTab(app.current, ev);
        return;
      }
      if (ev.key !== "Escape") return;
      const { logsOpen: open, view: v } = state.current;
      if (open) actions.current.closeLogs();
      else if (v !== "main") actions.current.toMain();
      else hideWindow().catch(() => undefined);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [app, state]);
}

/**
 * A change of screen removes whatever held the focus (the gear or back button, a control of
 * the old view): start the new view at its heading or first control instead of nowhere. A
 * focus that survived the change, such as a sign-in form's own first field, is left alone; so
 * is an open dialog's. The first screen drawn moves nothing.
 */
export function useFocusOnScreenChange(
  body: HTMLElement | null,
  screenKind: string,
  view: View,
  state: { current: PageState },
): void {
  const shownOnce = useRef(false);
  useEffect(() => {
    if (!shownOnce.current) {
      shownOnce.current = true;
      return;
    }
    if (body && !state.current.logsOpen && focusLost()) focusViewStart(body);
  }, [body, screenKind, view, state]);
}
