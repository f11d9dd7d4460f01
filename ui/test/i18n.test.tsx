import { render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  applyLanguage,
  formatNumber,
  language,
  setLanguage,
  t,
  textDirection,
  tn,
} from "../src/i18n";
import { formatAgo, formatBytes, pathTooltip } from "../src/format";
import { Sentence } from "../src/components/Sentence";
import { readFileSync } from "node:fs";
import { compileCatalogue, parsePo, PoError, pluralMap, readLinguas } from "../build/catalogues";

const PL_FORMS =
  "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";
const AR_FORMS =
  "nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;";

const po = (forms: string, body: string) =>
  `msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n"Plural-Forms: ${forms}\\n"\n\n${body}`;

/** Catalogues as the build makes them, from small .po texts. */
const available: Record<string, string> = {
  pl: JSON.stringify(
    compileCatalogue(
      "pl",
      parsePo(
        po(
          PL_FORMS,
          `msgid "Settings"\nmsgstr "Ustawienia"\n\n` +
            `msgid "Copied {what}"\nmsgstr "Skopiowano: {what}"\n\n` +
            `msgid "Untranslated"\nmsgstr ""\n\n` +
            `#, fuzzy\nmsgid "Retry"\nmsgstr "Ponów?"\n\n` +
            `msgid "{n} peer"\nmsgid_plural "{n} peers"\n` +
            `msgstr[0] "{n} urządzenie"\nmsgstr[1] "{n} urządzenia"\nmsgstr[2] "{n} urządzeń"\n\n` +
            `msgid "{n} file"\nmsgid_plural "{n} files"\nmsgstr[0] "{n} plik"\nmsgstr[1] ""\nmsgstr[2] ""\n`,
        ),
      ),
    ),
  ),
  ar: JSON.stringify(
    compileCatalogue(
      "ar",
      parsePo(
        po(
          AR_FORMS,
          `msgid "{n} peer"\nmsgid_plural "{n} peers"\n` +
            `msgstr[0] "z{n}"\nmsgstr[1] "o{n}"\nmsgstr[2] "t{n}"\nmsgstr[3] "f{n}"\nmsgstr[4] "m{n}"\nmsgstr[5] "x{n}"\n`,
        ),
      ),
    ),
  ),
  de: JSON.stringify({ plural: { one: 0, other: 1 }, messages: { KB: "KB", never: "nie" } }),
  fr: "{not json",
};

afterEach(() => {
  setLanguage("");
});

describe("language choice", () => {
  it.each<[string, string]>([
    ["", "en"],
    ["C", "en"],
    ["POSIX", "en"],
    ["en", "en"],
    ["pl", "pl"],
    ["pl_PL", "pl"],
    ["pl_PL.UTF-8", "pl"],
    ["de_AT@euro", "de"],
    ["it", "en"],
    // A damaged catalogue leaves the page English, not empty.
    ["fr", "en"],
  ])("%j → %s", (code, tag) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(setLanguage(code, available)).toBe(tag);
    expect(language()).toBe(tag);
    expect(t("Settings")).toBe(tag === "pl" ? "Ustawienia" : "Settings");
  });

  it("sets the document's language and direction", () => {
    const root = document.createElement("html");
    setLanguage("ar_EG.UTF-8", available);
    applyLanguage(root);
    expect([root.lang, root.dir]).toEqual(["ar", "rtl"]);
    setLanguage("C", available);
    applyLanguage(root);
    expect([root.lang, root.dir]).toEqual(["en", "ltr"]);
    expect(textDirection("he-IL")).toBe("rtl");
  });
});

describe("texts", () => {
  it("fills placeholders in English and in a translation, leaving unknown ones", () => {
    expect(t("Copied {what}", { what: "logs" })).toBe("Copied logs");
    expect(t("{a} and {b}", { a: 1 })).toBe("1 and {b}");
    setLanguage("pl", available);
    expect(t("Copied {what}", { what: "{what}" })).toBe("Skopiowano: {what}");
  });

  it("falls back to English for what a catalogue lacks", () => {
    setLanguage("pl", available);
    expect(t("Not in the catalogue")).toBe("Not in the catalogue");
    expect(t("Untranslated")).toBe("Untranslated");
    // A fuzzy translation is only a guess: not shown.
    expect(t("Retry")).toBe("Retry");
    // A plural message missing some of its forms stays English whole.
    expect(tn("{n} file", "{n} files", 5)).toBe("5 files");
  });

  it.each<[string, number, string]>([
    ["", 1, "1 peer"],
    ["", 0, "0 peers"],
    ["", 1234, "1234 peers"],
    ["pl", 1, "1 urządzenie"],
    ["pl", 3, "3 urządzenia"],
    ["pl", 5, "5 urządzeń"],
    ["pl", 12, "12 urządzeń"],
    ["pl", 22, "22 urządzenia"],
    ["pl", 0, "0 urządzeń"],
    ["ar", 0, "z0"],
    ["ar", 1, "o1"],
    ["ar", 2, "t2"],
    ["ar", 7, "f7"],
    ["ar", 11, "m11"],
    ["ar", 100, "x100"],
  ])("%j: %d is %j", (lang, n, text) => {
    setLanguage(lang, available);
    // The count as the language writes its digits.
    const digits = lang === "" ? String(n) : new Intl.NumberFormat(lang).format(n);
    expect(tn("{n} peer", "{n} peers", n)).toBe(text.replace(String(n), digits));
  });

  it("writes numbers as the language does, and English as always", () => {
    expect(formatNumber(12345)).toBe("12345");
    setLanguage("pl", available);
    expect(formatNumber(12345)).toBe(new Intl.NumberFormat("pl").format(12345));
    expect(formatNumber(12345)).toMatch(/^12\s345$/);
  });
});

describe("formats in a translated page", () => {
  it("uses the language's conventions for sizes and ages, and the catalogue's words", () => {
    setLanguage("de", available);
    expect(formatBytes(1536)).toBe("1,5 KB");
    expect(formatBytes(300)).toBe("300 B");
    expect(formatAgo(120)).toBe(
      new Intl.RelativeTimeFormat("de", { style: "narrow" }).format(-2, "minute"),
    );
    expect(formatAgo(120)).toMatch(/^vor 2 /);
    expect(formatAgo(null)).toBe("nie");
    // Text not in the catalogue stays English, with its address whole.
    expect(pathTooltip({ kind: "direct", addr: "[fd7a::1]:41641" })).toBe(
      "Direct via [fd7a::1]:41641",
    );
  });
});

describe("Sentence", () => {
  it("puts the elements where the translation has its placeholders", () => {
    const { container } = render(
      <p>
        <Sentence
          text="{email} — kod wysłany na {email}, {missing}"
          parts={{ email: <b>a@b.c</b> }}
        />
      </p>,
    );
    expect(container.innerHTML).toBe(
      "<p><b>a@b.c</b> — kod wysłany na <b>a@b.c</b>, {missing}</p>",
    );
  });
});

describe("catalogue compilation", () => {
  it("reads multi-line texts, escapes and plural forms", () => {
    const entries = parsePo(
      po(PL_FORMS, `msgid ""\n"Say \\"hi\\"\\n"\nmsgstr "Powiedz "\n"\\"cześć\\"\\n"\n`),
    );
    expect(entries[1]).toMatchObject({ msgid: 'Say "hi"\n', msgstr: ['Powiedz "cześć"\n'] });
  });

  it("maps the language's plural categories to the catalogue's forms", () => {
    expect(pluralMap("pl", PL_FORMS)).toEqual({ one: 0, few: 1, many: 2 });
    expect(pluralMap("ar", AR_FORMS)).toEqual({
      zero: 0,
      one: 1,
      two: 2,
      few: 3,
      many: 4,
      other: 5,
    });
    expect(pluralMap("fr", "nplurals=2; plural=(n > 1);")).toEqual({ one: 0, other: 1 });
  });

  it.each<[string, string | null]>([
    [
      "a Plural-Forms that disagrees with the language",
      "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 ? 1 : 2);",
    ],
    ["code in place of arithmetic", "nplurals=2; plural=alert(1);"],
    ["a form out of range", "nplurals=2; plural=n%3;"],
    ["no Plural-Forms at all", null],
  ])("refuses %s", (_, forms) => {
    expect(() => pluralMap("pl", forms)).toThrow(PoError);
  });

  it("refuses text it cannot read", () => {
    expect(() => parsePo('msgid "a"\nmsgstr "b\n')).toThrow(PoError);
    expect(() => parsePo('msgid "a"\nmsgstr "\\q"\n')).toThrow(PoError);
  });
});

describe("the shipped catalogues", () => {
  // The page's tests run from ui/.
  const poDir = "../po/";
  const languages = readLinguas(readFileSync(`${poDir}LINGUAS`, "utf8"));
  const placeholders = (text: string) => [...text.matchAll(/\{\w+\}/g)].map((m) => m[0]).sort();

  it("ship the five languages", () => {
    expect([...languages].sort()).toEqual(["ar", "de", "es", "fr", "pl"]);
  });

  it.each(languages)("%s: compiles, and keeps every placeholder of each text", (lang) => {
    const entries = parsePo(readFileSync(`${poDir}${lang}.po`, "utf8"), `${lang}.po`);
    const compiled = compileCatalogue(lang, entries);
    const wrong: string[] = [];
    for (const e of entries) {
      if (e.msgid === "") continue;
      if (e.msgidPlural === null) {
        if (placeholders(e.msgstr[0] ?? "").join() !== placeholders(e.msgid).join())
          wrong.push(`${e.msgid} → ${e.msgstr[0]}`);
        continue;
      }
      // A form may leave the count out ("the only device"), but nothing else, and add nothing.
      const allowed = new Set(placeholders(e.msgidPlural));
      const needed = [...allowed].filter((p) => p !== "{n}");
      for (const form of e.msgstr) {
        const used = placeholders(form);
        if (used.some((p) => !allowed.has(p)) || needed.some((p) => !used.includes(p)))
          wrong.push(`${e.msgid} → ${form}`);
      }
    }
    expect(wrong).toEqual([]);
    expect(Object.keys(compiled.messages).length).toBe(entries.length - 1);
  });
});
