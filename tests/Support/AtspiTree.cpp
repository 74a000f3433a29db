/*
 * Builds an in-memory copy of a program's accessibility tree from D-Bus replies and picks out the
 * controls in it that lack a name. The path starts with `AtspiBus::connect`, goes on to
 * `applicationOf`, which turns a process id into a root reference, and then to `read`, which fills
 * `AtspiNode` values recursively. The finished tree holds copies, so `find`, `unnamedControls` and
 * `controlCount` work on it without the bus, while `doAction` and `extents` go back to the bus
 * with a node's `ref`. A failed call shows up only as an empty or false result, without its cause.
 */
#include "Support/AtspiTree.h"

#include <atomic>
#include <regex>
#include <thread>

namespace ombrel::test {

namespace {

constexpr const char* kAtspiAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kAtspiAction = "org.a11y.atspi.Action";
// The limit for one call, not for a whole tree: `read` makes up to seven calls per node.
constexpr int kAtspiCallMilliseconds = 30000;

// AtspiRelationType.
constexpr unsigned kRelationLabelledBy = 2;
constexpr unsigned kRelationDescribedBy = 17;

// The "&" formats lend pointers into the variant being walked; `AtspiRef` copies them into
// strings, so the caller may free the iterator and the reply as soon as this returns. Freeing both
// stays the caller's job.
std::vector<AtspiRef> refsIn(GVariantIter* iter) {
    std::vector<AtspiRef> refs;
    const char* bus = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &bus, &path)) refs.push_back({bus, path});
    return refs;
}

}  // namespace

bool AtspiNode::isControl() const {
    // The toolkit's role names (GTK's own: "text box" where AT-SPI says "entry").
    static const char* const kControlRoles[] = {
        "button",   "toggle button", "check box", "checkbox",  "radio",     "radio button", "switch",
        "combo box", "spin button",  "slider",    "text box",  "search box", "entry",       "text",
        "password text", "link",     "menu item", "menu item checkbox", "menu item radio", "tab",
        "list item", "tree item",   "grid cell"};
    for (const char* control : kControlRoles)
        if (role == control) return true;
    return false;
}

bool AtspiNode::isUnnamed() const {
    // The toolkit names a nameless object after its type.
    static const std::regex typeName("^(gtkmm__)?(Gtk|Gdk|WebKit|Adw)[A-Za-z0-9_]*$|^gtkmm__CustomObject_.*$");
    // The whole name must match: "GtkButton" counts as unnamed, "Gtk button" does not, because a
    // space is outside the pattern.
    return name.empty() || std::regex_match(name, typeName);
}

void AtspiNode::visit(const std::function<void(const AtspiNode&)>& each) const {
    each(*this);
    for (const auto& child : children) child.visit(each);
}

// Depth first, stopping at the first match. The pointer leads into this tree, so it holds only
// while the tree lives and its `children` are not changed.
const AtspiNode* AtspiNode::find(const std::function<bool(const AtspiNode&)>& matches) const {
    if (matches(*this)) return this;
    for (const auto& child : children)
        if (const auto* found = child.find(matches)) return found;
    return nullptr;
}

std::optional<AtspiBus> AtspiBus::connect() {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  kAtspiCallMilliseconds, nullptr, &error);
    // The session bus is needed only to ask for the address. Its connection is shared within the
    // process, so this drops our reference and does not close it for others.
    g_object_unref(session);
    if (!reply) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const char* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    // `address` points into `reply`, so the reply is released only after this call. The
    // message-bus flag makes GIO send the opening Hello, without which a bus daemon does not
    // accept other calls.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_variant_unref(reply);
    if (!bus) {
        g_clear_error(&error);
        return std::nullopt;
    }
    return AtspiBus(bus);
}

AtspiBus::~AtspiBus() {
    // Null once the object has been moved from, as happens when `connect` wraps its result in the
    // optional; the reference is then released once, by the new owner.
    if (connection_) g_object_unref(connection_);
}

AtspiBus::AtspiBus(AtspiBus&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }

// Returns a reply the caller must unref, or null on an error, a timeout or a reply of another type
// than `replyType`. Floating `arguments` are consumed by the call, so callers never release them.
GVariant* AtspiBus::call(const AtspiRef& ref, const char* interface, const char* method, GVariant* arguments,
                         const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, ref.bus.c_str(), ref.path.c_str(), interface, method,
                                                  arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                  kAtspiCallMilliseconds, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

std::string AtspiBus::stringProperty(const AtspiRef& ref, const char* name) {
    GVariant* reply = call(ref, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAtspiAccessible, name),
                           "(v)");
    if (!reply) return {};
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The text is copied before the two unrefs, since the string belongs to `value`. A property
    // that is not a string reads as empty, like a failed call.
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
}

// The registry's children are application roots without process ids, so the bus daemon is asked
// which process owns each root's connection.
std::optional<AtspiRef> AtspiBus::applicationOf(pid_t pid) {
    const AtspiRef registry{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    GVariant* reply = call(registry, kAtspiAccessible, "GetChildren", nullptr, "(a(so))");
    if (!reply) return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(so))", &iter);
    const auto apps = refsIn(iter);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    for (const auto& app : apps) {
        GError* error = nullptr;
        GVariant* owner = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", app.bus.c_str()), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kAtspiCallMilliseconds, nullptr, &error);
        g_clear_error(&error);
        // An application can leave the bus after the list was fetched; it is passed over so that
        // the rest are still tried.
        if (!owner) continue;
        guint32 found = 0;
        g_variant_get(owner, "(u)", &found);
        g_variant_unref(owner);
        if (static_cast<pid_t>(found) == pid) return app;
    }
    return std::nullopt;
}

// Each field comes from its own call, and a failed one leaves that field at its default. An empty
// field therefore does not tell a missing value from a failed call.
AtspiNode AtspiBus::read(const AtspiRef& root, const std::function<bool(const AtspiNode&)>& descend) {
    AtspiNode node;
    node.ref = root;
    node.name = stringProperty(root, "Name");
    node.description = stringProperty(root, "Description");
    if (GVariant* reply = call(root, kAtspiAccessible, "GetRoleName", nullptr, "(s)")) {
        const char* role = nullptr;
        g_variant_get(reply, "(&s)", &role);
        node.role = role;
        g_variant_unref(reply);
    }
    if (GVariant* reply = call(root, kAtspiAccessible, "GetState", nullptr, "(au)")) {
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(au)", &iter);
        guint32 word = 0;
        // The state set comes as 32-bit words, low word first: state 25 is bit 25 of the first
        // word, state 33 would be bit 1 of the second. The widening cast must precede the shift,
        // as shifting a 32-bit value by 32 is undefined, and the bound of two words keeps the
        // shift within 64 bits.
        for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &word); ++i)
            node.states |= static_cast<std::uint64_t>(word) << (32 * i);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
    }
    if (GVariant* reply = call(root, kAtspiAccessible, "GetRelationSet", nullptr, "(a(ua(so)))")) {
        GVariantIter* relations = nullptr;
        g_variant_get(reply, "(a(ua(so)))", &relations);
        guint32 type = 0;
        GVariantIter* targets = nullptr;
        while (g_variant_iter_next(relations, "(ua(so))", &type, &targets)) {
            auto refs = refsIn(targets);
            // Each turn of the loop hands out a new `targets` iterator, so it is freed here and
            // not once after the loop.
            g_variant_iter_free(targets);
            if (type == kRelationLabelledBy) node.labelledBy = std::move(refs);
            if (type == kRelationDescribedBy) node.describedBy = std::move(refs);
        }
        g_variant_iter_free(relations);
        g_variant_unref(reply);
    }
    // Actions keep the order of the reply, so a name's position in `actions` is the index to give
    // `doAction`.
    if (GVariant* reply = call(root, kAtspiAction, "GetActions", nullptr, "(a(sss))")) {
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(a(sss))", &iter);
        const char* name = nullptr;
        const char* description = nullptr;
        const char* keys = nullptr;
        while (g_variant_iter_next(iter, "(&s&s&s)", &name, &description, &keys)) node.actions.emplace_back(name);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
    }
    // Asked once the node's own fields are filled, so `descend` can judge by role, name or states,
    // but it always sees `children` empty. A refused node stays in the tree as a leaf.
    if (descend && !descend(node)) return node;
    if (GVariant* reply = call(root, kAtspiAccessible, "GetChildren", nullptr, "(a(so))")) {
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(a(so))", &iter);
        const auto children = refsIn(iter);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        for (const auto& child : children) node.children.push_back(read(child, descend));
    }
    return node;
}

bool AtspiBus::doAction(const AtspiRef& ref, int index) {
    GVariant* reply = call(ref, kAtspiAction, "DoAction", g_variant_new("(i)", index), "(b)");
    // False covers both a call that failed and an action the toolkit declined.
    if (!reply) return false;
    gboolean done = FALSE;
    g_variant_get(reply, "(b)", &done);
    g_variant_unref(reply);
    return done;
}

std::optional<std::vector<int>> AtspiBus::extents(const AtspiRef& ref) {
    // ATSPI_COORD_TYPE_WINDOW
    GVariant* reply = call(ref, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 1U), "((iiii))");
    if (!reply) return std::nullopt;
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(reply, "((iiii))", &x, &y, &width, &height);
    g_variant_unref(reply);
    return std::vector<int>{x, y, width, height};
}

bool readOnOwnThread(const std::function<void()>& read) {
    // Atomic because the reader writes it while this thread polls it. It is set before the wakeup,
    // so the iteration that the wakeup ends finds it true; the other way round, the loop could go
    // back to sleep with nothing left to wake it. The reader uses this local by reference, so it
    // must be joined before the function returns.
    std::atomic<bool> done = false;
    std::thread reader([&] {
        read();
        done = true;
        g_main_context_wakeup(nullptr);
    });
    // The display tests' deadline (DisplayWait.h's kDisplayWaitSeconds), which only a fault reaches.
    const gint64 deadline = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
    while (!done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    // A reader past the deadline still ends once its calls time out.
    reader.join();
    return done;
}

namespace {

/// The first named label or control at or under `node` (what sits beside a control).
std::string firstNameUnder(const AtspiNode& node) {
    // "label" is not among the control roles, hence its own test. A nameless node is searched
    // further down, and an empty string means nothing was found.
    if (!node.isUnnamed() && (node.role == "label" || node.isControl())) return node.name;
    for (const auto& child : node.children)
        if (auto name = firstNameUnder(child); !name.empty()) return name;
    return "";
}

// `path` holds one entry per ancestor, outermost first, "" for a nameless one. With path
// {"Settings", "", "Sound"} and an earlier sibling label "Volume", a nameless button gives: button
// "GtkButton" after "Volume" in "Sound" in "Settings".
void collectUnnamed(const AtspiNode& node, const AtspiNode* parent, std::vector<std::string>& path,
                    std::vector<std::string>& out) {
    if (node.isControl() && node.isUnnamed()) {
        std::string line = node.role + " \"" + node.name + "\"";
        if (!node.description.empty()) line += " (" + node.description + ")";
        // What stands beside it, and the nearest named ancestors, to find it by.
        if (parent)
            for (const auto& sibling : parent->children) {
                // Compared by address, which works because `node` is a reference to an element of
                // this same vector. Only earlier siblings are named, the nearest last.
                if (&sibling == &node) break;
                if (auto name = firstNameUnder(sibling); !name.empty()) line += " after \"" + name + "\"";
            }
        int shown = 0;
        for (auto it = path.rbegin(); it != path.rend() && shown < 2; ++it)
            if (!it->empty()) {
                line += " in \"" + *it + "\"";
                ++shown;
            }
        out.push_back(line);
    }
    // Pushed after the line is built, so a node is not listed as its own ancestor, and popped
    // after its children, so siblings see the same path. Children of a reported control are still
    // searched.
    path.push_back(node.isUnnamed() ? "" : node.name);
    for (const auto& child : node.children) collectUnnamed(child, &node, path, out);
    path.pop_back();
}

}  // namespace

std::vector<std::string> unnamedControls(const AtspiNode& tree) {
    std::vector<std::string> path;
    std::vector<std::string> out;
    collectUnnamed(tree, nullptr, path, out);
    return out;
}

int controlCount(const AtspiNode& tree) {
    int count = 0;
    // A `std::function`, since a lambda held in `auto` could not call itself by name. The root
    // counts too if it is a control.
    std::function<void(const AtspiNode&)> walk = [&](const AtspiNode& node) {
        if (node.isControl()) ++count;
        for (const auto& child : node.children) walk(child);
    };
    walk(tree);
    return count;
}

}  // namespace ombrel::test
