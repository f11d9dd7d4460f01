import { cleanup, render, within } from "@testing-library/preact";
import { afterEach, expect, it, vi } from "vitest";
import * as format from "../src/format";
import { DevicesView } from "../src/views/DevicesView";
import { makePeer, makeStatus } from "./fixtures";

// formatAgo runs once per drawn row, so counting its calls counts row renders.
vi.mock("../src/format", async (importOriginal) => {
  const real = await importOriginal<typeof import("../src/format")>();
  return { ...real, formatAgo: vi.fn(real.formatAgo) };
});

afterEach(cleanup);

it("draws only the rows whose peer changed when a new status arrives", () => {
  const before = ["a", "b", "c"].map((name) => makePeer({ name, tx_bytes: 1 }));
  const { container, rerender } = render(<DevicesView status={makeStatus({ peers: before })} />);
  const rowsBefore = [...container.querySelectorAll(".peer")];
  expect(format.formatAgo).toHaveBeenCalledTimes(3);

  // Every event brings fresh objects; only b's counter moved.
  vi.mocked(format.formatAgo).mockClear();
  const after = before.map((p) => ({
    ...p,
    tags: [...p.tags],
    path: { ...p.path },
    tx_bytes: p.name === "b" ? 4096 : 1,
  }));
  rerender(<DevicesView status={makeStatus({ peers: after })} />);

  expect(format.formatAgo).toHaveBeenCalledTimes(1);
  const rowsAfter = [...container.querySelectorAll(".peer")];
  expect(rowsAfter).toEqual(rowsBefore);
  expect(within(rowsAfter[1] as HTMLElement).getByTitle("Sent / received").textContent).toBe(
    "↑4.0 KB ↓300 B",
  );
});
