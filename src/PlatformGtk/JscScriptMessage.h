#pragma once

#include "Platform/UserContent.h"

#include <cstddef>
#include <string>

typedef struct _JSCValue JSCValue;

namespace ombrel::platform::gtk {

/// A page's script message as the engine hands it over (a value of its JavaScript
/// context), read only as far as asked: its size is measured inside that context
/// without writing it out, so a message of megabytes costs a walk that stops at the
/// handler's limit, and its JSON text is written only once it is known to fit.
/// Main thread only; lives as long as the engine's signal that carries the value.
class JscScriptMessage : public ScriptMessageBody {
public:
    explicit JscScriptMessage(JSCValue* value) : value_(value) {}

    std::size_t sizeWithin(std::size_t limit) const override;
    std::string json() const override;

private:
    JSCValue* value_;
};

}  // namespace ombrel::platform::gtk
