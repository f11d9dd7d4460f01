import { describe, expect, it } from "vitest";
import { errorText, httpStatusOf, stripAgentPrefix } from "../src/errors";

describe("errorText", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each<[string, unknown, string]>([
    ["a string unchanged", "agent returned HTTP 401: nope", "agent returned HTTP 401: nope"],
    ["an error's message", new Error("boom"), "boom"],
    ["an object as JSON", { code: 5, why: "x" }, '{"code":5,"why":"x"}'],
    ["a number as JSON", 42, "42"],
    ["null as JSON", null, "null"],
    ["undefined by its string form", undefined, "undefined"],
    ["a cycle by its string form", cyclic, "[object Object]"],
    ["a bigint by its string form", 10n, "10"],
  ])("gives %s", (_, value, text) => {
    expect(errorText(value)).toBe(text);
  });

  it("never throws, even for an object without any string form", () => {
    const bare = Object.create(null) as Record<string, unknown>;
    bare.self = bare;
    expect(typeof errorText(bare)).toBe("string");
  });
});

describe("httpStatusOf", () => {
  it.each<[unknown, number | null]>([
    ["agent returned HTTP 401: unauthorized", 401],
    ["proxy said HTTP 429 somewhere in the middle", 429],
    ["HTTP 4000 extra digit", 400],
    ["HTTP 40 too short", null],
    ["http 401 lower case", null],
    ["HTTP x401 then HTTP 409", 409],
    ["no code", null],
    [new Error("agent returned HTTP 400: bad"), 400],
    [{ msg: "HTTP 503" }, 503],
  ])("%j → %j", (value, code) => {
    expect(httpStatusOf(value)).toBe(code);
  });
});

describe("stripAgentPrefix", () => {
  it.each<[unknown, string]>([
    ["agent returned HTTP 400: invalid key", "invalid key"],
    ["agent returned HTTP 409:    spaced", "spaced"],
    ["agent returned HTTP 409:no blank", "no blank"],
    ["oops: agent returned HTTP 400: inside", "oops: agent returned HTTP 400: inside"],
    ["agent returned HTTP 40: short", "agent returned HTTP 40: short"],
    [new Error("agent returned HTTP 401: who"), "who"],
  ])("%j → %j", (value, text) => {
    expect(stripAgentPrefix(value)).toBe(text);
  });
});
