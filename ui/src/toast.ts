// The toast line: short messages handed to whoever listens (the page registers one host).
import { copyText } from "./commands";
import { errorText } from "./errors";
import { t } from "./i18n";

type ToastListener = (msg: string) => void;
const toastListeners = new Set<ToastListener>();

export function showToast(msg: string): void {
  for (const fn of [...toastListeners]) fn(msg);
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
    showToast(t("Copied {what}", { what: label ?? text }));
  } catch (e) {
    showToast(t("Copy failed: {error}", { error: errorText(e) }));
  }
}
