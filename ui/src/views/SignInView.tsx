// What the main view shows while the agent needs a sign-in: two ways to
// enroll, as tabs. The form not selected is unmounted, so switching tabs
// starts that form afresh (a pending code is forgotten).
import { useState } from "preact/hooks";
import { EmailSignInForm } from "./EmailSignInForm";
import { KeySignInForm } from "./KeySignInForm";
import { t } from "../i18n";

export interface SignInViewProps {
  onLoggedIn: () => void;
}

type Tab = "email" | "key";

const TABS: ReadonlyArray<{ id: Tab; label: () => string }> = [
  { id: "email", label: () => t("Sign in with email") },
  { id: "key", label: () => t("Use a pre-auth key") },
];

export function SignInView({ onLoggedIn }: SignInViewProps) {
  const [tab, setTab] = useState<Tab>("email");
  // Tab-list keyboard convention: the arrows move between the tabs, and only
  // the selected one sits in the Tab order. The form shown then takes the
  // focus itself, on its first field.
  const onKeyDown = (ev: KeyboardEvent) => {
    if (ev.key !== "ArrowLeft" && ev.key !== "ArrowRight") return;
    ev.preventDefault();
    setTab(tab === "email" ? "key" : "email");
  };
  return (
    <div>
      <div class="segmented" role="tablist" aria-label={t("Sign-in method")} onKeyDown={onKeyDown}>
        {TABS.map((choice) => (
          <button
            key={choice.id}
            type="button"
            role="tab"
            id={`signin-tab-${choice.id}`}
            aria-selected={tab === choice.id ? "true" : "false"}
            aria-controls="signin-panel"
            tabIndex={tab === choice.id ? 0 : -1}
            class={tab === choice.id ? "active" : undefined}
            onClick={() => setTab(choice.id)}
          >
            {choice.label()}
          </button>
        ))}
      </div>
      <div role="tabpanel" id="signin-panel" aria-labelledby={`signin-tab-${tab}`}>
        {tab === "email" ? (
          <EmailSignInForm key="email" onLoggedIn={onLoggedIn} />
        ) : (
          <KeySignInForm key="key" onLoggedIn={onLoggedIn} />
        )}
      </div>
    </div>
  );
}
