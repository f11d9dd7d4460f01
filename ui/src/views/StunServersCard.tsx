// The settings view's "STUN servers" card: the extra servers the agent asks for this machine's
// public endpoint, each with its "Remove", and a field that adds one.
import { useEffect, useRef, useState } from "preact/hooks";
import { EXAMPLE_STUN } from "../config";
import { showToast } from "../toast";
import type { Prefs } from "../types";
import { Card } from "../components/Card";
import type { BusyAction } from "../components/useBusyAction";
import { t } from "../i18n";

/** host:port, where host may be a name, an IPv4 or a bracketed IPv6 address. */
export const STUN_PATTERN = /^[A-Za-z0-9.\-[\]:]+:\d{1,5}$/;

const ELLIPSIS = { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" } as const;

export interface StunServersCardProps {
  prefs: Prefs | null;
  /** Shared with the rest of the settings view: one change to the agent at a time. */
  action: BusyAction;
  save: (next: Prefs) => Promise<void>;
}

export function StunServersCard({ prefs, action, save }: StunServersCardProps) {
  const { busy } = action;
  const [newServer, setNewServer] = useState("");
  const stunList = useRef<HTMLUListElement>(null);
  const stunField = useRef<HTMLInputElement>(null);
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

  const addServer = () => {
    const server = newServer.trim();
    // Checked here too: Enter must not empty the field while a save is in flight.
    if (!prefs || server === "" || action.isBusy()) return;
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
    if (!prefs || action.isBusy()) return;
    focusAfterSave.current = index;
    void save({ ...prefs, stun_servers: prefs.stun_servers.filter((s) => s !== server) });
  };

  return (
    <Card title={t("STUN servers")}>
      <p class="hint">
        {t("Extra servers used to discover this machine's public endpoint for direct connections.")}
      </p>
      <StunList
        listRef={stunList}
        servers={prefs?.stun_servers ?? null}
        busy={busy}
        onRemove={removeServer}
      />
      <AddServerForm
        fieldRef={stunField}
        value={newServer}
        onValue={setNewServer}
        disabled={!prefs || busy}
        onAdd={addServer}
      />
    </Card>
  );
}

interface StunListProps {
  listRef: { current: HTMLUListElement | null };
  /** null until the preferences are read. */
  servers: readonly string[] | null;
  busy: boolean;
  onRemove: (server: string, index: number) => void;
}

/** The servers, each with its "Remove"; a line for none. */
function StunList({ listRef, servers, busy, onRemove }: StunListProps) {
  return (
    // Without bullets the engine no longer reports a list; the role says it again.
    <ul class="stun-list" role="list" aria-label={t("STUN servers")} ref={listRef}>
      {servers?.map((server, i) => (
        <li key={`${i}:${server}`}>
          <span class="grow" style={ELLIPSIS} title={server}>
            {server}
          </span>
          <button
            type="button"
            class="btn small"
            disabled={busy}
            onClick={() => onRemove(server, i)}
          >
            {t("Remove")}
          </button>
        </li>
      ))}
      {servers && servers.length === 0 && (
        <li class="empty">{t("Using built-in defaults only.")}</li>
      )}
    </ul>
  );
}

interface AddServerFormProps {
  fieldRef: { current: HTMLInputElement | null };
  value: string;
  onValue: (v: string) => void;
  disabled: boolean;
  onAdd: () => void;
}

/** The field for another server and its "Add" (Enter adds too). */
function AddServerForm({ fieldRef, value, onValue, disabled, onAdd }: AddServerFormProps) {
  return (
    <form
      class="row"
      onSubmit={(ev) => {
        ev.preventDefault();
        onAdd();
      }}
    >
      <input
        ref={fieldRef}
        type="text"
        class="mono grow"
        aria-label={t("STUN server")}
        placeholder={EXAMPLE_STUN}
        autocomplete="off"
        autocorrect="off"
        autocapitalize="off"
        spellcheck={false}
        disabled={disabled}
        value={value}
        onInput={(ev) => onValue(ev.currentTarget.value)}
      />
      <button type="submit" class="btn" disabled={disabled || value.trim() === ""}>
        {t("Add")}
      </button>
    </form>
  );
}
