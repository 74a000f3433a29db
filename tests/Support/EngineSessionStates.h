#pragma once

// The web engine's serialised back/forward state, built as the engine builds it, for
// tests of what the program keeps of it.

#include <glib.h>

#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {

/// The form of one frame's state.
inline constexpr const char* kFrameFormat = "(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)";

/// A frame as the engine writes one: typed values in its form state, a pushed script
/// state, the body of the POST that loaded it and the given inner frames.
inline GVariant* engineFrame(const std::string& url, const std::string& typed, const std::vector<GVariant*>& inner,
                             const std::string& referrer = "") {
    GVariantBuilder documentState;
    g_variant_builder_init(&documentState, G_VARIANT_TYPE("as"));
    for (const char* part : {"\n\r\x0d", "input", "text", typed.c_str()}) g_variant_builder_add(&documentState, "s", part);
    const std::string pushed = "pushed:" + typed;
    GVariant* stateObject = g_variant_new_maybe(
        nullptr, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pushed.data(), pushed.size(), 1));
    const std::string posted = "username=ada&password=" + typed;
    GVariantBuilder elements;
    g_variant_builder_init(&elements, G_VARIANT_TYPE("a(uaysxmxmds)"));
    g_variant_builder_add_value(
        &elements, g_variant_new("(u@aysxmxmds)", 0u,
                                 g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, posted.data(), posted.size(), 1), "",
                                 gint64(0), FALSE, gint64(0), FALSE, 0.0, ""));
    GVariant* body =
        g_variant_new_maybe(nullptr, g_variant_new("(s@a(uaysxmxmds))", "application/x-www-form-urlencoded",
                                                   g_variant_builder_end(&elements)));
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (GVariant* frame : inner) g_variant_builder_add(&children, "v", frame);
    return g_variant_new("(ssss@as@mayxx(ii)d@m(sa(uaysxmxmds))@av)", url.c_str(), url.c_str(), referrer.c_str(),
                         "frame-name", g_variant_builder_end(&documentState), stateObject, gint64(11), gint64(12), 30,
                         1200, 1.5, body, g_variant_builder_end(&children));
}

/// The whole state in the engine's first (`withIds`) or second form.
inline std::string engineState(bool withIds, const std::vector<std::pair<std::string, GVariant*>>& entries, guint16 form) {
    const std::string frame = kFrameFormat;
    const std::string entryType = (withIds ? "(ts" : "(s") + frame + "u)";
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE(("a" + entryType).c_str()));
    guint64 id = 7;
    for (const auto& [title, mainFrame] : entries) {
        if (withIds)
            g_variant_builder_add_value(&list, g_variant_new(("(ts@" + frame + "u)").c_str(), id++, title.c_str(),
                                                             mainFrame, 1u));
        else
            g_variant_builder_add_value(&list, g_variant_new(("(s@" + frame + "u)").c_str(), title.c_str(), mainFrame, 1u));
    }
    GVariant* state = g_variant_ref_sink(
        g_variant_new(("(q@a" + entryType + "mu)").c_str(), form, g_variant_builder_end(&list), TRUE, 1u));
    std::string bytes(static_cast<const char*>(g_variant_get_data(state)), g_variant_get_size(state));
    g_variant_unref(state);
    return bytes;
}

}  // namespace ombrel::test
