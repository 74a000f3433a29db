#pragma once

#include "App/Autofill/AutofillPrompts.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"

#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::views {

/// The small panel beside a focused form field that lists what the user saved for that
/// kind of field: the site's logins, the payment cards or the addresses. It loads its
/// list itself when it is made (a spinner meanwhile), then shows the list or says that
/// nothing is saved. A click on a row hands the record to the host; it grows with its
/// rows and never scrolls. 300 pixels wide.
class AutofillPromptView : public Gtk::Box {
public:
    /// Loads the saved records of a kind (the logins of `domain`).
    using Load = std::function<platform::Task<std::vector<AutofillChoice>>(AutofillPromptTexts::ListKind kind,
                                                                          std::string domain)>;
    struct Callbacks {
        std::function<void(const AutofillChoice&)> onSelectCredential;
        std::function<void(const AutofillChoice&)> onSelectAddress;
        std::function<void(const AutofillChoice&)> onSelectCard;
        std::function<void()> onDismiss;
    };
    static constexpr int kWidth = 300;

    AutofillPromptView(Load load, Callbacks callbacks);
    ~AutofillPromptView() override;

    /// Shows the list `request` asks for, loading it afresh unless it already shows it.
    void show(const AutofillListRequest& request);
    bool isLoading() const { return loading_; }
    /// Its place beside the field is worked out anew (measuring it for its height): the
    /// window's overlay calls it as it lays the popover out.
    void notePlaced() { ++placements_; }
    /// How often that happened (each time costs a measure and a layout of the window).
    std::size_t placements() const { return placements_; }

private:
    void showLoading();
    void showList(const std::vector<AutofillChoice>& choices);
    void showEmpty();
    void addHeader(const char* icon, const char* title);
    void clear();

    Load load_;
    Callbacks callbacks_;
    std::optional<AutofillListRequest> shown_;
    bool loading_ = true;
    int generation_ = 0;
    std::size_t placements_ = 0;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::views
