/*
 * Sorts a stored exception into given up or failed by rethrowing it and catching by type.
 */
#include "Services/Translation/TranslatorEngine.h"

namespace ombrel::translation {

bool isTranslationCancelled(const std::exception_ptr& error) {
    try {
        // `error` must hold an exception; rethrowing a null pointer is undefined.
        std::rethrow_exception(error);
    } catch (const platform::CancelledError&) {
        return true;
    } catch (const TranslatorError& e) {
        return e.kind() == TranslatorError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

}  // namespace ombrel::translation
