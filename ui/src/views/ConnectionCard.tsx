// The settings view's "Connection" card: the switch that pauses and resumes the data plane, and
// the account this device is enrolled with, which "Log out" (once confirmed) leaves.
import { useEffect, useRef, useState } from "preact/hooks";
import { logout } from "../commands";
import { errorText } from "../errors";
import { showToast } from "../toast";
import type { LocalInfo, Prefs } from "../types";
import { Card } from "../components/Card";
import { focusLost } from "../components/focus";
import { Switch } from "../components/Switch";
import type { BusyAction } from "../components/useBusyAction";
import { t } from "../i18n";

export interface ConnectionCardProps {
  prefs: Prefs | null;
  info: LocalInfo | null;
  /** Shared with the rest of the settings view: one change to the agent at a time. */
  action: BusyAction;
  save: (next: Prefs) => Promise<void>;
  onLoggedOut: () => void;
  onChanged: () => void;
}

export function ConnectionCard({ prefs, info, action, save, ...rest }: ConnectionCardProps) {
  const enrolled = info?.enrolled === true;
  return (
    <Card title={t("Connection")}>
      <div class="setting">
        <div class="label">
          {t("Connected")}
          <small>{t("Run the data plane. Off pauses Kova without logging out.")}</small>
        </div>
        <Switch
          label={t("Connected")}
          checked={prefs?.want_running === true}
          disabled={!prefs || !enrolled}
          busy={action.busy}
          onChange={(on) => {
            if (prefs) void save({ ...prefs, want_running: on });
          }}
        />
      </div>
      <div class="setting">
        <div class="label">
          {t("Account")}
          <small>
            {enrolled
              ? t("Enrolled as {name} at {url}", {
                  name: info?.node_name ?? "?",
                  url: info?.control_url ?? "?",
                })
              : t("Not logged in")}
          </small>
        </div>
        <LogOutControl enrolled={enrolled} action={action} {...rest} />
      </div>
    </Card>
  );
}

interface LogOutControlProps {
  enrolled: boolean;
  action: BusyAction;
  onLoggedOut: () => void;
  onChanged: () => void;
}

/** "Log out", and in its place, once pressed, "Cancel" and "Confirm". */
function LogOutControl({ enrolled, action, onLoggedOut, onChanged }: LogOutControlProps) {
  const { busy } = action;
  const [confirming, setConfirming] = useState(false);
  const logoutButton = useRef<HTMLButtonElement>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);

  // The confirmation takes the place of "Log out": the focus moves onto it, and back to
  // "Log out" when it goes away without a log out (cancelled or failed).
  const shownConfirm = useRef(false);
  useEffect(() => {
    if (confirming) confirmButton.current?.focus();
    else if (shownConfirm.current && focusLost()) logoutButton.current?.focus();
    shownConfirm.current = confirming;
  }, [confirming]);

  const doLogout = async () => {
    if (!action.begin()) return;
    try {
      await logout();
      showToast(t("Logged out"), "confirm");
      onLoggedOut();
      onChanged();
    } catch (e) {
      showToast(errorText(e));
    } finally {
      action.end();
      if (action.mounted.current) setConfirming(false);
    }
  };

  if (!confirming) {
    return (
      <button
        ref={logoutButton}
        type="button"
        class="btn small danger"
        disabled={busy || !enrolled}
        onClick={() => setConfirming(true)}
      >
        {t("Log out")}
      </button>
    );
  }
  return (
    <>
      <button type="button" class="btn small" disabled={busy} onClick={() => setConfirming(false)}>
        {t("Cancel")}
      </button>
      <button
        ref={confirmButton}
        type="button"
        class="btn small danger"
        aria-label={t("Confirm log out")}
        disabled={busy}
        onClick={() => void doLogout()}
      >
        {t("Confirm")}
      </button>
    </>
  );
}
