/*
 * Turns a selected target in a PDF document into a titled property sheet of groups and rows, and
 * writes such a sheet as JSON. Control enters at inspector_rows, which visits the target's variant
 * and hands its index, reference or key to a matching builder. The builder checks that key against
 * the document, returns nullopt if it finds nothing there, and otherwise fills groups and moves
 * each finished one into the sheet. Structure elements, marked content, operators and glyphs go to
 * builders in the props namespace. A row can carry a second target as a link, so one sheet leads
 * to others.
 */
#include <quorven/core/props.h>

#include <quorven/core/describe.h>
#include <quorven/core/format.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

namespace quorven::core {

PropGroup PropGroup::make(std::string name)
{
    PropGroup group;
    group.name = std::move(name);
    return group;
}

// Returns the group itself so that calls chain. The result is an lvalue even when the group is a
// temporary from make, so callers that push a chained result wrap it in std::move; without that
// the rows would be copied. The reference must not be kept past the full expression that made the
// temporary.
PropGroup& PropGroup::row(std::string key, std::string value)
{
    rows.push_back({std::move(key), std::move(value), std::nullopt});
    return *this;
}

// Works like row but stores a target with the text. The target is not checked here; if it names
// nothing, this shows up as nullopt when inspector_rows is asked for it.
PropGroup& PropGroup::link_row(std::string key, std::string value, SelectionTarget target)
{
    rows.push_back({std::move(key), std::move(value), std::move(target)});
    return *this;
}

// The sheet's own id and the row links both go through target_key, so a reader can take the link
// of one sheet and match it with the id of another.
void write_node_props(json::Writer& writer, NodeProps const& props)
{
    writer.begin_object();
    writer.key("id");
    writer.string(target_key(props.id));
    writer.key("title");
    writer.string(props.title);
    writer.key("kind");
    writer.string(props.kind);
    writer.key("groups");
    writer.begin_array();
    for (auto const& group : props.groups) {
        writer.begin_object();
        writer.key("name");
        writer.string(group.name);
        writer.key("rows");
        writer.begin_array();
        for (auto const& row : group.rows) {
            writer.begin_object();
            writer.key("key");
            writer.string(row.key);
            writer.key("value");
            writer.string(row.value);
            // A row without a target has no "link" key at all rather than a null one, so readers
            // must test for its presence.
            if (row.link) {
                writer.key("link");
                writer.string(target_key(*row.link));
            }
            writer.end_object();
        }
        writer.end_array();
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
}

namespace {

std::string ref_text(ObjRef reference)
{
    return raw::object::write_reference(reference);
}

NodeProps document_rows(Document const& document)
{
    // The empty braces are the groups, which are filled in below. The other values are the title,
    // the id and the kind word; the builders further down start their sheets in the same order.
    NodeProps props {document.name, {}, SelectionTarget::Document {}, "document"};
    PropGroup file = PropGroup::make("File");
    file.row("Name", document.name);
    // The byte buffer may be absent, in which case the size reads "0 bytes".
    file.row("Size", fmt::format("{} bytes", document.bytes ? document.bytes->size() : 0));
    // The percent sign is plain text to fmt, unlike printf. A major of 1 and a minor of 7 give
    // "%PDF-1.7".
    file.row("Header",
        fmt::format("%PDF-{}.{}", static_cast<unsigned>(document.raw.header.major),
            static_cast<unsigned>(document.raw.header.minor)));
    if (auto const* error = document.engine_error()) {
        file.row("Engine", std::string(engine_error_label(*error)));
    }
    props.groups.push_back(std::move(file));
    props.groups.push_back(std::move(PropGroup::make("Pages").row("Count", std::to_string(document.pages.size()))));
    return props;
}

std::optional<NodeProps> trailer_rows(Document const& document)
{
    // A newest section without a trailer dictionary leaves nothing to
    // describe; the objects tree still lists the node, with an empty detail.
    if (document.raw.revisions.empty() || !document.raw.revisions.back().trailer) {
        return std::nullopt;
    }
    NodeProps props {"Trailer", {}, SelectionTarget::Trailer {}, "trailer"};
    // value_group takes an object, so the trailer dictionary is copied into one. The copy is local
    // to this call and leaves the document unchanged.
    raw::Object const trailer {*document.raw.revisions.back().trailer, {}};
    props.groups.push_back(props::value_group(trailer));
    // The encryption value comes from the document, not from the trailer copy, and is shortened
    // because its written syntax can be long.
    if (document.raw.encrypt) {
        props.groups.push_back(std::move(PropGroup::make("Encryption")
                .row("Encrypt", truncate_value(raw::object::write_syntax(*document.raw.encrypt)))));
    }
    return props;
}

// Describes one cross-reference section: where it lies in the file, what it points back to, and
// one row per entry. The index counts from zero but the title counts from one, so index 0 is
// "Revision 1". Widening to 64 bits before adding one keeps the largest 32-bit index from wrapping
// to 0.
std::optional<NodeProps> revision_rows(Document const& document, std::uint32_t index)
{
    if (index >= document.raw.revisions.size()) {
        return std::nullopt;
    }
    raw::Revision const& revision = document.raw.revisions[index];
    NodeProps props {
        fmt::format("Revision {}", std::uint64_t {index} + 1), {}, SelectionTarget::Revision {index}, "revision"};
    PropGroup section = PropGroup::make("Cross-reference");
    if (auto const* stream = std::get_if<raw::SectionStream>(&revision.kind)) {
        section.row("Kind", "stream " + ref_text(stream->object));
    } else {
        section.row("Kind", "table");
    }
    section.row("Bytes", fmt::format("{}..{}", revision.start, revision.end));
    if (revision.startxref) {
        section.row("startxref", std::to_string(revision.startxref->value));
    }
    // The row needs a trailer, a Prev key in it and an integer value. If one of these is missing,
    // the row is left out and the rest of the sheet is still built.
    if (revision.trailer) {
        if (raw::Object const* prev = raw::object::dict_get(*revision.trailer, "Prev")) {
            if (auto const* value = prev->as_integer()) {
                section.row("/Prev", std::to_string(*value));
            }
        }
    }
    props.groups.push_back(std::move(section));
    PropGroup entries = PropGroup::make("Entries");
    // Entries that lead to an object link to it by number and generation; a free entry has no
    // object to open and gets a plain row. For example, number 12, generation 0 at offset 345
    // becomes "12 0 R" with "in use @ 345".
    for (auto const& entry : revision.entries) {
        auto key = fmt::format("{} {} R", entry.number, entry.generation);
        ObjRef const reference {entry.number, entry.generation};
        if (auto const* in_use = entry.in_use()) {
            entries.link_row(
                std::move(key), fmt::format("in use @ {}", in_use->offset), SelectionTarget::Object {reference});
        } else if (auto const* compressed = entry.compressed()) {
            entries.link_row(std::move(key),
                fmt::format("in object stream {} #{}", compressed->stream, compressed->index),
                SelectionTarget::Object {reference});
        } else if (auto const* free = std::get_if<raw::EntryFree>(&entry.kind)) {
            entries.row(std::move(key), fmt::format("free, next {}", free->next));
        }
    }
    props.groups.push_back(std::move(entries));
    return props;
}

// Collects the diagnostics that name this object before building its rows. A diagnostic is
// identified by its position in document.diagnostics, so the loop keeps the index and not the
// entry. An object missing from the index gives nullopt, even if diagnostics mention it.
std::optional<NodeProps> object_target_rows(Document const& document, ObjRef reference)
{
    std::vector<SelectionTarget> diagnostics;
    for (std::size_t i = 0; i < document.diagnostics.size(); ++i) {
        if (document.diagnostics[i].object == reference) {
            diagnostics.push_back(SelectionTarget::Diagnostic {static_cast<std::uint32_t>(i)});
        }
    }
    auto const found = document.objects.objects.find(reference);
    if (found == document.objects.objects.end()) {
        return std::nullopt;
    }
    return props::object_rows(document.objects, document.raw, found->second, true, diagnostics);
}

std::optional<NodeProps> page_rows(Document const& document, std::uint32_t index)
{
    if (index >= document.pages.size()) {
        return std::nullopt;
    }
    PageInfo const& page = document.pages[index];
    NodeProps props {fmt::format("Page {}", std::uint64_t {index} + 1), {}, SelectionTarget::Page {index}, "page"};
    PropGroup geometry = PropGroup::make("Geometry");
    for (auto const& box : page.boxes) {
        // Stays empty when the box has neither of the two sources below, so only a box taken from
        // elsewhere carries a note about its origin.
        std::string suffix;
        if (auto const* inherited = std::get_if<BoxInherited>(&box.source)) {
            suffix = fmt::format(" (inherited from {})", ref_text(inherited->node));
        } else if (auto const* not_set = std::get_if<BoxNotSet>(&box.source)) {
            suffix = fmt::format(" (default = {})", box_kind_name(not_set->from));
        }
        geometry.link_row(std::string(box_kind_name(box.kind)), format_rect(box.rect) + suffix,
            SelectionTarget::PageBox {index, box.kind});
    }
    geometry.row("Rotate", fmt::format("{}°", page.rotation));
    geometry.row("UserUnit", format_number(page.user_unit));
    // The display size is the crop box scaled by the user unit, then turned with the page. A crop
    // box from 0 to 612 by 0 to 792 with a user unit of 2 gives 1224 × 1584 pt, and a rotation of
    // 90 makes that 1584 × 1224 pt.
    double width = page.user_unit * (page.crop_box.x1 - page.crop_box.x0);
    double height = page.user_unit * (page.crop_box.y1 - page.crop_box.y0);
    // Both 90 and 270 leave 90 here and swap the sides; 0 and 180 leave 0 and keep them.
    if (page.rotation % 180 == 90) {
        std::swap(width, height);
    }
    geometry.row("Display size", fmt::format("{} × {} pt", format_number(width), format_number(height)));
    props.groups.push_back(std::move(geometry));
    PropGroup objects = PropGroup::make("Objects");
    if (page.object) {
        objects.link_row("Page object", ref_text(*page.object), SelectionTarget::Object {*page.object});
    }
    if (page.resources_owner) {
        objects.link_row(
            "Resources from", ref_text(*page.resources_owner), SelectionTarget::Object {*page.resources_owner});
    }
    // Both rows above are optional, so the group is added only if at least one was made; otherwise
    // the sheet would show an empty heading.
    if (!objects.rows.empty()) {
        props.groups.push_back(std::move(objects));
    }
    return props;
}

// Describes one box of one page. It gives nullopt when the page index is out of range or the page
// holds no box of that kind, and otherwise links back to the page and to wherever the box's value
// came from.
std::optional<NodeProps> page_box_rows(Document const& document, SelectionTarget::PageBox const& target)
{
    if (target.page >= document.pages.size()) {
        return std::nullopt;
    }
    PageInfo const& page = document.pages[target.page];
    PageBox const* box = nullptr;
    for (auto const& candidate : page.boxes) {
        if (candidate.kind == target.kind) {
            box = &candidate;
            break;
        }
    }
    if (!box) {
        return std::nullopt;
    }
    NodeProps props {std::string(box_kind_name(box->kind)), {}, target, "page-box"};
    PropGroup geometry = PropGroup::make("Geometry");
    geometry.row("Rect", format_rect(box->rect));
    geometry.row("Width", format_number(box->rect.x1 - box->rect.x0) + " pt");
    geometry.row("Height", format_number(box->rect.y1 - box->rect.y0) + " pt");
    // A default links to the sibling box it was copied from, on the same page. An inherited box
    // links to the page tree node that holds it. What remains was set on the page, which can be
    // linked only if the page has an object reference.
    if (auto const* not_set = std::get_if<BoxNotSet>(&box->source)) {
        geometry.link_row("Default", fmt::format("absent; equals {}", box_kind_name(not_set->from)),
            SelectionTarget::PageBox {target.page, not_set->from});
    } else if (auto const* inherited = std::get_if<BoxInherited>(&box->source)) {
        geometry.link_row("Inherited from", ref_text(inherited->node), SelectionTarget::Object {inherited->node});
    } else if (page.object) {
        geometry.link_row("Defined on", "page " + ref_text(*page.object), SelectionTarget::Object {*page.object});
    } else {
        geometry.row("Defined on", "page");
    }
    // One side past the MediaBox is enough for the warning: with a media box ending at x 612, a
    // box ending at 620 is reported. Equal edges are not. The MediaBox itself is left out, as it
    // is the reference for the test.
    Rect const& media = page.media_box;
    if (box->kind != BoxKind::MediaBox
        && (box->rect.x0 < media.x0 || box->rect.y0 < media.y0 || box->rect.x1 > media.x1 || box->rect.y1 > media.y1)) {
        geometry.row("Warning", "extends outside the MediaBox");
    }
    geometry.link_row(
        "Page", fmt::format("Page {}", std::uint64_t {target.page} + 1), SelectionTarget::Page {target.page});
    props.groups.push_back(std::move(geometry));
    return props;
}

// Limits the rows in the usage list, not the count shown above them.
constexpr std::size_t listed_uses = 50;

// Finds the named resource of an owner, describes it, then counts the operators that use it. The
// lookup needs owner, kind and name together, since two owners may use the same name for different
// objects.
std::optional<NodeProps> resource_rows(Document const& document, SelectionTarget::Resource const& target)
{
    auto const set = resources::owner_resources(document, target.owner);
    if (!set) {
        return std::nullopt;
    }
    resources::ResourceEntry const* entry = nullptr;
    for (auto const& [kind, entries] : set->kinds) {
        if (kind != target.kind) {
            continue;
        }
        for (auto const& candidate : entries) {
            if (candidate.name == target.name) {
                entry = &candidate;
                break;
            }
        }
        // The search ends with the first list of the wanted kind, whether or not the name was in
        // it. A missing name leaves entry null and leads to nullopt below.
        break;
    }
    if (!entry) {
        return std::nullopt;
    }
    auto const kind_name = std::string(resource_kind_word(target.kind));
    NodeProps props {fmt::format("{} /{}", kind_name, target.name), {}, target, "resource"};
    PropGroup group = PropGroup::make("Resource");
    group.row("Name", "/" + target.name);
    group.row("Category", kind_name);
    // Null for an owner that is not a page. It points into set, which must stay alive, and is used
    // again below to choose how much of the document the usage count covers.
    auto const* page_owner = std::get_if<resources::PageOwner>(&set->owner);
    if (page_owner) {
        group.link_row("Owner", fmt::format("Page {}", std::uint64_t {page_owner->page} + 1),
            SelectionTarget::Page {page_owner->page});
    } else {
        group.link_row("Owner", fmt::format("{} {}", resources::owner_label(set->owner), ref_text(target.owner)),
            SelectionTarget::Object {target.owner});
    }
    // The dictionary counts as inherited only when its holder is known and differs from the owner;
    // in the other cases the row says "directly".
    if (set->resources_from && *set->resources_from != target.owner) {
        group.link_row("Defined", "inherited from " + ref_text(*set->resources_from),
            SelectionTarget::Object {*set->resources_from});
    } else {
        group.row("Defined", "directly");
    }
    if (entry->reference) {
        group.link_row("Object", ref_text(*entry->reference), SelectionTarget::Object {*entry->reference});
    } else {
        group.row("Object", "direct (inline)");
    }
    props.groups.push_back(std::move(group));
    for (auto& extra : props::resource_object_groups(document, target.kind, *entry)) {
        props.groups.push_back(std::move(extra));
    }

    PropGroup usage = PropGroup::make("Usage");
    // An owner that is not a page can be drawn from more than one page, so its uses are looked for
    // on all of them. A page's own resources need only that page, which saves scanning the rest.
    resources::PageFilter filter = resources::AllPages {};
    if (page_owner) {
        filter = resources::OnePage {page_owner->page};
    }
    auto const index = resources::resource_usage(document, filter, resources::form_owners(document));
    // An owner that was not scanned must not read as "0": that would claim the resource has no
    // uses when nothing was looked at.
    if (!index.scanned.contains(target.owner)) {
        usage.row("Count", "unknown (the content of this owner was not interpreted)");
    } else {
        // Gives uses something to refer to when the lookup fails. Being static, it outlives the
        // reference, and as both sides of the conditional are lvalues the found list is not
        // copied.
        static std::vector<SelectionTarget> const none;
        auto const found = index.uses.find({target.owner, target.kind, target.name});
        auto const& uses = found == index.uses.end() ? none : found->second;
        usage.row("Count", std::to_string(uses.size()));
        // The limit applies to the position in the list, so a use that is not an operator shows no
        // row but still takes one of the places.
        for (std::size_t i = 0; i < uses.size() && i < listed_uses; ++i) {
            auto const* op = uses[i].get_if<SelectionTarget::Operator>();
            if (!op) {
                continue;
            }
            std::string key = "op";
            std::string operands;
            auto const page = document.captured[op->page];
            // The slot is used only if it exists and its operator carries the same execution
            // index. If not, the row keeps the name "op" with no operands, so it does not show
            // another operator's text.
            if (page && op->exec_index < page->ops.size() && page->ops[op->exec_index].exec_index == op->exec_index) {
                auto const& captured = page->ops[op->exec_index];
                key = captured.name;
                operands = fmt::format("{}", fmt::join(captured.operands, " "));
            }
            usage.link_row(std::move(key),
                fmt::format("{} (page {}, op {})", operands, std::uint64_t {op->page} + 1, op->exec_index), uses[i]);
        }
        // With 63 uses the first 50 positions are handled above and this row says "13 more
        // operators".
        if (uses.size() > listed_uses) {
            usage.row("More", fmt::format("{} more operators", uses.size() - listed_uses));
        }
    }
    props.groups.push_back(std::move(usage));
    return props;
}

std::string_view severity_name(Severity severity)
{
    switch (severity) {
    case Severity::Info:
        return "Info";
    case Severity::Warning:
        return "Warning";
    case Severity::Error:
        return "Error";
    }
    // Reached only by a value outside the listed severities. Leaving out a default case lets the
    // compiler warn when a new severity is not handled.
    return "Info";
}

// The index is the same position in document.diagnostics that object_target_rows puts in its
// links, so reordering that list would change what existing links open.
std::optional<NodeProps> diagnostic_rows(Document const& document, std::uint32_t index)
{
    if (index >= document.diagnostics.size()) {
        return std::nullopt;
    }
    Diagnostic const& diagnostic = document.diagnostics[index];
    NodeProps props {std::string(diagnostic.code()), {}, SelectionTarget::Diagnostic {index}, "diagnostic"};
    PropGroup group = PropGroup::make("Diagnostic");
    group.row("Code", std::string(diagnostic.code()));
    group.row("Severity", std::string(severity_name(diagnostic.severity)));
    group.row("Message", diagnostic.message);
    group.row("Bytes", fmt::format("{}..{}", diagnostic.span.start, diagnostic.span.end));
    props.groups.push_back(std::move(group));
    return props;
}

std::optional<NodeProps> finding_rows(Document const& document, std::uint32_t index)
{
    // The null test must come first: a document without validation results has no findings list to
    // measure.
    if (!document.validation || index >= document.validation->findings.size()) {
        return std::nullopt;
    }
    LocatedFinding const& finding = document.validation->findings[index];
    NodeProps props {finding.rule, {}, SelectionTarget::Finding {index}, "validation"};
    PropGroup rule = PropGroup::make("Rule");
    rule.row("Rule", finding.rule);
    rule.row("Profile", document.validation->profile_name);
    rule.row("Requirement", finding.description);
    if (finding.message) {
        rule.row("Message", *finding.message);
    }
    if (!finding.tags.empty()) {
        rule.row("Tags", fmt::format("{}", fmt::join(finding.tags, ", ")));
    }
    props.groups.push_back(std::move(rule));
    PropGroup location = PropGroup::make("Location");
    location.row("Context", finding.context);
    // A finding may not have been matched to a part of the document. The row is kept in that case,
    // without a link, so that the failed match is visible.
    if (finding.target) {
        location.link_row("Target", target_key(*finding.target), *finding.target);
    } else {
        location.row("Target", "not resolved");
    }
    props.groups.push_back(std::move(location));
    return props;
}

} // namespace

std::optional<NodeProps> inspector_rows(Document const& document, SelectionTarget const& target)
{
    // The branches are chosen at compile time because the alternatives have different members:
    // kind.ref, for one, exists only on some of them, and an ordinary if would not compile.
    return std::visit(
        [&](auto const& kind) -> std::optional<NodeProps> {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, SelectionTarget::Document>) {
                return document_rows(document);
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Trailer>) {
                return trailer_rows(document);
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Group>) {
                // A group node has no properties of its own to show.
                return std::nullopt;
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Object>) {
                return object_target_rows(document, kind.ref);
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Revision>) {
                return revision_rows(document, kind.index);
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Page>) {
                return page_rows(document, kind.page);
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::PageBox>) {
                return page_box_rows(document, kind);
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::StructElem>) {
                return props::struct_elem_rows(document, kind.ref);
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::MarkedContent>
                || std::is_same_v<Kind, SelectionTarget::Artifact>) {
                // Two kinds share this builder, so it gets the whole target rather than the
                // visited alternative.
                return props::content_rows(document, target);
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Operator>) {
                return props::operator_rows(document, kind.page, kind.exec_index);
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Glyph>) {
                return props::glyph_rows(document, kind.page, kind.exec_index, kind.glyph_index);
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Resource>) {
                return resource_rows(document, kind);
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Diagnostic>) {
                return diagnostic_rows(document, kind.index);
            } else {
                // Takes every alternative not named above. A new alternative that has an index
                // member would compile and be treated as a finding, so give it a branch of its
                // own.
                return finding_rows(document, kind.index);
            }
        },
        target.value);
}

} // namespace quorven::core
