// Lint rules for the page, its tests and its scripts, and for the end-to-end scripts in tests/
// (`npm run lint` runs it there from the repository root). Formatting is Prettier's job (see
// /.prettierrc.json), so the rules that would argue with it are off.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import prettier from "eslint-config-prettier";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  {
    files: ["**/*.ts", "**/*.tsx"],
    extends: [tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      // The tests' project holds the page too, so one program serves every file.
      parserOptions: { project: "./tsconfig.test.json", tsconfigRootDir: import.meta.dirname },
    },
  },
  {
    files: ["test/**"],
    rules: {
      // Preact's act() runs its callback and flushes at once; the promise it also returns
      // matters only for async callbacks, which the tests await.
      "@typescript-eslint/no-floating-promises": [
        "error",
        {
          allowForKnownSafeCalls: [{ from: "package", name: "act", package: "preact" }],
        },
      ],
    },
  },
  {
    files: ["**/*.mjs", "**/*.js"],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    rules: {
      // Every failure is an Error (or a subclass), so its text and stack travel with it.
      "no-throw-literal": "error",
    },
  },
  prettier,
);
