import { memo } from "preact/compat";
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { listen, providePageState, takeEarly } from "./bridge";
import { getStatus, hideWindow, openUrl } from "./commands";
import { errorText } from "./errors";
import {
  controlUrlOf,
  isStatusSnapshot,
  selectScreen,
  statusPill,
  type Screen,
  type View,
} from "./screen";
import { showToast } from "./toast";
import { isHttpUrl } from "./url";
import type { StatusSnapshot } from "./types";
import { BackIcon, GearIcon, LogoMark } from "./components/icons";
import { IconButton } from "./components/IconButton";
import { ToastHost } from "./components/ToastHost";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { BodyScrollContext } from "./components/bodyScroll";
import { focusLost, focusViewStart, wrapTab } from "./components/focus";
import { DevicesView } from "./views/DevicesView";
import { StartingView } from "./views/StartingView";
import { PausedView } from "./views/PausedView";
import { ConnectingScreen } from "./views/ConnectingScreen";
import { SignInView } from "./views/SignInView";
import { SettingsView } from "./views/SettingsView";
import { AgentMissingView } from "./views/AgentMissingView";
import { AgentErrorView } from "./views/AgentErrorView";
import { LogsDialog } from "./views/LogsDialog";
import { t } from "./i18n";

/** The page: header, the screen picked from the latest snapshot, footer, dialog and toasts. */
export function App() {
  const [snapshot, setSnapshot] = useState<StatusSnapshot | null>(handedOverSnapshot);
  const [view, setView] = useState<View>(handedOverView);
  const [logsOpen, setLogsOpen] = useState(false);
  const [bodyEl, setBodyEl] = useState<HTMLElement | null>(null);
  const appEl = useRef<HTMLDivElement>(null);
  const alive = useRef(true);
  // The newest snapshot that arrived while the window was hidden, drawn when it shows again.
  const hiddenSnapshot = useRef<StatusSnapshot | null>(null);

  // Every snapshot replaces the previous one whole; last to arrive wins. Something that is not
  // a snapshot at all is reported and leaves the page as it was.
  const applySnapshot = useCallback((s: unknown) => {
    if (!alive.current) return;
    if (!isStatusSnapshot(s)) {
      showToast(t("invalid status from the backend"));
      return;
    }
    // The settings view needs the agent; when it goes, fall back to the main view and stay there.
    if (!s.agent_present) setView("main");
    // The window spends most of the day hidden in the tray: redrawing a page nobody sees every
    // two seconds is most of the program's idle CPU. Keep only the newest until it shows.
    if (document.visibilityState === "hidden") {
      hiddenSnapshot.current = s;
      return;
    }
    hiddenSnapshot.current = null;
    setSnapshot(s);
  }, []);

  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === "hidden" || !hiddenSnapshot.current) return;
      setSnapshot(hiddenSnapshot.current);
      hiddenSnapshot.current = null;
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, []);

  const refreshSnapshot = useCallback(() => {
    getStatus().then(applySnapshot, (e: unknown) => {
      if (alive.current) showToast(errorText(e));
    });
  }, [applySnapshot]);

  useEffect(() => {
    alive.current = true;
    let unlisten: (() => void) | null = null;
    let released = false;
    listen<unknown>("status", applySnapshot).then(
      (un) => {
        // Teardown may have come before the subscription completed.
        if (released) un();
        else unlisten = un;
      },
      (e: unknown) => console.error("status subscription failed", e),
    );
    refreshSnapshot();
    return () => {
      alive.current = false;
      released = true;
      unlisten?.();
    };
  }, [applySnapshot, refreshSnapshot]);

  // Escape closes the dialog, else leaves settings, else hides the window. The handler reads
  // the current state through a ref so it is installed once.
  const escState = useRef({ logsOpen, view });
  escState.current = { logsOpen, view };
  // Before the backend gives up the page of a hidden window, it asks whether the page holds the
  // user's input, and keeps the view for the page built again.
  useEffect(() => providePageState(() => ({ view: escState.current.view })), []);
  useEffect(() => {
    const onKey = (ev: KeyboardEvent) => {
      // Tab at either end of the page wraps around instead of leaving the page for nothing; the
      // open dialog keeps Tab inside itself.
      if (ev.key === "Tab" && !escState.current.logsOpen && appEl.current) {
        wrapTab(appEl.current, ev);
        return;
      }
      if (ev.key !== "Escape") return;
      const { logsOpen: open, view: v } = escState.current;
      if (open) setLogsOpen(false);
      else if (v !== "main") setView("main");
      else hideWindow().catch(() => undefined);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  const screen = selectScreen(snapshot, view);

  // A new screen starts at its top, not where the previous one was scrolled to.
  useEffect(() => {
    if (bodyEl) bodyEl.scrollTop = 0;
  }, [bodyEl, screen.kind]);
  const pill = statusPill(snapshot);
  const inSettings = view === "settings";
  const footerStatus = !inSettings && snapshot?.status ? snapshot.status : null;
  const announcement = useAnnouncement(pill.text, view, footerStatus?.control_reachable ?? null);

  // A change of screen removes whatever held the focus (the gear or back button, a control of
  // the old view): start the new view at its heading or first control instead of nowhere. A
  // focus that survived the change, such as a sign-in form's own first field, is left alone.
  const shownOnce = useRef(false);
  useEffect(() => {
    if (!shownOnce.current) {
      shownOnce.current = true;
      return;
    }
    if (bodyEl && !escState.current.logsOpen && focusLost()) focusViewStart(bodyEl);
  }, [bodyEl, screen.kind, view]);
  const toMain = useCallback(() => setView("main"), []);
  const toSettings = useCallback(() => setView("settings"), []);
  const showGear = !inSettings && snapshot?.agent_present === true;

  return (
    <div class="app" ref={appEl}>
      <Header
        inSettings={inSettings}
        pillClass={pill.cls}
        pillText={pill.text}
        showGear={showGear}
        onBack={toMain}
        onSettings={toSettings}
      />
      <main class="body" ref={setBodyEl}>
        <BodyScrollContext.Provider value={bodyEl}>
          <ErrorBoundary key={screen.kind} retryOn={snapshot}>
            <ScreenBody
              screen={screen}
              refresh={refreshSnapshot}
              openLogs={() => setLogsOpen(true)}
              toMain={toMain}
            />
          </ErrorBoundary>
        </BodyScrollContext.Provider>
      </main>
      {footerStatus && (
        <Footer
          homeRelay={footerStatus.home_relay}
          netmapVersion={footerStatus.netmap_version}
          controlReachable={footerStatus.control_reachable}
          controlUrl={controlUrlOf(snapshot?.info)}
        />
      )}
      {logsOpen && (
        <ErrorBoundary>
          <LogsDialog onClose={() => setLogsOpen(false)} />
        </ErrorBoundary>
      )}
      <div class="sr-only" role="status" aria-live="polite" aria-atomic="true">
        {/* Each message is a new paragraph: the engine reports a paragraph added to a live
            region, but neither an edit of its text nor an added span (which it folds into the
            region). */}
        {announcement && <p key={announcement.seq}>{announcement.text}</p>}
      </div>
      <ToastHost />
    </div>
  );
}

/**
 * What the page last said about a change of its state, its view or the connection to the control
 * plane, for the polite live region: it stays in the document and its text changes once per
 * change, so a screen reader speaks each change once. Nothing is said for the first look.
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

/**
 * The status the backend handed over before the page's script ran, when the window is shown: the
 * first frame draws it instead of the connecting screen. Anything else waits for the listener.
 */
// The view of the page given up while the window was hidden, handed back at the page's start.
function handedOverView(): View {
  const isViewState = (p: unknown): p is { view: View } =>
    typeof p === "object" &&
    p !== null &&
    ((p as { view?: unknown }).view === "main" || (p as { view?: unknown }).view === "settings");
  return takeEarly("view_state", isViewState)?.view ?? "main";
}

function handedOverSnapshot(): StatusSnapshot | null {
  if (document.visibilityState === "hidden") return null;
  return takeEarly("status", isStatusSnapshot);
}

interface ScreenBodyProps {
  screen: Screen;
  refresh: () => void;
  openLogs: () => void;
  toMain: () => void;
}

function ScreenBody({ screen, refresh, openLogs, toMain }: ScreenBodyProps) {
  switch (screen.kind) {
    case "connecting":
      return <ConnectingScreen />;
    case "agent-missing":
      return (
        <AgentMissingView socketPath={screen.socketPath} error={screen.error} onRetry={refresh} />
      );
    case "settings":
      return (
        <SettingsView
          snapshot={screen.snapshot}
          onViewLogs={openLogs}
          onChanged={refresh}
          onLoggedOut={toMain}
        />
      );
    case "agent-error":
      return <AgentErrorView error={screen.error} onRetry={refresh} />;
    case "sign-in":
      return <SignInView onLoggedIn={refresh} />;
    case "starting":
      return <StartingView controlUrl={screen.controlUrl} status={screen.status} />;
    case "devices":
      return <DevicesView status={screen.status} />;
    case "paused":
      return <PausedView onChanged={refresh} />;
    case "empty":
      return null;
  }
}

interface HeaderProps {
  inSettings: boolean;
  pillClass: string;
  pillText: string;
  showGear: boolean;
  onBack: () => void;
  onSettings: () => void;
}

/** The bar above every screen; drawn again only when what it shows changes, not per status. */
const Header = memo(function Header({
  inSettings,
  pillClass,
  pillText,
  showGear,
  onBack,
  onSettings,
}: HeaderProps) {
  return (
    <header class="header">
      {inSettings ? (
        <IconButton label={t("Back")} onClick={onBack}>
          <BackIcon />
        </IconButton>
      ) : (
        <LogoMark class="mark" />
      )}
      <span class="brand">{inSettings ? t("Settings") : "Kova"}</span>
      <span class="spacer" />
      {/* Its changes are spoken by the page's live region, which stays in place. */}
      <span class={pillClass ? `pill ${pillClass}` : "pill"}>
        <span class="dot" />
        {pillText}
      </span>
      {showGear && (
        <IconButton label={t("Settings")} onClick={onSettings}>
          <GearIcon />
        </IconButton>
      )}
    </header>
  );
});

interface FooterProps {
  homeRelay: number | null;
  netmapVersion: number | null;
  controlReachable: boolean;
  controlUrl: string | null;
}

/** The agent's connection facts; they seldom change, so a status that leaves them is not redrawn. */
const Footer = memo(function Footer({
  homeRelay,
  netmapVersion,
  controlReachable,
  controlUrl,
}: FooterProps) {
  return (
    <footer class="footer">
      <span title={t("Home relay")}>{t("relay {id}", { id: homeRelay ?? "–" })}</span>
      <span title={t("Netmap version")}>
        {t("netmap v{version}", { version: netmapVersion ?? "–" })}
      </span>
      <span title={t("Control plane")}>
        {t("control")}{" "}
        {controlReachable === true ? (
          <span class="ok">{t("ok")}</span>
        ) : (
          <span class="bad">{t("unreachable")}</span>
        )}
      </span>
      <span class="spacer" />
      {controlUrl && <PortalLink url={controlUrl} />}
    </footer>
  );
});

/**
 * The network's portal, opened by the desktop's browser; the page itself never navigates. Only a
 * URL that the backend would open becomes the link's target: anything else the agent reports is
 * drawn as a button, so that no other scheme ever stands in the document as a link.
 */
function PortalLink({ url }: { url: string }) {
  const open = (ev: Event) => {
    ev.preventDefault();
    openUrl(url).catch((e: unknown) => showToast(errorText(e)));
  };
  if (!isHttpUrl(url)) {
    return (
      <button type="button" class="link" title={url} onClick={open}>
        {t("portal")} ↗
      </button>
    );
  }
  return (
    <a class="link" href={url} title={url} onClick={open} onAuxClick={(ev) => ev.preventDefault()}>
      {t("portal")} ↗
    </a>
  );
}
