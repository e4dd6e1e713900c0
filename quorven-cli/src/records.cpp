#include <quorven/cli/records.h>

namespace quorven::cli::records {

std::string_view json_text(raw::Severity severity)
{
    switch (severity) {
    case raw::Severity::Info:
        return "info";
    case raw::Severity::Warning:
        return "warning";
    case raw::Severity::Error:
        return "error";
    }
    return "error";
}

std::string_view json_text(core::EngineError error) { return core::engine_error_word(error); }

} // namespace quorven::cli::records
