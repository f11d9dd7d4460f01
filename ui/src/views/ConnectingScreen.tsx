import { t } from "../i18n";

/** Shown until the first snapshot arrives. */
export function ConnectingScreen() {
  return (
    <div class="center">
      <div class="spinner" aria-hidden="true" />
      <p>{t("Connecting to the local agent…")}</p>
    </div>
  );
}
