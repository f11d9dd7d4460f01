import { useEffect, useRef, useState } from "preact/hooks";

/** One call to the backend at a time, and no state set after the component is gone. */
export interface BusyAction {
  /** Whether a call runs, for drawing: disabled controls, "Sending…" texts. */
  busy: boolean;
  /**
   * Starts a call: false when one runs already (the caller then does nothing), else marks the
   * component busy and returns true. Pair with `end()` in a `finally`.
   */
  begin: () => boolean;
  /** Ends the call begun last; the busy mark goes away if the component is still there. */
  end: () => void;
  /**
   * Whether a call runs at this moment. Read by handlers: a second event may arrive before the
   * redraw that would carry the new `busy`.
   */
  isBusy: () => boolean;
  /** Whether the component is still there, for replies that arrive later. */
  mounted: { readonly current: boolean };
}

export function useBusyAction(): BusyAction {
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  // The functions keep their identity from one render to the next: they read only refs.
  const [fns] = useState(() => ({
    begin: (): boolean => {
      if (busyRef.current) return false;
      busyRef.current = true;
      setBusy(true);
      return true;
    },
    end: (): void => {
      busyRef.current = false;
      if (mounted.current) setBusy(false);
    },
    isBusy: (): boolean => busyRef.current,
  }));
  return { busy, ...fns, mounted };
}
