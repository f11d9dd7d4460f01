// A translated sentence with elements inside it (an address in bold, a command as code): the
// sentence is one text for the translator, its "{name}" placeholders say where each element
// goes, and the elements are put in as elements, never as markup.
import type { ComponentChild } from "preact";

export interface SentenceProps {
  /** The sentence, already translated, with a "{name}" placeholder per element. */
  text: string;
  parts: Readonly<Record<string, ComponentChild>>;
}

export function Sentence({ text, parts }: SentenceProps) {
  const out: ComponentChild[] = [];
  let last = 0;
  for (const m of text.matchAll(/\{(\w+)\}/g)) {
    const name = m[1]!;
    if (!Object.hasOwn(parts, name)) continue;
    if (m.index > last) out.push(text.slice(last, m.index));
    out.push(parts[name]);
    last = m.index + m[0].length;
  }
  if (last < text.length) out.push(text.slice(last));
  return <>{out}</>;
}
