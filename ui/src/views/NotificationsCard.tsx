// The settings view's "Notifications" card: one switch for the desktop notifications about the
// connection. The backend keeps the choice (see useSettings).
import { t } from "../i18n";
import { SettingSwitchCard } from "./SettingSwitchCard";
import type { SettingsRecord } from "./useSettings";

export function NotificationsCard({ record }: { record: SettingsRecord }) {
  return (
    <SettingSwitchCard
      record={record}
      setting="notifications"
      title={t("Notifications")}
      label={t("Desktop notifications")}
      hint={t("Tell when Kova loses its connection or needs a sign-in, and when it is back.")}
    />
  );
}
