// Shown while the agent listens but gave no usable status.
import { t } from "../i18n";

export interface AgentErrorViewProps {
  error: string | null;
  onRetry: () => void;
}

export function AgentErrorView({ error, onRetry }: AgentErrorViewProps) {
  return (
    <div class="center">
      <h2>{t("Agent error")}</h2>
      <p>{t("The agent is listening but did not answer properly.")}</p>
      {error ? (
        <div class="error" role="alert">
          {error}
        </div>
      ) : null}
      <button type="button" class="btn" onClick={onRetry}>
        {t("Retry")}
      </button>
    </div>
  );
}
