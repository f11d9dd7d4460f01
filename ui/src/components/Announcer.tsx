// The page's polite live region: what it last said about a change of its state, its view or the
// connection to the control plane.
import { useEffect, useRef, useState } from "preact/hooks";
import type { View } from "../screen";
import { t } from "../i18n";

export interface AnnouncerProps {
  /** The header pill's text. */
  state: string;
  view: View;
  /** Whether the control plane answers; null while the footer does not say. */
  controlReachable: boolean | null;
}

export function Announcer({ state, view, controlReachable }: AnnouncerProps) {
  const announcement = useAnnouncement(state, view, controlReachable);
  return (
    <div class="sr-only" role="status" aria-live="polite" aria-atomic="true">
      {/* Each message is a new paragraph: the engine reports a paragraph added to a live
          region, but neither an edit of its text nor an added span (which it folds into the
          region). */}
      {announcement && <p key={announcement.seq}>{announcement.text}</p>}
    </div>
  );
}

/**
 * The live region stays in the document and its text changes once per change, so a screen
 * reader speaks each change once. Nothing is said for the first look.
 */
function useAnnouncement(
  state: string,
  view: View,
  controlReachable: boolean | null,
): { text: string; seq: number } | null {
  const [said, setSaid] = useState<{ text: string; seq: number } | null>(null);
  const last = useRef({ state, view, controlReachable });
  useEffect(() => {
    const before = last.current;
    last.current = { state, view, controlReachable };
    const parts: string[] = [];
    if (view !== before.view) parts.push(view === "settings" ? t("Settings") : "Kova");
    if (state !== before.state && state !== "") parts.push(t("Status: {state}", { state }));
    if (
      controlReachable !== before.controlReachable &&
      controlReachable !== null &&
      before.controlReachable !== null
    )
      parts.push(controlReachable ? t("Control plane ok") : t("Control plane unreachable"));
    if (parts.length > 0)
      setSaid((prev) => ({ text: parts.join(". "), seq: (prev?.seq ?? 0) + 1 }));
  }, [state, view, controlReachable]);
  return said;
}
