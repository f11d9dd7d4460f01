// Every failure reaches the user as one line of text.

/**
 * A command that failed: the backend's error text, unchanged, as the message (the page shows it
 * as is), and the command it answered.
 */
export class CommandError extends Error {
  override readonly name = "CommandError";

  constructor(
    message: string,
    readonly command: string,
  ) {
    super(message);
  }
}

/** One line of text for any failure value. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  try {
    const json = JSON.stringify(e);
    // undefined, functions and symbols have no JSON form.
    if (typeof json === "string") return json;
  } catch {
    // Cycles and BigInts land here.
  }
  try {
    return String(e);
  } catch {
    // An object without a prototype has no string form either.
    return Object.prototype.toString.call(e);
  }
}

/** The first "HTTP ddd" status code anywhere in the failure's text, or null. */
export function httpStatusOf(e: unknown): number | null {
  const m = /HTTP (\d{3})/.exec(errorText(e));
  return m ? Number(m[1]) : null;
}

/** The agent's own message, without the "agent returned HTTP ddd:" the agent link puts first. */
export function stripAgentPrefix(e: unknown): string {
  return errorText(e).replace(/^agent returned HTTP \d{3}:\s*/, "");
}
