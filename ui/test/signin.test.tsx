import { act, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_CONTROL_URL } from "../src/config";
import { LAST_LOGIN_KEY } from "../src/lastLogin";
import { SignInView } from "../src/views/SignInView";
import { redactCode, redactKey, saysAlreadyEnrolled } from "../src/views/signInParts";
import { usePageTest, settle } from "./page";

const { bridge } = usePageTest();
let onLoggedIn: ReturnType<typeof vi.fn<() => void>>;
beforeEach(() => {
  localStorage.clear();
  onLoggedIn = vi.fn<() => void>();
  return () => vi.useRealTimers();
});

const field = (name: string) => screen.getByLabelText<HTMLInputElement>(name);
const type = (el: HTMLInputElement, value: string) => fireEvent.input(el, { target: { value } });
const button = (name: string | RegExp) => screen.getByRole<HTMLButtonElement>("button", { name });
const errorBox = () => document.querySelector(".error")?.textContent ?? null;
/** Lets the fake bridge answer and the view redraw. */

function renderEmail() {
  render(<SignInView onLoggedIn={onLoggedIn} />);
}

async function toCodeForm(challenge = "ch-1") {
  bridge.replyOnce("login_email_start", { ok: { challenge_id: challenge, expires_in: 600 } });
  type(field("Email"), "me@example.com");
  fireEvent.submit(button("Send code").form!);
  await screen.findByLabelText("6-digit code");
}

describe("SignInView tabs", () => {
  it("offers two tabs with the e-mail one selected, and switching starts a form afresh", async () => {
    renderEmail();
    const [emailTab, keyTab] = screen.getAllByRole("tab");
    expect(emailTab!.textContent).toBe("Sign in with email");
    expect(keyTab!.textContent).toBe("Use a pre-auth key");
    expect(emailTab!.getAttribute("aria-selected")).toBe("true");
    expect(keyTab!.getAttribute("aria-selected")).toBe("false");

    await toCodeForm();
    fireEvent.click(keyTab!);
    expect(keyTab!.getAttribute("aria-selected")).toBe("true");
    expect(keyTab!.className).toBe("active");
    expect(screen.getByText("Log in with a pre-auth key")).toBeTruthy();
    fireEvent.click(emailTab!);
    // The pending code is forgotten: back at the first form.
    expect(screen.getByText("Sign in to your network")).toBeTruthy();
    expect(screen.queryByLabelText("6-digit code")).toBeNull();
  });

  it("moves between the tabs with the arrow keys", () => {
    renderEmail();
    const [emailTab, keyTab] = screen.getAllByRole("tab");
    expect([emailTab!.tabIndex, keyTab!.tabIndex]).toEqual([0, -1]);
    fireEvent.keyDown(emailTab!, { key: "ArrowRight" });
    expect(keyTab!.getAttribute("aria-selected")).toBe("true");
    expect([emailTab!.tabIndex, keyTab!.tabIndex]).toEqual([-1, 0]);
    expect(document.activeElement).toBe(field("Auth key"));
    fireEvent.keyDown(keyTab!, { key: "ArrowLeft" });
    expect(emailTab!.getAttribute("aria-selected")).toBe("true");
  });
});

describe("EmailSignInForm", () => {
  it("sends the code, remembers the fields and verifies six typed digits at once", async () => {
    renderEmail();
    expect(field("Control server").value).toBe(DEFAULT_CONTROL_URL);
    expect(field("Control server").type).toBe("url");
    expect(field("Control server").required).toBe(true);
    expect(field("Email").value).toBe("");
    expect(field("Email").type).toBe("email");
    expect(field("Email").required).toBe(true);
    expect(field("Email").getAttribute("autocomplete")).toBe("email");
    expect(document.activeElement).toBe(field("Email"));
    expect(button("Send code").disabled).toBe(true);

    type(field("Control server"), "  https://ctl.example.org  ");
    type(field("Email"), " me@example.com ");
    type(field("Device name (optional)"), "  box-1  ");
    const started = bridge.hold("login_email_start");
    fireEvent.submit(button("Send code").form!);
    expect(button("Sending…").disabled).toBe(true);
    expect(bridge.callsOf("login_email_start")[0]!.args).toEqual({
      controlUrl: "https://ctl.example.org",
      email: "me@example.com",
      hostname: "box-1",
      force: false,
    });
    // Nothing is remembered before the agent accepted the start.
    expect(localStorage.getItem(LAST_LOGIN_KEY)).toBeNull();
    started.resolve({ challenge_id: "ch-1", expires_in: 600 });

    const code = await screen.findByLabelText<HTMLInputElement>("6-digit code");
    expect(JSON.parse(localStorage.getItem(LAST_LOGIN_KEY)!)).toEqual({
      controlUrl: "https://ctl.example.org",
      email: "me@example.com",
    });
    expect(screen.getByText("Enter your code")).toBeTruthy();
    expect(document.querySelector("b")!.textContent).toBe("me@example.com");
    expect(code.getAttribute("autocomplete")).toBe("one-time-code");
    expect(code.getAttribute("inputmode")).toBe("numeric");
    expect(code.maxLength).toBe(7);
    expect(document.activeElement).toBe(code);

    bridge.reply("login_email_verify", { ok: { enrolled: true } });
    type(code, "123 456");
    expect(code.value).toBe("123456");
    await settle();
    expect(bridge.callsOf("login_email_verify").map((c) => c.args)).toEqual([
      { challengeId: "ch-1", code: "123456" },
    ]);
    expect(onLoggedIn).toHaveBeenCalledTimes(1);
    // Neither the code nor anything but the two fields went to storage.
    expect(localStorage.getItem(LAST_LOGIN_KEY)).not.toContain("123456");
  });

  it("keeps only digits in the code field, at most six, and verifies only complete codes", async () => {
    renderEmail();
    await toCodeForm();
    const code = field("6-digit code");
    type(code, "12ab");
    expect(code.value).toBe("12");
    type(code, "12-");
    expect(code.value).toBe("12");
    expect(button("Verify").disabled).toBe(true);
    bridge.reply("login_email_verify", { err: "agent returned HTTP 401: bad code" });
    type(code, "1234567");
    expect(code.value).toBe("123456");
    await settle();
    expect(bridge.callsOf("login_email_verify")).toHaveLength(1);
  });

  it.each<[string, string, string, boolean]>([
    [
      "401",
      "agent returned HTTP 401: code invalid",
      "That code is invalid or has expired. Check the latest email, or send a new code.",
      false,
    ],
    [
      "429",
      "agent returned HTTP 429: slow down",
      "Too many sign-in attempts. Wait a while, then try again.",
      false,
    ],
    ["409", "agent returned HTTP 409: node is enrolled", "node is enrolled", true],
    [
      "already enrolled in any case",
      "agent returned HTTP 403: Already ENROLLED here",
      "Already ENROLLED here",
      true,
    ],
    [
      "409 further on",
      "agent returned HTTP 502: control server answered 409 Conflict",
      "control server answered 409 Conflict",
      true,
    ],
    ["400", "agent returned HTTP 400: bad email", "bad email", false],
    ["a timeout", "timed out talking to the agent", "timed out talking to the agent", false],
  ])("shows a %s start failure as its sentence", async (_, failure, shown, reEnroll) => {
    renderEmail();
    type(field("Email"), "me@example.com");
    bridge.replyOnce("login_email_start", { err: failure });
    fireEvent.submit(button("Send code").form!);
    await waitFor(() => expect(errorBox()).toBe(shown));
    expect(button("Send code").disabled).toBe(false);
    expect(localStorage.getItem(LAST_LOGIN_KEY)).toBeNull();
    const box = screen.queryByLabelText<HTMLInputElement>(
      "Re-enroll this device (replace the existing enrollment)",
    );
    expect(box !== null).toBe(reEnroll);
    if (!box) return;
    expect(box.checked).toBe(true);

    // The next submission re-enrolls; the error is cleared as it starts.
    const again = bridge.hold("login_email_start");
    fireEvent.submit(button("Send code").form!);
    expect(errorBox()).toBeNull();
    expect(bridge.callsOf("login_email_start")[1]!.args.force).toBe(true);
    again.resolve({ challenge_id: "ch-2", expires_in: 600 });
    await screen.findByLabelText("6-digit code");
  });

  it("hides the re-enroll box when it is unticked and sends force false again", async () => {
    renderEmail();
    type(field("Email"), "me@example.com");
    bridge.replyOnce("login_email_start", { err: "agent returned HTTP 409: enrolled" });
    fireEvent.submit(button("Send code").form!);
    const box = await screen.findByLabelText<HTMLInputElement>(/Re-enroll this device/);
    fireEvent.click(box);
    expect(screen.queryByLabelText(/Re-enroll this device/)).toBeNull();
    bridge.replyOnce("login_email_start", { err: "agent returned HTTP 500: x" });
    fireEvent.submit(button("Send code").form!);
    await settle();
    expect(bridge.callsOf("login_email_start")[1]!.args.force).toBe(false);
  });

  it("keeps the code form after a 401, selects the code, and does not resend the same digits by itself", async () => {
    renderEmail();
    await toCodeForm();
    const code = field("6-digit code");
    bridge.reply("login_email_verify", { err: "agent returned HTTP 401: nope" });
    type(code, "111111");
    await waitFor(() =>
      expect(errorBox()).toBe(
        "That code is invalid or has expired. Check the latest email, or send a new code.",
      ),
    );
    await settle();
    expect(code.selectionStart).toBe(0);
    expect(code.selectionEnd).toBe(6);

    type(code, "11111");
    type(code, "111111");
    await settle();
    expect(bridge.callsOf("login_email_verify")).toHaveLength(1);
    // The button sends it again on purpose.
    fireEvent.submit(button("Verify").form!);
    await settle();
    expect(bridge.callsOf("login_email_verify")).toHaveLength(2);
    // Other digits go at once.
    type(code, "222222");
    await settle();
    expect(bridge.callsOf("login_email_verify").map((c) => c.args.code)).toEqual([
      "111111",
      "111111",
      "222222",
    ]);
  });

  it("drops the challenge on a 400 and shows the error in the first form", async () => {
    renderEmail();
    await toCodeForm();
    bridge.reply("login_email_verify", { err: "agent returned HTTP 400: challenge expired" });
    type(field("6-digit code"), "654321");
    await waitFor(() => expect(screen.getByText("Sign in to your network")).toBeTruthy());
    expect(errorBox()).toBe("challenge expired");
    expect(field("Email").value).toBe("me@example.com");
  });

  it("masks a code that the agent echoes in its error", async () => {
    renderEmail();
    await toCodeForm();
    bridge.reply("login_email_verify", {
      err: "agent returned HTTP 403: code 135790 refused after 1357901 ms",
    });
    type(field("6-digit code"), "135790");
    await waitFor(() => expect(errorBox()).toBe("code •••••• refused after 1357901 ms"));
  });

  it("shows a verify timeout and keeps the code form while busy controls are locked", async () => {
    renderEmail();
    await toCodeForm();
    const pending = bridge.hold("login_email_verify");
    type(field("6-digit code"), "999999");
    expect(field("6-digit code").readOnly).toBe(true);
    expect(button("Verifying…").disabled).toBe(true);
    expect(button("Use a different email").disabled).toBe(true);
    pending.reject("timed out talking to the agent");
    await waitFor(() => expect(errorBox()).toBe("timed out talking to the agent"));
    expect(field("6-digit code").readOnly).toBe(false);
    expect(onLoggedIn).not.toHaveBeenCalled();
  });

  it("goes back to the first form with its fields by 'Use a different email'", async () => {
    renderEmail();
    type(field("Device name (optional)"), "box");
    await toCodeForm();
    fireEvent.click(button("Use a different email"));
    expect(field("Email").value).toBe("me@example.com");
    expect(field("Device name (optional)").value).toBe("box");
    expect(document.activeElement).toBe(field("Email"));
  });
});

describe("resend countdown", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  const tick = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  /** One second at a time, as the view redraws after each step. */
  const seconds = async (n: number) => {
    for (let i = 0; i < n; i++) await tick(1000);
  };
  const resend = () => button(/^Resend/);

  it("counts down from 30 each second after a send, then offers a resend that starts over", async () => {
    renderEmail();
    bridge.reply("login_email_start", { ok: { challenge_id: "ch-1", expires_in: 600 } });
    type(field("Email"), "me@example.com");
    fireEvent.submit(button("Send code").form!);
    await tick(0);
    const seen = [resend().textContent];
    for (let i = 0; i < 30; i++) {
      expect(resend().disabled).toBe(true);
      await seconds(1);
      seen.push(resend().textContent);
    }
    expect(seen).toEqual([
      ...Array.from({ length: 30 }, (_, i) => `Resend in ${30 - i}s`),
      "Resend code",
    ]);
    expect(resend().disabled).toBe(false);

    type(field("6-digit code"), "12");
    bridge.reply("login_email_start", { ok: { challenge_id: "ch-2", expires_in: 600 } });
    fireEvent.click(resend());
    await tick(0);
    expect(bridge.callsOf("login_email_start")).toHaveLength(2);
    expect(bridge.callsOf("login_email_start")[1]!.args).toEqual(
      bridge.callsOf("login_email_start")[0]!.args,
    );
    expect(field("6-digit code").value).toBe("");
    expect(resend().textContent).toBe("Resend in 30s");
    // The fresh challenge is the one verified.
    bridge.reply("login_email_verify", { ok: {} });
    type(field("6-digit code"), "123456");
    await tick(0);
    expect(bridge.callsOf("login_email_verify")[0]!.args.challengeId).toBe("ch-2");
  });
});

describe("KeySignInForm", () => {
  const openKeyTab = () => {
    render(<SignInView onLoggedIn={onLoggedIn} />);
    fireEvent.click(screen.getByRole("tab", { name: "Use a pre-auth key" }));
  };

  it("logs in with the key exactly as typed and clears it on success", async () => {
    localStorage.setItem(
      LAST_LOGIN_KEY,
      JSON.stringify({ controlUrl: "https://remembered.example", email: "x@y" }),
    );
    openKeyTab();
    expect(field("Control server").value).toBe("https://remembered.example");
    const key = field("Auth key");
    expect(key.type).toBe("password");
    expect(key.required).toBe(true);
    expect(document.activeElement).toBe(key);
    expect(button("Log in").disabled).toBe(true);
    type(key, "   ");
    expect(button("Log in").disabled).toBe(true);

    type(key, " kvk-auth-secret ");
    fireEvent.click(button("Show"));
    expect(key.type).toBe("text");
    fireEvent.click(button("Hide"));
    expect(key.type).toBe("password");

    const pending = bridge.hold("login");
    fireEvent.submit(button("Log in").form!);
    expect(button("Logging in…").disabled).toBe(true);
    expect(bridge.callsOf("login")[0]!.args).toEqual({
      controlUrl: "https://remembered.example",
      authKey: " kvk-auth-secret ",
      hostname: null,
      force: false,
    });
    pending.resolve({ enrolled: true });
    await waitFor(() => expect(onLoggedIn).toHaveBeenCalledTimes(1));
    expect(key.value).toBe("");
    // The key form never writes what it remembered.
    expect(localStorage.getItem(LAST_LOGIN_KEY)).not.toContain("kvk-auth");
  });

  const KEY = "kvk-auth-0123456789abcdef";

  it.each<[string, string, string, boolean]>([
    [
      "409",
      "agent returned HTTP 409: already enrolled",
      "agent returned HTTP 409: already enrolled",
      true,
    ],
    [
      "409 that echoes the key",
      `agent returned HTTP 409: ${KEY} is enrolled`,
      "agent returned HTTP 409: [hidden] is enrolled",
      true,
    ],
    [
      "409 after another status",
      "agent returned HTTP 400: conflict (409)",
      "agent returned HTTP 400: conflict (409)",
      true,
    ],
    ["401", "agent returned HTTP 401: key expired", "agent returned HTTP 401: key expired", false],
    ["a timeout", "timed out talking to the agent", "timed out talking to the agent", false],
    [
      "an echo of the key",
      `agent returned HTTP 400: bad key ${KEY}`,
      "agent returned HTTP 400: bad key [hidden]",
      false,
    ],
  ])("shows a %s failure in full", async (_, failure, shown, reEnroll) => {
    openKeyTab();
    type(field("Auth key"), KEY);
    bridge.replyOnce("login", { err: failure });
    fireEvent.submit(button("Log in").form!);
    await waitFor(() => expect(errorBox()).toBe(shown));
    expect(field("Auth key").value).toBe(KEY);
    expect(screen.queryByLabelText(/Re-enroll this device/) !== null).toBe(reEnroll);
    if (!reEnroll) return;
    bridge.replyOnce("login", { ok: {} });
    fireEvent.submit(button("Log in").form!);
    await waitFor(() => expect(onLoggedIn).toHaveBeenCalled());
    expect(bridge.callsOf("login")[1]!.args.force).toBe(true);
  });
});

describe("masking a typed secret in a failure", () => {
  const KEY = "kvk-auth-0123456789abcdef";
  it.each<[string, string, string, string]>([
    ["echoed as a word", `bad key ${KEY}.`, KEY, "bad key [hidden]."],
    ["echoed twice", `${KEY}:${KEY}`, KEY, "[hidden]:[hidden]"],
    ["typed with blanks around it", `bad key ${KEY}`, `  ${KEY}\t`, "bad key [hidden]"],
    [
      "of exactly 16 characters",
      "bad key kvk-auth-0123456",
      "kvk-auth-0123456",
      "bad key [hidden]",
    ],
    ["inside a longer token", `bad key ${KEY}0`, KEY, `bad key ${KEY}0`],
    ["after a letter", `bad key x${KEY}`, KEY, `bad key x${KEY}`],
    ["joined by a dash", `bad key ${KEY}-old`, KEY, `bad key ${KEY}-old`],
    [
      "with pattern characters",
      "bad key a.b*c+d?(e)[f]{g}|h$",
      "a.b*c+d?(e)[f]{g}|h$",
      "bad key [hidden]",
    ],
    [
      "of 15 characters",
      "invalid auth key kvk-auth-012345",
      "kvk-auth-012345",
      "invalid auth key kvk-auth-012345",
    ],
    ["that is a word", "invalid auth key", "key", "invalid auth key"],
    ["that is a status", "agent returned HTTP 401: no", "401", "agent returned HTTP 401: no"],
    ["of blanks", "bad key", "  ", "bad key"],
  ])("a key %s", (_, text, key, shown) => {
    expect(redactKey(text, key)).toBe(shown);
  });

  it.each<[string, string, string, string]>([
    ["echoed as a number", "code 123456 is wrong", "123456", "code •••••• is wrong"],
    ["inside a longer number", "at 1234567 code wrong", "123456", "at 1234567 code wrong"],
    ["that is not digits", "code abc is wrong", "abc", "code abc is wrong"],
  ])("a code %s", (_, text, code, shown) => {
    expect(redactCode(text, code)).toBe(shown);
  });

  it.each<[string, boolean]>([
    ["agent returned HTTP 409: conflict", true],
    ["agent returned HTTP 403: Already enrolled", true],
    ["agent returned HTTP 400: ALREADY ENROLLED", true],
    ["agent returned HTTP 502: control server answered 409 Conflict", true],
    ["HTTP 400: conflict (409)", true],
    ["timed out talking to the agent", false],
    ["agent returned HTTP 400: already-enrolled", false],
    ["agent returned HTTP 400: node 100.64.4.09", false],
    ["agent returned HTTP 400: enrolled already", false],
  ])("%j says already enrolled: %s", (text, enrolled) => {
    expect(saysAlreadyEnrolled(text)).toBe(enrolled);
  });
});
