// Pieces shared by the two sign-in forms: the fields both show, the
// re-enroll box, and how a failed step is worded.
import type { Ref } from "preact";
import { DEFAULT_CONTROL_URL } from "../config";
import { errorText, httpStatusOf, stripAgentPrefix } from "../errors";

/** Fields that take identifiers: no autocorrection, capitals or spell checking. */
export const PLAIN_INPUT = {
  autocorrect: "off",
  autocapitalize: "off",
  spellcheck: false,
} as const;

/** Text for a failed step of the e-mail flow (start and verify alike). */
export function signInErrorText(e: unknown): string {
  switch (httpStatusOf(e)) {
    case 401:
      return "That code is invalid or has expired. Check the latest email, or send a new code.";
    case 429:
      return "Too many sign-in attempts. Wait a while, then try again.";
    default:
      return stripAgentPrefix(e);
  }
}

/** Whether a failure says this device is enrolled already, so a retry needs force. */
export function saysAlreadyEnrolled(text: string): boolean {
  return text.includes("409") || /already enrolled/i.test(text);
}

/**
 * Masks a secret the user typed (an auth key, a one-time code) wherever an
 * error text echoes it back, so it never ends up on screen. Digit-only
 * secrets are masked only as whole numbers, so that a code never eats into
 * an unrelated longer number such as a status code or a timestamp.
 */
export function redactSecret(text: string, secret: string): string {
  const s = secret.trim();
  if (s === "") return text;
  if (/^\d+$/.test(s))
    return text.replace(/\d+/g, (run) => (run === s ? "•".repeat(run.length) : run));
  return text.split(s).join("[hidden]");
}

/** The failure's text with the secret masked; the base for everything shown. */
export function failureText(e: unknown, secret: string): string {
  return redactSecret(errorText(e), secret);
}

export interface TextFieldProps {
  value: string;
  onValue: (v: string) => void;
  inputRef?: Ref<HTMLInputElement>;
}

export function ControlServerField({ value, onValue }: TextFieldProps) {
  return (
    <label class="field">
      <span>Control server</span>
      <input
        type="url"
        class="mono"
        required
        placeholder={DEFAULT_CONTROL_URL}
        autocomplete="url"
        {...PLAIN_INPUT}
        value={value}
        // The address never carries blanks around it; drop them as they are typed.
        onInput={(ev) => onValue(ev.currentTarget.value.trim())}
      />
    </label>
  );
}

export function DeviceNameField({ value, onValue }: TextFieldProps) {
  return (
    <label class="field">
      <span>Device name (optional)</span>
      <input
        type="text"
        class="mono"
        placeholder="defaults to this machine's hostname"
        autocomplete="off"
        {...PLAIN_INPUT}
        value={value}
        onInput={(ev) => onValue(ev.currentTarget.value)}
      />
    </label>
  );
}

export interface ReEnrollBoxProps {
  onClear: () => void;
}

/** Shown, ticked, only after a failure said "already enrolled"; unticking hides it. */
export function ReEnrollBox({ onClear }: ReEnrollBoxProps) {
  return (
    <label class="row" style={{ marginBottom: "10px" }}>
      <input type="checkbox" checked onChange={onClear} />
      <span>Re-enroll this device (replace the existing enrollment)</span>
    </label>
  );
}

export function ErrorBox({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <div class="error" role="alert">
      {text}
    </div>
  );
}
