#include "Platform/WebSessionState.h"

#include "Platform/Url.h"

#include <glib.h>

#include <memory>

namespace ombrel::platform {

namespace {

// The engine's forms: one frame's state (addresses, frame name, form-control values,
// pushed script state, sequence numbers, scroll, zoom, POST body, inner frames), an
// entry of form 2 (title, main frame, link policy) or of form 1 (an id before them),
// and the whole list (form number, entries, current index).
#define OMBREL_SESSION_POST_BODY "(sa(uaysxmxmds))"
#define OMBREL_SESSION_FRAME "(ssssasmayxx(ii)dm" OMBREL_SESSION_POST_BODY "av)"
constexpr const char* kSessionFrameType = OMBREL_SESSION_FRAME;
constexpr const char* kSessionFrameFormat = "(ssss@as@mayxx(ii)d@m" OMBREL_SESSION_POST_BODY "@av)";
constexpr const char* kSessionPostBodyType = OMBREL_SESSION_POST_BODY;
constexpr const char* kSessionStateTypes[] = {"(qa(s" OMBREL_SESSION_FRAME "u)mu)", "(qa(ts" OMBREL_SESSION_FRAME "u)mu)"};
#undef OMBREL_SESSION_FRAME
#undef OMBREL_SESSION_POST_BODY

/// Frames nest no deeper than this in what is kept (a page's frames rarely go past a few).
constexpr int kMaxSessionFrameDepth = 32;

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

VariantPtr child(GVariant* container, gsize index) { return VariantPtr(g_variant_get_child_value(container, index)); }

bool holdsUserInfoText(const char* address) { return *address && addressWithoutUserInfo(address) != address; }

/// The frame with its addresses, position and inner frames only; null when an address
/// carries user info.
GVariant* scrubbedFrame(GVariant* frame, int depth) {
    const char* addresses[4] = {};
    for (gsize i = 0; i < 4; ++i) g_variant_get_child(frame, i, "&s", &addresses[i]);
    // The frame's name (index 3) is no address.
    for (gsize i = 0; i < 3; ++i)
        if (holdsUserInfoText(addresses[i])) return nullptr;
    gint64 documentSequence = 0, itemSequence = 0;
    gint32 scrollX = 0, scrollY = 0;
    gdouble scale = 1;
    g_variant_get_child(frame, 6, "x", &documentSequence);
    g_variant_get_child(frame, 7, "x", &itemSequence);
    g_variant_get_child(frame, 8, "(ii)", &scrollX, &scrollY);
    g_variant_get_child(frame, 9, "d", &scale);

    GVariantBuilder inner;
    g_variant_builder_init(&inner, G_VARIANT_TYPE("av"));
    if (depth < kMaxSessionFrameDepth) {
        const auto children = child(frame, 11);
        const gsize count = g_variant_n_children(children.get());
        for (gsize i = 0; i < count; ++i) {
            const auto boxed = child(children.get(), i);
            const VariantPtr innerFrame(g_variant_get_variant(boxed.get()));
            if (!g_variant_is_of_type(innerFrame.get(), G_VARIANT_TYPE(kSessionFrameType))) continue;
            GVariant* kept = scrubbedFrame(innerFrame.get(), depth + 1);
            if (!kept) {
                g_variant_builder_clear(&inner);
                return nullptr;
            }
            g_variant_builder_add(&inner, "v", kept);
        }
    }
    return g_variant_new(kSessionFrameFormat, addresses[0], addresses[1], addresses[2],
                         addresses[3], g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0),
                         g_variant_new_maybe(G_VARIANT_TYPE("ay"), nullptr), documentSequence, itemSequence, scrollX,
                         scrollY, scale, g_variant_new_maybe(G_VARIANT_TYPE(kSessionPostBodyType), nullptr),
                         g_variant_builder_end(&inner));
}

}  // namespace

std::optional<std::string> scrubbedSessionState(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    VariantPtr state;
    bool firstForm = false;
    for (const char* type : kSessionStateTypes) {
        VariantPtr candidate(g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), data, FALSE)));
        if (!g_variant_is_normal_form(candidate.get())) continue;
        state = std::move(candidate);
        firstForm = type == kSessionStateTypes[1];
        break;
    }
    g_bytes_unref(data);
    if (!state) return std::nullopt;
    guint16 form = 0;
    g_variant_get_child(state.get(), 0, "q", &form);
    if (form != 1 && form != 2) return std::nullopt;

    const auto entries = child(state.get(), 1);
    const char* entryType = firstForm ? "(ts" : "(s";
    const std::string entryTypeText = std::string(entryType) + kSessionFrameType + "u)";
    GVariantBuilder kept;
    g_variant_builder_init(&kept, G_VARIANT_TYPE(("a" + entryTypeText).c_str()));
    const gsize count = g_variant_n_children(entries.get());
    for (gsize i = 0; i < count; ++i) {
        const auto entry = child(entries.get(), i);
        const gsize titleAt = firstForm ? 1 : 0;
        const auto title = child(entry.get(), titleAt);
        const auto frame = child(entry.get(), titleAt + 1);
        const auto policy = child(entry.get(), titleAt + 2);
        GVariant* scrubbed = scrubbedFrame(frame.get(), 0);
        if (!scrubbed) {
            g_variant_builder_clear(&kept);
            return std::nullopt;
        }
        // The tuple takes its own reference of each part (and takes the new frame over).
        const auto id = firstForm ? child(entry.get(), 0) : VariantPtr();
        GVariant* parts[4];
        gsize n = 0;
        if (id) parts[n++] = id.get();
        parts[n++] = title.get();
        parts[n++] = scrubbed;
        parts[n++] = policy.get();
        g_variant_builder_add_value(&kept, g_variant_new_tuple(parts, n));
    }
    const auto current = child(state.get(), 2);
    GVariant* top[3] = {g_variant_new_uint16(form), g_variant_builder_end(&kept), current.get()};
    const VariantPtr result(g_variant_ref_sink(g_variant_new_tuple(top, 3)));
    return std::string(static_cast<const char*>(g_variant_get_data(result.get())), g_variant_get_size(result.get()));
}

}  // namespace ombrel::platform
