import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AgentMissingView } from "../src/views/AgentMissingView";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const ENROLL = "sudo kovalix up --control https://login.kovalix.net --auth-key kvk-auth-…";

function cards() {
  return [...document.querySelectorAll(".card")].map((c) => ({
    title: c.querySelector(".card-title")?.textContent,
    hints: [...c.querySelectorAll(".hint")].map((h) => h.textContent),
    cmds: [...c.querySelectorAll(".cmd")].map((p) => p.textContent),
  }));
}

function withUserAgent(ua: string) {
  vi.stubGlobal("navigator", { ...navigator, userAgent: ua });
}

describe("AgentMissingView", () => {
  it("puts the Linux instructions first on the Linux desktop", () => {
    withUserAgent("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15");
    render(
      <AgentMissingView
        socketPath="/var/lib/kovalix/kovalix.sock"
        error={null}
        onRetry={() => {}}
      />,
    );
    expect(screen.getByRole("heading", { name: "Agent not running" })).toBeTruthy();
    expect(document.querySelector(".center p")!.textContent).toBe(
      "Kova needs the kovalix daemon on this machine. Nothing is listening at",
    );
    expect(document.querySelector(".center .cmd")!.textContent).toBe(
      "/var/lib/kovalix/kovalix.sock",
    );
    expect(cards()).toEqual([
      {
        title: "Ubuntu / Debian",
        hints: [
          "Install the package, then start and enable the service:",
          "Or run it in the foreground:",
        ],
        cmds: [
          "sudo apt install ./kovalix_*.deb\nsudo systemctl enable --now kovalix\nsudo systemctl status kovalix",
          "sudo kovalix up",
        ],
      },
      { title: "macOS", hints: [], cmds: [ENROLL] },
      {
        title: "Using a different socket?",
        hints: [
          "Launch this app with KOVALIX_SOCKET=/path/to/kovalix.sock to point it at a user-level daemon (default ~/.kovalix/kovalix.sock) or a mock.",
        ],
        cmds: [],
      },
    ]);
    // No error text: only the hint and the button.
    expect(document.querySelector(".error")).toBeNull();
  });

  it("puts the macOS instructions first on a Mac", () => {
    withUserAgent("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15");
    render(<AgentMissingView socketPath="/s" error={null} onRetry={() => {}} />);
    expect(cards().slice(0, 2)).toEqual([
      {
        title: "macOS",
        hints: [
          "Start the daemon as root in a terminal (a launchd service will replace this later):",
          "Or start it without enrolling and log in from this app:",
        ],
        cmds: [ENROLL, "sudo kovalix up"],
      },
      {
        title: "Ubuntu / Debian",
        hints: [],
        cmds: ["sudo apt install ./kovalix_*.deb\nsudo systemctl enable --now kovalix"],
      },
    ]);
  });

  it("shows the error as text and checks again on request", () => {
    const onRetry = vi.fn();
    const error = "agent socket not found at <b>/s</b>";
    render(<AgentMissingView socketPath="/s" error={error} onRetry={onRetry} />);
    const box = document.querySelector(".card:last-child .error")!;
    expect(box.textContent).toBe(error);
    expect(box.querySelector("b")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });
});
