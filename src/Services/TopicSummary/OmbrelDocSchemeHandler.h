#pragma once

#include "Platform/WebViewConfiguration.h"
#include "Models/OmbrelDocURL.h"

#include <functional>
#include <optional>
#include <string>

namespace ombrel {

/// Serves the program's own documents ("ombrel-doc") to every web view. It keeps no
/// documents: its provider looks each request up in the stores when it arrives and
/// answers (on the main thread) with the whole HTML, or none when there is no such
/// document, which the view shows as a failed load. Nothing is logged. Main thread.
class OmbrelDocSchemeHandler final : public platform::UrlSchemeHandler {
public:
    using HtmlProvider =
        std::function<void(const OmbrelDocURL&, std::function<void(std::optional<std::string>)> answer)>;

    explicit OmbrelDocSchemeHandler(HtmlProvider htmlProvider) : htmlProvider_(std::move(htmlProvider)) {}

    void handle(const std::string& url, std::function<void(platform::UrlSchemeResponse)> respond) override;

private:
    HtmlProvider htmlProvider_;
};

}  // namespace ombrel
