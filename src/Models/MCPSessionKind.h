#pragma once

namespace ombrel {

/// Who runs an MCP session: an outside client, or the application's own agent (whose
/// prompts the chat panel presents). Known from how the session was opened, never
/// from the name a client declares.
enum class MCPSessionKind { external, applicationAgent };

}  // namespace ombrel
