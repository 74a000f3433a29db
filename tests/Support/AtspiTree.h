#pragma once

// Reads a program's accessibility tree as a screen reader does: over AT-SPI, on the
// accessibility bus that the session bus names (org.a11y.Bus). Every call is a blocking
// D-Bus call, so a test that reads its own process's tree reads it from a thread of its
// own while the main loop answers (`readOnOwnThread`).

#include <gio/gio.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

/// One object on the bus: the connection that serves it and its path.
struct AtspiRef {
    std::string bus;
    std::string path;
    bool operator==(const AtspiRef&) const = default;
};

/// What a screen reader learns of one object, and its children.
struct AtspiNode {
    AtspiRef ref;
    std::string name;
    std::string description;
    std::string role;  ///< AT-SPI's role name: "push button", "check box", …
    std::uint64_t states = 0;
    std::vector<std::string> actions;  ///< the names of its actions
    std::vector<AtspiRef> labelledBy;
    std::vector<AtspiRef> describedBy;
    std::vector<AtspiNode> children;

    /// The AT-SPI state numbers used here (AtspiStateType).
    enum State : int { enabled = 8, focusable = 11, focused = 12, selectable = 22, selected = 23, sensitive = 24,
                       showing = 25, visible = 30 };
    bool has(State state) const { return (states >> state) & 1U; }

    /// A role the user works rather than reads: buttons, switches, menus, fields…
    bool isControl() const;
    /// Without a name of its own: none, or the toolkit's stand-in (the object's type name,
    /// "GtkButton", "gtkmm__GtkSwitch").
    bool isUnnamed() const;
    /// Every node of the subtree, this one first, in tree order.
    void visit(const std::function<void(const AtspiNode&)>& each) const;
    /// The first node of the subtree `matches` holds for.
    const AtspiNode* find(const std::function<bool(const AtspiNode&)>& matches) const;
};

class AtspiBus {
public:
    /// The accessibility bus of the session, or nothing when no session names one.
    static std::optional<AtspiBus> connect();
    ~AtspiBus();
    AtspiBus(AtspiBus&& other) noexcept;
    AtspiBus& operator=(AtspiBus&&) = delete;
    AtspiBus(const AtspiBus&) = delete;

    /// The application root the process `pid` registered, once it has.
    std::optional<AtspiRef> applicationOf(pid_t pid);
    /// The subtree under `root`; `descend` says whether a node's children are read
    /// (a web page's own tree, say, is left out).
    AtspiNode read(const AtspiRef& root, const std::function<bool(const AtspiNode&)>& descend = {});
    /// Carries out the object's action `index`; whether the toolkit says it did.
    bool doAction(const AtspiRef& ref, int index);
    /// The object's extents in its window (x, y, width, height).
    std::optional<std::vector<int>> extents(const AtspiRef& ref);

private:
    explicit AtspiBus(GDBusConnection* connection) : connection_(connection) {}
    GVariant* call(const AtspiRef& ref, const char* interface, const char* method, GVariant* arguments,
                   const char* replyType);
    std::string stringProperty(const AtspiRef& ref, const char* name);
    GDBusConnection* connection_ = nullptr;
};

/// Runs `read` on a thread of its own while this thread's main loop turns, for a test
/// that reads the tree of its own process (whose toolkit answers on the main loop).
/// False when it did not finish within the display tests' deadline.
bool readOnOwnThread(const std::function<void()>& read);

/// Controls of `tree` (the toolkit lists only widgets that are not hidden) that have no
/// name, one line each: role, the name the toolkit gives, and the ancestors that locate it.
std::vector<std::string> unnamedControls(const AtspiNode& tree);
/// How many controls `tree` holds.
int controlCount(const AtspiNode& tree);

}  // namespace ombrel::test
