// A settings card that holds one switch the backend keeps: its title, the switch's name and a
// line that says what it does. The texts come translated from the card that uses it.
import { Card } from "../components/Card";
import { Switch } from "../components/Switch";
import type { SettingsRecord } from "./useSettings";

type SwitchKey = "notifications" | "free_memory_when_hidden";

export function SettingSwitchCard(props: {
  record: SettingsRecord;
  setting: SwitchKey;
  title: string;
  label: string;
  hint: string;
}) {
  const { settings, busy, change } = props.record;
  return (
    <Card title={props.title}>
      <div class="setting">
        <div class="label">
          {props.label}
          <small>{props.hint}</small>
        </div>
        <Switch
          label={props.label}
          checked={settings?.[props.setting] === true}
          disabled={!settings}
          busy={busy}
          onChange={(on) => change({ [props.setting]: on })}
        />
      </div>
    </Card>
  );
}
