#pragma once

#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "Services/Agent/SubmitAnswerStore.h"

#include <optional>
#include <string>

namespace ombrel {

/// What the agent is about to do that may submit something: a click on a submit-like
/// element ("page_click") or typing with Enter ("page_type").
struct SubmitConfirmationRequest {
    std::string tool;
    /// The element's name as the snapshot gave it (possibly empty), or "this field".
    std::string name;
    /// The host of the page on screen, or "this page".
    std::string host;
    /// The chat conversation that asks; stopping it ends the question.
    std::optional<Uuid> conversationId;

    /// What such a prompt explains under its question.
    static constexpr const char* kExplanation = "This may submit a form or make a purchase.";
    /// Whether a prompt's tool is one of the two submit-like actions.
    static bool isSubmitTool(const std::string& tool);

    /// "\"Place order\" on shop.example".
    std::string argSummary() const;
    /// The question the user answers: "Click “Place order” on shop.example?", "Type in
    /// “Search” and press Enter on shop.example?" (the name one line, bounded).
    std::string question() const;
    /// Whether answers to it can be kept: the page on screen has a host.
    bool hasSite() const { return host != "this page" && !host.empty(); }
};

/// Asks the user whether the agent may go on with a submit-like action. The answer
/// comes later: the agent's run waits for it, the main thread does not.
class SubmitConfirmer {
public:
    virtual ~SubmitConfirmer() = default;
    /// True when the user allowed this one action. Called on the main thread; never throws.
    virtual platform::Task<bool> confirm(SubmitConfirmationRequest request) = 0;
};

}  // namespace ombrel
