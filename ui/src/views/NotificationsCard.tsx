// The settings view's "Notifications" card: one switch for the desktop notifications about the
// connection. The backend keeps the choice; the card reads it once when shown and sends the
// whole record on every change.
import { useState } from "preact/hooks";
import { getSettings, setSettings } from "../commands";
import { errorText } from "../errors";
import { showToast } from "../toast";
import type { Settings } from "../types";
import { Card } from "../components/Card";
import { Switch } from "../components/Switch";
import { useLoaded } from "../components/useLoaded";
import { t } from "../i18n";

export function NotificationsCard() {
  const { value: settings, setValue: setSettingsState, mounted } = useLoaded<Settings>(getSettings);
  const [busy, setBusy] = useState(false);

  const save = async (next: Settings) => {
    setBusy(true);
    try {
      const stored = await setSettings(next);
      if (mounted.current) setSettingsState(stored);
    } catch (e) {
      // The switch stays where it was before the attempt.
      showToast(errorText(e));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  return (
    <Card title={t("Notifications")}>
      <div class="setting">
        <div class="label">
          {t("Desktop notifications")}
          <small>
            {t("Tell when Kova loses its connection or needs a sign-in, and when it is back.")}
          </small>
        </div>
        <Switch
          label={t("Desktop notifications")}
          checked={settings?.notifications === true}
          disabled={!settings}
          busy={busy}
          onChange={(on) => {
            if (settings) void save({ ...settings, notifications: on });
          }}
        />
      </div>
    </Card>
  );
}
