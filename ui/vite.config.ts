import { defineConfig } from "vite";
import { catalogues } from "./build/catalogues.ts";

// The page is served from inside the program under a strict content-security policy
// (no inline script, nothing from outside), so the build must be plain files only:
// index.html, assets/*.js and assets/*.css.
export default defineConfig({
  // Absolute asset paths: the program answers unknown paths with index.html, so a relative
  // path would break on any URL other than the root.
  base: "/",
  // The translations, from the gettext catalogues in po/, go into the page itself.
  plugins: [catalogues(new URL("../po", import.meta.url).pathname)],
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Inline data URLs would still be allowed for images, but keep every asset a file.
    assetsInlineLimit: 0,
    // The polyfill injects an inline <script>, which the policy refuses.
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
    sourcemap: false,
    target: "es2022",
  },
});
