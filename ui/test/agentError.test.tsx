import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AgentErrorView } from "../src/views/AgentErrorView";

afterEach(cleanup);

describe("AgentErrorView", () => {
  it.each<[string | null, string | null]>([
    ["agent returned HTTP 500: boom", "agent returned HTTP 500: boom"],
    ["", null],
    [null, null],
  ])("shows error %j in its box only when non-empty, and retries", (error, shown) => {
    const onRetry = vi.fn();
    render(<AgentErrorView error={error} onRetry={onRetry} />);
    expect(screen.getByRole("heading").textContent).toBe("Agent error");
    expect(screen.getByText("The agent is listening but did not answer properly.")).toBeTruthy();
    expect(document.querySelector(".error")?.textContent ?? null).toBe(shown);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });
});
