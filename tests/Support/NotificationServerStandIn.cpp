/*
 * Puts an object on the session bus that answers the desktop notification calls and records what
 * it was asked to show. The constructor connects, registers the object and then requests the name;
 * the name arrives later through a callback, so the main context has to run before ownsName()
 * turns true. Incoming calls pass through onMethodCall to methodCall, which updates the shown list
 * and replies. click() goes the other way and sends a signal to the clients.
 */
#include "Support/NotificationServerStandIn.h"

#include <gio/gio.h>

#include <stdexcept>

namespace ombrel::test {

namespace {

// GDBus checks incoming calls against this description before the handler runs, so a method not
// listed here, or one with other argument types, is refused without reaching methodCall. The
// handler's format strings must match these signatures.
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)XML";

// Matches the callback type GDBus expects and forwards to the static member, which can reach the
// private state. The header declares only GDBusConnection, so the other GLib pointers travel as
// void* and are cast back there.
void onMethodCall(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                  const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    NotificationServerStandIn::methodCall(connection, sender, path, interface, method, parameters, invocation, self);
}

}  // namespace

void NotificationServerStandIn::methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                           void* rawParameters, void* rawInvocation, void* rawSelf) {
    auto* self = static_cast<NotificationServerStandIn*>(rawSelf);
    auto* parameters = static_cast<GVariant*>(rawParameters);
    auto* invocation = static_cast<GDBusMethodInvocation*>(rawInvocation);
    const std::string name = method;
    if (name == "Notify") {
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
        // The "&s" strings point into parameters and must not be freed; they are copied into shown
        // below. "as" allocates an iterator and "@a{sv}" takes a reference, so both are released
        // after use. The hints and the timeout are unpacked but not recorded.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                      &timeout);
        Shown shown;
        // Zero means a new notification, which takes the next number, starting at 1. Any other
        // value is reused as the id: after ids 1 and 2, a call replacing 1 gets 1 again and the
        // next new one gets 3. A replacement is added as a further entry, so the list keeps the
        // full order of calls and may hold an id twice.
        shown.id = replaces ? replaces : self->nextId_++;
        shown.appName = app;
        shown.summary = summary;
        shown.body = body;
        const char* action = nullptr;
        while (g_variant_iter_loop(actions, "&s", &action)) shown.actions.emplace_back(action);
        g_variant_iter_free(actions);
        g_variant_unref(hints);
        self->shown_.push_back(shown);
        // The client needs this id to close the notification later or to match a click to it.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", shown.id));
    } else if (name == "CloseNotification") {
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        // Marks every entry with the id, replaced ones included. An unknown id changes nothing and
        // still gets a normal reply.
        for (auto& shown : self->shown_)
            if (shown.id == id) shown.closed = true;
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "GetCapabilities") {
        // "^as" reads a null-terminated array, so the final nullptr has to stay.
        const char* capabilities[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else {
        // GetServerInformation is the one declared method left for this branch.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "ombrel-tests", "ombrel", "1.0", "1.2"));
    }
}

NotificationServerStandIn::NotificationServerStandIn() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) throw std::runtime_error(std::string("no session bus: ") + (error ? error->message : "?"));
    // A connection of its own, as a separate server process would have.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection_) throw std::runtime_error(std::string("cannot reach the session bus: ") + error->message);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The two null entries are the property getter and setter; the interface declares no
    // properties.
    static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                      info->interfaces[0], &vtable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the parsed tree
    // can be released here.
    g_dbus_node_info_unref(info);
    // Requested after the object is registered, so a client that finds the name also finds the
    // object. Without flags, a name held by another owner is not taken over, and ownsName_ stays
    // false until the bus grants it.
    owner_ = g_bus_own_name_on_connection(
        connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<NotificationServerStandIn*>(self)->ownsName_ = true; },
        nullptr, this, nullptr);
}

NotificationServerStandIn::~NotificationServerStandIn() {
    // The name goes first, so clients stop finding the server before its object disappears. The
    // connection is closed last because both steps before it still use it.
    if (owner_) g_bus_unown_name(owner_);
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    if (connection_) {
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
}

void NotificationServerStandIn::click(std::uint32_t id) {
    // The null destination broadcasts the signal to whoever subscribed. The id is not looked up in
    // the shown list.
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, "default"),
                                  nullptr);
    // Waits until the signal is written to the bus, so it does not linger in the send queue after
    // click() returns.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

}  // namespace ombrel::test
