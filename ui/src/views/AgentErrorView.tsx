// Shown while the agent listens but gave no usable status.
export interface AgentErrorViewProps {
  error: string | null;
  onRetry: () => void;
}

export function AgentErrorView({ error, onRetry }: AgentErrorViewProps) {
  return (
    <div class="center">
      <h2>Agent error</h2>
      <p>The agent is listening but did not answer properly.</p>
      {error ? (
        <div class="error" role="alert">
          {error}
        </div>
      ) : null}
      <button type="button" class="btn" onClick={onRetry}>
        Retry
      </button>
    </div>
  );
}
