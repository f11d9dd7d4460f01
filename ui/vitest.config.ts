import { defineConfig } from "vitest/config";
import { catalogues } from "./build/catalogues.ts";

export default defineConfig({
  plugins: [catalogues(new URL("../po", import.meta.url).pathname)],
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  test: {
    environment: "happy-dom",
    include: ["test/**/*.test.ts", "test/**/*.test.tsx"],
    restoreMocks: true,
    // Lets a test collect garbage, to show what a long-lived page lets go of.
    poolOptions: { forks: { execArgv: ["--expose-gc"] } },
    // Type errors in tests fail the run as well.
    typecheck: {
      enabled: true,
      tsconfig: "./tsconfig.test.json",
      include: ["test/**/*.test.ts", "test/**/*.test.tsx"],
    },
  },
});
