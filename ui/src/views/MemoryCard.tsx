// The settings view's "Memory" card: whether the window's page is given up while the window is
// hidden (and built again, as it was, when it is shown). The backend keeps the choice.
import { Card } from "../components/Card";
import { Switch } from "../components/Switch";
import { t } from "../i18n";
import type { SettingsRecord } from "./useSettings";

export function MemoryCard({ record }: { record: SettingsRecord }) {
  const { settings, busy, change } = record;
  return (
    <Card title={t("Memory")}>
      <div class="setting">
        <div class="label">
          {t("Free memory while the window is hidden")}
          <small>
            {t(
              "A minute after the window is hidden, Kova lets its page go and builds it again when the window is shown.",
            )}
          </small>
        </div>
        <Switch
          label={t("Free memory while the window is hidden")}
          checked={settings?.free_memory_when_hidden === true}
          disabled={!settings}
          busy={busy}
          onChange={(on) => change({ free_memory_when_hidden: on })}
        />
      </div>
    </Card>
  );
}
