import { memo } from "preact/compat";
import { BackIcon, GearIcon, LogoMark } from "./components/icons";
import { IconButton } from "./components/IconButton";
import { t } from "./i18n";

export interface HeaderProps {
  inSettings: boolean;
  pillClass: string;
  pillText: string;
  showGear: boolean;
  onBack: () => void;
  onSettings: () => void;
}

/** The bar above every screen; drawn again only when what it shows changes, not per status. */
export const Header = memo(function Header({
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
