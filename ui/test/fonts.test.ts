import { describe, expect, it } from "vitest";
import { isNameList, listedPresence, measuredPresence, presentFamilies } from "../src/fonts";

// A stand-in for text measurement: a family that exists has its own width; one that does not
// falls back to the monospace width, as the engine does.
function measureWith(installed: Record<string, number>) {
  const calls: string[] = [];
  const width = (font: string) => {
    calls.push(font);
    const family = font
      .replace(/^16px /, "")
      .split(",")[0]!
      .trim();
    return installed[family] ?? 100;
  };
  return { width, calls };
}

const cases: [string, string, Record<string, number>, string][] = [
  ["none installed", "Inter, Roboto, Ubuntu, sans-serif", {}, "sans-serif"],
  ["the first installed", "Inter, Roboto, Ubuntu, sans-serif", { Inter: 90 }, "Inter, sans-serif"],
  [
    "a later one installed",
    "Inter, Roboto, Ubuntu, sans-serif",
    { Ubuntu: 95 },
    "Ubuntu, sans-serif",
  ],
  [
    "all installed, order kept",
    "Inter, Roboto, Ubuntu, sans-serif",
    { Ubuntu: 95, Inter: 90, Roboto: 97 },
    "Inter, Roboto, Ubuntu, sans-serif",
  ],
  ["a quoted name", '"Noto Sans", sans-serif', { '"Noto Sans"': 91 }, '"Noto Sans", sans-serif'],
  ["no generic family at the end: left alone", "Inter, Roboto", {}, "Inter, Roboto"],
  ["a generic family alone", "sans-serif", {}, "sans-serif"],
  ["empty", "", {}, ""],
];

describe("presentFamilies, measured", () => {
  it.each(cases)("%s", (_, list, installed, expected) => {
    expect(presentFamilies(list, measuredPresence(measureWith(installed).width))).toBe(expected);
  });

  it("measures the fallback once, then each named family in front of it", () => {
    const { width, calls } = measureWith({});
    presentFamilies("Inter, Roboto, sans-serif", measuredPresence(width));
    expect(calls).toEqual(["16px monospace", "16px Inter, monospace", "16px Roboto, monospace"]);
  });
});

describe("presentFamilies, by the desktop's list", () => {
  // The desktop's names as the backend lists them: unquoted, in their own case.
  const listed = (installed: Record<string, number>) =>
    Object.keys(installed).map((name) => name.replace(/"/g, "").toUpperCase());

  it.each(cases)("%s", (_, list, installed, expected) => {
    expect(presentFamilies(list, listedPresence(listed(installed)))).toBe(expected);
  });

  it("takes single quotes off too, and keeps the list's own spelling", () => {
    const present = listedPresence(["DejaVu Sans"]);
    expect(presentFamilies("'dejavu sans', Inter, serif", present)).toBe("'dejavu sans', serif");
  });
});

describe("isNameList", () => {
  it.each<[unknown, boolean]>([
    [[], true],
    [["Inter", "DejaVu Sans"], true],
    [["Inter", 3], false],
    ["Inter", false],
    [null, false],
    [{ 0: "Inter" }, false],
  ])("%j: %s", (value, expected) => {
    expect(isNameList(value)).toBe(expected);
  });
});
