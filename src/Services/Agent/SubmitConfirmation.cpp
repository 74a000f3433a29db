#include "Services/Agent/SubmitConfirmation.h"

namespace ombrel {

std::string SubmitConfirmationRequest::argSummary() const { return "\"" + name + "\" on " + host; }

std::string SubmitConfirmationRequest::humanReadableTarget() const {
    return "This may submit a form or make a purchase on " + host + ".";
}

}  // namespace ombrel
