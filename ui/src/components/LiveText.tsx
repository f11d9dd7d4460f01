import { useLayoutEffect, useRef } from "preact/hooks";

export interface LiveTextProps {
  text: string;
  title?: string;
}

/**
 * A span for text that changes with nearly every status, such as a peer's counters. Each new text
 * goes in as a new text node instead of an edit of the old one: in this engine an edited text node
 * keeps the display's frame clock running for about twenty frames after the paint, waking both
 * processes each time, while a replaced node is painted and left. Set as text, never as markup.
 */
export function LiveText({ text, title }: LiveTextProps) {
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const span = ref.current;
    if (span && span.textContent !== text) span.textContent = text;
  }, [text]);
  return <span ref={ref} title={title} />;
}
