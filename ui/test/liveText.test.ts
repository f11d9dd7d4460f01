// Text that changes with nearly every status goes in as a new text node, never as an edit of the
// old one, and always as text.
import { describe, expect, it } from "vitest";
import { showLiveText } from "../src/components/liveText";

describe("showLiveText", () => {
  it("replaces the text node when the text changes and keeps it when it does not", () => {
    const span = document.createElement("span");
    showLiveText(span, "3s ago");
    expect(span.textContent).toBe("3s ago");
    const first = span.firstChild!;

    showLiveText(span, "3s ago");
    expect(span.firstChild).toBe(first);

    showLiveText(span, "5s ago");
    expect(span.textContent).toBe("5s ago");
    expect(span.childNodes).toHaveLength(1);
    expect(span.firstChild).not.toBe(first);
    expect((first as Text).data).toBe("3s ago");
  });

  it("shows markup as text", () => {
    const span = document.createElement("span");
    showLiveText(span, "<b>x</b>");
    expect(span.textContent).toBe("<b>x</b>");
    expect(span.querySelector("b")).toBeNull();
  });

  it("leaves a missing span alone", () => {
    expect(() => showLiveText(null, "x")).not.toThrow();
  });
});
