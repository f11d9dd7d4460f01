// The agent's log in a modal box over the page. The log can be several
// megabytes. It is never split into per-line elements: an ordinary log is one
// text node in one <pre>. WebKit needs seconds to lay out a few megabytes of
// text in one block, freezing the window, so a long log is cut at line ends
// into a few large blocks that the engine may skip while they are off screen.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { getLogs } from "../commands";
import { CommandError, errorText } from "../errors";
import { copyWithToast } from "../toast";
import { CloseIcon, RefreshIcon } from "../components/icons";
import { IconButton } from "../components/IconButton";
import { t } from "../i18n";
import { useRefocusAfterBusy, wrapTab } from "../components/focus";

/** About how many characters one block of a long log holds. */
export const LOG_CHUNK = 32 * 1024;

/**
 * Cuts a log into blocks of about LOG_CHUNK characters at line ends. The
 * newline at a cut is dropped: the block boundary is the line break, so a
 * selection across blocks copies one newline, not two. A log that fits in
 * one block is returned whole.
 */
export function logChunks(text: string): string[] {
  if (text.length <= LOG_CHUNK) return [text];
  const chunks: string[] = [];
  let start = 0;
  for (;;) {
    const min = start + LOG_CHUNK;
    if (min >= text.length) {
      // Empty after a cut at the very last newline, so the pieces still join back to the text.
      chunks.push(text.slice(start));
      return chunks;
    }
    const nl = text.indexOf("\n", min);
    if (nl < 0 || nl - min > 2 * LOG_CHUNK) {
      // One very long line: cut it anyway, it wraps at any character regardless.
      chunks.push(text.slice(start, min));
      start = min;
    } else {
      chunks.push(text.slice(start, nl));
      start = nl + 1;
    }
  }
}

/** Style of one block of a long log; the height is a guess until it is laid out once. */
function chunkStyle(chunk: string): string {
  const guess = Math.ceil(chunk.length / 80) * 16;
  return `display:block;content-visibility:auto;contain-intrinsic-size:auto ${guess}px`;
}

/** Scrolls to the end, again on later frames while blocks coming into view change the height. */
function scrollToEnd(el: HTMLElement, framesLeft = 5): void {
  el.scrollTop = el.scrollHeight;
  if (framesLeft <= 0) return;
  requestAnimationFrame(() => {
    if (el.isConnected && el.scrollTop + el.clientHeight < el.scrollHeight - 1)
      scrollToEnd(el, framesLeft - 1);
  });
}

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
  const refreshButton = useRef<HTMLButtonElement>(null);
  // The refresh button is disabled while it loads; its focus comes back to it afterwards.
  useRefocusAfterBusy(refreshButton, loading);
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
      if (typeof logs !== "string")
        throw new CommandError(t("invalid log text from the backend"), "get_logs");
      setText(logs);
      setError(null);
      // The new text is drawn before the next frame; then show its newest lines.
      requestAnimationFrame(() => {
        const el = logArea.current;
        if (el) scrollToEnd(el);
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
    // Keyboard focus moves into the dialog and goes back where it came from on close.
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    box.current?.focus();
    void load();
    return () => {
      mounted.current = false;
      if (opener?.isConnected) opener.focus();
    };
    // Loads once per opening; the refresh button loads again.
  }, []);

  const shown = text !== "" ? text : loading ? t("Loading…") : t("(no log lines)");
  // Cut once per text, not per redraw.
  const chunks = useMemo(() => logChunks(shown), [shown]);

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
        // Modal: Tab and Shift+Tab go round the dialog's own controls, never to the page behind.
        onKeyDown={(ev) => {
          if (box.current) wrapTab(box.current, ev);
        }}
      >
        <div class="modal-header">
          <span id="logs-dialog-title">{t("Agent logs")}</span>
          <span class="spacer" />
          <button
            type="button"
            class="btn small"
            disabled={text === ""}
            onClick={() => void copyWithToast(text, t("logs"))}
          >
            {t("Copy")}
          </button>
          <IconButton
            label={t("Refresh")}
            disabled={loading}
            buttonRef={refreshButton}
            onClick={() => void load()}
          >
            <RefreshIcon />
          </IconButton>
          <IconButton label={t("Close")} onClick={onClose}>
            <CloseIcon />
          </IconButton>
        </div>
        {error !== null ? (
          <div class="error" role="alert">
            {error}
          </div>
        ) : (
          <pre
            class="log"
            ref={logArea}
            tabIndex={0}
            role="textbox"
            aria-readonly="true"
            aria-multiline="true"
            aria-label={t("Log text")}
          >
            {chunks.length === 1
              ? chunks[0]
              : chunks.map((chunk, i) => (
                  <span key={i} style={chunkStyle(chunk)}>
                    {chunk}
                  </span>
                ))}
          </pre>
        )}
      </div>
    </div>
  );
}
