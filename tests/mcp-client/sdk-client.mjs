// Drives an MCP server with the MCP SDK's own Streamable HTTP client, as an outside
// agent would, and prints what it saw as one JSON line.
// Usage: node sdk-client.mjs <server URL> <bearer token> [tool to call]
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, tool = "echo"] = process.argv.slice(2);

function connectWith(bearer) {
  const client = new Client({ name: "sdk-test-client", version: "1.0.0" });
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${bearer}` } },
  });
  return { client, transport, connecting: client.connect(transport) };
}

const seen = {};
const { client, transport, connecting } = connectWith(token);
await connecting;
seen.serverInfo = client.getServerVersion();
seen.protocolVersion = transport.protocolVersion ?? null;
seen.hasInstructions = typeof client.getInstructions() === "string";
seen.sessionId = transport.sessionId ?? null;
seen.tools = (await client.listTools()).tools.map((t) => t.name);
seen.ping = await client.ping();
seen.call = await client.callTool({ name: tool, arguments: { topic: "Rust", count: 2 } });
await transport.terminateSession();
seen.sessionAfterTerminate = transport.sessionId ?? null;
await client.close();

const wrong = connectWith("0".repeat(64));
try {
  await wrong.connecting;
  seen.wrongToken = "connected";
} catch (error) {
  seen.wrongToken = error.code ?? String(error.message);
}
await wrong.client.close();

console.log(JSON.stringify(seen));
