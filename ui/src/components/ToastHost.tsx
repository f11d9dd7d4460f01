import { memo } from "preact/compat";
import { useEffect, useState } from "preact/hooks";
import { onToast } from "../toast";

export const TOAST_MS = 1600;

/**
 * Shows one toast at a time; a new one replaces the old at once and gets the full time. It has
 * no props, so the page's render for each status passes it by.
 */
export const ToastHost = memo(function ToastHost() {
  const [toast, setToast] = useState<{ msg: string; seq: number } | null>(null);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let seq = 0;
    const off = onToast((msg) => {
      clearTimeout(timer);
      seq += 1;
      setToast({ msg, seq });
      timer = setTimeout(() => setToast(null), TOAST_MS);
    });
    return () => {
      off();
      clearTimeout(timer);
    };
  }, []);

  if (!toast) return null;
  // Keyed so that a replacing message plays its entrance again.
  return (
    <div key={toast.seq} class="toast" role="status" aria-live="polite">
      {toast.msg}
    </div>
  );
});
