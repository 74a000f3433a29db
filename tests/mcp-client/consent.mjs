// Calls one tool that waits for the user's consent, with the MCP SDK's own Streamable
// HTTP client, as an outside agent would, and prints the call's outcome as one JSON
// line. A line "cancel" on standard input cancels the call as the SDK does (it tells the
// server); killing the process is the other way a client goes.
// Usage: node consent.mjs <server URL> <bearer token> <tool>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, tool] = process.argv.slice(2);
const cancelling = new AbortController();
process.stdin.on("data", (bytes) => {
  if (String(bytes).includes("cancel")) cancelling.abort("the agent gave up");
});

const client = new Client({ name: "sdk-consent-client", version: "1.0.0" });
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
await client.connect(transport);
let outcome;
try {
  const result = await client.callTool({ name: tool, arguments: {} }, undefined, {
    signal: cancelling.signal,
    timeout: 10 * 60 * 1000,
  });
  outcome = { isError: result.isError === true, text: result.content?.[0]?.text ?? "" };
} catch (error) {
  outcome = { failed: String(error?.message ?? error) };
}
console.log(JSON.stringify(outcome));
await client.close();
process.exit(0);
