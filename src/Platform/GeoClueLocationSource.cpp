/*
 * Turns GeoClue's asynchronous client into location fixes and authorization changes for a
 * delegate. A request or a start of updates calls `ensureClient`, whose callback ends in
 * `clientReady`; from there, and on each later location change, `deliverCurrent` passes a fix on.
 * The flags `oneShotWaiting_` and `updating_` say who still needs the client, and
 * `releaseClientIfIdle` drops it when neither is set. The weak `self_` handle lets a late callback
 * find out that the source has gone.
 */
#include "Platform/GeoClueLocationSource.h"

#include "Platform/AppIdentity.h"
#include "Platform/Log.h"

#include <cmath>
#include <limits>

#include <geoclue.h>

namespace ombrel::platform {

// One connection attempt and what comes of it. `simple` is null until the callback succeeds, and
// `starting` stays true until `clientReady` accepts the client. The destructor cancels a call
// still under way and disconnects the handler before giving up its reference, since that handler
// holds a raw pointer to the source.
struct GeoClueLocationSource::Client {
    GCancellable* cancellable = g_cancellable_new();
    GClueSimple* simple = nullptr;
    gulong handler = 0;
    bool starting = true;

    ~Client() {
        g_cancellable_cancel(cancellable);
        if (simple) {
            if (handler) g_signal_handler_disconnect(simple, handler);
            g_object_unref(simple);
        }
        g_object_unref(cancellable);
    }
};

namespace {

// Callback data that does not keep the source alive. The source holds the only lasting strong
// pointer, so `lock` fails once it is destroyed.
struct Pending {
    std::weak_ptr<GeoClueLocationSource*> self;
};

LocationFix fixFrom(GClueLocation* location) {
    LocationFix fix;
    fix.latitude = gclue_location_get_latitude(location);
    fix.longitude = gclue_location_get_longitude(location);
    fix.horizontalAccuracy = gclue_location_get_accuracy(location);
    const double altitude = gclue_location_get_altitude(location);
    // GeoClue writes -G_MAXDOUBLE for an unknown altitude and gives no vertical accuracy:
    // a known altitude is taken as good to the horizontal accuracy.
    if (altitude > -std::numeric_limits<double>::max()) {
        fix.altitude = altitude;
        fix.verticalAccuracy = fix.horizontalAccuracy;
    }
    fix.course = gclue_location_get_heading(location);
    fix.speed = gclue_location_get_speed(location);
    // The stamp is a pair of seconds and microseconds: (1700000000, 250000) becomes 1700000000.25.
    // Without a stamp the current wall-clock time, in the same unit, takes its place.
    if (GVariant* stamp = gclue_location_get_timestamp(location)) {
        guint64 seconds = 0, micros = 0;
        g_variant_get(stamp, "(tt)", &seconds, &micros);
        fix.timestamp = static_cast<double>(seconds) + static_cast<double>(micros) / 1e6;
    } else {
        fix.timestamp = static_cast<double>(g_get_real_time()) / 1e6;
    }
    return fix;
}

}  // namespace

std::unique_ptr<LocationSource> makeSystemLocationSource() {
    return std::make_unique<GeoClueLocationSource>(kApplicationId);
}

GeoClueLocationSource::GeoClueLocationSource(std::string desktopId)
    : desktopId_(std::move(desktopId)), self_(std::make_shared<GeoClueLocationSource*>(this)) {}

// The handle expires before `client_` is destroyed and cancels its call, so the callback that
// follows sees no source.
GeoClueLocationSource::~GeoClueLocationSource() { self_.reset(); }

void GeoClueLocationSource::requestAuthorization() { ensureClient(); }

// With a client already running, its last known location answers at once. Otherwise the flag stays
// set until `clientReady` or a location change brings a fix.
void GeoClueLocationSource::requestLocation() {
    oneShotWaiting_ = true;
    ensureClient();
    if (client_ && client_->simple) deliverCurrent();
}

void GeoClueLocationSource::startUpdating() {
    updating_ = true;
    ensureClient();
}

void GeoClueLocationSource::stopUpdating() {
    updating_ = false;
    releaseClientIfIdle();
}

void GeoClueLocationSource::releaseClientIfIdle() {
    // A client that is still starting is kept, because the callback writes into `client_`. A stop
    // during the start therefore takes effect only after the client is ready and a location has
    // been delivered.
    if (!updating_ && !oneShotWaiting_ && client_ && !client_->starting) client_.reset();
}

void GeoClueLocationSource::ensureClient() {
    if (client_) return;
    client_ = std::make_unique<Client>();
    // Freed by the callback, which always runs (cancelled or not).
    auto* pending = std::make_unique<Pending>(Pending{self_}).release();
    // The accuracy level is fixed here: `setHighAccuracy` called while a client exists counts only
    // for the next one.
    gclue_simple_new(
        desktopId_.c_str(), highAccuracy_ ? GCLUE_ACCURACY_LEVEL_EXACT : GCLUE_ACCURACY_LEVEL_STREET,
        client_->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> hold(static_cast<Pending*>(data));
            GError* error = nullptr;
            GClueSimple* simple = gclue_simple_new_finish(result, &error);
            const auto self = hold->self.lock();
            if (!self) {
                // The finish call handed over a reference that no `Client` will take, so it is
                // dropped here.
                if (simple) g_object_unref(simple);
                if (error) g_error_free(error);
                return;
            }
            GeoClueLocationSource& source = **self;
            if (!simple) {
                const bool refused = error && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
                const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                // Copied before the error that owns the text is freed.
                const std::string message = error ? error->message : "no answer";
                if (error) g_error_free(error);
                // Cancelling comes from the destruction of a `Client`, so there is no attempt left
                // to report on.
                if (!cancelled) source.clientReady(false, message, refused);
                return;
            }
            source.client_->simple = simple;
            source.client_->handler = g_signal_connect(
                simple, "notify::location",
                G_CALLBACK(+[](GObject*, GParamSpec*, gpointer me) {
                    static_cast<GeoClueLocationSource*>(me)->deliverCurrent();
                }),
                &source);
            source.clientReady(true, {}, false);
        },
        pending);
}

// Ends a connection attempt. Failure drops the client, so the next request starts afresh. A
// refusal is told through `authorizationChanged` alone, and only if the state changed; other
// failures call `failed`. For example, no answer while the state is `notDetermined` calls only
// `failed`.
void GeoClueLocationSource::clientReady(bool ok, const std::string& message, bool refused) {
    if (!ok) {
        logLine("🛰️ Geolocation: the desktop's location service did not answer: " + message);
        client_.reset();
        oneShotWaiting_ = false;
        const auto before = authorization_;
        authorization_ = refused ? LocationAuthorization::refused : LocationAuthorization::notDetermined;
        if (before != authorization_ && delegate_.authorizationChanged) delegate_.authorizationChanged();
        if (!refused && delegate_.failed) delegate_.failed("Location services are unavailable on this system");
        return;
    }
    client_->starting = false;
    const auto before = authorization_;
    authorization_ = LocationAuthorization::authorized;
    if (before != authorization_ && delegate_.authorizationChanged) delegate_.authorizationChanged();
    // The delegate may have called `stopUpdating` just above, which can release the client now
    // that `starting` is false.
    if (client_) deliverCurrent();
}

void GeoClueLocationSource::deliverCurrent() {
    if (!client_ || !client_->simple) return;
    GClueLocation* location = gclue_simple_get_location(client_->simple);
    // No position is known yet: a waiting one-shot stays set, and the "notify::location" handler
    // calls again later.
    if (!location) return;
    const auto fix = fixFrom(location);
    // Cleared before the release check, so a client made for this one request can go after
    // delivery.
    oneShotWaiting_ = false;
    if (delegate_.locations) delegate_.locations({fix});
    releaseClientIfIdle();
}

}  // namespace ombrel::platform
