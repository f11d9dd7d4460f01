// The page's texts in the user's language. The English texts in the code are the message ids;
// the backend names the language gettext chose for the program, and the page uses the catalogue
// compiled into it for that language. Whatever a catalogue lacks (a message, a plural form, the
// whole language) is shown in English, never as an empty text.
import { catalogues } from "virtual:kova-catalogues";

/** Values for the "{name}" placeholders of a text. */
export type TextValues = Readonly<Record<string, string | number>>;

interface Active {
  /** BCP 47 tag for the document and the Intl formatters ("de", "pt-BR"). */
  tag: string;
  messages: Readonly<Record<string, unknown>>;
  plural: Readonly<Record<string, unknown>>;
  rules: Intl.PluralRules;
  numbers: Intl.NumberFormat;
}

// The language is set once, before the first render, from what the backend hands over.
let active: Active | null = null;

/** Languages written right to left (by their primary subtag). */
const RTL = new Set(["ar", "dv", "fa", "he", "ks", "ku", "ps", "sd", "ug", "ur", "yi"]);

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/** A catalogue's JSON text as the page uses it, or null when it is not one. */
function readCatalogue(json: string): Pick<Active, "messages" | "plural"> | null {
  try {
    const parsed: unknown = JSON.parse(json);
    if (!isObject(parsed) || !isObject(parsed.messages) || !isObject(parsed.plural)) return null;
    return { messages: parsed.messages, plural: parsed.plural };
  } catch {
    return null;
  }
}

/**
 * Makes `code` (a gettext language: "de", "pt_BR", "sr@latin", "C") the page's language when a
 * catalogue for it, or for its language without the country, is among `available`; else the
 * page is English. Returns the language in use as a BCP 47 tag.
 */
export function setLanguage(
  code: string,
  available: Readonly<Record<string, string>> = catalogues,
): string {
  active = null;
  const name = code.replace(/[.@].*$/, "");
  const candidates = [name, name.split("_")[0]!];
  for (const candidate of candidates) {
    if (candidate === "" || !Object.hasOwn(available, candidate)) continue;
    const catalogue = readCatalogue(available[candidate]!);
    if (catalogue === null) {
      console.warn(`the catalogue for ${candidate} is damaged; the page stays English`);
      return "en";
    }
    let tag = candidate.replace("_", "-");
    try {
      tag = Intl.getCanonicalLocales(tag)[0] ?? "en";
    } catch {
      return "en";
    }
    active = {
      tag,
      ...catalogue,
      rules: new Intl.PluralRules(tag),
      numbers: new Intl.NumberFormat(tag),
    };
    return tag;
  }
  return "en";
}

/** The page's language as a BCP 47 tag; "en" when it is English. */
export function language(): string {
  return active?.tag ?? "en";
}

/** Whether the page shows a translation (false: the English texts of the code). */
export function translated(): boolean {
  return active !== null;
}

/** The writing direction of the page's language. */
export function textDirection(tag = language()): "ltr" | "rtl" {
  return RTL.has(tag.split("-")[0]!.toLowerCase()) ? "rtl" : "ltr";
}

/** Sets `lang` and `dir` of the document's root from the page's language. */
export function applyLanguage(root: HTMLElement): void {
  root.lang = language();
  root.dir = textDirection();
}

function fill(text: string, values: TextValues | undefined): string {
  if (values === undefined) return text;
  return text.replace(/\{(\w+)\}/g, (whole, key: string) =>
    Object.hasOwn(values, key) ? String(values[key]) : whole,
  );
}

/** `msgid` in the page's language, its "{name}" placeholders filled from `values`. */
export function t(msgid: string, values?: TextValues): string {
  const found = active?.messages[msgid];
  return fill(typeof found === "string" && found !== "" ? found : msgid, values);
}

/**
 * The form of a counted text for `n`: `one` or `other` in English, the language's form in a
 * translation. "{n}" stands for the count, written as the language writes numbers.
 */
export function tn(one: string, other: string, n: number, values?: TextValues): string {
  const all = { n: formatNumber(n), ...values };
  const forms = active?.messages[one];
  if (active && Array.isArray(forms)) {
    const index = active.plural[active.rules.select(n)];
    const form: unknown = forms[typeof index === "number" ? index : forms.length - 1];
    if (typeof form === "string" && form !== "") return fill(form, all);
  }
  return fill(n === 1 ? one : other, all);
}

/** A whole number as the page's language writes it ("1234" in English, as always). */
export function formatNumber(n: number): string {
  return active ? active.numbers.format(n) : String(n);
}
