// Shown while nothing listens on the agent's socket: how to install and start
// the agent, and a way to check again. The instructions for the platform the
// page runs on come first.
import { AUTH_KEY_PREFIX, DEFAULT_CONTROL_URL } from "../config";
import { Card } from "../components/Card";
import { ErrorBox } from "../components/ErrorBox";
import { t } from "../i18n";
import { Sentence } from "../components/Sentence";

export interface AgentMissingViewProps {
  socketPath: string;
  error: string | null;
  onRetry: () => void;
}

const ENROLLING_START = `sudo kovalix up --control ${DEFAULT_CONTROL_URL} --auth-key ${AUTH_KEY_PREFIX}…`;

/**
 * A command block: one line per command, selectable, no copy button. A long line scrolls
 * sideways, so the block is a Tab stop of its own (read-only text, named), where the arrow keys
 * scroll it and the text can be selected.
 */
function Cmd({
  lines,
  wide = false,
  label = t("Command"),
}: {
  lines: readonly string[];
  wide?: boolean;
  label?: string;
}) {
  // Inside the centred block a long path must scroll rather than overflow.
  return (
    <pre
      class="cmd"
      style={wide ? { maxWidth: "100%" } : undefined}
      tabIndex={0}
      role="textbox"
      aria-readonly="true"
      aria-multiline={lines.length > 1 ? "true" : "false"}
      aria-label={label}
    >
      {lines.join("\n")}
    </pre>
  );
}

function isMac(): boolean {
  return typeof navigator !== "undefined" && navigator.userAgent.includes("Mac");
}

function LinuxCard({ first }: { first: boolean }) {
  if (!first) {
    return (
      <Card title="Ubuntu / Debian">
        <Cmd lines={["sudo apt install ./kovalix_*.deb", "sudo systemctl enable --now kovalix"]} />
      </Card>
    );
  }
  return (
    <Card title="Ubuntu / Debian">
      <p class="hint">{t("Install the package, then start and enable the service:")}</p>
      <Cmd
        lines={[
          "sudo apt install ./kovalix_*.deb",
          "sudo systemctl enable --now kovalix",
          "sudo systemctl status kovalix",
        ]}
      />
      <p class="hint">{t("Or run it in the foreground:")}</p>
      <Cmd lines={["sudo kovalix up"]} />
    </Card>
  );
}

function MacCard({ first }: { first: boolean }) {
  if (!first) {
    return (
      <Card title="macOS">
        <Cmd lines={[ENROLLING_START]} />
      </Card>
    );
  }
  return (
    <Card title="macOS">
      <p class="hint">
        {t("Start the daemon as root in a terminal (a launchd service will replace this later):")}
      </p>
      <Cmd lines={[ENROLLING_START]} />
      <p class="hint">{t("Or start it without enrolling and log in from this app:")}</p>
      <Cmd lines={["sudo kovalix up"]} />
    </Card>
  );
}

export function AgentMissingView({ socketPath, error, onRetry }: AgentMissingViewProps) {
  const mac = isMac();
  return (
    <div>
      <div class="center" style={{ padding: "20px 8px 12px", minHeight: 0 }}>
        <h2>{t("Agent not running")}</h2>
        <p>
          <Sentence
            text={t("Kova needs the {daemon} daemon on this machine. Nothing is listening at")}
            parts={{ daemon: <code>kovalix</code> }}
          />
        </p>
        <Cmd lines={[socketPath]} wide label={t("Socket path")} />
      </div>
      {mac ? (
        <>
          <MacCard first />
          <LinuxCard first={false} />
        </>
      ) : (
        <>
          <LinuxCard first />
          <MacCard first={false} />
        </>
      )}
      <OtherSocketCard error={error} onRetry={onRetry} />
    </div>
  );
}

/** How to point Kova at another socket, what went wrong when it tried, and a way to try again. */
function OtherSocketCard({ error, onRetry }: { error: string | null; onRetry: () => void }) {
  return (
    <Card title={t("Using a different socket?")}>
      <p class="hint">
        <Sentence
          text={t(
            "Launch this app with {variable} to point it at a user-level daemon (default {path}) or a mock.",
          )}
          parts={{
            variable: <code>KOVALIX_SOCKET=/path/to/kovalix.sock</code>,
            path: <code>~/.kovalix/kovalix.sock</code>,
          }}
        />
      </p>
      {error ? <ErrorBox text={error} /> : null}
      <button type="button" class="btn block" onClick={onRetry}>
        {t("Check again")}
      </button>
    </Card>
  );
}
