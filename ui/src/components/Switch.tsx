// An on/off control exposed to assistive technology as a switch. A press asks
// for the opposite state; the owner decides whether it actually changes. The
// knob is drawn by the stylesheet.

export interface SwitchProps {
  checked: boolean;
  label: string;
  disabled?: boolean;
  /**
   * A change is being saved: presses are ignored, but the switch stays enabled so that it keeps
   * the focus (a disabled element drops it); it reports itself busy instead.
   */
  busy?: boolean;
  onChange: (next: boolean) => void;
}

export function Switch({ checked, label, disabled = false, busy = false, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked ? "true" : "false"}
      aria-label={label}
      aria-busy={busy ? "true" : undefined}
      class={checked ? "switch on" : "switch"}
      disabled={disabled}
      onClick={() => {
        if (!disabled && !busy) onChange(!checked);
      }}
    />
  );
}
