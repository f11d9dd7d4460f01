// The toast line: short messages handed to whoever listens (the page registers one host).
import { copyText } from "./commands";
import { errorText } from "./errors";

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
    showToast(`Copied ${label ?? text}`);
  } catch (e) {
    showToast(`Copy failed: ${errorText(e)}`);
  }
}
