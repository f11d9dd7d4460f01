import { memo } from "preact/compat";
import { openUrl } from "./commands";
import { errorText } from "./errors";
import { showToast } from "./toast";
import { isHttpUrl } from "./url";
import { t } from "./i18n";

export interface FooterProps {
  homeRelay: number | null;
  netmapVersion: number | null;
  controlReachable: boolean;
  controlUrl: string | null;
}

/** The agent's connection facts; they seldom change, so a status that leaves them is not redrawn. */
export const Footer = memo(function Footer({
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
