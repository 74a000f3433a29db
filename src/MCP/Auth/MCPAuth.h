#pragma once

namespace ombrel {
namespace platform {
class DefaultsStore;
}

/// The MCP server's bearer-token keeper over a user-defaults store.
class MCPAuth {
public:
    explicit MCPAuth(platform::DefaultsStore& defaults) : defaults_(defaults) {}

    platform::DefaultsStore& defaults() const { return defaults_; }

private:
    platform::DefaultsStore& defaults_;
};

}  // namespace ombrel
