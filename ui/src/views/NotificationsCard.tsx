// The settings view's "Notifications" card: one switch for the desktop notifications about the
// connection. The backend keeps the choice (see useSettings).
import { Card } from "../components/Card";
import { Switch } from "../components/Switch";
import { t } from "../i18n";
import type { SettingsRecord } from "./useSettings";

export function NotificationsCard({ record }: { record: SettingsRecord }) {
  const { settings, busy, change } = record;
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
          onChange={(on) => change({ notifications: on })}
        />
      </div>
    </Card>
  );
}
