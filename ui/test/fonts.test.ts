import { describe, expect, it } from "vitest";
import { presentFamilies } from "../src/fonts";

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

describe("presentFamilies", () => {
  it.each<[string, string, Record<string, number>, string]>([
    ["none installed", "Inter, Roboto, Ubuntu, sans-serif", {}, "sans-serif"],
    [
      "the first installed",
      "Inter, Roboto, Ubuntu, sans-serif",
      { Inter: 90 },
      "Inter, sans-serif",
    ],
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
  ])("%s", (_, list, installed, expected) => {
    expect(presentFamilies(list, measureWith(installed).width)).toBe(expected);
  });

  it("measures each named family against the monospace fallback", () => {
    const { width, calls } = measureWith({});
    presentFamilies("Inter, Roboto, sans-serif", width);
    expect(calls).toEqual(["16px monospace", "16px Inter, monospace", "16px Roboto, monospace"]);
  });
});
