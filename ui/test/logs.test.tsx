import { fireEvent, render, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { LOG_CHUNK, LogsDialog, logChunks } from "../src/views/LogsDialog";
import { usePageTest, settle } from "./page";

const { bridge, toasts } = usePageTest();

const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const logArea = () => document.querySelector<HTMLPreElement>(".modal pre.log");
const errorBox = () => document.querySelector(".modal > .error")?.textContent ?? null;

describe("LogsDialog", () => {
  it("is a labelled modal dialog that shows Loading… until the log arrives", async () => {
    const pending = bridge.hold("get_logs");
    render(<LogsDialog onClose={() => {}} />);
    const dialog = screen.getByRole("dialog", { name: "Agent logs" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(logArea()!.textContent).toBe("Loading…");
    expect(button("Copy").disabled).toBe(true);
    expect(button("Refresh").disabled).toBe(true);
    expect(button("Refresh").title).toBe("Refresh");
    expect(button("Close").title).toBe("Close");
    pending.resolve("line 1\nline 2\n");
    await settle();
    expect(logArea()!.textContent).toBe("line 1\nline 2\n");
    expect(button("Refresh").disabled).toBe(false);
  });

  it("renders an ordinary log as one text node", async () => {
    const text = "x".repeat(99) + "\n";
    bridge.reply("get_logs", { ok: text.repeat(300) });
    render(<LogsDialog onClose={() => {}} />);
    await settle();
    const pre = logArea()!;
    expect(pre.childNodes).toHaveLength(1);
    expect(pre.firstChild!.nodeType).toBe(Node.TEXT_NODE);
    expect(pre.textContent).toBe(text.repeat(300));
  });

  it("renders a log of megabytes as a few large blocks and scrolls to its end on the next frame", async () => {
    const line = "x".repeat(99) + "\n";
    const text = line.repeat(40_000); // 4 MB
    bridge.reply("get_logs", { ok: text });
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    render(<LogsDialog onClose={() => {}} />);
    await settle();
    const pre = logArea()!;
    const blocks = [...pre.children] as HTMLElement[];
    expect(blocks.length).toBe(logChunks(text).length);
    expect(blocks.length).toBeLessThan(text.length / LOG_CHUNK + 1);
    for (const b of blocks) {
      expect(b.childNodes).toHaveLength(1);
      expect(b.firstChild!.nodeType).toBe(Node.TEXT_NODE);
    }
    expect(blocks.map((b) => b.textContent).join("\n")).toBe(text);

    // The scroll waits for the frame after the text is drawn.
    let scrolledTo: number | null = null;
    Object.defineProperty(pre, "scrollHeight", { configurable: true, value: 123_456 });
    Object.defineProperty(pre, "clientHeight", { configurable: true, value: 500 });
    Object.defineProperty(pre, "scrollTop", {
      configurable: true,
      get: () => scrolledTo ?? 0,
      set: (v: number) => void (scrolledTo = v),
    });
    expect(scrolledTo).toBeNull();
    expect(frames).toHaveLength(1);
    frames[0]!(0);
    expect(scrolledTo).toBe(123_456);
  });

  it("shows (no log lines) for an empty log and keeps Copy disabled", async () => {
    bridge.reply("get_logs", { ok: "" });
    render(<LogsDialog onClose={() => {}} />);
    await settle();
    expect(logArea()!.textContent).toBe("(no log lines)");
    expect(button("Copy").disabled).toBe(true);
  });

  it("replaces the log area by the error, keeps the old text for Copy, and recovers on Refresh", async () => {
    bridge.replyOnce("get_logs", { ok: "old line\n" });
    render(<LogsDialog onClose={() => {}} />);
    await settle();

    const reload = bridge.hold("get_logs");
    fireEvent.click(button("Refresh"));
    // During a reload the old text stays.
    expect(logArea()!.textContent).toBe("old line\n");
    expect(button("Refresh").disabled).toBe(true);
    reload.reject("timed out talking to the agent");
    await settle();
    expect(errorBox()).toBe("timed out talking to the agent");
    expect(logArea()).toBeNull();

    bridge.reply("copy_text", { ok: null });
    fireEvent.click(button("Copy"));
    await settle();
    expect(bridge.callsOf("copy_text")[0]!.args).toEqual({ text: "old line\n" });
    expect(toasts).toEqual(["Copied logs"]);

    bridge.replyOnce("get_logs", { ok: "old line\nnew line\n" });
    fireEvent.click(button("Refresh"));
    await settle();
    expect(errorBox()).toBeNull();
    expect(logArea()!.textContent).toBe("old line\nnew line\n");
    expect(bridge.callsOf("get_logs")).toHaveLength(3);
  });

  it("shows a reply that is not text as an error instead of failing", async () => {
    bridge.reply("get_logs", { ok: { lines: [] } });
    render(<LogsDialog onClose={() => {}} />);
    await settle();
    expect(errorBox()).toBe("invalid log text from the backend");
  });

  it("closes by the close button and a backdrop click, not by a click inside or a drag out of it", async () => {
    bridge.reply("get_logs", { ok: "a\n" });
    const onClose = vi.fn();
    render(<LogsDialog onClose={onClose} />);
    await settle();
    const backdrop = document.querySelector(".modal-backdrop")!;
    const dialog = screen.getByRole("dialog");

    fireEvent.mouseDown(logArea()!);
    fireEvent.click(logArea()!);
    fireEvent.click(dialog);
    // A selection that starts in the log and ends over the backdrop.
    fireEvent.mouseDown(logArea()!);
    fireEvent.mouseUp(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(button("Close"));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("LogsDialog focus", () => {
  it("takes the focus when opened and gives it back when closed", async () => {
    bridge.reply("get_logs", { ok: "a\n" });
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const { unmount } = render(<LogsDialog onClose={() => {}} />);
    expect(document.activeElement).toBe(screen.getByRole("dialog"));
    await settle();
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

describe("logChunks", () => {
  const line = (n: number) => `${String(n).padStart(6, "0")} ${"y".repeat(92)}\n`;
  const lines = (count: number) => Array.from({ length: count }, (_, i) => line(i)).join("");

  it.each<[string, string]>([
    ["an empty log", ""],
    ["a log of one block", lines(10)],
    ["a log exactly one block long", "z".repeat(LOG_CHUNK)],
  ])("keeps %s whole", (_, text) => {
    expect(logChunks(text)).toEqual([text]);
  });

  it.each<[string, string]>([
    ["many lines", lines(2000)],
    ["many lines without a final newline", lines(2000).slice(0, -1)],
    ["blank lines at the cuts", lines(400).replace(/\n/g, "\n\n")],
  ])("cuts %s at line ends only, losing nothing", (_, text) => {
    const chunks = logChunks(text);
    expect(chunks.length).toBeGreaterThan(1);
    expect(chunks.join("\n")).toBe(text);
    for (const c of chunks.slice(0, -1)) expect(c.length).toBeGreaterThanOrEqual(LOG_CHUNK);
  });

  it("cuts one very long line anyway", () => {
    const text = "q".repeat(LOG_CHUNK * 10);
    const chunks = logChunks(text);
    expect(chunks.join("")).toBe(text);
    expect(Math.max(...chunks.map((c) => c.length))).toBe(LOG_CHUNK);
  });
});
