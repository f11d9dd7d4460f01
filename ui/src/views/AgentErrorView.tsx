// Shown while the agent listens but gave no usable status.
import { ErrorBox } from "../components/ErrorBox";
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
      {error ? <ErrorBox text={error} /> : null}
      <button type="button" class="btn" onClick={onRetry}>
        {t("Retry")}
      </button>
    </div>
  );
}
