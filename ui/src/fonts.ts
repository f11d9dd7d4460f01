// The page's text font list, cut to the families this desktop has. The engine looks a list up
// family by family, for every size and weight in use, until one exists: on a desktop without
// the preferred families each miss costs the first layout a fontconfig match per size and
// weight. Dropping the absent ones once, before anything is drawn, picks the same font.

/** Text whose width tells a proportional font from a monospace one. */
const SAMPLE = "mmmmmmmmmmwwwwwlliiiiiI0123";
const GENERIC = new Set(["serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui"]);

/**
 * The families of a CSS font-family list that exist here, in order. A list that does not end in
 * a generic family is left as it is. `width(font)` measures SAMPLE in a CSS font shorthand: a
 * family the engine does not have measures exactly as the monospace fallback behind it.
 */
export function presentFamilies(list: string, width: (font: string) => number): string {
  const families = list
    .split(",")
    .map((f) => f.trim())
    .filter((f) => f !== "");
  const generic = families.at(-1);
  if (generic === undefined || !GENERIC.has(generic.toLowerCase())) return list;
  const fallback = width("16px monospace");
  const present = families
    .slice(0, -1)
    .filter((family) => width(`16px ${family}, monospace`) !== fallback);
  return [...present, generic].join(", ");
}

/** Cuts the font list in the custom property `property` of `root` to the families present. */
export function trimFontList(root: HTMLElement, property: string): void {
  const list = getComputedStyle(root).getPropertyValue(property).trim();
  const context = document.createElement("canvas").getContext("2d");
  if (list === "" || !context) return;
  const width = (font: string) => {
    context.font = font;
    return context.measureText(SAMPLE).width;
  };
  const trimmed = presentFamilies(list, width);
  if (trimmed !== list) root.style.setProperty(property, trimmed);
}
