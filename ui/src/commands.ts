// Typed wrappers over the backend commands. Argument objects carry exactly these camelCase keys;
// the backend maps them onto the agent's records.
import { invoke } from "./bridge";
import type { EmailLoginStarted, LocalInfo, Prefs, Settings, StatusSnapshot } from "./types";

/** The device-name field as the agent wants it: trimmed, and null when nothing is left. */
export function deviceHostname(field: string): string | null {
  const t = field.trim();
  return t === "" ? null : t;
}

export function getStatus(): Promise<StatusSnapshot> {
  return invoke<StatusSnapshot>("get_status");
}

export interface LoginArgs {
  controlUrl: string;
  authKey: string;
  hostname: string | null;
  force?: boolean;
}

export function login(a: LoginArgs): Promise<LocalInfo> {
  return invoke<LocalInfo>("login", {
    controlUrl: a.controlUrl,
    authKey: a.authKey,
    hostname: a.hostname,
    force: a.force ?? false,
  });
}

export interface LoginEmailStartArgs {
  controlUrl: string;
  email: string;
  hostname: string | null;
  force?: boolean;
}

export function loginEmailStart(a: LoginEmailStartArgs): Promise<EmailLoginStarted> {
  return invoke<EmailLoginStarted>("login_email_start", {
    controlUrl: a.controlUrl,
    email: a.email,
    hostname: a.hostname,
    force: a.force ?? false,
  });
}

export interface LoginEmailVerifyArgs {
  challengeId: string;
  code: string;
}

export function loginEmailVerify(a: LoginEmailVerifyArgs): Promise<LocalInfo> {
  return invoke<LocalInfo>("login_email_verify", { challengeId: a.challengeId, code: a.code });
}

export function logout(): Promise<unknown> {
  return invoke<unknown>("logout");
}

export function getPrefs(): Promise<Prefs> {
  return invoke<Prefs>("get_prefs");
}

/** Sends a whole record; resolves with the record as the agent stored it. */
export function setPrefs(prefs: Prefs): Promise<Prefs> {
  return invoke<Prefs>("set_prefs", { prefs });
}

export function getLogs(): Promise<string> {
  return invoke<string>("get_logs");
}

export function copyText(text: string): Promise<unknown> {
  return invoke<unknown>("copy_text", { text });
}

export function openUrl(url: string): Promise<unknown> {
  return invoke<unknown>("open_url", { url });
}

export function hideWindow(): Promise<unknown> {
  return invoke<unknown>("hide_window");
}

export function getSettings(): Promise<Settings> {
  return invoke<Settings>("get_settings");
}

/** Sends a whole record; resolves with the record as stored. */
export function setSettings(settings: Settings): Promise<Settings> {
  return invoke<Settings>("set_settings", { settings });
}
