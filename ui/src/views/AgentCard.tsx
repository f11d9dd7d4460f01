// The settings view's "Agent" card: what the agent says about itself, and its log.
import type { LocalInfo } from "../types";
import { Card } from "../components/Card";
import { t } from "../i18n";

export interface AgentCardProps {
  info: LocalInfo | null;
  socketPath: string;
  onViewLogs: () => void;
}

export function AgentCard({ info, socketPath, onViewLogs }: AgentCardProps) {
  return (
    <Card title={t("Agent")}>
      {info && <AgentDetails info={info} socketPath={socketPath} />}
      <button
        type="button"
        class="btn block"
        style={info ? { marginTop: "10px" } : undefined}
        onClick={onViewLogs}
      >
        {t("View logs")}
      </button>
    </Card>
  );
}

function AgentDetails({ info, socketPath }: { info: LocalInfo; socketPath: string }) {
  return (
    <dl class="kv">
      <dt>{t("Version")}</dt>
      <dd>{info.version}</dd>
      <dt>{t("Platform")}</dt>
      <dd>
        {info.os}/{info.arch} · {info.tun ? t("tun on") : t("tun off")}
      </dd>
      <dt>{t("State dir")}</dt>
      <dd title={info.state_dir}>{info.state_dir}</dd>
      <dt>{t("Socket")}</dt>
      <dd title={socketPath}>{socketPath}</dd>
      {info.node_key && (
        <>
          <dt>{t("Node key")}</dt>
          <dd title={info.node_key}>{info.node_key}</dd>
        </>
      )}
    </dl>
  );
}
