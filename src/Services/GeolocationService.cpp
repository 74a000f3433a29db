/*
 * Shares one location source among one-shot waiters and named streams. One-shots asked for before
 * authorization is decided wait in a deferred list, while streams go straight into the handler
 * map. The source's reports come back through the main loop: a fix or failure goes to deliver, and
 * an authorization change starts or ends what was waiting. Handlers may call back into the
 * service, so lists are moved out or copied before any handler runs.
 */
#include "Services/GeolocationService.h"

#include "Platform/Scheduler.h"

namespace ombrel {

using platform::LocationAuthorization;

namespace {
GeolocationService* sharedGeolocationOverride = nullptr;

// The source's reports are handled on a later turn of the main loop, never inside
// the call that caused them.
void onMainLater(std::function<void()> job) {
    if (platform::Scheduler::hasMain()) platform::Scheduler::main().post(std::move(job));
    else job();
}
}  // namespace

GeolocationService::GeolocationService(std::unique_ptr<platform::LocationSource> source)
    : source_(std::move(source)), self_(std::make_shared<GeolocationService*>(this)) {
    // Queued jobs hold a weak pointer, so a report that runs after the service is destroyed does
    // nothing. Arguments are captured by value because the job can outlive the source's call.
    std::weak_ptr<GeolocationService*> weak = self_;
    auto later = [weak](auto job) {
        return [weak, job](auto&&... args) {
            onMainLater([weak, job, args...] {
                if (const auto self = weak.lock()) job(**self, args...);
            });
        };
    };
    platform::LocationSource::Delegate delegate;
    delegate.locations = later([](GeolocationService& self, const std::vector<platform::LocationFix>& fixes) {
        // An empty batch completes no waiter; of a longer one, just the last fix is kept and
        // delivered.
        if (fixes.empty()) return;
        self.lastFix_ = fixes.back();
        self.deliver(fixes.back());
    });
    delegate.failed = later([](GeolocationService& self, const std::string& message) {
        self.failDeferred(message);
        self.deliver(GeoError::unavailable(message));
    });
    delegate.authorizationChanged = later([](GeolocationService& self) { self.authorizationChanged(); });
    source_->setDelegate(std::move(delegate));
}

GeolocationService::~GeolocationService() { self_.reset(); }

GeolocationService& GeolocationService::shared() {
    if (sharedGeolocationOverride) return *sharedGeolocationOverride;
    static GeolocationService service(platform::makeSystemLocationSource());
    return service;
}

void GeolocationService::setSharedForTesting(GeolocationService* service) { sharedGeolocationOverride = service; }

bool GeolocationService::refused() const { return source_->authorization() == LocationAuthorization::refused; }

void GeolocationService::requestOneShot(Handler completion) {
    if (refused()) return completion(GeoError::authorizationDenied());
    if (source_->authorization() == LocationAuthorization::notDetermined) {
        deferredOneShots_.push_back(std::move(completion));
        source_->requestAuthorization();
        return;
    }
    // Listed before the source is asked, so even a result reported during requestLocation finds
    // its waiter.
    oneShotWaiters_.push_back(std::move(completion));
    source_->requestLocation();
}

void GeolocationService::startStream(const std::string& id, Handler handler) {
    if (refused()) return handler(GeoError::authorizationDenied());
    // Registered before the authorization answer, so flushDeferredRequests finds it. A refused
    // call returns earlier and leaves an existing stream with this id in place.
    streamHandlers_[id] = handler;
    if (source_->authorization() == LocationAuthorization::notDetermined) {
        hasDeferredStream_ = true;
        source_->requestAuthorization();
        return;
    }
    if (!isUpdatingLocation_) {
        isUpdatingLocation_ = true;
        source_->startUpdating();
    }
    // A new stream gets the last known fix inside this call. The local handler is used, so it
    // stays valid if it stops its own stream.
    if (lastFix_) handler(*lastFix_);
}

void GeolocationService::stopStream(const std::string& id) {
    streamHandlers_.erase(id);
    if (streamHandlers_.empty()) {
        hasDeferredStream_ = false;
        if (isUpdatingLocation_) {
            isUpdatingLocation_ = false;
            source_->stopUpdating();
        }
    }
}

void GeolocationService::deliver(const Result& result) {
    // Moved out first: a waiter that asks again joins the emptied list and waits for the next
    // result.
    auto waiters = std::move(oneShotWaiters_);
    oneShotWaiters_.clear();
    for (auto& waiter : waiters) waiter(result);
    // A handler may stop its own stream, or another: go over a copy.
    const auto streams = streamHandlers_;
    for (const auto& [id, handler] : streams)
        if (streamHandlers_.count(id)) handler(result);
}

void GeolocationService::authorizationChanged() {
    switch (source_->authorization()) {
        case LocationAuthorization::refused: failAllRequests(); break;
        case LocationAuthorization::authorized: flushDeferredRequests(); break;
        case LocationAuthorization::notDetermined: break;
    }
}

void GeolocationService::flushDeferredRequests() {
    if (!deferredOneShots_.empty()) {
        for (auto& waiter : deferredOneShots_) oneShotWaiters_.push_back(std::move(waiter));
        deferredOneShots_.clear();
        // One request serves the whole list: three deferred one-shots cause one call.
        source_->requestLocation();
    }
    if (hasDeferredStream_) {
        hasDeferredStream_ = false;
        if (!streamHandlers_.empty() && !isUpdatingLocation_) {
            isUpdatingLocation_ = true;
            source_->startUpdating();
        }
    }
}

void GeolocationService::failDeferred(const std::string& message) {
    auto deferred = std::move(deferredOneShots_);
    deferredOneShots_.clear();
    for (auto& waiter : deferred) waiter(GeoError::unavailable(message));
}

void GeolocationService::failAllRequests() {
    auto deferred = std::move(deferredOneShots_);
    deferredOneShots_.clear();
    hasDeferredStream_ = false;
    for (auto& waiter : deferred) waiter(GeoError::authorizationDenied());
    // Streams hear of the refusal before they are cleared. A handler that stops the last stream
    // here also stops the source, hence the flag check below.
    deliver(GeoError::authorizationDenied());
    streamHandlers_.clear();
    if (isUpdatingLocation_) {
        isUpdatingLocation_ = false;
        source_->stopUpdating();
    }
}

}  // namespace ombrel
