/*
 * Works out a download's progress and remaining time, and turns its record into JSON and back. One
 * table of state texts serves both directions, so a state written by `toJson` is one `fromJson`
 * accepts. Optional fields are written only when they have a value, and the transfer rate is left
 * out, so a record read back starts with a rate of 0.
 */
#include "Models/DownloadItem.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace ombrel {

namespace {

constexpr std::array<std::pair<DownloadItem::State, std::string_view>, 4> kStateTexts = {{
    {DownloadItem::State::downloading, "downloading"},
    {DownloadItem::State::finished, "finished"},
    {DownloadItem::State::failed, "failed"},
    {DownloadItem::State::cancelled, "cancelled"},
}};

}  // namespace

double DownloadItem::fractionCompleted() const {
    if (state == State::finished) return 1.0;
    // Also keeps the division below away from zero. For a total of 1000, 250 received bytes give
    // 0.25, and 1200 are clamped to 1.0.
    if (totalBytes < 1) return 0.0;
    return std::clamp(static_cast<double>(receivedBytes) / static_cast<double>(totalBytes), 0.0, 1.0);
}

std::optional<double> DownloadItem::estimatedSecondsRemaining() const {
    // An unknown total of 0 is covered by the last test, as the received count is then not below
    // it. With 250 of 1000 bytes at 50 per second, the result is 15 seconds.
    if (state != State::downloading || bytesPerSecond <= 0 || receivedBytes >= totalBytes) return std::nullopt;
    return static_cast<double>(totalBytes - receivedBytes) / bytesPerSecond;
}

std::string_view DownloadItem::stateText(State state) {
    for (const auto& [value, text] : kStateTexts)
        if (value == state) return text;
    // Reached only by a value outside the four named states.
    return "downloading";
}

std::optional<DownloadItem::State> DownloadItem::stateFromText(std::string_view text) {
    for (const auto& [value, known] : kStateTexts)
        if (known == text) return value;
    return std::nullopt;
}

nlohmann::json DownloadItem::toJson() const {
    nlohmann::json json{{"id", id.toString()},
                        {"filename", filename},
                        {"destinationPath", destination.string()},
                        {"totalBytes", totalBytes},
                        {"receivedBytes", receivedBytes},
                        {"state", std::string(stateText(state))},
                        {"startedAt", startedAt.toIso8601()}};
    if (sourceURL) json["sourceURL"] = sourceURL->absoluteString();
    if (finishedAt) json["finishedAt"] = finishedAt->toIso8601();
    if (errorMessage) json["errorMessage"] = *errorMessage;
    return json;
}

DownloadItem DownloadItem::fromJson(const nlohmann::json& json) {
    // Bad values are reported with the JSON library's own exception type, so one handler for
    // `nlohmann::json::exception` also covers the missing fields that `at` throws for.
    const auto bad = [](const char* what) {
        return nlohmann::json::other_error::create(501, std::string("download record: bad ") + what, nullptr);
    };
    DownloadItem item;
    const auto id = Uuid::parse(json.at("id").get<std::string>());
    if (!id) throw bad("id");
    item.id = *id;
    item.filename = json.at("filename").get<std::string>();
    item.destination = json.at("destinationPath").get<std::string>();
    // An absent or non-text source is passed over, so the item simply has none.
    if (const auto it = json.find("sourceURL"); it != json.end() && it->is_string())
        item.sourceURL = Url::parse(it->get<std::string>());
    // A missing byte count reads as 0, but one that is present and not a number still throws.
    item.totalBytes = json.value("totalBytes", std::int64_t{0});
    item.receivedBytes = json.value("receivedBytes", std::int64_t{0});
    const auto state = stateFromText(json.at("state").get<std::string>());
    if (!state) throw bad("state");
    item.state = *state;
    const auto started = Date::parseIso8601(json.at("startedAt").get<std::string>());
    if (!started) throw bad("startedAt");
    item.startedAt = *started;
    // Unlike `startedAt`, a finishing date that can't be parsed leaves the field empty and the
    // record is still accepted.
    if (const auto it = json.find("finishedAt"); it != json.end() && it->is_string())
        item.finishedAt = Date::parseIso8601(it->get<std::string>());
    if (const auto it = json.find("errorMessage"); it != json.end() && it->is_string())
        item.errorMessage = it->get<std::string>();
    return item;
}

}  // namespace ombrel
