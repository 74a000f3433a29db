// Changes the map of a running program as an outside agent would, with the MCP SDK's own
// Streamable HTTP client: makes a topic, files two pages of the given site into it,
// renames it, moves a page into a second topic, pins it, merges the second topic back
// and deletes the topic the pages first came in. Asks too for a file address and for a
// local service the user never visited, both of which must be refused. Prints one JSON line per step as it
// goes ({"step", "isError", "value"}; a step waiting on the user's consent is announced
// first as {"waiting": tool}), then {"done": true}.
// Usage: node writes.mjs <server URL> <bearer token> <first page URL> <second page URL> <unvisited local URL>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, firstPage, secondPage, unvisitedPage] = process.argv.slice(2);

const client = new Client({ name: "sdk-writes-client", version: "1.0.0" });
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
await client.connect(transport);

/// Calls the tool (no time limit: a consent prompt waits for the user) and prints the answer.
async function step(name, tool, args, gated = false) {
  if (gated) console.log(JSON.stringify({ waiting: tool }));
  const result = await client.callTool({ name: tool, arguments: args }, undefined, { timeout: 10 * 60 * 1000 });
  const text = result.content?.[0]?.text ?? "";
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    value = text;
  }
  const answer = { step: name, isError: result.isError === true, value };
  console.log(JSON.stringify(answer));
  return answer;
}

const topics = (await step("list_topics", "list_topics", {})).value;
const original = topics.find((t) => t.pageCount >= 1);
const created = (await step("create_topic", "create_topic", { name: "Kite research" })).value;
const first = (await step("add_first", "add_page_to_topic", { branchId: created.branchId, url: firstPage })).value;
const second = (await step("add_second", "add_page_to_topic", { branchId: created.branchId, url: secondPage })).value;
await step("add_file", "add_page_to_topic", { branchId: created.branchId, url: "file:///etc/passwd" });
await step("add_unvisited", "add_page_to_topic", { branchId: created.branchId, url: unvisitedPage });
await step("rename_topic", "rename_topic", { branchId: created.branchId, newName: "Kite notes" });
const scratch = (await step("create_scratch", "create_topic", { name: "Kite shops" })).value;
await step("move_page", "move_page_to_topic", { pageId: second.pageId, toBranchId: scratch.branchId });
await step("pin_page", "pin_page", { pageId: second.pageId });
await step(
  "merge_topics",
  "merge_topics",
  { sourceBranchId: scratch.branchId, targetBranchId: created.branchId },
  true,
);
if (original) await step("delete_topic", "delete_topic", { branchId: original.id }, true);
await step("get_topic", "get_topic", { branchId: created.branchId });
console.log(JSON.stringify({ done: true, first: first.pageId, second: second.pageId, topic: created.branchId }));
await client.close();
