#pragma once

#include "Models/AutofillCredentials.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Models/AutofillFieldType.h"

#include <gtkmm/box.h>

#include <functional>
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
    struct Loaders {
        std::function<platform::Task<std::vector<PasswordCredential>>(std::string domain)> passwords;
        std::function<platform::Task<std::vector<CreditCardCredential>>()> cards;
        std::function<platform::Task<std::vector<AddressCredential>>()> addresses;
    };
    struct Callbacks {
        std::function<void(const PasswordCredential&)> onSelectCredential;
        std::function<void(const AddressCredential&)> onSelectAddress;
        std::function<void(const CreditCardCredential&)> onSelectCard;
        std::function<void()> onDismiss;
    };
    static constexpr int kWidth = 300;

    AutofillPromptView(Loaders loaders, Callbacks callbacks);
    ~AutofillPromptView() override;

    /// Shows the list for a field of this kind on `domain`, loading it afresh unless
    /// it already shows that kind and domain.
    void show(AutofillFieldType field, const std::string& domain);
    bool isLoading() const { return loading_; }
    /// Its place beside the field is worked out anew (measuring it for its height): the
    /// window's overlay calls it as it lays the popover out.
    void notePlaced() { ++placements_; }
    /// How often that happened (each time costs a measure and a layout of the window).
    std::size_t placements() const { return placements_; }

private:
    void showLoading();
    template <typename Record>
    void showList(const std::vector<Record>& records);
    void showEmpty();
    void addHeader(const char* icon, const char* title);
    void clear();

    Loaders loaders_;
    Callbacks callbacks_;
    AutofillFieldType field_ = AutofillFieldType::unknown;
    std::string domain_;
    bool shown_ = false;
    bool loading_ = true;
    int generation_ = 0;
    std::size_t placements_ = 0;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::views
