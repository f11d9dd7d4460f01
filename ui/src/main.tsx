import { render } from "preact";
import { App } from "./App";
import { listen, takeEarly } from "./bridge";
import { followContrast, isBoolean } from "./contrast";
import { isNameList, trimFontList } from "./fonts";
import { applyLanguage, setLanguage } from "./i18n";
import "./styles.css";

const isLanguage = (value: unknown): value is string => typeof value === "string";

let started = false;
function start() {
  if (started) return;
  started = true;
  // The program's language comes with the page's start, ahead of the status; without it the
  // page is English.
  setLanguage(takeEarly("language", isLanguage) ?? "");
  applyLanguage(document.documentElement);
  // The desktop's families come with the page's start, ahead of the status; when they have not
  // (yet), the page measures for itself.
  trimFontList(document.documentElement, "--font", takeEarly("desktop_fonts", isNameList));
  // A high-contrast theme is named with the page's start when the desktop has one, and again
  // whenever the desktop's theme changes.
  const contrast = followContrast(
    document.documentElement,
    takeEarly("high_contrast", isBoolean) ?? false,
  );
  void listen<unknown>("high_contrast", (more) => {
    if (isBoolean(more)) contrast.setTheme(more);
  });
  const root = document.getElementById("root");
  if (root) render(<App />, root);
}

// This script may run before the stylesheet has arrived. The first render waits for it: the
// font list is read from it, and a page drawn unstyled is laid out again, whole, when it comes.
const sheet = document.querySelector<HTMLLinkElement>('link[rel="stylesheet"]');
if (sheet && !sheet.sheet) {
  sheet.addEventListener("load", start, { once: true });
  sheet.addEventListener("error", start, { once: true });
} else {
  start();
}
