import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { providePageState, takeEarly } from "./bridge";
import { controlUrlOf, selectScreen, statusPill, type View } from "./screen";
import { Announcer } from "./components/Announcer";
import { ToastHost } from "./components/ToastHost";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { BodyScrollContext } from "./components/bodyScroll";
import { Footer } from "./Footer";
import { Header } from "./Header";
import { ScreenBody } from "./ScreenBody";
import { usePageKeys, useFocusOnScreenChange, type PageState } from "./usePageKeys";
import { useStatusSnapshot } from "./useStatusSnapshot";
import { LogsDialog } from "./views/LogsDialog";

/** The page: header, the screen picked from the latest snapshot, footer, dialog and toasts. */
export function App() {
  const [view, setView] = useState<View>(handedOverView);
  const [logsOpen, setLogsOpen] = useState(false);
  const bodyRef = useRef<HTMLElement>(null);
  const [bodyEl, setBodyEl] = useState<HTMLElement | null>(null);
  // The scrolling body reaches the peer list, the scroll reset and the focus after the first
  // frame: handed over as it is attached, it would draw the whole page a second time before
  // anything is seen. The first frame lays the list out against the window's height.
  useEffect(() => setBodyEl(bodyRef.current), []);
  const appEl = useRef<HTMLDivElement>(null);
  const toMain = useCallback(() => setView("main"), []);
  const toSettings = useCallback(() => setView("settings"), []);
  const closeLogs = useCallback(() => setLogsOpen(false), []);
  // The settings view needs the agent; when it goes, fall back to the main view and stay there.
  const { snapshot, refresh } = useStatusSnapshot(toMain);

  const pageState = useRef<PageState>({ logsOpen, view });
  pageState.current = { logsOpen, view };
  // Before the backend gives up the page of a hidden window, it asks whether the page holds the
  // user's input, and keeps the view for the page built again.
  useEffect(() => providePageState(() => ({ view: pageState.current.view })), []);
  usePageKeys(appEl, pageState, closeLogs, toMain);

  const screen = selectScreen(snapshot, view);

  // A new screen starts at its top, not where the previous one was scrolled to.
  useEffect(() => {
    if (bodyEl) bodyEl.scrollTop = 0;
  }, [bodyEl, screen.kind]);
  useFocusOnScreenChange(bodyEl, screen.kind, view, pageState);

  const pill = statusPill(snapshot);
  const inSettings = view === "settings";
  const footerStatus = !inSettings && snapshot?.status ? snapshot.status : null;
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
      <main class="body" ref={bodyRef}>
        <BodyScrollContext.Provider value={bodyEl}>
          <ErrorBoundary key={screen.kind} retryOn={snapshot}>
            <ScreenBody
              screen={screen}
              refresh={refresh}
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
          <LogsDialog onClose={closeLogs} />
        </ErrorBoundary>
      )}
      <Announcer
        state={pill.text}
        view={view}
        controlReachable={footerStatus?.control_reachable ?? null}
      />
      <ToastHost />
    </div>
  );
}

// The view of the page given up while the window was hidden, handed back at the page's start.
function handedOverView(): View {
  const isViewState = (p: unknown): p is { view: View } =>
    typeof p === "object" &&
    p !== null &&
    ((p as { view?: unknown }).view === "main" || (p as { view?: unknown }).view === "settings");
  return takeEarly("view_state", isViewState)?.view ?? "main";
}
