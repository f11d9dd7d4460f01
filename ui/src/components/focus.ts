// Keeping the keyboard focus somewhere sensible. The engine drops the focus to the document when
// the focused element is removed or disabled; a keyboard or screen-reader user is then lost at
// the top of nothing. These helpers put it back on a named element.
import { useEffect, useRef } from "preact/hooks";

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]",
].join(",");

/** Elements inside `container` that Tab stops on, in document order. */
export function tabStops(container: Element): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.closest("[hidden],[inert]"),
  );
}

/**
 * Whether the focus has fallen back to the document, or sits on an element that was removed or
 * disabled under it (nothing named holds it).
 */
export function focusLost(doc: Document = document): boolean {
  const el = doc.activeElement;
  return (
    el === null ||
    el === doc.body ||
    el === doc.documentElement ||
    !el.isConnected ||
    (el as HTMLButtonElement).disabled === true
  );
}

/**
 * Keeps Tab and Shift+Tab inside `container`: from its last stop to its first and back. Without
 * this the engine hands the focus out of the page at either end, where nothing can take it.
 * Returns whether the key was handled.
 */
export function wrapTab(container: Element, ev: KeyboardEvent): boolean {
  if (ev.key !== "Tab" || ev.altKey || ev.ctrlKey || ev.metaKey) return false;
  const stops = tabStops(container);
  const active = container.ownerDocument.activeElement;
  if (stops.length === 0) {
    ev.preventDefault();
    return true;
  }
  const first = stops[0]!;
  const last = stops[stops.length - 1]!;
  const inside = active instanceof HTMLElement && container.contains(active);
  let target: HTMLElement | null = null;
  if (ev.shiftKey && (!inside || active === first || active === container)) target = last;
  else if (!ev.shiftKey && (!inside || active === last)) target = first;
  if (!target) return false;
  ev.preventDefault();
  target.focus();
  return true;
}

/**
 * Focuses the start of a newly shown view: its first heading (made focusable from script only),
 * else its first control. Returns whether something took the focus.
 */
export function focusViewStart(container: Element): boolean {
  const heading = container.querySelector<HTMLElement>("h1, h2");
  if (heading) {
    if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
    heading.focus();
    return container.ownerDocument.activeElement === heading;
  }
  const first = tabStops(container)[0];
  if (!first) return false;
  first.focus();
  return true;
}

/**
 * Puts the focus back on `ref` when a busy spell ends and the focus was lost meanwhile: a button
 * disabled while its call runs drops the focus to the document.
 */
export function useRefocusAfterBusy(ref: { current: HTMLElement | null }, busy: boolean): void {
  const wasBusy = useRef(busy);
  useEffect(() => {
    if (wasBusy.current && !busy && focusLost() && ref.current?.isConnected) ref.current.focus();
    wasBusy.current = busy;
  }, [busy, ref]);
}
