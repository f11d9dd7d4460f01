import { displayName } from "../format";
import type { LocalStatus } from "../types";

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
      <h1>Starting…</h1>
      <p>
        {status.control_reachable === true
          ? "Bringing up the data plane and waiting for the network map."
          : "Reaching the control server. If this takes long, check your internet connection."}
      </p>
      {controlUrl && (
        <div>
          {/* Looks like an address chip but copies nothing. */}
          <span class="ip" title="Control server">
            {controlUrl}
          </span>
        </div>
      )}
      {self && (
        <div>
          This device: <b>{displayName(self.name)}</b> · <span class="ip">{self.ip}</span>
        </div>
      )}
    </div>
  );
}
