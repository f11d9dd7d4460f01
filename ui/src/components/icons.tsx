// Line icons on a 16 × 16 grid, stroked in the current text colour. Decorative: the control
// that holds one carries the accessible name.

interface IconProps {
  class?: string;
}

function Line({
  stroke,
  class: cls,
  children,
}: IconProps & { stroke: number; children: preact.ComponentChildren }) {
  return (
    <svg
      class={cls ? `icon ${cls}` : "icon"}
      viewBox="0 0 16 16"
      width="16"
      height="16"
      fill="none"
      stroke="currentColor"
      stroke-width={stroke}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export function CopyIcon(p: IconProps) {
  return (
    <Line stroke={1.5} {...p}>
      <rect x="5.5" y="5.5" width="8" height="8" rx="1.5" />
      <path d="M10.5 3.5V3a1 1 0 0 0-1-1H3a1 1 0 0 0-1 1v6.5a1 1 0 0 0 1 1h.5" />
    </Line>
  );
}

export function GearIcon(p: IconProps) {
  return (
    <Line stroke={1.5} {...p}>
      <circle cx="8" cy="8" r="2.2" />
      <path d="M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4" />
    </Line>
  );
}

export function BackIcon(p: IconProps) {
  return (
    <Line stroke={1.6} {...p}>
      <path d="M10 3L5 8l5 5" />
    </Line>
  );
}

export function RefreshIcon(p: IconProps) {
  return (
    <Line stroke={1.5} {...p}>
      <path d="M12.33 5.5A5 5 0 1 0 13 8" />
      <path d="M12.6 2.2v3.5H9.1" />
    </Line>
  );
}

export function CloseIcon(p: IconProps) {
  return (
    <Line stroke={1.6} {...p}>
      <path d="M4 4l8 8M12 4l-8 8" />
    </Line>
  );
}

/** The brand mark: an accent arch over three light bars on a dark rounded square. */
export function LogoMark({ class: cls }: IconProps) {
  return (
    <svg
      class={cls}
      viewBox="0 0 512 512"
      width="20"
      height="20"
      aria-hidden="true"
      focusable="false"
    >
      <rect x="16" y="16" width="480" height="480" rx="112" fill="#1b2232" />
      <path d="M96 280a160 160 0 0 1 320 0h-72a88 88 0 0 0-176 0z" fill="#4ac7a6" />
      <rect x="96" y="280" width="72" height="136" rx="12" fill="#f5f7fa" />
      <rect x="220" y="280" width="72" height="136" rx="12" fill="#f5f7fa" />
      <rect x="344" y="280" width="72" height="136" rx="12" fill="#f5f7fa" />
    </svg>
  );
}
