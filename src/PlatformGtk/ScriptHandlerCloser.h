#pragma once

#include <map>
#include <optional>
#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace ombrel::platform::gtk {

/// Closes script-message handlers of one content manager to a page that floods them:
/// a closed handler is unregistered, so the page's posts to it fail in the page and
/// nothing of them crosses to this process any more; the view registers it again when
/// it commits its next load. Main thread only.
class ScriptHandlerCloser {
public:
    explicit ScriptHandlerCloser(WebKitUserContentManager* content) : content_(content) {}
    ScriptHandlerCloser(const ScriptHandlerCloser&) = delete;
    ScriptHandlerCloser& operator=(const ScriptHandlerCloser&) = delete;

    /// Closes `name`, registered in `world` (none: the page's); false when it was closed already.
    bool close(const std::string& name, const std::optional<std::string>& world);
    bool isClosed(const std::string& name) const { return closed_.count(name) > 0; }
    /// Registers every closed handler again.
    void reopen();
    /// Forgets the closed handlers without registering them (they were registered afresh).
    void forget();

private:
    WebKitUserContentManager* content_;
    std::map<std::string, std::optional<std::string>> closed_;  // name -> world
};

}  // namespace ombrel::platform::gtk
