import { act, fireEvent, render, screen } from "@testing-library/preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_CONTROL_URL } from "../src/config";
import { LAST_LOGIN_KEY, readLastLogin, writeLastLogin } from "../src/lastLogin";
import { SignInView } from "../src/views/SignInView";
import { usePageTest } from "./page";

const { bridge } = usePageTest();
beforeEach(() => localStorage.clear());

describe("readLastLogin", () => {
  it.each<[string, string | null, ReturnType<typeof readLastLogin>]>([
    ["a missing entry", null, {}],
    ["text that is not JSON", "{controlUrl:", {}],
    ["JSON null", "null", {}],
    ["a JSON array", '["https://a"]', {}],
    ["a JSON string", '"https://a"', {}],
    ["an object without members", "{}", {}],
    ["only the e-mail", '{"email":"me@example.com"}', { email: "me@example.com" }],
    ["members that are not strings", '{"controlUrl":5,"email":null}', {}],
    [
      "both members",
      '{"controlUrl":"https://ctl.example","email":"me@example.com","extra":1}',
      { controlUrl: "https://ctl.example", email: "me@example.com" },
    ],
  ])("reads %s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(LAST_LOGIN_KEY, stored);
    expect(readLastLogin()).toEqual(expected);
  });

  it("gives an empty record when the storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(readLastLogin()).toEqual({});
  });

  it("writes both fields trimmed and ignores a storage that refuses", () => {
    writeLastLogin("  https://ctl.example ", " me@example.com ");
    expect(JSON.parse(localStorage.getItem(LAST_LOGIN_KEY)!)).toEqual({
      controlUrl: "https://ctl.example",
      email: "me@example.com",
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => writeLastLogin("https://x", "y@z")).not.toThrow();
  });
});

describe("remembered fields in the sign-in forms", () => {
  const field = (name: string) => screen.getByLabelText<HTMLInputElement>(name);

  it("fills both e-mail fields from storage, each time a form is shown", () => {
    localStorage.setItem(
      LAST_LOGIN_KEY,
      JSON.stringify({ controlUrl: "https://ctl.example", email: "me@example.com" }),
    );
    render(<SignInView onLoggedIn={() => undefined} />);
    expect(field("Control server").value).toBe("https://ctl.example");
    expect(field("Email").value).toBe("me@example.com");
    expect(field("Device name (optional)").value).toBe("");

    localStorage.setItem(LAST_LOGIN_KEY, JSON.stringify({ email: "other@example.com" }));
    fireEvent.click(screen.getByRole("tab", { name: "Use a pre-auth key" }));
    expect(field("Control server").value).toBe(DEFAULT_CONTROL_URL);
    fireEvent.click(screen.getByRole("tab", { name: "Sign in with email" }));
    expect(field("Control server").value).toBe(DEFAULT_CONTROL_URL);
    expect(field("Email").value).toBe("other@example.com");
  });

  it("still shows the code form when remembering fails", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    render(<SignInView onLoggedIn={() => undefined} />);
    bridge.reply("login_email_start", { ok: { challenge_id: "c", expires_in: 1 } });
    fireEvent.input(field("Email"), { target: { value: "me@example.com" } });
    fireEvent.submit(screen.getByRole("button", { name: "Send code" }).closest("form")!);
    await act(() => new Promise<void>((r) => setTimeout(r, 0)));
    expect(screen.getByLabelText("6-digit code")).toBeTruthy();
  });
});
