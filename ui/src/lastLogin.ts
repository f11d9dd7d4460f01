// The page's only persisted state: the control server and e-mail address of
// the last e-mail sign-in that got as far as sending a code. Secrets (auth
// keys, one-time codes) are never stored here.

export const LAST_LOGIN_KEY = "kova.lastLogin";

export interface LastLogin {
  controlUrl?: string;
  email?: string;
}

function storage(): Storage | null {
  // Merely touching localStorage throws when storage is disabled.
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/**
 * Reads the remembered fields. A missing entry, unreadable storage or text
 * that is not a JSON object all give an empty record; a member that is not
 * a string counts as not remembered.
 */
export function readLastLogin(): LastLogin {
  let raw: string | null;
  try {
    raw = storage()?.getItem(LAST_LOGIN_KEY) ?? null;
  } catch {
    return {};
  }
  if (raw === null) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return {};
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
  const rec = parsed as Record<string, unknown>;
  const out: LastLogin = {};
  if (typeof rec.controlUrl === "string") out.controlUrl = rec.controlUrl;
  if (typeof rec.email === "string") out.email = rec.email;
  return out;
}

/** Remembers both fields, trimmed. A full or disabled storage is not an error. */
export function writeLastLogin(controlUrl: string, email: string): void {
  try {
    storage()?.setItem(
      LAST_LOGIN_KEY,
      JSON.stringify({ controlUrl: controlUrl.trim(), email: email.trim() }),
    );
  } catch {
    // Remembering is a convenience; the sign-in itself already succeeded.
  }
}
