// Built-in values the page shows or falls back to. Kept in one place so the
// sign-in forms, the agent-not-running instructions and the settings view
// never drift apart.

/** The hosted control service: initial control server and its placeholder. */
export const DEFAULT_CONTROL_URL = "https://login.kovalix.net";

/** Prefix of the control server's pre-auth keys, shown in placeholders. */
export const AUTH_KEY_PREFIX = "kvk-auth-";

/** Example STUN server, shown as placeholder and in the host:port hint. */
export const EXAMPLE_STUN = "stun.example.net:3478";

/** Generic address shown as the e-mail field's placeholder. */
export const EXAMPLE_EMAIL = "you@example.com";
