import { test } from "node:test";
import { makeEnv, startApp, startMockAgent } from "/work/main/tests/e2e/lib/kova.mjs";
test("probe", async () => {
  const env = await makeEnv();
  const agent = await startMockAgent(env, { state: "needs_login" });
  const app = await startApp(env, { agent });
  await new Promise((r) => setTimeout(r, 4000));
  console.log(await app.execute("return document.documentElement.outerHTML.slice(0, 3000)"));
  await app.screenshot("/tmp/probe.png");
  console.log(app.log().slice(-2000));
  await app.stop(); await agent.stop(); await env.cleanup();
});
