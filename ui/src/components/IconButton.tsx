import type { ComponentChildren } from "preact";

export interface IconButtonProps {
  /** What the button does, as its tooltip and its accessible name (the icon has no text). */
  label: string;
  onClick: () => void;
  disabled?: boolean;
  children: ComponentChildren;
}

/** A button drawn as an icon alone. */
export function IconButton({ label, onClick, disabled = false, children }: IconButtonProps) {
  return (
    <button
      type="button"
      class="icon-btn"
      title={label}
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
