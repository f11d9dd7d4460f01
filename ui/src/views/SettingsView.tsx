// The settings screen: pause and resume, log out, desktop notifications, memory, the
// extra STUN servers and the agent's details. Preferences are read once when the view opens and
// every change sends the whole record back, so members the page has no
// control for (mtu, accept_dns, filter) travel unchanged.
import { getPrefs, setPrefs } from "../commands";
import { errorText } from "../errors";
import { showToast } from "../toast";
import type { Prefs, StatusSnapshot } from "../types";
import { useBusyAction } from "../components/useBusyAction";
import { useLoaded } from "../components/useLoaded";
import { AgentCard } from "./AgentCard";
import { ConnectionCard } from "./ConnectionCard";
import { MemoryCard } from "./MemoryCard";
import { NotificationsCard } from "./NotificationsCard";
import { StunServersCard } from "./StunServersCard";
import { useSettings } from "./useSettings";

export { STUN_PATTERN } from "./StunServersCard";

export interface SettingsViewProps {
  snapshot: StatusSnapshot;
  onViewLogs: () => void;
  onChanged: () => void;
  onLoggedOut: () => void;
}

export function SettingsView({ snapshot, onViewLogs, onChanged, onLoggedOut }: SettingsViewProps) {
  const settingsRecord = useSettings();
  const { value: prefs, setValue: setPrefsState } = useLoaded<Prefs>(getPrefs);
  // One change to the agent at a time, whichever card asks for it.
  const action = useBusyAction();

  const save = async (next: Prefs) => {
    if (!action.begin()) return;
    try {
      const stored = await setPrefs(next);
      if (action.mounted.current) setPrefsState(stored);
      onChanged();
    } catch (e) {
      // The prefs on screen stay those from before the attempt.
      showToast(errorText(e));
    } finally {
      action.end();
    }
  };

  const info = snapshot.info;
  return (
    <div>
      <ConnectionCard
        prefs={prefs}
        info={info}
        action={action}
        save={save}
        onLoggedOut={onLoggedOut}
        onChanged={onChanged}
      />
      <NotificationsCard record={settingsRecord} />
      <MemoryCard record={settingsRecord} />
      <StunServersCard prefs={prefs} action={action} save={save} />
      <AgentCard info={info} socketPath={snapshot.socket_path} onViewLogs={onViewLogs} />
    </div>
  );
}
