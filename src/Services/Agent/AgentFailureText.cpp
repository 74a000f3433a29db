/*
 * Sorts a failure into one sentence for the chat. `of` rethrows the exception to learn its type; a
 * backend error is then told apart by its kind, its HTTP status and last by the provider's own
 * words, a network error by whether it timed out. `retrying` builds its sentence from the refused
 * status and the wait as `wait` writes it.
 */
#include "Services/Agent/AgentFailureText.h"

#include "Services/AI/AIText.h"

#include <algorithm>
#include <cmath>

namespace ombrel::agent_failure_text {

namespace {

bool startsWithText(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

/// What the provider said of a refused request, without its own prefix.
std::string providerMessage(const std::string& detail) {
    // A detail with neither prefix gives an empty text, which the callers take as "the provider
    // said nothing" and answer with a general sentence.
    for (const std::string prefix : {"Anthropic stream: ", "Anthropic: "})
        if (startsWithText(detail, prefix)) return detail.substr(prefix.size());
    return {};
}

std::string ofStatus(int status, const std::string& detail) {
    // Must stand before the test for 500 and above, or 529 would read as an error and not as busy.
    if (status == 429 || status == 529) return "The AI provider is busy. Try again in a moment.";
    if (status >= 500) return "The AI provider had an error.";
    if (status == 401 || status == 403)
        return "The AI provider did not accept the API key. Check it in Settings → AI.";
    const auto said = providerMessage(detail);
    if (said.empty()) return "The AI provider refused the request (HTTP " + std::to_string(status) + ").";
    return "The AI provider refused the request: " + AIText::prefix(said, 300);
}

std::string ofBackendError(const AgentBackendError& error) {
    if (error.kind() == AgentBackendError::Kind::invalidResponse) {
        // These tests rely on the wording of the error's detail; if that changes, the general
        // sentence below is shown.
        if (error.detail().find("without message_stop") != std::string::npos)
            return "The AI provider's reply was cut off before it finished.";
        if (error.detail().find("too large") != std::string::npos)
            return "The reply was longer than Ombrel takes in (32 MB), so it was cut off.";
        return "The AI provider sent a reply Ombrel could not read.";
    }
    if (error.status() != 0) return ofStatus(error.status(), error.detail());
    // An error the provider sent inside its stream.
    const auto said = providerMessage(error.detail());
    // The first letter is left out so that both "Overloaded" and "overloaded" match.
    if (said.find("verloaded") != std::string::npos) return "The AI provider is busy. Try again in a moment.";
    if (said.empty() || said == "unknown error") return "The AI provider had an error.";
    return "The AI provider had an error: " + AIText::prefix(said, 300);
}

}  // namespace

std::string of(const std::exception_ptr& failure) {
    try {
        // `failure` must hold an exception. Both agent error types derive from
        // `std::runtime_error`, so their handlers have to precede the one for `std::exception`.
        std::rethrow_exception(failure);
    } catch (const AgentBackendError& error) {
        return ofBackendError(error);
    } catch (const AgentNetworkError& error) {
        if (error.timedOut()) return "The AI provider stopped answering.";
        return "Ombrel could not reach the AI provider. Check the connection.";
    } catch (const std::exception& error) {
        return std::string("Something went wrong: ") + error.what();
    } catch (...) {
        return "Something went wrong.";
    }
}

std::string retrying(const AgentRetry& retry) {
    // The same two statuses count as busy in `ofStatus`; keep them in step.
    const std::string why = retry.status == 429 || retry.status == 529 ? "The AI provider is busy"
                                                                       : "The AI provider had an error";
    return why + "; trying again in " + wait(retry.seconds) + "…";
}

std::string wait(double seconds) {
    // Rounding up comes before the split into minutes: 59.2 becomes 60 and reads "1 min". Zero and
    // negative waits read "1 s".
    const auto whole = static_cast<long>(std::ceil(std::max(seconds, 0.0)));
    if (whole < 60) return std::to_string(std::max(whole, 1L)) + " s";
    // 150 gives 2 and 30, "2 min 30 s"; 120 leaves no rest and gives "2 min". There are no hours:
    // 3600 reads "60 min".
    const long minutes = whole / 60, rest = whole % 60;
    return std::to_string(minutes) + " min" + (rest ? " " + std::to_string(rest) + " s" : std::string());
}

}  // namespace ombrel::agent_failure_text
