import type { Screen } from "./screen";
import { DevicesView } from "./views/DevicesView";
import { StartingView } from "./views/StartingView";
import { PausedView } from "./views/PausedView";
import { ConnectingScreen } from "./views/ConnectingScreen";
import { SignInView } from "./views/SignInView";
import { SettingsView } from "./views/SettingsView";
import { AgentMissingView } from "./views/AgentMissingView";
import { AgentErrorView } from "./views/AgentErrorView";

export interface ScreenBodyProps {
  screen: Screen;
  refresh: () => void;
  openLogs: () => void;
  toMain: () => void;
}

/** The screen picked from the latest snapshot, inside the page body. */
export function ScreenBody({ screen, refresh, openLogs, toMain }: ScreenBodyProps) {
  switch (screen.kind) {
    case "connecting":
      return <ConnectingScreen />;
    case "agent-missing":
      return (
        <AgentMissingView socketPath={screen.socketPath} error={screen.error} onRetry={refresh} />
      );
    case "settings":
      return (
        <SettingsView
          snapshot={screen.snapshot}
          onViewLogs={openLogs}
          onChanged={refresh}
          onLoggedOut={toMain}
        />
      );
    case "agent-error":
      return <AgentErrorView error={screen.error} onRetry={refresh} />;
    case "sign-in":
      return <SignInView onLoggedIn={refresh} />;
    case "starting":
      return <StartingView controlUrl={screen.controlUrl} status={screen.status} />;
    case "devices":
      return <DevicesView status={screen.status} />;
    case "paused":
      return <PausedView onChanged={refresh} />;
    case "empty":
      return null;
  }
}
