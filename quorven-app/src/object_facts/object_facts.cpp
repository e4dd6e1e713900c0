/*
 * Builds the facts shown for the trailer and finds the trailer keys that point at a given object.
 * Both functions ask core::inspector_rows for the trailer's rows on each call and read only the
 * groups named "Value". trailer_facts fills two layouts from the same rows, plain strings and the
 * run-based lines of format::value_lines, and raises the counter that facts_built reads.
 */
#include "object_facts/object_facts.h"

#include <quorven/core/props.h>

#include <fmt/format.h>

#include <atomic>

namespace quorven::app::object_facts {

namespace {

// Shared by all threads. Relaxed order is enough because the count publishes no other data.
std::atomic<std::uint64_t> built {0};

} // namespace

std::vector<std::string> trailer_keys_of(core::Document const& document, raw::ObjRef object)
{
    std::vector<std::string> keys;
    std::optional<core::NodeProps> const props
        = core::inspector_rows(document, core::SelectionTarget {core::SelectionTarget::Trailer {}});
    if (!props) {
        return keys;
    }
    core::SelectionTarget const target = core::SelectionTarget::Object {object};
    for (core::PropGroup const& group : props->groups) {
        if (group.name != "Value") {
            continue;
        }
        for (core::PropRow const& row : group.rows) {
            // Compares the row's link, not its value text, so a key is added for each row that
            // links to the object.
            if (row.link == target) {
                keys.push_back(row.key);
            }
        }
    }
    return keys;
}

ObjectFacts trailer_facts(core::Document const& document)
{
    built.fetch_add(1, std::memory_order_relaxed);
    ObjectFacts facts;
    facts.title = "Trailer";
    facts.kind_line = "dictionary · trailer";
    // Points into `props`, which must stay alive and unchanged until `rows` is filled. Without
    // props it stays empty, and the facts show 0 keys between bare brackets.
    std::vector<core::PropRow const*> values;
    std::optional<core::NodeProps> const props
        = core::inspector_rows(document, core::SelectionTarget {core::SelectionTarget::Trailer {}});
    if (props) {
        for (core::PropGroup const& group : props->groups) {
            if (group.name != "Value") {
                continue;
            }
            for (core::PropRow const& row : group.rows) {
                values.push_back(&row);
            }
        }
    }
    facts.key_count_line = fmt::format("The newest trailer · {} keys", values.size());
    facts.value_lines.emplace_back("<<");
    for (core::PropRow const* row : values) {
        facts.value_lines.push_back(fmt::format("  {} {}", row->key, row->value));
    }
    facts.value_lines.emplace_back(">>");
    std::size_t const revisions = document.raw.revisions.size();
    // Revisions count from zero, so three give 2. The test for none keeps 0 - 1 from wrapping
    // round.
    facts.revision = revisions == 0 ? 0 : static_cast<std::uint32_t>(revisions - 1);
    facts.changed_in = facts.revision;
    facts.kind = FactsKind::Trailer;
    facts.kind_name = "Trailer";
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(values.size());
    for (core::PropRow const* row : values) {
        rows.emplace_back(row->key, row->value);
    }
    facts.lines = format::value_lines(rows, "dictionary");
    return facts;
}

std::uint64_t facts_built()
{
    return built.load(std::memory_order_relaxed);
}

} // namespace quorven::app::object_facts
