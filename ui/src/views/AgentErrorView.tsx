// Placeholder until the agent-error view lands.
export interface AgentErrorViewProps {
  error: string | null;
  onRetry: () => void;
}

export function AgentErrorView(_props: AgentErrorViewProps) {
  return <div class="center" />;
}
