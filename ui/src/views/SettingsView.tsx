// Placeholder until the settings view lands.
import type { StatusSnapshot } from "../types";

export interface SettingsViewProps {
  snapshot: StatusSnapshot;
  onViewLogs: () => void;
  onChanged: () => void;
  onLoggedOut: () => void;
}

export function SettingsView(_props: SettingsViewProps) {
  return <div />;
}
