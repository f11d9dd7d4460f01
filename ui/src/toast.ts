// The toast line: short messages handed to whoever listens (the page registers one host).
import { copyText } from "./commands";
import { errorText } from "./errors";
import { t } from "./i18n";

/**
 * How urgently a screen reader says the message: a failure interrupts, a confirmation waits for
 * a pause. Most toasts report a failure.
 */
export type ToastTone = "error" | "confirm";

type ToastListener = (msg: string, tone: ToastTone) => void;
const toastListeners = new Set<ToastListener>();

export function showToast(msg: string, tone: ToastTone = "error"): void {
  for (const fn of [...toastListeners]) fn(msg, tone);
}

/** Registers a listener; returns the function that removes it. */
export function onToast(listener: ToastListener): () => void {
  toastListeners.add(listener);
  return () => {
    toastListeners.delete(listener);
  };
}

/** Copies text to the clipboard and says so; a failure is said too. */
export async function copyWithToast(text: string, label?: string): Promise<void> {
  try {
    await copyText(text);
    showToast(t("Copied {what}", { what: label ?? text }), "confirm");
  } catch (e) {
    showToast(t("Copy failed: {error}", { error: errorText(e) }));
  }
}
