#pragma once

// Reads node ids, the key texts that target_key writes, back into targets:
// the value parser of every argument that names a node.

#include <quorven/core/target.h>

#include <expected>
#include <string>
#include <string_view>

namespace quorven::cli {

// A node id that was refused; holds the whole text.
struct NodeIdError {
    std::string text;
    // "invalid node id `{}`" with the text.
    [[nodiscard]] std::string message() const;
};

namespace node_id {

// Parses "doc", "trailer", "group:N", "obj:N:G", "rev:N", "page:N",
// "box:N:kind", "struct:N:G", "mc:N:MCID", "artifact:N:N", "op:N:N",
// "glyph:N:N:N", "res:N:G:Kind:name", "diag:N" and "val:N". Prefixes and kind
// names are case-sensitive; numbers are decimal digits with an optional "+"
// (and, for the MCID, "-") that must fit their width; the resource name is the
// rest of the text, colons included, and must not be empty. Every failure
// gives the same error. Whether the node exists is not checked.
[[nodiscard]] std::expected<core::SelectionTarget, NodeIdError> parse(std::string_view text);

} // namespace node_id
} // namespace quorven::cli
