import { useRef } from "preact/hooks";
import { getPrefs, setPrefs } from "../commands";
import { errorText } from "../errors";
import { showToast } from "../toast";
import { t } from "../i18n";
import { useRefocusAfterBusy } from "../components/focus";
import { useBusyAction } from "../components/useBusyAction";

export interface PausedViewProps {
  onChanged: () => void;
}

/** Signed in but the data plane is stopped; Connect asks the agent to run again. */
export function PausedView({ onChanged }: PausedViewProps) {
  const { busy, begin, end } = useBusyAction();
  // Disabled while it asks; a failure gives it its focus back.
  const connectButton = useRef<HTMLButtonElement>(null);
  useRefocusAfterBusy(connectButton, busy);

  const connect = async () => {
    if (!begin()) return;
    try {
      const prefs = await getPrefs();
      // The whole record goes back: only want_running changes.
      await setPrefs({ ...prefs, want_running: true });
      onChanged();
    } catch (e) {
      showToast(errorText(e));
    } finally {
      end();
    }
  };

  return (
    <div class="center">
      <h1>{t("Kova is paused")}</h1>
      <p>
        {t(
          "You are logged in, but the data plane is stopped. Your devices cannot reach this machine.",
        )}
      </p>
      <button
        ref={connectButton}
        type="button"
        class="btn primary big connect-btn"
        disabled={busy}
        onClick={() => void connect()}
      >
        {busy ? t("Connecting…") : t("Connect")}
      </button>
    </div>
  );
}
