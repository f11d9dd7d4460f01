import { act, cleanup, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useBusyAction, type BusyAction } from "../src/components/useBusyAction";

afterEach(cleanup);

// Draws the hook's busy mark and hands the hook out to the test.
function renderHook(): { action: () => BusyAction; unmount: () => void } {
  let latest: BusyAction | null = null;
  function Probe() {
    latest = useBusyAction();
    return <p>{latest.busy ? "busy" : "idle"}</p>;
  }
  const { unmount } = render(<Probe />);
  return { action: () => latest!, unmount };
}

describe("useBusyAction", () => {
  it("lets one call begin at a time, before and after the redraw", () => {
    const { action } = renderHook();
    let first = false;
    let second = true;
    act(() => {
      first = action().begin();
      // The same event, before any redraw: the guard holds already.
      second = action().begin();
    });
    expect([first, second]).toEqual([true, false]);
    expect(action().isBusy()).toBe(true);
    expect(screen.getByText("busy")).toBeTruthy();
    expect(action().begin()).toBe(false);
    act(() => action().end());
    expect(action().isBusy()).toBe(false);
    expect(screen.getByText("idle")).toBeTruthy();
    let third = false;
    act(() => {
      third = action().begin();
    });
    expect(third).toBe(true);
  });

  it("keeps its functions from one render to the next", () => {
    const { action } = renderHook();
    const { begin, end, isBusy } = action();
    act(() => void begin());
    expect(action().begin).toBe(begin);
    expect(action().end).toBe(end);
    expect(action().isBusy).toBe(isBusy);
  });

  it("ends a call whose reply comes after the component is gone without touching it", () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { action, unmount } = renderHook();
    const held = action();
    act(() => void held.begin());
    expect(held.mounted.current).toBe(true);
    unmount();
    expect(held.mounted.current).toBe(false);
    held.end();
    expect(held.isBusy()).toBe(false);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
