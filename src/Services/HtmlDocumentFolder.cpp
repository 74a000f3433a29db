/*
 * Keeps each HTML document in its own file and does the file work on the object's worker, so the
 * calling thread never waits on the disk. Each coroutine queues one job, suspends, and resumes
 * with that job's result or exception.
 */
#include "Services/HtmlDocumentFolder.h"

#include "Platform/DataFolders.h"

#include <system_error>

namespace ombrel {

HtmlDocumentFolder::HtmlDocumentFolder(std::filesystem::path directory, db::DatabaseManager* database,
                                       std::string threadName)
    : directory_(std::move(directory)), database_(database), worker_(std::move(threadName)) {
    std::error_code ignored;
    std::filesystem::create_directories(directory_, ignored);
}

std::filesystem::path HtmlDocumentFolder::fileOf(const Uuid& id) const {
    return directory_ / (id.toString() + ".html");
}

std::optional<std::string> HtmlDocumentFolder::readDocument(const std::filesystem::path& path) {
    return platform::readFile(path);
}

platform::Task<void> HtmlDocumentFolder::saveHTML(std::string html, Uuid id) {
    // The path is worked out before queueing, so the job owns both path and text and reads no
    // member.
    auto written = worker_.run<bool>([path = fileOf(id), html = std::move(html)] {
        platform::writeFileAtomically(path, html);
        return true;
    });
    co_await written;
}

platform::Task<std::optional<std::string>> HtmlDocumentFolder::loadHTML(Uuid id) {
    auto read = worker_.run<std::optional<std::string>>([path = fileOf(id)] { return platform::readFile(path); });
    auto result = co_await read;
    co_return result;
}

}  // namespace ombrel
