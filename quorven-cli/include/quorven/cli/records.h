#pragma once

// Typed output records, written member by member in the order of their
// declared fields.
//
// The summary writers are templates over the record type so that they serve
// the loader's DocumentSummary and Diagnostic as they are. A summary has the
// members name, byte_len, header_version, header_offset, page_count,
// object_count, revision_count, encrypted, engine_error (optional) and
// diagnostics; a diagnostic has code, severity, message, span (start, end)
// and object (optional, with num and generation). The words of a severity and
// of an engine error come from `json_text`, declared here for raw::Severity
// and core::EngineError and found for other enumerations by
// argument-dependent lookup.

#include <quorven/cli/error.h>
#include <quorven/cli/output.h>
#include <quorven/core/engine.h>
#include <quorven/core/json.h>
#include <quorven/raw/diagnostic.h>

#include <expected>
#include <string_view>

namespace quorven::cli::records {

// "info", "warning", "error".
[[nodiscard]] std::string_view json_text(raw::Severity severity);
// "encrypted", "invalid".
[[nodiscard]] std::string_view json_text(core::EngineError error);

template<class Diagnostic>
void write_diagnostic(core::json::Writer& writer, Diagnostic const& diagnostic)
{
    writer.begin_object();
    writer.key("code");
    writer.string(diagnostic.code);
    writer.key("severity");
    writer.string(json_text(diagnostic.severity));
    writer.key("message");
    writer.string(diagnostic.message);
    writer.key("span");
    writer.begin_array();
    writer.integer(diagnostic.span.start);
    writer.integer(diagnostic.span.end);
    writer.end_array();
    // A diagnostic that concerns no object has no "object" member at all.
    if (diagnostic.object) {
        writer.key("object");
        writer.begin_object();
        writer.key("num");
        writer.integer(diagnostic.object->num);
        writer.key("generation");
        writer.integer(diagnostic.object->generation);
        writer.end_object();
    }
    writer.end_object();
}

template<class Summary>
void write_summary(core::json::Writer& writer, Summary const& summary)
{
    writer.begin_object();
    writer.key("name");
    writer.string(summary.name);
    writer.key("byte_len");
    writer.integer(summary.byte_len);
    writer.key("header_version");
    writer.string(summary.header_version);
    writer.key("header_offset");
    writer.integer(summary.header_offset);
    writer.key("page_count");
    writer.integer(summary.page_count);
    writer.key("object_count");
    writer.integer(summary.object_count);
    writer.key("revision_count");
    writer.integer(summary.revision_count);
    writer.key("encrypted");
    writer.boolean(summary.encrypted);
    // Null, not left out, when the engine opened the file.
    writer.key("engine_error");
    if (summary.engine_error)
        writer.string(json_text(*summary.engine_error));
    else
        writer.null();
    writer.key("diagnostics");
    writer.begin_array();
    for (auto const& diagnostic : summary.diagnostics)
        write_diagnostic(writer, diagnostic);
    writer.end_array();
    writer.end_object();
}

// The output of `info`: the summary, a newline, flushed.
template<class Summary>
[[nodiscard]] std::expected<void, Error> write_summary_document(Output& out, Summary const& summary, bool pretty)
{
    core::json::Writer writer(out, layout_for(pretty));
    write_summary(writer, summary);
    out.write("\n");
    return out.flush();
}

} // namespace quorven::cli::records
