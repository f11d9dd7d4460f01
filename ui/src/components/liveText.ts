/**
 * Shows `text` in `span`, for text that changes with nearly every status, such as a peer's
 * counters. A new text goes in as a new text node instead of an edit of the old one: in this
 * engine an edited text node keeps the display's frame clock running for about twenty frames
 * after the paint, waking both processes each time, while a replaced node is painted and left.
 * Set as text, never as markup.
 */
export function showLiveText(span: HTMLElement | null, text: string): void {
  if (span && span.textContent !== text) span.textContent = text;
}
