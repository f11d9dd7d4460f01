// Placeholder until the agent-not-running view lands.
export interface AgentMissingViewProps {
  socketPath: string;
  error: string | null;
  onRetry: () => void;
}

export function AgentMissingView(_props: AgentMissingViewProps) {
  return <div class="center" />;
}
