// The page's "more contrast" look: on when the engine reports that the desktop asks for more
// contrast, or when the backend says that the desktop's GTK theme is a high-contrast one (the
// engine does not look at the theme). The stylesheet keys its palette on the root's
// data-contrast="more".

export const MORE_CONTRAST_QUERY = "(prefers-contrast: more)";

export interface ContrastFollower {
  /** The backend's word on the desktop's theme. */
  setTheme(more: boolean): void;
  /** Stops following the media query. */
  stop(): void;
}

/**
 * Keeps `root`'s data-contrast in step with the media query `media` (when the engine has it) and
 * with what the backend says of the theme, starting from `fromTheme`.
 */
export function followContrast(
  root: HTMLElement,
  fromTheme: boolean,
  media: MediaQueryList | null = typeof matchMedia === "function"
    ? matchMedia(MORE_CONTRAST_QUERY)
    : null,
): ContrastFollower {
  let theme = fromTheme;
  const apply = () => {
    if (theme || media?.matches === true) root.dataset.contrast = "more";
    else delete root.dataset.contrast;
  };
  media?.addEventListener("change", apply);
  apply();
  return {
    setTheme(more) {
      theme = more;
      apply();
    },
    stop() {
      media?.removeEventListener("change", apply);
    },
  };
}

export const isBoolean = (value: unknown): value is boolean => typeof value === "boolean";
