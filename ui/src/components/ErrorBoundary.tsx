import { Component, type ComponentChildren } from "preact";
import { errorText } from "../errors";
import { t } from "../i18n";

interface Props {
  children?: ComponentChildren;
  /** A new value here gives a failed screen another try (the next snapshot, say). */
  retryOn?: unknown;
}

interface State {
  error: unknown;
  failed: boolean;
}

/**
 * Keeps a fault in one screen from blanking the whole page: the header, the footer and
 * Escape keep working, and the fault is shown as text until the screen changes or `retryOn`
 * does.
 */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null, failed: false };

  static override getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown): void {
    console.error("screen failed to draw", error);
  }

  override componentDidUpdate(prev: Props): void {
    if (this.state.failed && prev.retryOn !== this.props.retryOn)
      this.setState({ error: null, failed: false });
  }

  override render() {
    if (this.state.failed) {
      return (
        <div class="error">
          {t("Something went wrong while drawing this screen: {error}", {
            error: errorText(this.state.error),
          })}
        </div>
      );
    }
    return this.props.children;
  }
}
