// Reads the map of a running program as an outside agent would, with the MCP SDK's own
// Streamable HTTP client, over two sessions (each its own connections), and prints
// every tool's answer as one JSON line.
// Usage: node reads.mjs <server URL> <bearer token> <search query>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, query] = process.argv.slice(2);

async function connect() {
  const client = new Client({ name: "sdk-reads-client", version: "1.0.0" });
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  await client.connect(transport);
  return { client, transport };
}

/// A tool's answer: the JSON its text holds, or its text when it is not JSON.
async function call(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  const text = result.content?.[0]?.text ?? "";
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    value = text;
  }
  return { isError: result.isError === true, value };
}

const seen = {};
const first = await connect();
seen.ping = await first.client.ping();
seen.tools = (await first.client.listTools()).tools.map((t) => t.name);
seen.list_maps = await call(first.client, "list_maps");
seen.get_current_state = await call(first.client, "get_current_state");
await first.client.close();

const second = await connect();
seen.list_topics = await call(second.client, "list_topics");
const topics = Array.isArray(seen.list_topics.value) ? seen.list_topics.value : [];
if (topics.length > 0) seen.get_topic = await call(second.client, "get_topic", { branchId: topics[0].id });
seen.search_pages = await call(second.client, "search_pages", { query, mode: "fts" });
const pageId = seen.get_current_state.value?.currentSiteNode?.currentPageId;
if (pageId) seen.read_page_content = await call(second.client, "read_page_content", { pageId });
await second.client.close();

console.log(JSON.stringify(seen));
