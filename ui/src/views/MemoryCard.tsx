// The settings view's "Memory" card: whether the window's page is given up while the window is
// hidden (and built again, as it was, when it is shown). The backend keeps the choice.
import { t } from "../i18n";
import { SettingSwitchCard } from "./SettingSwitchCard";
import type { SettingsRecord } from "./useSettings";

export function MemoryCard({ record }: { record: SettingsRecord }) {
  return (
    <SettingSwitchCard
      record={record}
      setting="free_memory_when_hidden"
      title={t("Memory")}
      label={t("Free memory while the window is hidden")}
      hint={t(
        "A minute after the window is hidden, Kova lets its page go and builds it again when the window is shown.",
      )}
    />
  );
}
