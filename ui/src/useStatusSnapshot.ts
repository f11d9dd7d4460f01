// The agent's status as the page draws it: the snapshot the backend handed over before the
// script ran, then every "status" event, and a fresh one asked for on request.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { listen, takeEarly } from "./bridge";
import { getStatus } from "./commands";
import { errorText } from "./errors";
import { isStatusSnapshot } from "./screen";
import { showToast } from "./toast";
import type { StatusSnapshot } from "./types";
import { t } from "./i18n";

export interface StatusSnapshotState {
  /** The latest snapshot drawn; null until the first arrives. */
  snapshot: StatusSnapshot | null;
  /** Asks the backend for the status now, after a change the page made. */
  refresh: () => void;
}

/** `onAgentGone` is called for each snapshot that finds no agent (the settings view needs one). */
export function useStatusSnapshot(onAgentGone: () => void): StatusSnapshotState {
  const [snapshot, setSnapshot] = useState<StatusSnapshot | null>(handedOverSnapshot);
  // A page handed the newest status at its start draws that and follows the events; only a page
  // that was handed none asks for one.
  const handedOver = useRef(snapshot !== null);
  const alive = useRef(true);
  // The newest snapshot that arrived while the window was hidden, drawn when it shows again.
  const hiddenSnapshot = useRef<StatusSnapshot | null>(null);
  const agentGone = useRef(onAgentGone);
  agentGone.current = onAgentGone;

  // Every snapshot replaces the previous one whole; last to arrive wins. Something that is not
  // a snapshot at all is reported and leaves the page as it was.
  const applySnapshot = useCallback((s: unknown) => {
    if (!alive.current) return;
    if (!isStatusSnapshot(s)) {
      showToast(t("invalid status from the backend"));
      return;
    }
    if (!s.agent_present) agentGone.current();
    // The window spends most of the day hidden in the tray: redrawing a page nobody sees every
    // two seconds is most of the program's idle CPU. Keep only the newest until it shows.
    if (document.visibilityState === "hidden") {
      hiddenSnapshot.current = s;
      return;
    }
    hiddenSnapshot.current = null;
    setSnapshot(s);
  }, []);

  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === "hidden" || !hiddenSnapshot.current) return;
      setSnapshot(hiddenSnapshot.current);
      hiddenSnapshot.current = null;
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, []);

  const refresh = useCallback(() => {
    getStatus().then(applySnapshot, (e: unknown) => {
      if (alive.current) showToast(errorText(e));
    });
  }, [applySnapshot]);

  useEffect(() => {
    alive.current = true;
    let unlisten: (() => void) | null = null;
    let released = false;
    listen<unknown>("status", applySnapshot).then(
      (un) => {
        // Teardown may have come before the subscription completed.
        if (released) un();
        else unlisten = un;
      },
      (e: unknown) => console.error("status subscription failed", e),
    );
    if (!handedOver.current) refresh();
    return () => {
      alive.current = false;
      released = true;
      unlisten?.();
    };
  }, [applySnapshot, refresh]);

  return { snapshot, refresh };
}

/**
 * The status the backend handed over before the page's script ran, when the window is shown: the
 * first frame draws it instead of the connecting screen. Anything else waits for the listener.
 */
function handedOverSnapshot(): StatusSnapshot | null {
  if (document.visibilityState === "hidden") return null;
  return takeEarly("status", isStatusSnapshot);
}
