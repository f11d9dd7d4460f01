// Text that changes with nearly every status goes in as a new text node, never as an edit of the
// old one, and always as text.
import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { LiveText } from "../src/components/LiveText";

afterEach(cleanup);

describe("LiveText", () => {
  it("replaces its text node when the text changes and keeps it when it does not", () => {
    const { container, rerender } = render(<LiveText title="Last handshake" text="3s ago" />);
    const span = container.querySelector("span")!;
    expect(span.title).toBe("Last handshake");
    expect(span.textContent).toBe("3s ago");
    const first = span.firstChild!;

    rerender(<LiveText title="Last handshake" text="3s ago" />);
    expect(span.firstChild).toBe(first);

    rerender(<LiveText title="Last handshake" text="5s ago" />);
    expect(span.textContent).toBe("5s ago");
    expect(span.childNodes).toHaveLength(1);
    expect(span.firstChild).not.toBe(first);
    expect((first as Text).data).toBe("3s ago");
  });

  it("shows markup as text", () => {
    const { container } = render(<LiveText text="<b>x</b>" />);
    const span = container.querySelector("span")!;
    expect(span.textContent).toBe("<b>x</b>");
    expect(span.querySelector("b")).toBeNull();
  });
});
