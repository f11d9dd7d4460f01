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
import { useRefocusAfterBusy } from "../components/focus";
import { ErrorBox } from "../components/ErrorBox";
import { Modal } from "../components/Modal";
import { useBusyAction } from "../components/useBusyAction";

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

const TITLE_ID = "logs-dialog-title";

export function LogsDialog({ onClose }: LogsDialogProps) {
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const { busy: loading, begin, end, mounted } = useBusyAction();
  const logArea = useRef<HTMLPreElement>(null);

  const load = async () => {
    if (!begin()) return;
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
      end();
    }
  };

  // Loads once per opening; the refresh button loads again.
  useEffect(() => {
    void load();
  }, []);

  return (
    <Modal labelledBy={TITLE_ID} onClose={onClose}>
      <LogsHeader text={text} loading={loading} onRefresh={() => void load()} onClose={onClose} />
      {error !== null ? (
        <ErrorBox text={error} />
      ) : (
        <LogText
          areaRef={logArea}
          text={text !== "" ? text : loading ? t("Loading…") : t("(no log lines)")}
        />
      )}
    </Modal>
  );
}

interface LogsHeaderProps {
  text: string;
  loading: boolean;
  onRefresh: () => void;
  onClose: () => void;
}

/** The dialog's title and its buttons: copy the log, load it again, close. */
function LogsHeader({ text, loading, onRefresh, onClose }: LogsHeaderProps) {
  const refreshButton = useRef<HTMLButtonElement>(null);
  // The refresh button is disabled while it loads; its focus comes back to it afterwards.
  useRefocusAfterBusy(refreshButton, loading);
  return (
    <div class="modal-header">
      <span id={TITLE_ID}>{t("Agent logs")}</span>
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
        onClick={onRefresh}
      >
        <RefreshIcon />
      </IconButton>
      <IconButton label={t("Close")} onClick={onClose}>
        <CloseIcon />
      </IconButton>
    </div>
  );
}

/** The log as read-only text, a long one in blocks (see logChunks). */
function LogText({ text, areaRef }: { text: string; areaRef: { current: HTMLPreElement | null } }) {
  // Cut once per text, not per redraw.
  const chunks = useMemo(() => logChunks(text), [text]);
  return (
    <pre
      class="log"
      ref={areaRef}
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
  );
}
