#pragma once

// Typed output records, written member by member in the order of their
// declared fields.
//
// The words of a severity and of an engine error come from `json_text`.

#include <quorven/cli/error.h>
#include <quorven/cli/output.h>
#include <quorven/core/engine.h>
#include <quorven/core/findings.h>
#include <quorven/core/json.h>
#include <quorven/core/props.h>
#include <quorven/core/summary.h>
#include <quorven/core/table.h>
#include <quorven/core/tree_node.h>
#include <quorven/raw/diagnostic.h>

#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace quorven::cli::records {

// "info", "warning", "error".
[[nodiscard]] std::string_view json_text(raw::Severity severity);
// "encrypted", "invalid".
[[nodiscard]] std::string_view json_text(core::EngineError error);

// One diagnostic: code, severity, message, span and, when it has one, its
// object.
void write_diagnostic(core::json::Writer& writer, core::Diagnostic const& diagnostic);

// The document summary, its members in their fixed order.
void write_summary(core::json::Writer& writer, core::DocumentSummary const& summary);

// The output of `info`: the summary, a newline, flushed.
[[nodiscard]] std::expected<void, Error> write_summary_document(
    Output& out, core::DocumentSummary const& summary, bool pretty);

// The output of `validate`: profile, compliant, verapdf_version (null when
// the report names none), checks_passed, checks_failed and the findings,
// each with rule, description, message (or null), context, target (a node
// id, or null) and tags; the single value null when there is no
// validation. A newline follows, then the output is flushed.
[[nodiscard]] std::expected<void, Error> write_validation(
    Output& out, std::optional<core::StoredValidation> const& validation, bool pretty);

// One tree node: id, label, then detail, badges and children when it has
// them.
void write_tree_node(core::json::Writer& writer, core::TreeNode const& node);

// The output of `tree`: the array of top-level nodes ([] when empty), a
// newline, flushed.
[[nodiscard]] std::expected<void, Error> write_tree(Output& out, std::span<core::TreeNode const> nodes, bool pretty);

// A table model: table, rules, rows, cols, cells (node, header, group, row,
// col, row_span, col_span, then scope and id when set, headers, then
// missing_header_ids when not empty), slots (a cell index or null each) and
// irregular (row, width).
void write_table(core::json::Writer& writer, core::TableModel const& model);

// The output of `table`: the model, a newline, flushed.
[[nodiscard]] std::expected<void, Error> write_table_document(Output& out, core::TableModel const& model, bool pretty);

// The facts of one node, then a newline.
[[nodiscard]] std::expected<void, Error> write_node(Output& out, core::NodeProps const& props, bool pretty);

} // namespace quorven::cli::records
