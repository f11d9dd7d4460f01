import { act, cleanup, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastHost } from "../src/components/ToastHost";
import { copyWithToast, showToast } from "../src/toast";
import { usePageTest } from "./page";

describe("ToastHost", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const shown = () => document.querySelector(".toast");

  it("shows one message for 1600 ms and draws nothing otherwise", () => {
    render(<ToastHost />);
    expect(shown()).toBeNull();
    act(() => showToast("Copied 100.64.0.1"));
    expect(screen.getByRole("status").textContent).toBe("Copied 100.64.0.1");
    act(() => {
      vi.advanceTimersByTime(1599);
    });
    expect(screen.queryByRole("status")).not.toBeNull();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(shown()).toBeNull();
  });

  it("replaces a shown message at once and gives the new one the full time", () => {
    render(<ToastHost />);
    act(() => showToast("first"));
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    act(() => showToast("second"));
    expect(screen.getAllByRole("status").map((e) => e.textContent)).toEqual(["second"]);
    act(() => {
      vi.advanceTimersByTime(1599);
    });
    expect(screen.getByRole("status").textContent).toBe("second");
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(shown()).toBeNull();
  });

  it("shows markup-looking text literally", () => {
    const { container } = render(<ToastHost />);
    act(() => showToast("<img src=x onerror=alert(1)>"));
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("<img src=x onerror=alert(1)>");
  });
});

describe("copyWithToast", () => {
  const { bridge, toasts } = usePageTest();

  it.each<[string | undefined, string]>([
    [undefined, "Copied 100.64.0.7"],
    ["address", "Copied address"],
  ])("with label %j says %s", async (label, text) => {
    bridge.reply("copy_text", { ok: null });
    await copyWithToast("100.64.0.7", label);
    expect(bridge.calls).toEqual([{ cmd: "copy_text", args: { text: "100.64.0.7" } }]);
    expect(toasts).toEqual([text]);
  });

  it("says why a copy failed", async () => {
    bridge.reply("copy_text", { err: "clipboard unavailable" });
    await copyWithToast("x");
    expect(toasts).toEqual(["Copy failed: clipboard unavailable"]);
  });
});
