// The program's own settings, shared by the settings view's cards: read once when the view
// opens, and every change sends the whole record, so one card's change never undoes another's.
import { getSettings, setSettings } from "../commands";
import { errorText } from "../errors";
import { showToast } from "../toast";
import type { Settings } from "../types";
import { useBusyAction } from "../components/useBusyAction";
import { useLoaded } from "../components/useLoaded";

export interface SettingsRecord {
  /** null until read (and after a failed read). */
  settings: Settings | null;
  /** A change is on its way to the backend. */
  busy: boolean;
  /** Sends the record with one member changed; on failure the switches stay where they were. */
  change: (next: Partial<Settings>) => void;
}

export function useSettings(): SettingsRecord {
  const { value: settings, setValue } = useLoaded<Settings>(getSettings);
  const { busy, begin, end, mounted } = useBusyAction();

  const change = (next: Partial<Settings>) => {
    // One change at a time: a second one would send the record from before the first.
    if (!settings || !begin()) return;
    setSettings({ ...settings, ...next })
      .then(
        (stored) => {
          if (mounted.current) setValue(stored);
        },
        (e: unknown) => showToast(errorText(e)),
      )
      .finally(end);
  };

  return { settings, busy, change };
}
