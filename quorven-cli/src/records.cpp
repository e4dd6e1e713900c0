/*
 * Turns the engine's results into JSON, streamed member by member through a Writer straight to the
 * output. The functions that take an Output create the Writer, emit one value, end it with a
 * newline and return the result of the flush, which is where their callers learn of a failure. The
 * functions that take a Writer emit a bare value instead, so they can be nested inside a larger
 * one. Member order in the output is the order of the calls, and every begin needs its matching
 * end.
 */
#include <quorven/cli/records.h>

#include <quorven/core/props.h>

namespace quorven::cli::records {

// The switch has no default, so a compiler can warn when a new severity is not handled. A value
// outside the enumerators is reported as the gravest word, `error`.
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

std::string_view json_text(core::EngineError error)
{
    return core::engine_error_word(error);
}

// Emits one object and nothing around it, so the caller must already be at a place where a value
// is allowed, such as inside an array.
void write_diagnostic(core::json::Writer& writer, core::Diagnostic const& diagnostic)
{
    writer.begin_object();
    writer.key("code");
    writer.string(diagnostic.code());
    writer.key("severity");
    writer.string(json_text(diagnostic.severity));
    writer.key("message");
    writer.string(diagnostic.message);
    writer.key("span");
    // The span is a pair in the order start, end: a diagnostic from 120 to 134 gives [120,134].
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

// Every member is present for every document, so a reader can rely on the keys; a document without
// diagnostics gets an empty array.
void write_summary(core::json::Writer& writer, core::DocumentSummary const& summary)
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
    if (summary.engine_error) {
        writer.string(json_text(*summary.engine_error));
    } else {
        writer.null();
    }
    writer.key("diagnostics");
    writer.begin_array();
    for (auto const& diagnostic : summary.diagnostics) {
        write_diagnostic(writer, diagnostic);
    }
    writer.end_array();
    writer.end_object();
}

std::expected<void, Error> write_summary_document(Output& out, core::DocumentSummary const& summary, bool pretty)
{
    core::json::Writer writer(out, layout_for(pretty));
    write_summary(writer, summary);
    // The newline bypasses the Writer, so it may only follow once the outermost value is closed;
    // otherwise it would land inside the JSON.
    out.write("\n");
    return out.flush();
}

// A missing validation and a failed one look different: the first makes the whole output `null`,
// the second is an object whose `compliant` is false.
std::expected<void, Error> write_validation(
    Output& out, std::optional<core::StoredValidation> const& validation, bool pretty)
{
    core::json::Writer writer(out, layout_for(pretty));
    // Writes the value for a key that has already been written, so an absent string must still
    // produce something; null fills the place and keeps the object well formed.
    auto const optional_string = [&](std::optional<std::string> const& text) {
        if (text) {
            writer.string(*text);
        } else {
            writer.null();
        }
    };
    if (!validation) {
        writer.null();
    } else {
        writer.begin_object();
        writer.key("profile");
        writer.string(validation->profile_name);
        writer.key("compliant");
        writer.boolean(validation->compliant);
        writer.key("verapdf_version");
        optional_string(validation->verapdf_version);
        writer.key("checks_passed");
        writer.integer(validation->passed_checks);
        writer.key("checks_failed");
        writer.integer(validation->failed_checks);
        writer.key("findings");
        writer.begin_array();
        for (auto const& finding : validation->findings) {
            writer.begin_object();
            writer.key("rule");
            writer.string(finding.rule);
            writer.key("description");
            writer.string(finding.description);
            writer.key("message");
            optional_string(finding.message);
            writer.key("context");
            writer.string(finding.context);
            writer.key("target");
            // The target is converted to its text key only when there is one. Both branches yield
            // an optional string, so a finding without a target goes through the same null path as
            // the other optional members.
            optional_string(finding.target ? std::optional(core::target_key(*finding.target)) : std::nullopt);
            writer.key("tags");
            writer.begin_array();
            for (auto const& tag : finding.tags) {
                writer.string(tag);
            }
            writer.end_array();
            writer.end_object();
        }
        writer.end_array();
        writer.end_object();
    }
    out.write("\n");
    return out.flush();
}

// Writes a node and then its children depth first, one call per level, so the call stack grows
// with the depth of the tree. Detail, badges and children are left out when there are none: a bare
// leaf is just {"id":...,"label":...}.
void write_tree_node(core::json::Writer& writer, core::TreeNode const& node)
{
    // Nodes nest as deep as the tree does; the deepest trees (structure
    // elements) are bounded by their parser.
    writer.begin_object();
    writer.key("id");
    writer.string(core::target_key(node.id));
    writer.key("label");
    writer.string(node.label);
    if (node.detail) {
        writer.key("detail");
        writer.string(*node.detail);
    }
    if (!node.badges.empty()) {
        writer.key("badges");
        writer.begin_array();
        for (auto const& badge : node.badges) {
            writer.begin_object();
            writer.key("code");
            // A badge carries only the code and severity, not the message or span that
            // write_diagnostic gives.
            writer.string(badge.code());
            writer.key("severity");
            writer.string(json_text(badge.severity));
            writer.end_object();
        }
        writer.end_array();
    }
    if (!node.children.empty()) {
        writer.key("children");
        writer.begin_array();
        for (auto const& child : node.children) {
            write_tree_node(writer, child);
        }
        writer.end_array();
    }
    writer.end_object();
}

std::expected<void, Error> write_tree(Output& out, std::span<core::TreeNode const> nodes, bool pretty)
{
    core::json::Writer writer(out, layout_for(pretty));
    // The roots always sit in an array, so an empty span gives `[]` and a single root is still
    // wrapped.
    writer.begin_array();
    for (auto const& node : nodes) {
        write_tree_node(writer, node);
    }
    writer.end_array();
    out.write("\n");
    return out.flush();
}

// Describes the table in three lists: the cells with their positions and headers, the slots, and
// the irregular rows. The lists keep the model's order, which matters for the slots because they
// carry no position of their own.
void write_table(core::json::Writer& writer, core::TableModel const& model)
{
    writer.begin_object();
    writer.key("table");
    writer.string(core::target_key(model.table));
    writer.key("rules");
    writer.string(core::header_rules_name(model.rules));
    writer.key("rows");
    writer.integer(model.rows);
    writer.key("cols");
    writer.integer(model.cols);
    writer.key("cells");
    writer.begin_array();
    for (auto const& cell : model.cells) {
        writer.begin_object();
        writer.key("node");
        writer.string(core::target_key(cell.node));
        writer.key("header");
        writer.boolean(cell.header);
        writer.key("group");
        writer.string(core::row_group_name(cell.group));
        writer.key("row");
        writer.integer(cell.row);
        writer.key("col");
        writer.integer(cell.col);
        writer.key("row_span");
        writer.integer(cell.row_span);
        writer.key("col_span");
        writer.integer(cell.col_span);
        // Scope and id are left out when the cell has none, whereas `headers` below is always
        // written, even as an empty array.
        if (cell.scope) {
            writer.key("scope");
            writer.string(core::cell_scope_name(*cell.scope));
        }
        if (cell.id) {
            writer.key("id");
            writer.string(*cell.id);
        }
        writer.key("headers");
        writer.begin_array();
        // Each header is paired with the way it was found, so one cell can list headers that come
        // from different sources.
        for (auto const& header : cell.headers) {
            writer.begin_object();
            writer.key("cell");
            writer.string(core::target_key(header.cell));
            writer.key("via");
            writer.string(core::header_via_name(header.via));
            writer.end_object();
        }
        writer.end_array();
        // Present only when there is something to report, so the key itself tells a reader that
        // some header ids are missing.
        if (!cell.missing_header_ids.empty()) {
            writer.key("missing_header_ids");
            writer.begin_array();
            for (auto const& id : cell.missing_header_ids) {
                writer.string(id);
            }
            writer.end_array();
        }
        writer.end_object();
    }
    writer.end_array();
    writer.key("slots");
    writer.begin_array();
    // An empty slot is written as null, not skipped, since skipping would shift the later ones: 0,
    // empty, 1 becomes [0,null,1].
    for (auto const& slot : model.slots) {
        if (slot) {
            writer.integer(*slot);
        } else {
            writer.null();
        }
    }
    writer.end_array();
    writer.key("irregular");
    writer.begin_array();
    for (auto const& row : model.irregular) {
        writer.begin_object();
        writer.key("row");
        writer.integer(row.row);
        writer.key("width");
        writer.integer(row.width);
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
}

std::expected<void, Error> write_table_document(Output& out, core::TableModel const& model, bool pretty)
{
    core::json::Writer writer(out, layout_for(pretty));
    write_table(writer, model);
    out.write("\n");
    return out.flush();
}

// The members come from the core library's own writer; only the layout, the newline and the flush
// are decided here.
std::expected<void, Error> write_node(Output& out, core::NodeProps const& props, bool pretty)
{
    core::json::Writer writer(out, layout_for(pretty));
    core::write_node_props(writer, props);
    out.write("\n");
    return out.flush();
}

} // namespace quorven::cli::records
