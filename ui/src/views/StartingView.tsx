import { displayName } from "../format";
import type { LocalStatus } from "../types";
import { t } from "../i18n";
import { Sentence } from "../components/Sentence";

export interface StartingViewProps {
  controlUrl: string | null;
  status: LocalStatus;
}

/** The agent is bringing the network up. */
export function StartingView({ controlUrl, status }: StartingViewProps) {
  const self = status.self_node;
  return (
    <div class="center">
      <div class="spinner" aria-hidden="true" />
      <h1>{t("Starting…")}</h1>
      <p>
        {status.control_reachable === true
          ? t("Bringing up the data plane and waiting for the network map.")
          : t("Reaching the control server. If this takes long, check your internet connection.")}
      </p>
      {controlUrl && (
        <div>
          {/* Looks like an address chip but copies nothing. */}
          <span class="ip" title={t("Control server")}>
            {controlUrl}
          </span>
        </div>
      )}
      {self && (
        <div>
          <Sentence
            text={t("This device: {name} · {address}")}
            parts={{
              name: <b>{displayName(self.name)}</b>,
              address: <span class="ip">{self.ip}</span>,
            }}
          />
        </div>
      )}
    </div>
  );
}
