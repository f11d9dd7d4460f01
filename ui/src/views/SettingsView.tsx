// The settings screen: pause and resume, log out, desktop notifications, memory, the
// extra STUN servers and the agent's details. Preferences are read once when the view opens and
// every change sends the whole record back, so members the page has no
// control for (mtu, accept_dns, filter) travel unchanged.
import { useEffect, useRef, useState } from "preact/hooks";
import { getPrefs, logout, setPrefs } from "../commands";
import { EXAMPLE_STUN } from "../config";
import { errorText } from "../errors";
import { showToast } from "../toast";
import type { LocalInfo, Prefs, StatusSnapshot } from "../types";
import { Card } from "../components/Card";
import { focusLost } from "../components/focus";
import { Switch } from "../components/Switch";
import { useLoaded } from "../components/useLoaded";
import { MemoryCard } from "./MemoryCard";
import { NotificationsCard } from "./NotificationsCard";
import { t } from "../i18n";
import { useSettings } from "./useSettings";

export interface SettingsViewProps {
  snapshot: StatusSnapshot;
  onViewLogs: () => void;
  onChanged: () => void;
  onLoggedOut: () => void;
}

/** host:port, where host may be a name, an IPv4 or a bracketed IPv6 address. */
export const STUN_PATTERN = /^[A-Za-z0-9.\-[\]:]+:\d{1,5}$/;

const ELLIPSIS = { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" } as const;

export function SettingsView({ snapshot, onViewLogs, onChanged, onLoggedOut }: SettingsViewProps) {
  const settingsRecord = useSettings();
  const { value: prefs, setValue: setPrefsState, mounted } = useLoaded<Prefs>(getPrefs);
  const [newServer, setNewServer] = useState("");
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const busyRef = useRef(false);
  const stunList = useRef<HTMLUListElement>(null);
  const stunField = useRef<HTMLInputElement>(null);
  const logoutButton = useRef<HTMLButtonElement>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);
  // Where the focus goes once a STUN change is saved (or refused): the row that now stands at
  // this place in the list, or the add field. The controls are disabled while the change is
  // saved, which drops the focus.
  const focusAfterSave = useRef<number | "field" | null>(null);

  useEffect(() => {
    const want = focusAfterSave.current;
    if (want === null || busy) return;
    focusAfterSave.current = null;
    const removes = stunList.current?.querySelectorAll<HTMLButtonElement>("li button") ?? [];
    const target = typeof want === "number" && want < removes.length ? removes[want] : null;
    (target ?? stunField.current)?.focus();
  }, [busy, prefs]);

  // The confirmation takes the place of "Log out": the focus moves onto it, and back to
  // "Log out" when it goes away without a log out (cancelled or failed).
  const shownConfirm = useRef(false);
  useEffect(() => {
    if (confirming) confirmButton.current?.focus();
    else if (shownConfirm.current && focusLost()) logoutButton.current?.focus();
    shownConfirm.current = confirming;
  }, [confirming]);

  const begin = (): boolean => {
    if (busyRef.current) return false;
    busyRef.current = true;
    setBusy(true);
    return true;
  };
  const end = () => {
    busyRef.current = false;
    if (mounted.current) setBusy(false);
  };

  const save = async (next: Prefs) => {
    if (!begin()) return;
    try {
      const stored = await setPrefs(next);
      if (mounted.current) setPrefsState(stored);
      onChanged();
    } catch (e) {
      // The prefs on screen stay those from before the attempt.
      showToast(errorText(e));
    } finally {
      end();
    }
  };

  const doLogout = async () => {
    if (!begin()) return;
    try {
      await logout();
      showToast(t("Logged out"), "confirm");
      onLoggedOut();
      onChanged();
    } catch (e) {
      showToast(errorText(e));
    } finally {
      end();
      if (mounted.current) setConfirming(false);
    }
  };

  const addServer = () => {
    const server = newServer.trim();
    // Checked here too: Enter must not empty the field while a save is in flight.
    if (!prefs || server === "" || busyRef.current) return;
    if (!STUN_PATTERN.test(server)) {
      showToast(t("Use host:port, e.g. {example}", { example: EXAMPLE_STUN }));
      return;
    }
    setNewServer("");
    focusAfterSave.current = "field";
    if (prefs.stun_servers.includes(server)) {
      // Nothing to save; the emptied field disables "Add", so the focus goes to the field.
      stunField.current?.focus();
      focusAfterSave.current = null;
      return;
    }
    void save({ ...prefs, stun_servers: [...prefs.stun_servers, server] });
  };

  const removeServer = (server: string, index: number) => {
    if (!prefs || busyRef.current) return;
    focusAfterSave.current = index;
    void save({ ...prefs, stun_servers: prefs.stun_servers.filter((s) => s !== server) });
  };

  const info = snapshot.info;
  const enrolled = info?.enrolled === true;

  return (
    <div>
      <Card title={t("Connection")}>
        <div class="setting">
          <div class="label">
            {t("Connected")}
            <small>{t("Run the data plane. Off pauses Kova without logging out.")}</small>
          </div>
          <Switch
            label={t("Connected")}
            checked={prefs?.want_running === true}
            disabled={!prefs || !enrolled}
            busy={busy}
            onChange={(on) => {
              if (prefs) void save({ ...prefs, want_running: on });
            }}
          />
        </div>
        <div class="setting">
          <div class="label">
            {t("Account")}
            <small>
              {enrolled
                ? t("Enrolled as {name} at {url}", {
                    name: info?.node_name ?? "?",
                    url: info?.control_url ?? "?",
                  })
                : t("Not logged in")}
            </small>
          </div>
          {confirming ? (
            <>
              <button
                type="button"
                class="btn small"
                disabled={busy}
                onClick={() => setConfirming(false)}
              >
                {t("Cancel")}
              </button>
              <button
                ref={confirmButton}
                type="button"
                class="btn small danger"
                aria-label={t("Confirm log out")}
                disabled={busy}
                onClick={() => void doLogout()}
              >
                {t("Confirm")}
              </button>
            </>
          ) : (
            <button
              ref={logoutButton}
              type="button"
              class="btn small danger"
              disabled={busy || !enrolled}
              onClick={() => setConfirming(true)}
            >
              {t("Log out")}
            </button>
          )}
        </div>
      </Card>

      <NotificationsCard record={settingsRecord} />
      <MemoryCard record={settingsRecord} />

      <Card title={t("STUN servers")}>
        <p class="hint">
          {t(
            "Extra servers used to discover this machine's public endpoint for direct connections.",
          )}
        </p>
        {/* Without bullets the engine no longer reports a list; the role says it again. */}
        <ul class="stun-list" role="list" aria-label={t("STUN servers")} ref={stunList}>
          {prefs?.stun_servers.map((server, i) => (
            <li key={`${i}:${server}`}>
              <span class="grow" style={ELLIPSIS} title={server}>
                {server}
              </span>
              <button
                type="button"
                class="btn small"
                disabled={busy}
                onClick={() => removeServer(server, i)}
              >
                {t("Remove")}
              </button>
            </li>
          ))}
          {prefs && prefs.stun_servers.length === 0 && (
            <li class="empty">{t("Using built-in defaults only.")}</li>
          )}
        </ul>
        <form
          class="row"
          onSubmit={(ev) => {
            ev.preventDefault();
            addServer();
          }}
        >
          <input
            ref={stunField}
            type="text"
            class="mono grow"
            aria-label={t("STUN server")}
            placeholder={EXAMPLE_STUN}
            autocomplete="off"
            autocorrect="off"
            autocapitalize="off"
            spellcheck={false}
            disabled={!prefs || busy}
            value={newServer}
            onInput={(ev) => setNewServer(ev.currentTarget.value)}
          />
          <button type="submit" class="btn" disabled={!prefs || busy || newServer.trim() === ""}>
            {t("Add")}
          </button>
        </form>
      </Card>

      <Card title={t("Agent")}>
        {info && <AgentDetails info={info} socketPath={snapshot.socket_path} />}
        <button
          type="button"
          class="btn block"
          style={info ? { marginTop: "10px" } : undefined}
          onClick={onViewLogs}
        >
          {t("View logs")}
        </button>
      </Card>
    </div>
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
