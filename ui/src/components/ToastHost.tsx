import { memo } from "preact/compat";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { onToast, type ToastTone } from "../toast";

export const TOAST_MS = 1600;

interface Toast {
  msg: string;
  tone: ToastTone;
  seq: number;
}

/**
 * Shows one toast at a time; a new one replaces the old at once and gets the full time. The
 * message goes into a live region that is in the document from the start (a region that appears
 * together with its text is not spoken): failures are said at once, confirmations politely. A
 * message stays while the pointer or the focus is on it, and gets the full time again when they
 * leave. The message lets clicks through to what lies under it, so the pointer is followed over
 * the document rather than by the message's own events. It has no props, so the page's render
 * for each status passes it by.
 */
export const ToastHost = memo(function ToastHost() {
  const [toast, setToast] = useState<Toast | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const hovered = useRef(false);
  const focused = useRef(false);
  const box = useRef<HTMLParagraphElement>(null);

  const expireLater = () => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      if (!hovered.current && !focused.current) setToast(null);
    }, TOAST_MS);
  };
  const hold = () => clearTimeout(timer.current);
  const release = () => {
    if (!hovered.current && !focused.current) expireLater();
  };

  useEffect(() => {
    let seq = 0;
    const off = onToast((msg, tone) => {
      seq += 1;
      setToast({ msg, tone, seq });
      expireLater();
    });
    return () => {
      off();
      clearTimeout(timer.current);
    };
  }, []);

  // Where the pointer was last seen, so that a message appearing under a resting pointer is held.
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const shown = toast !== null;
  useEffect(() => {
    if (!shown) return;
    const onMove = (ev: MouseEvent) => {
      pointer.current = { x: ev.clientX, y: ev.clientY };
      const over = box.current !== null && contains(box.current, ev.clientX, ev.clientY);
      if (over === hovered.current) return;
      hovered.current = over;
      if (over) hold();
      else release();
    };
    const onLeave = () => {
      pointer.current = null;
      if (!hovered.current) return;
      hovered.current = false;
      release();
    };
    document.addEventListener("mousemove", onMove, { passive: true });
    document.documentElement.addEventListener("mouseleave", onLeave);
    return () => {
      document.removeEventListener("mousemove", onMove);
      document.documentElement.removeEventListener("mouseleave", onLeave);
    };
  }, [shown]);

  // A replacing message is a new element: it is held if the pointer already rests where it
  // appears, and the focus cannot be on an element that was just made.
  useLayoutEffect(() => {
    focused.current = false;
    const p = pointer.current;
    hovered.current = box.current !== null && p !== null && contains(box.current, p.x, p.y);
    if (hovered.current) hold();
  }, [toast?.seq]);

  return (
    <div
      class="toast-region"
      role="status"
      aria-live={toast?.tone === "confirm" ? "polite" : "assertive"}
      aria-atomic="true"
    >
      {toast && (
        // Keyed so that a replacing message plays its entrance again, and a paragraph: the
        // engine reports a paragraph added to a live region (not a mere edit of its text).
        <p
          key={toast.seq}
          ref={box}
          class="toast"
          tabIndex={-1}
          onFocus={() => {
            focused.current = true;
            hold();
          }}
          onBlur={() => {
            focused.current = false;
            release();
          }}
        >
          {toast.msg}
        </p>
      )}
    </div>
  );
});

function contains(el: Element, x: number, y: number): boolean {
  const r = el.getBoundingClientRect();
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
