// The translations of the page, compiled from the project's gettext catalogues (po/*.po) when the
// page is built and embedded in it: the page asks for nothing at run time and evaluates nothing
// (its content policy forbids both). Each language becomes one compact JSON text, parsed only
// when the backend says it is the user's language.
import { readFileSync } from "node:fs";
import type { Plugin } from "vite";

/** One message of a catalogue: its id, the plural id if any, and the translations. */
export interface PoEntry {
  msgid: string;
  msgidPlural: string | null;
  /** msgstr, or msgstr[0..] for a plural message. */
  msgstr: string[];
  fuzzy: boolean;
}

/** What the page receives per language. */
export interface CompiledCatalogue {
  /** The language's plural categories (Intl.PluralRules) to the catalogue's form index. */
  plural: Record<string, number>;
  /** Translated messages: a text, or the plural forms in the catalogue's order. */
  messages: Record<string, string | string[]>;
}

export class PoError extends Error {
  override readonly name = "PoError";
}

const ESCAPES: Record<string, string> = { n: "\n", t: "\t", '"': '"', "\\": "\\", r: "\r" };

function unquote(text: string, where: string): string {
  const m = /^"((?:[^"\\]|\\.)*)"$/.exec(text.trim());
  if (!m) throw new PoError(`${where}: not a quoted string: ${text.trim()}`);
  return m[1]!.replace(/\\(.)/g, (_, c: string) => {
    const e = ESCAPES[c];
    if (e === undefined) throw new PoError(`${where}: unknown escape \\${c}`);
    return e;
  });
}

/** Reads a .po file's messages (obsolete ones left out); the header is the entry with id "". */
export function parsePo(text: string, file = "po"): PoEntry[] {
  const entries: PoEntry[] = [];
  let cur: PoEntry | null = null;
  let field: { key: string; index: number } | null = null;
  let fuzzyNext = false;
  const finish = () => {
    if (cur) entries.push(cur);
    cur = null;
    field = null;
  };
  const lines = text.split("\n");
  lines.forEach((raw, i) => {
    const where = `${file}:${i + 1}`;
    const line = raw.trim();
    if (line === "") return;
    if (line.startsWith("#")) {
      if (line.startsWith("#,") && /\bfuzzy\b/.test(line)) {
        if (cur && cur.msgstr.length > 0) finish();
        fuzzyNext = true;
      }
      return;
    }
    const kw = /^(msgctxt|msgid_plural|msgid|msgstr(?:\[(\d+)\])?)\s+(".*")$/.exec(line);
    if (kw) {
      const [, key, index, value] = kw;
      const str = unquote(value!, where);
      if (key === "msgid" || key === "msgctxt") {
        if (key === "msgctxt") throw new PoError(`${where}: message contexts are not used here`);
        finish();
        cur = { msgid: str, msgidPlural: null, msgstr: [], fuzzy: fuzzyNext };
        fuzzyNext = false;
        field = { key: "msgid", index: 0 };
        return;
      }
      if (!cur) throw new PoError(`${where}: ${key} without msgid`);
      if (key === "msgid_plural") {
        cur.msgidPlural = str;
        field = { key, index: 0 };
      } else {
        const n = index === undefined ? 0 : Number(index);
        cur.msgstr[n] = str;
        field = { key: "msgstr", index: n };
      }
      return;
    }
    if (line.startsWith('"')) {
      if (!cur || !field) throw new PoError(`${where}: continuation without a keyword`);
      const str = unquote(line, where);
      const c: PoEntry = cur;
      if (field.key === "msgid") c.msgid += str;
      else if (field.key === "msgid_plural") c.msgidPlural = (c.msgidPlural ?? "") + str;
      else c.msgstr[field.index] = (c.msgstr[field.index] ?? "") + str;
      return;
    }
    throw new PoError(`${where}: cannot read: ${line}`);
  });
  finish();
  return entries;
}

/** The value of a header field ("Plural-Forms", "Language") of a catalogue. */
export function headerField(entries: readonly PoEntry[], name: string): string | null {
  const header = entries.find((e) => e.msgid === "")?.msgstr[0] ?? "";
  for (const line of header.split("\n")) {
    const i = line.indexOf(":");
    if (i > 0 && line.slice(0, i).trim().toLowerCase() === name.toLowerCase())
      return line.slice(i + 1).trim();
  }
  return null;
}

/**
 * Maps the language's plural categories to the catalogue's form indices by evaluating the
 * catalogue's Plural-Forms expression (here, at build time; the page never evaluates code) and
 * the language's rules side by side for the counts a page shows. A catalogue whose expression
 * disagrees with the language's rules is refused, as is an expression that is more than
 * arithmetic on n.
 */
export function pluralMap(lang: string, pluralForms: string | null): Record<string, number> {
  const m = /nplurals\s*=\s*(\d+)\s*;\s*plural\s*=\s*([^;]+);?/.exec(pluralForms ?? "");
  if (!m) throw new PoError(`${lang}: no Plural-Forms header`);
  const count = Number(m[1]);
  const expr = m[2]!.trim();
  if (!/^[n0-9\s()?:<>=!&|%+\-*/]+$/.test(expr))
    throw new PoError(`${lang}: Plural-Forms is not arithmetic on n: ${expr}`);
  // Whitelisted to arithmetic on n above; only ever run at build time.
  // eslint-disable-next-line @typescript-eslint/no-implied-eval
  const formOf = new Function("n", `return Number(${expr});`) as (n: number) => number;
  const rules = new Intl.PluralRules(lang.replace("_", "-"));
  const map: Record<string, number> = {};
  for (let n = 0; n <= 1200; n++) {
    const form = formOf(n);
    if (!Number.isInteger(form) || form < 0 || form >= count)
      throw new PoError(`${lang}: Plural-Forms gives form ${form} for ${n}`);
    const category = rules.select(n);
    const known = map[category];
    if (known !== undefined && known !== form)
      throw new PoError(`${lang}: ${n} is "${category}" but takes form ${form}, not ${known}`);
    map[category] = form;
  }
  return map;
}

/**
 * The page's catalogue of one language: translated, non-fuzzy messages only, so that whatever a
 * catalogue lacks stays English.
 */
export function compileCatalogue(lang: string, entries: readonly PoEntry[]): CompiledCatalogue {
  const plural = pluralMap(lang, headerField(entries, "Plural-Forms"));
  const messages: Record<string, string | string[]> = {};
  for (const e of entries) {
    if (e.msgid === "" || e.fuzzy) continue;
    if (e.msgidPlural !== null) {
      const forms = e.msgstr;
      if (forms.length > 0 && forms.every((f) => f !== "")) messages[e.msgid] = [...forms];
    } else if (e.msgstr[0]) {
      messages[e.msgid] = e.msgstr[0];
    }
  }
  return { plural, messages };
}

/** The languages of a LINGUAS file, in order. */
export function readLinguas(text: string): string[] {
  return text
    .split("\n")
    .map((l) => l.replace(/#.*/, "").trim())
    .flatMap((l) => l.split(/\s+/))
    .filter((l) => l !== "");
}

export const CATALOGUES_MODULE = "virtual:kova-catalogues";
const RESOLVED = `\0${CATALOGUES_MODULE}`;

/**
 * A build step that offers the languages of `poDir` (its LINGUAS) to the page as a module:
 * `catalogues`, each language's compiled catalogue as JSON text.
 */
export function catalogues(poDir: string): Plugin {
  return {
    name: "kova-catalogues",
    resolveId(id) {
      return id === CATALOGUES_MODULE ? RESOLVED : null;
    },
    load(id) {
      if (id !== RESOLVED) return null;
      const linguasFile = `${poDir}/LINGUAS`;
      this.addWatchFile(linguasFile);
      const out: Record<string, string> = {};
      for (const lang of readLinguas(readFileSync(linguasFile, "utf8"))) {
        const file = `${poDir}/${lang}.po`;
        this.addWatchFile(file);
        const entries = parsePo(readFileSync(file, "utf8"), file);
        out[lang] = JSON.stringify(compileCatalogue(lang, entries));
      }
      return `export const catalogues = ${JSON.stringify(out)};\n`;
    },
  };
}
