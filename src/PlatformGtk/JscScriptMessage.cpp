#include "PlatformGtk/JscScriptMessage.h"

#include <jsc/jsc.h>

#include <cmath>
#include <limits>

namespace ombrel::platform::gtk {

namespace {

// Measures a value as JSON text would hold it, from its strings' lengths and its
// containers' entries, and stops as soon as the count passes the limit: every entry
// adds at least one, so the walk takes at most `limit` steps, and a value that holds
// itself ends there too. A string counts its UTF-16 units (its UTF-8 text may be up to
// three times as long; the JSON text is checked again once written).
constexpr const char* kMeasureScript = R"JS((function (value, limit) {
  var size = 0, pending = [value];
  while (pending.length) {
    var v = pending.pop();
    if (typeof v === 'string') size += v.length + 2;
    else if (v === null || typeof v !== 'object') size += 8;
    else if (v instanceof ArrayBuffer || ArrayBuffer.isView(v)) size += v.byteLength * 4 + 2;
    else if (Array.isArray(v)) {
      size += 2;
      for (var i = 0; i < v.length && size <= limit; i++) { size += 1; pending.push(v[i]); }
    } else {
      size += 2;
      for (var key in v) { size += key.length + 4; if (size > limit) break; pending.push(v[key]); }
    }
    if (size > limit) return size;
  }
  return size;
}))JS";

constexpr const char* kMeasureKey = "ombrel-measure-message";

/// The measuring function of the value's context, made once per context.
JSCValue* measureFunction(JSCContext* context) {
    if (auto* made = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), kMeasureKey))) return made;
    JSCValue* function = jsc_context_evaluate(context, kMeasureScript, -1);
    if (!function || !jsc_value_is_function(function)) {
        if (function) g_object_unref(function);
        jsc_context_clear_exception(context);
        return nullptr;
    }
    g_object_set_data_full(G_OBJECT(context), kMeasureKey, function, g_object_unref);
    return function;
}

}  // namespace

std::size_t JscScriptMessage::sizeWithin(std::size_t limit) const {
    constexpr std::size_t kTooLong = std::numeric_limits<std::size_t>::max();
    if (!value_) return 4;
    if (jsc_value_is_undefined(value_) || jsc_value_is_null(value_) || jsc_value_is_boolean(value_) ||
        jsc_value_is_number(value_))
        return 24;
    JSCContext* context = jsc_value_get_context(value_);
    JSCValue* function = context ? measureFunction(context) : nullptr;
    if (!function) return kTooLong;  // what cannot be measured is not read
    JSCValue* bound = jsc_value_new_number(context, static_cast<double>(limit));
    JSCValue* arguments[] = {value_, bound};
    JSCValue* result = jsc_value_function_callv(function, 2, arguments);
    std::size_t size = kTooLong;
    if (jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
    } else if (result && jsc_value_is_number(result)) {
        const double measured = jsc_value_to_double(result);
        if (std::isfinite(measured) && measured >= 0 && measured < static_cast<double>(kTooLong))
            size = static_cast<std::size_t>(measured);
    }
    if (result) g_object_unref(result);
    g_object_unref(bound);
    return size;
}

std::string JscScriptMessage::json() const {
    if (!value_) return "null";
    char* text = jsc_value_to_json(value_, 0);
    std::string out = text ? text : "null";
    g_free(text);
    return out;
}

}  // namespace ombrel::platform::gtk
