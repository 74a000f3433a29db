/*
 * Reads dropped payloads and supplies the one for a dragged page. Reading is a chain of
 * asynchronous steps, from drop to stream to bytes, each callback holding the object it has to
 * finish; a GLib error on the way ends in an empty result. The drag source encodes its payload
 * when a drag starts.
 */
#include "Views/DropPayload.h"

#include "App/MapDragPayloads.h"

#include <gdkmm/contentprovider.h>
#include <giomm/asyncresult.h>
#include <giomm/inputstream.h>
#include <glibmm/bytes.h>
#include <glibmm/main.h>

namespace ombrel::views {

// Each path ends in one call of done. Nothing here calls the drop's finish(), so that stays with
// the caller.
void readDropPayload(const Glib::RefPtr<Gdk::Drop>& drop, const std::string& mime,
                     std::function<void(std::optional<std::string>)> done) {
    drop->read_async({mime}, Glib::PRIORITY_DEFAULT, [drop, done](Glib::RefPtr<Gio::AsyncResult>& result) {
        Glib::RefPtr<Gio::InputStream> stream;
        try {
            Glib::ustring type;
            stream = drop->read_finish(result, type);
        } catch (const Glib::Error&) {
        }
        if (!stream) {
            done(std::nullopt);
            return;
        }
        // One byte more than the limit is asked for, so an offer that is too large can show
        // itself: with a limit of 1000, a read that returns 1001 bytes is refused and one of 1000
        // is accepted.
        stream->read_bytes_async(drag::maxPayloadBytes() + 1,
                                 [stream, done](Glib::RefPtr<Gio::AsyncResult>& readResult) {
                                     std::optional<std::string> text;
                                     try {
                                         const auto bytes = stream->read_bytes_finish(readResult);
                                         gsize size = 0;
                                         const auto* data = static_cast<const char*>(bytes->get_data(size));
                                         if (data && size <= drag::maxPayloadBytes()) text = std::string(data, size);
                                     } catch (const Glib::Error&) {
                                     }
                                     // The text is already copied, so errors on closing are
                                     // dropped and done does not wait for it.
                                     stream->close_async([stream](Glib::RefPtr<Gio::AsyncResult>& r) {
                                         try {
                                             stream->close_finish(r);
                                         } catch (const Glib::Error&) {
                                         }
                                     });
                                     done(std::move(text));
                                 });
    });
}

Glib::RefPtr<Gtk::DragSource> pageDragSource(const Uuid& pageId, const Uuid& siteNodeId) {
    auto drag = Gtk::DragSource::create();
    drag->set_actions(Gdk::DragAction::MOVE);
    // Runs as a drag begins, ahead of the default handler because the last argument is false.
    drag->signal_prepare().connect(
        [pageId, siteNodeId](double, double) {
            const std::string payload = drag::encode(drag::Kind::page, {pageId, siteNodeId});
            return Gdk::ContentProvider::create(drag::contentType(drag::Kind::page),
                                                Glib::Bytes::create(payload.data(), payload.size()));
        },
        false);
    return drag;
}

}  // namespace ombrel::views
