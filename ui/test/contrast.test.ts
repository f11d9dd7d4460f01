import { describe, expect, it } from "vitest";
import { followContrast } from "../src/contrast";

// A media query list whose answer the test changes, as the engine's does when the desktop's
// preference changes.
function fakeQuery(matches: boolean) {
  const target = new EventTarget();
  const query = Object.assign(target, { matches, media: "(prefers-contrast: more)" });
  return {
    list: query as unknown as MediaQueryList,
    set(value: boolean) {
      query.matches = value;
      target.dispatchEvent(new Event("change"));
    },
  };
}

const contrastOf = (root: HTMLElement) => root.dataset.contrast ?? "normal";

describe("the more-contrast look", () => {
  const cases: [string, boolean, boolean, string][] = [
    ["neither asks", false, false, "normal"],
    ["the desktop's preference", true, false, "more"],
    ["a high-contrast theme", false, true, "more"],
    ["both", true, true, "more"],
  ];
  it.each(cases)("at the start: %s", (_, media, theme, expected) => {
    const root = document.createElement("html");
    followContrast(root, theme, fakeQuery(media).list);
    expect(contrastOf(root)).toBe(expected);
  });

  it("follows the preference and the theme as they change, each on its own", () => {
    const root = document.createElement("html");
    const query = fakeQuery(false);
    const contrast = followContrast(root, false, query.list);
    query.set(true);
    expect(contrastOf(root)).toBe("more");
    contrast.setTheme(true);
    query.set(false);
    expect(contrastOf(root)).toBe("more"); // the theme still asks
    contrast.setTheme(false);
    expect(contrastOf(root)).toBe("normal");
    contrast.stop();
    query.set(true);
    expect(contrastOf(root)).toBe("normal"); // no longer followed
  });

  it("works where the engine has no such media query", () => {
    const root = document.createElement("html");
    const contrast = followContrast(root, false, null);
    expect(contrastOf(root)).toBe("normal");
    contrast.setTheme(true);
    expect(contrastOf(root)).toBe("more");
  });
});
