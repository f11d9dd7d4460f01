import { cleanup, render, within } from "@testing-library/preact";
import { afterEach, expect, it, vi } from "vitest";
import * as format from "../src/format";
import { DevicesView } from "../src/views/DevicesView";
import { makePeer, makeStatus } from "./fixtures";

// formatAgo runs once per drawn row, so counting its calls counts row renders; displayName runs
// once per drawn name (this device's and each row's).
vi.mock("../src/format", async (importOriginal) => {
  const real = await importOriginal<typeof import("../src/format")>();
  return {
    ...real,
    formatAgo: vi.fn(real.formatAgo),
    displayName: vi.fn(real.displayName),
  };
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

it("draws again only the counters when nothing else of a row or this device changed", () => {
  const peers = ["a", "b"].map((name) => makePeer({ name, tags: ["tag:x"], tx_bytes: 1 }));
  const { container, rerender } = render(<DevicesView status={makeStatus({ peers })} />);
  const fresh = (p: (typeof peers)[number], change: Partial<(typeof peers)[number]>) => ({
    ...p,
    tags: [...p.tags],
    path: { ...p.path },
    ...change,
  });

  // A fresh status whose counters all moved: no name, address or tag is drawn again.
  vi.mocked(format.displayName).mockClear();
  rerender(
    <DevicesView status={makeStatus({ peers: peers.map((p) => fresh(p, { tx_bytes: 2048 })) })} />,
  );
  expect(format.displayName).not.toHaveBeenCalled();
  expect(
    [...container.querySelectorAll('[title="Sent / received"]')].map((e) => e.textContent),
  ).toEqual(["↑2.0 KB ↓300 B", "↑2.0 KB ↓300 B"]);

  // A changed address or tag list draws that row's identity again, and only that row's.
  rerender(
    <DevicesView
      status={makeStatus({
        peers: [fresh(peers[0]!, { ip: "100.64.0.9" }), fresh(peers[1]!, { tags: ["tag:y"] })],
      })}
    />,
  );
  expect(vi.mocked(format.displayName).mock.calls.map((c) => c[0])).toEqual(["a", "b"]);
  const [a, b] = [...container.querySelectorAll<HTMLElement>(".peer")];
  expect(a!.querySelector(".ip-text")!.textContent).toBe("100.64.0.9");
  expect([...b!.querySelectorAll(".tag")].map((t) => t.textContent)).toEqual(["y"]);
});
