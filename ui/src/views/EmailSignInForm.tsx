// Sign-in by an e-mailed one-time code: a first form that asks the agent to
// send the code, then a code form that verifies it. Both steps go to the
// local agent, which talks to the control server.
import { useEffect, useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { deviceHostname, loginEmailStart, loginEmailVerify } from "../commands";
import { EXAMPLE_EMAIL, DEFAULT_CONTROL_URL } from "../config";
import { errorText, httpStatusOf } from "../errors";
import { readLastLogin, writeLastLogin } from "../lastLogin";
import { Card } from "../components/Card";
import { ErrorBox } from "../components/ErrorBox";
import { useRefocusAfterBusy } from "../components/focus";
import { useBusyAction, type BusyAction } from "../components/useBusyAction";
import {
  ControlServerField,
  DeviceNameField,
  PLAIN_INPUT,
  ReEnrollBox,
  redactCode,
  saysAlreadyEnrolled,
  signInErrorText,
} from "./signInParts";
import { formatNumber, t } from "../i18n";
import { Sentence } from "../components/Sentence";

/** Seconds before another code may be requested. */
export const RESEND_SECONDS = 30;
const CODE_LENGTH = 6;

export interface EmailSignInFormProps {
  onLoggedIn: () => void;
}

export function EmailSignInForm({ onLoggedIn }: EmailSignInFormProps) {
  const [remembered] = useState(readLastLogin);
  const [controlUrl, setControlUrl] = useState(remembered.controlUrl ?? DEFAULT_CONTROL_URL);
  const [email, setEmail] = useState(remembered.email ?? "");
  const [deviceName, setDeviceName] = useState("");
  const [force, setForce] = useState(false);
  const [challenge, setChallenge] = useState<string | null>(null);
  const [sentTo, setSentTo] = useState("");
  const action = useBusyAction();
  const [error, setError] = useState<string | null>(null);
  // Lives here, not in the code form, so it keeps running when the user goes back to the first
  // form.
  const [countdown, setCountdown] = useCountdown();
  const entry = useCodeEntry({
    challenge,
    action,
    setError,
    onLoggedIn,
    onExpired: () => setChallenge(null),
  });

  const sendCode = async () => {
    if (!action.begin()) return;
    setError(null);
    const url = controlUrl.trim();
    const address = email.trim();
    try {
      const started = await loginEmailStart({
        controlUrl: url,
        email: address,
        hostname: deviceHostname(deviceName),
        force,
      });
      writeLastLogin(url, address);
      if (!action.mounted.current) return;
      setChallenge(started.challenge_id);
      setSentTo(address);
      entry.reset();
      setCountdown(RESEND_SECONDS);
    } catch (e) {
      if (!action.mounted.current) return;
      const text = errorText(e);
      setError(signInErrorText(text));
      if (saysAlreadyEnrolled(text)) setForce(true);
    } finally {
      action.end();
    }
  };

  if (challenge === null) {
    return (
      <SendCodeForm
        controlUrl={controlUrl}
        onControlUrl={setControlUrl}
        email={email}
        onEmail={setEmail}
        deviceName={deviceName}
        onDeviceName={setDeviceName}
        force={force}
        onClearForce={() => setForce(false)}
        error={error}
        busy={action.busy}
        onSend={() => void sendCode()}
      />
    );
  }

  return (
    <CodeForm
      sentTo={sentTo}
      code={entry.code}
      codeInput={entry.inputRef}
      codeRefused={entry.refused}
      error={error}
      busy={action.busy}
      countdown={countdown}
      onCodeInput={entry.onInput}
      onVerify={() => void entry.verify(entry.code)}
      onOtherEmail={() => {
        setChallenge(null);
        setError(null);
      }}
      onResend={() => void sendCode()}
    />
  );
}

interface CodeEntryOptions {
  /** The code's challenge from the agent; null while no code was sent. */
  challenge: string | null;
  action: BusyAction;
  setError: (text: string | null) => void;
  onLoggedIn: () => void;
  /** The agent no longer knows the challenge: a new code must be sent. */
  onExpired: () => void;
}

interface CodeEntry {
  code: string;
  /** The agent refused the code typed: the code field is marked invalid and points at the error. */
  refused: boolean;
  inputRef: { current: HTMLInputElement | null };
  /** Keeps the digits of what was typed; all six are verified at once. */
  onInput: (el: HTMLInputElement) => void;
  verify: (digits: string) => Promise<void>;
  /** A new code is on its way: an empty field, nothing refused or tried yet. */
  reset: () => void;
}

/** The code typed, and its verification by the agent. */
function useCodeEntry(options: CodeEntryOptions): CodeEntry {
  const { challenge, action, setError } = options;
  const [code, setCode] = useState("");
  const [refused, setRefused] = useState(false);
  // A ref, not state: a second event may arrive before the redraw that would carry new state.
  const lastSubmitted = useRef("");
  const inputRef = useRef<HTMLInputElement>(null);

  const verify = async (digits: string) => {
    if (action.isBusy() || challenge === null || !/^\d{6}$/.test(digits)) return;
    lastSubmitted.current = digits;
    action.begin();
    setError(null);
    try {
      await loginEmailVerify({ challengeId: challenge, code: digits });
      if (action.mounted.current) options.onLoggedIn();
    } catch (e) {
      if (!action.mounted.current) return;
      const text = redactCode(errorText(e), digits);
      setError(signInErrorText(text));
      setRefused(true);
      // After the redraw, so that the next digits typed replace the old ones.
      setTimeout(() => inputRef.current?.select(), 0);
      if (httpStatusOf(text) === 400) options.onExpired();
    } finally {
      action.end();
    }
  };

  const onInput = (el: HTMLInputElement) => {
    const digits = el.value.replace(/\D/g, "").slice(0, CODE_LENGTH);
    // The state may not change (a letter typed), so put the field back by hand.
    if (el.value !== digits) el.value = digits;
    if (digits !== code) setRefused(false);
    setCode(digits);
    if (digits.length === CODE_LENGTH && digits !== lastSubmitted.current) void verify(digits);
  };

  const reset = () => {
    setCode("");
    setRefused(false);
    lastSubmitted.current = "";
  };

  return { code, refused, inputRef, onInput, verify, reset };
}

/** Seconds left until another code may be requested, ticking down once a second. */
function useCountdown(): [number, (seconds: number) => void] {
  const [countdown, setCountdown] = useState(0);
  useEffect(() => {
    if (countdown <= 0) return;
    const timer = setTimeout(() => setCountdown((n) => Math.max(0, n - 1)), 1000);
    return () => clearTimeout(timer);
  }, [countdown]);
  return [countdown, setCountdown];
}

interface SendCodeFormProps {
  controlUrl: string;
  onControlUrl: (v: string) => void;
  email: string;
  onEmail: (v: string) => void;
  deviceName: string;
  onDeviceName: (v: string) => void;
  force: boolean;
  onClearForce: () => void;
  error: string | null;
  busy: boolean;
  onSend: () => void;
}

/** The first step: where to sign in and as whom, and the button that has the code sent. */
function SendCodeForm(props: SendCodeFormProps) {
  const { controlUrl, email, force, error, busy } = props;
  // "Send code" is disabled while the agent is asked; a refusal gives it its focus back.
  const sendButton = useRef<HTMLButtonElement>(null);
  useRefocusAfterBusy(sendButton, busy);
  return (
    <Card title={t("Sign in to your network")}>
      <form
        onSubmit={(ev) => {
          // The platform's validation has passed by the time this fires.
          ev.preventDefault();
          props.onSend();
        }}
      >
        <ControlServerField value={controlUrl} onValue={props.onControlUrl} />
        <EmailField value={email} onValue={props.onEmail} />
        <DeviceNameField value={props.deviceName} onValue={props.onDeviceName} />
        {force && <ReEnrollBox onClear={props.onClearForce} />}
        <ErrorBox text={error} />
        <button
          ref={sendButton}
          type="submit"
          class="btn primary block"
          disabled={busy || email.trim() === "" || controlUrl.trim() === ""}
        >
          {busy ? t("Sending…") : t("Send code")}
        </button>
        <p class="hint">
          {t(
            "We email you a 6-digit code. This device is added to your network under your account, with the tags your admin gave you.",
          )}
        </p>
      </form>
    </Card>
  );
}

interface CodeFormProps {
  sentTo: string;
  code: string;
  codeInput: { current: HTMLInputElement | null };
  codeRefused: boolean;
  error: string | null;
  busy: boolean;
  countdown: number;
  onCodeInput: (el: HTMLInputElement) => void;
  onVerify: () => void;
  onOtherEmail: () => void;
  onResend: () => void;
}

/** The second step: the code from the e-mail, verified as soon as all its digits are typed. */
function CodeForm(props: CodeFormProps) {
  const { code, error, busy, countdown } = props;
  const errorId = useId();
  return (
    <Card title={t("Enter your code")}>
      <p class="hint" style={{ marginBottom: "12px" }}>
        <Sentence
          text={t(
            "If {email} may sign in to this network, a 6-digit code is on its way. It expires in 10 minutes.",
          )}
          parts={{ email: <b>{props.sentTo}</b> }}
        />
      </p>
      {/* A sign-in waits for its code: the page is kept while the window is hidden. */}
      <form
        data-kova-hold
        onSubmit={(ev) => {
          ev.preventDefault();
          props.onVerify();
        }}
      >
        <label class="field">
          <span>{t("Code")}</span>
          <CodeInput
            inputRef={props.codeInput}
            value={code}
            readOnly={busy}
            invalid={props.codeRefused && error !== null}
            errorId={errorId}
            onInput={props.onCodeInput}
          />
        </label>
        <ErrorBox text={error} id={errorId} />
        <button
          type="submit"
          class="btn primary block"
          disabled={busy || code.length < CODE_LENGTH}
        >
          {busy ? t("Verifying…") : t("Verify")}
        </button>
        <div class="row" style={{ marginTop: "10px" }}>
          <button type="button" class="btn small" disabled={busy} onClick={props.onOtherEmail}>
            {t("Use a different email")}
          </button>
          <span class="spacer" />
          <button
            type="button"
            class="btn small"
            disabled={busy || countdown > 0}
            onClick={props.onResend}
          >
            {countdown > 0
              ? t("Resend in {seconds}s", { seconds: formatNumber(countdown) })
              : t("Resend code")}
          </button>
        </div>
      </form>
    </Card>
  );
}

function EmailField({ value, onValue }: { value: string; onValue: (v: string) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const id = useId();
  // Focused each time the first form is shown, also when coming back from the code form.
  useLayoutEffect(() => input.current?.focus(), []);
  return (
    <label class="field">
      <span id={id}>{t("Email")}</span>
      <input
        ref={input}
        type="email"
        aria-labelledby={id}
        required
        aria-invalid="false"
        placeholder={EXAMPLE_EMAIL}
        autocomplete="email"
        {...PLAIN_INPUT}
        value={value}
        onInput={(ev) => onValue(ev.currentTarget.value.trim())}
      />
    </label>
  );
}

interface CodeInputProps {
  inputRef: { current: HTMLInputElement | null };
  value: string;
  readOnly: boolean;
  invalid: boolean;
  errorId: string;
  onInput: (el: HTMLInputElement) => void;
}

function CodeInput({ inputRef, value, readOnly, invalid, errorId, onInput }: CodeInputProps) {
  useLayoutEffect(() => inputRef.current?.focus(), [inputRef]);
  return (
    <input
      ref={inputRef}
      type="text"
      class="code-input"
      placeholder="000000"
      aria-label={t("6-digit code")}
      aria-invalid={invalid ? "true" : "false"}
      aria-describedby={invalid ? errorId : undefined}
      inputMode="numeric"
      autocomplete="one-time-code"
      {...PLAIN_INPUT}
      maxLength={7}
      readOnly={readOnly}
      value={value}
      onInput={(ev) => onInput(ev.currentTarget)}
    />
  );
}
