import { cleanup, render } from "@testing-library/preact";
import { afterEach, expect, it, vi } from "vitest";
import * as format from "../src/format";
import { DevicesView } from "../src/views/DevicesView";
import { makePeer, makeStatus } from "./fixtures";

// pathTooltip runs once per drawn row of an online peer, so counting its calls counts row
// renders; displayName runs once per drawn name (this device's and each row's).
vi.mock("../src/format", async (importOriginal) => {
  const real = await importOriginal<typeof import("../src/format")>();
  return {
    ...real,
    pathTooltip: vi.fn(real.pathTooltip),
    displayName: vi.fn(real.displayName),
  };
});

const countersOf = (container: Element) =>
  [...container.querySelectorAll(".peer")].map((row) => [
    row.querySelector('[title="Last handshake"]')!.textContent,
    row.querySelector('[title="Sent / received"]')!.textContent,
  ]);

afterEach(cleanup);

it("draws no row again when only counters moved, and shows the counters that moved", () => {
  const before = ["a", "b", "c"].map((name) => makePeer({ name, tx_bytes: 1 }));
  const { container, rerender } = render(<DevicesView status={makeStatus({ peers: before })} />);
  const rowsBefore = [...container.querySelectorAll(".peer")];
  expect(format.pathTooltip).toHaveBeenCalledTimes(3);
  const textNodes = () =>
    [...container.querySelectorAll('[title="Sent / received"]')].map((s) => s.firstChild);
  const nodesBefore = textNodes();

  // Every event brings fresh objects; only b's counters moved.
  vi.mocked(format.pathTooltip).mockClear();
  const after = before.map((p) => ({
    ...p,
    tags: [...p.tags],
    path: { ...p.path },
    tx_bytes: p.name === "b" ? 4096 : 1,
    last_handshake_secs: p.name === "b" ? 30 : p.last_handshake_secs,
  }));
  rerender(<DevicesView status={makeStatus({ peers: after })} />);

  expect(format.pathTooltip).not.toHaveBeenCalled();
  expect([...container.querySelectorAll(".peer")]).toEqual(rowsBefore);
  expect(countersOf(container)[1]).toEqual(["30s ago", "↑4.0 KB ↓300 B"]);
  // The texts of the rows whose counters stayed are the same nodes.
  const nodesAfter = textNodes();
  expect([nodesAfter[0], nodesAfter[2]]).toEqual([nodesBefore[0], nodesBefore[2]]);
  expect(nodesAfter[1]).not.toBe(nodesBefore[1]);

  // What else a row draws still draws it again: b's path.
  rerender(
    <DevicesView
      status={makeStatus({
        peers: after.map((p) =>
          p.name === "b" ? { ...p, path: { kind: "relay" as const, id: 7 } } : p,
        ),
      })}
    />,
  );
  expect(vi.mocked(format.pathTooltip).mock.calls).toEqual([[{ kind: "relay", id: 7 }]]);
});

it("keeps each row's counters current after rows trade places", () => {
  const [a, b] = ["a", "b"].map((name) => makePeer({ name, tx_bytes: 1 }));
  const { container, rerender } = render(<DevicesView status={makeStatus({ peers: [a!, b!] })} />);
  expect(countersOf(container).map(([, bytes]) => bytes)).toEqual(["↑1 B ↓300 B", "↑1 B ↓300 B"]);

  // b is renamed to sort first: the two rows trade places in one render.
  const renamed = { ...b!, name: "0b" };
  rerender(<DevicesView status={makeStatus({ peers: [a!, renamed] })} />);
  expect([...container.querySelectorAll(".peer-name")].map((n) => n.textContent)).toEqual([
    "0b",
    "a",
  ]);

  // Then only the counters move, differently for each.
  rerender(
    <DevicesView
      status={makeStatus({
        peers: [
          { ...a!, tx_bytes: 2048 },
          { ...renamed, tx_bytes: 4096 },
        ],
      })}
    />,
  );
  expect(countersOf(container).map(([, bytes]) => bytes)).toEqual([
    "↑4.0 KB ↓300 B",
    "↑2.0 KB ↓300 B",
  ]);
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
