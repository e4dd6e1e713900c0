/*
 * Narrows an engine value to the kind a caller needs, giving null or an empty optional when it is
 * of another kind.
 */
#include "capture/values.h"

namespace quorven::core::capture {

raw::Object follow(CaptureEngine& engine, raw::Object const& value)
{
    if (auto const* reference = value.as_reference()) {
        return engine.value(engine.object(*reference));
    }
    return value;
}

std::optional<double> number_of(raw::Object const& value)
{
    if (auto const* integer = value.as_integer()) {
        return static_cast<double>(*integer);
    }
    if (auto const* real = value.as_real()) {
        return *real;
    }
    return std::nullopt;
}

raw::Dict const* dict_of(raw::Object const& value)
{
    if (auto const* dict = value.as_dict()) {
        return dict;
    }
    // The result points into `value`, so that object must outlive it.
    if (auto const* stream = value.as_stream()) {
        return &stream->dict;
    }
    return nullptr;
}

} // namespace quorven::core::capture
