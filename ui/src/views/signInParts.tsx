// Pieces shared by the two sign-in forms: the fields both show, the
// re-enroll box, and how a failed step is worded.
import type { Ref } from "preact";
import { useId } from "preact/hooks";
import { DEFAULT_CONTROL_URL } from "../config";
import { httpStatusOf, stripAgentPrefix } from "../errors";
import { t } from "../i18n";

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
      return t("That code is invalid or has expired. Check the latest email, or send a new code.");
    case 429:
      return t("Too many sign-in attempts. Wait a while, then try again.");
    default:
      return stripAgentPrefix(e);
  }
}

/**
 * Whether a failure says this device is enrolled already, so a retry needs force. The whole
 * text counts, not only its first status: an agent that relays the control server's refusal
 * ("HTTP 502: control server answered 409 Conflict") names the conflict further on. Read it
 * before any key is masked, so that a masked key cannot hide the words.
 */
export function saysAlreadyEnrolled(text: string): boolean {
  return text.includes("409") || /already enrolled/i.test(text);
}

/** The shortest typed key that is masked: a real pre-auth key is far longer. */
export const MIN_MASKED_KEY_LENGTH = 16;

/** Characters that continue a token: a key is masked only where none of these touch it. */
const TOKEN_CHAR = String.raw`[\p{L}\p{N}\p{M}_\-]`;

/** The text as a literal pattern (valid with the "u" flag, which refuses needless escapes). */
function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
}

/**
 * Masks a pre-auth key the user typed wherever an error text echoes it back, so it never ends up
 * on screen. Only a key of realistic length is masked, and only where it stands as a whole token:
 * a short text typed into the key field ("key", "401") would otherwise eat into the agent's own
 * words and status codes.
 */
export function redactKey(text: string, key: string): string {
  const k = key.trim();
  if ([...k].length < MIN_MASKED_KEY_LENGTH) return text;
  const whole = new RegExp(`(?<!${TOKEN_CHAR})${escapeRegExp(k)}(?!${TOKEN_CHAR})`, "gu");
  return text.replace(whole, t("[hidden]"));
}

/**
 * Masks a one-time code the user typed wherever an error text echoes it back, only as a whole
 * number, so that a code never eats into an unrelated longer number such as a timestamp.
 */
export function redactCode(text: string, code: string): string {
  const c = code.trim();
  if (!/^\d+$/.test(c)) return text;
  return text.replace(/\d+/g, (run) => (run === c ? "•".repeat(run.length) : run));
}

export interface TextFieldProps {
  value: string;
  onValue: (v: string) => void;
  inputRef?: Ref<HTMLInputElement>;
}

/**
 * The name of a field is its caption alone: a field named by the label around it would also be
 * read with its placeholder. A required field that is still empty is not reported invalid: it is
 * only unfinished.
 */
export function ControlServerField({ value, onValue }: TextFieldProps) {
  const id = useId();
  return (
    <label class="field">
      <span id={id}>{t("Control server")}</span>
      <input
        type="url"
        class="mono"
        aria-labelledby={id}
        required
        aria-invalid="false"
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
  const id = useId();
  return (
    <label class="field">
      <span id={id}>{t("Device name (optional)")}</span>
      <input
        type="text"
        class="mono"
        aria-labelledby={id}
        placeholder={t("defaults to this machine's hostname")}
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
      <span>{t("Re-enroll this device (replace the existing enrollment)")}</span>
    </label>
  );
}
