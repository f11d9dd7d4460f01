// The agent's log in a modal box over the page. The log can be several
// megabytes: it is rendered as one text node in one <pre>, never split into
// lines, so a redraw costs one text update rather than work per line.
import { useEffect, useRef, useState } from "preact/hooks";
import { getLogs } from "../commands";
import { errorText } from "../errors";
import { copyWithToast } from "../toast";
import { CloseIcon, RefreshIcon } from "../components/icons";

export interface LogsDialogProps {
  onClose: () => void;
}

export function LogsDialog({ onClose }: LogsDialogProps) {
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const loadingRef = useRef(false);
  const mounted = useRef(true);
  const logArea = useRef<HTMLPreElement>(null);
  const box = useRef<HTMLDivElement>(null);
  // Where the last press started: a text selection dragged out of the box
  // ends in a click on the backdrop, which must not close the dialog.
  const pressOnBackdrop = useRef(false);

  const load = async () => {
    if (loadingRef.current) return;
    loadingRef.current = true;
    setLoading(true);
    try {
      const logs = await getLogs();
      if (!mounted.current) return;
      // A reply that is not text is not a log; show it as a failure rather than crash.
      if (typeof logs !== "string") throw "invalid log text from the backend";
      setText(logs);
      setError(null);
      // The new text is drawn before the next frame; then show its newest lines.
      requestAnimationFrame(() => {
        const el = logArea.current;
        if (el) el.scrollTop = el.scrollHeight;
      });
    } catch (e) {
      if (mounted.current) setError(errorText(e));
    } finally {
      loadingRef.current = false;
      if (mounted.current) setLoading(false);
    }
  };

  useEffect(() => {
    mounted.current = true;
    box.current?.focus();
    void load();
    return () => {
      mounted.current = false;
    };
    // Loads once per opening; the refresh button loads again.
  }, []);

  const shown = text !== "" ? text : loading ? "Loading…" : "(no log lines)";

  return (
    <div
      class="modal-backdrop"
      onMouseDown={(ev) => {
        pressOnBackdrop.current = ev.target === ev.currentTarget;
      }}
      onClick={(ev) => {
        if (ev.target === ev.currentTarget && pressOnBackdrop.current) onClose();
        pressOnBackdrop.current = false;
      }}
    >
      <div
        class="modal"
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby="logs-dialog-title"
        tabIndex={-1}
        onClick={(ev) => ev.stopPropagation()}
      >
        <div class="modal-header">
          <span id="logs-dialog-title">Agent logs</span>
          <span class="spacer" />
          <button type="button" class="btn small" disabled={text === ""} onClick={() => void copyWithToast(text, "logs")}>
            Copy
          </button>
          <button
            type="button"
            class="icon-btn"
            title="Refresh"
            aria-label="Refresh"
            disabled={loading}
            onClick={() => void load()}
          >
            <RefreshIcon />
          </button>
          <button type="button" class="icon-btn" title="Close" aria-label="Close" onClick={onClose}>
            <CloseIcon />
          </button>
        </div>
        {error !== null ? (
          <div class="error" role="alert">
            {error}
          </div>
        ) : (
          <pre class="log" ref={logArea} tabIndex={0} aria-label="Log text">
            {shown}
          </pre>
        )}
      </div>
    </div>
  );
}
