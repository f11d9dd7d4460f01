// The page's text font list, cut to the families this desktop has. The engine looks a list up
// family by family, for every size and weight in use, until one exists: on a desktop without
// the preferred families each miss costs the first layout a fontconfig match per size and
// weight. Dropping the absent ones once, before anything is drawn, picks the same font.

/** Text whose width tells a proportional font from a monospace one. */
const SAMPLE = "mmmmmmmmmmwwwwwlliiiiiI0123";
const GENERIC = new Set(["serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui"]);

/** A family name of a CSS list without its quotes, for comparing with the desktop's names. */
const bareName = (family: string) => family.replace(/^(["'])(.*)\1$/, "$2").toLowerCase();

/**
 * The families of a CSS font-family list that exist here, in order. A list that does not end in
 * a generic family is left as it is. `present(family)` tells whether the desktop has a family
 * (as written in the list, quotes included).
 */
export function presentFamilies(list: string, present: (family: string) => boolean): string {
  const families = list
    .split(",")
    .map((f) => f.trim())
    .filter((f) => f !== "");
  const generic = families.at(-1);
  if (generic === undefined || !GENERIC.has(generic.toLowerCase())) return list;
  const kept = families.slice(0, -1).filter((family) => present(family));
  return [...kept, generic].join(", ");
}

/** Presence by the desktop's list of installed families (names compared without case). */
export function listedPresence(installed: readonly string[]): (family: string) => boolean {
  const names = new Set(installed.map((name) => name.toLowerCase()));
  return (family) => names.has(bareName(family));
}

/**
 * Presence by measuring SAMPLE in a CSS font shorthand: a family the engine does not have
 * measures exactly as the monospace fallback behind it. Each family costs a font match.
 */
export function measuredPresence(width: (font: string) => number): (family: string) => boolean {
  let fallback: number | undefined;
  return (family) => {
    fallback ??= width("16px monospace");
    return width(`16px ${family}, monospace`) !== fallback;
  };
}

/** Whether a value is a list of names, as the backend hands the desktop's families over. */
export function isNameList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((name) => typeof name === "string");
}

/**
 * Cuts the font list in the custom property `property` of `root` to the families present: by
 * the desktop's `installed` families when the backend has handed them over, else measured.
 */
export function trimFontList(
  root: HTMLElement,
  property: string,
  installed: readonly string[] | null,
): void {
  const list = getComputedStyle(root).getPropertyValue(property).trim();
  if (list === "") return;
  let present: (family: string) => boolean;
  if (installed !== null) {
    present = listedPresence(installed);
  } else {
    const context = document.createElement("canvas").getContext("2d");
    if (!context) return;
    present = measuredPresence((font: string) => {
      context.font = font;
      return context.measureText(SAMPLE).width;
    });
  }
  const trimmed = presentFamilies(list, present);
  if (trimmed !== list) root.style.setProperty(property, trimmed);
}
