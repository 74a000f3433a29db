#pragma once

#include <optional>
#include <string>

namespace ombrel::platform {

/// The desktop's record of which application handles a URL scheme.
class DefaultBrowserRegistry {
public:
    virtual ~DefaultBrowserRegistry() = default;

    /// The desktop id ("app.ombrel.Ombrel.desktop") of the default handler of
    /// `scheme`; no value when there is none.
    virtual std::optional<std::string> defaultHandlerForScheme(const std::string& scheme) const = 0;
    /// Makes the application with `desktopId` the default handler of `scheme`;
    /// false when the desktop does not know that application or refuses.
    virtual bool setDefaultHandlerForScheme(const std::string& scheme, const std::string& desktopId) = 0;
    /// The desktop id of the default application for a content type ("text/html",
    /// "x-scheme-handler/https"). The base class answers the scheme handlers through
    /// `defaultHandlerForScheme` and knows no other type.
    virtual std::optional<std::string> defaultHandlerForType(const std::string& contentType) const;
    /// Makes `desktopId` the default application for `contentType` (the desktop's own
    /// call for it); false when it does not know the application or refuses. The base
    /// class sets scheme handlers through `setDefaultHandlerForScheme`, no other type.
    virtual bool setDefaultHandlerForType(const std::string& contentType, const std::string& desktopId);
    /// Whether the desktop knows the application `desktopId` (its entry is installed).
    virtual bool knowsApplication(const std::string& desktopId) const {
        (void)desktopId;
        return true;
    }

    /// The process-wide registry: GIO's default-application records.
    static DefaultBrowserRegistry& standard();
    /// Replaces the process-wide registry (tests); nullptr restores GIO's.
    static void setStandardForTesting(DefaultBrowserRegistry* registry);
};

/// GIO's default applications ("x-scheme-handler/<scheme>", "text/html" in mimeapps.list).
class GioDefaultBrowserRegistry final : public DefaultBrowserRegistry {
public:
    std::optional<std::string> defaultHandlerForScheme(const std::string& scheme) const override;
    bool setDefaultHandlerForScheme(const std::string& scheme, const std::string& desktopId) override;
    std::optional<std::string> defaultHandlerForType(const std::string& contentType) const override;
    bool setDefaultHandlerForType(const std::string& contentType, const std::string& desktopId) override;
    bool knowsApplication(const std::string& desktopId) const override;
};

}  // namespace ombrel::platform
