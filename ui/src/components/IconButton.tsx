import type { ComponentChildren, Ref } from "preact";

export interface IconButtonProps {
  /** What the button does, as its tooltip and its accessible name (the icon has no text). */
  label: string;
  onClick: () => void;
  disabled?: boolean;
  buttonRef?: Ref<HTMLButtonElement>;
  children: ComponentChildren;
}

/** A button drawn as an icon alone. */
export function IconButton({
  label,
  onClick,
  disabled = false,
  buttonRef,
  children,
}: IconButtonProps) {
  return (
    <button
      ref={buttonRef}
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
