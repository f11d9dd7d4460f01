// Sign-in with a pre-auth key. The key goes only to the local agent, exactly
// as typed; the agent does the enrolling.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { deviceHostname, login } from "../commands";
import { AUTH_KEY_PREFIX, DEFAULT_CONTROL_URL } from "../config";
import { errorText } from "../errors";
import { readLastLogin } from "../lastLogin";
import { Card } from "../components/Card";
import { ErrorBox } from "../components/ErrorBox";
import { useRefocusAfterBusy } from "../components/focus";
import { useBusyAction } from "../components/useBusyAction";
import {
  ControlServerField,
  DeviceNameField,
  PLAIN_INPUT,
  ReEnrollBox,
  redactKey,
  saysAlreadyEnrolled,
} from "./signInParts";
import { t } from "../i18n";
import { Sentence } from "../components/Sentence";

export interface KeySignInFormProps {
  onLoggedIn: () => void;
}

export function KeySignInForm({ onLoggedIn }: KeySignInFormProps) {
  // This form reads what the e-mail flow remembered but never writes it.
  const [controlUrl, setControlUrl] = useState(
    () => readLastLogin().controlUrl ?? DEFAULT_CONTROL_URL,
  );
  const [authKey, setAuthKey] = useState("");
  const [deviceName, setDeviceName] = useState("");
  const [force, setForce] = useState(false);
  const { busy, begin, end, mounted } = useBusyAction();
  const [error, setError] = useState<string | null>(null);
  // "Log in" is disabled while the agent enrolls; a refusal gives it its focus back.
  const loginButton = useRef<HTMLButtonElement>(null);
  useRefocusAfterBusy(loginButton, busy);

  const logIn = async () => {
    if (!begin()) return;
    setError(null);
    const key = authKey;
    try {
      await login({
        controlUrl: controlUrl.trim(),
        authKey: key,
        hostname: deviceHostname(deviceName),
        force,
      });
      if (!mounted.current) return;
      setAuthKey("");
      onLoggedIn();
    } catch (e) {
      if (!mounted.current) return;
      // The whole text, unmapped: only the key itself is masked if echoed. Whether the device
      // is enrolled already is read from the agent's own text, before any masking.
      const raw = errorText(e);
      setError(redactKey(raw, key));
      if (saysAlreadyEnrolled(raw)) setForce(true);
    } finally {
      end();
    }
  };

  return (
    <Card title={t("Log in with a pre-auth key")}>
      <form
        onSubmit={(ev) => {
          ev.preventDefault();
          void logIn();
        }}
      >
        <ControlServerField value={controlUrl} onValue={setControlUrl} />
        <AuthKeyField value={authKey} onValue={setAuthKey} />
        <DeviceNameField value={deviceName} onValue={setDeviceName} />
        {force && <ReEnrollBox onClear={() => setForce(false)} />}
        <ErrorBox text={error} />
        <button
          ref={loginButton}
          type="submit"
          class="btn primary block"
          disabled={busy || authKey.trim() === ""}
        >
          {busy ? t("Logging in…") : t("Log in")}
        </button>
        <p class="hint">
          <Sentence
            text={t(
              "Create an auth key in the portal under {keys}. The key is sent only to the local agent, which enrolls this device with the control server.",
            )}
            parts={{ keys: <b>{t("Keys")}</b> }}
          />
        </p>
      </form>
    </Card>
  );
}

/** The key, hidden as a password until "Show" is pressed; focused when the form opens. */
function AuthKeyField({ value, onValue }: { value: string; onValue: (v: string) => void }) {
  const [keyShown, setKeyShown] = useState(false);
  const keyInput = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => keyInput.current?.focus(), []);
  return (
    <div class="field">
      <label class="caption" for="kova-auth-key">
        {t("Auth key")}
      </label>
      <div class="row">
        <input
          id="kova-auth-key"
          ref={keyInput}
          type={keyShown ? "text" : "password"}
          class="mono grow"
          required
          aria-invalid="false"
          placeholder={`${AUTH_KEY_PREFIX}…`}
          autocomplete="off"
          {...PLAIN_INPUT}
          value={value}
          onInput={(ev) => onValue(ev.currentTarget.value)}
        />
        <button
          type="button"
          class="btn small"
          aria-pressed={keyShown ? "true" : "false"}
          onClick={() => setKeyShown((v) => !v)}
        >
          {keyShown ? t("Hide") : t("Show")}
        </button>
      </div>
    </div>
  );
}
