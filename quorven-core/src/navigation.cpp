/*
 * Turns a loaded document into the node trees a user browses: pages, objects, tags, page content,
 * artifacts, resources and diagnostics. navigation_tree is the entry point that picks a builder by
 * kind and then badges the nodes that validation findings point at. The object, tag and resource
 * trees are built once per document and kept in the document's tree caches, which fill_tree_cache
 * and build_cached_trees can fill ahead of time; the other kinds are rebuilt on every request.
 * Nodes carry a SelectionTarget as their id, and the badges are matched through the key made from
 * that id.
 */
#include <quorven/core/tree.h>

#include <quorven/core/describe.h>
#include <quorven/core/format.h>
#include <quorven/core/resources.h>
#include <quorven/core/view.h>
#include <quorven/raw/parser.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

namespace quorven::core {
namespace {

// Labels longer than this are cut in the content tree's details.
constexpr std::size_t detail_limit = 80;

Rect to_rect(capture::Box const& box)
{
    return {box.x0, box.y0, box.x1, box.y1};
}

// The first caller runs build and later callers get the stored nodes, so changes made to the
// document after that do not show. Concurrent callers for the same cache wait until the build is
// done. If build throws, the once flag stays unset and the next call tries again. A builder must
// not ask for its own cached tree, because call_once would then be entered again on the same flag.
std::vector<TreeNode> const& cached(
    Document const& document, TreeCache& cache, std::vector<TreeNode> (*build)(Document const&))
{
    std::call_once(cache.once, [&] {
        cache.nodes = build(document);
        // Counts completed builds only, as a throwing build never gets here. Relaxed order is
        // enough because call_once itself makes the nodes visible to other threads.
        cache.fills.fetch_add(1, std::memory_order_relaxed);
    });
    return cache.nodes;
}

// This and the next two functions each tie one cache to one builder. Going through them everywhere
// keeps a cache from being filled by the wrong builder.
std::vector<TreeNode> const& cached_objects(Document const& document)
{
    return cached(document, document.trees->objects, objects_tree);
}
std::vector<TreeNode> const& cached_tags(Document const& document)
{
    return cached(document, document.trees->tags, view::tags_tree);
}
std::vector<TreeNode> const& cached_resources(Document const& document)
{
    return cached(document, document.trees->resources, resources::resources_tree);
}

// Says where a box came from when the page does not state it itself: the node it was inherited
// from, or the box kind that serves as its default. Any other source gives an empty suffix, so the
// rectangle stands alone.
std::string box_source_suffix(BoxSource const& source)
{
    if (auto const* inherited = std::get_if<BoxInherited>(&source)) {
        return fmt::format(" (inherited from {})", raw::object::write_reference(inherited->node));
    }
    if (auto const* not_set = std::get_if<BoxNotSet>(&source)) {
        return fmt::format(" (default = {})", box_kind_name(not_set->from));
    }
    return {};
}

std::vector<TreeNode> pages_tree(Document const& document)
{
    std::vector<TreeNode> nodes;
    nodes.reserve(document.pages.size());
    for (PageInfo const& page : document.pages) {
        TreeNode node;
        node.id = SelectionTarget::Page {page.index};
        // Labels count from 1 while the id keeps the index from 0. The index is widened first so
        // that adding 1 to the largest 32-bit value cannot wrap to 0.
        node.label = fmt::format("Page {}", std::uint64_t {page.index} + 1);
        // The size is the crop box's width and height, not its corners: a box from (10, 20) to
        // (110, 220) is 100 by 200.
        node.detail = fmt::format("{} × {} pt", format_number(page.crop_box.x1 - page.crop_box.x0),
            format_number(page.crop_box.y1 - page.crop_box.y0));
        for (PageBox const& box : page.boxes) {
            TreeNode child;
            child.id = SelectionTarget::PageBox {page.index, box.kind};
            child.label = std::string(box_kind_name(box.kind));
            child.detail = format_rect(box.rect) + box_source_suffix(box.source);
            node.children.push_back(std::move(child));
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// The operator's enclosing form and that form's ancestors, innermost first.
void form_chain(CapturedPage const& page, std::optional<std::uint32_t> form, std::vector<std::uint32_t>& chain)
{
    // The caller passes the same vector for every operator, so what the last one left must go
    // first. With form 1 whose parent is form 0, the result is [1, 0]; an operator directly on the
    // page gives an empty chain.
    chain.clear();
    // A parent link always points to an earlier invocation, but the walk is
    // bounded by the list's length all the same.
    while (form && *form < page.forms.size() && chain.size() < page.forms.size()) {
        chain.push_back(*form);
        form = page.forms[*form].parent;
    }
}

// An operator that opens a marked sequence shows the sequence's label, and its operands too when
// there are at least two. With a single operand the label stands alone. Other operators show just
// their operands. The cut to detail_limit comes last, so it covers label and operands together.
std::string operator_detail(CapturedPage const& page, capture::CapturedOp const& op)
{
    std::string const operands = fmt::format("{}", fmt::join(op.operands, " "));
    std::string text;
    auto const begun = page.opened_by.find(op.exec_index);
    if (begun != page.opened_by.end() && begun->second < page.marked.size()) {
        text = mc_label(page.marked[begun->second]);
        if (op.operands.size() >= 2) {
            text = fmt::format("{} · {}", text, operands);
        }
    } else {
        text = operands;
    }
    return truncate_text(text, detail_limit);
}

// A node still collecting children while the operators are walked. It is held by value on the
// stack and moved into its parent only once it is complete, so no pointers into growing child
// vectors are needed.
struct OpenEntry {
    enum class Kind : std::uint8_t { Sequence, Form };
    TreeNode node;
    Kind kind = Kind::Sequence;
    // Indexes page.marked for a Sequence and page.forms for a Form, so the kind must be compared
    // along with it.
    std::uint32_t index = 0;
    // The form whose content the entry lies in; none for the page's own.
    std::optional<std::uint32_t> form;
};

// Keeps the stack of open nodes and the finished top-level list. The list is held by reference and
// must outlive the nester; nodes still on the stack are not in it until they are closed.
class ContentNester {
public:
    explicit ContentNester(std::vector<TreeNode>& top)
        : m_top(top)
    {
    }

    std::vector<OpenEntry>& stack() { return m_stack; }

    // Removes the top entry and hangs its node below the entry under it.
    void close_top()
    {
        // The node is taken out before the pop, so that append sees the entry below as the new
        // top. The stack must not be empty here.
        TreeNode node = std::move(m_stack.back().node);
        m_stack.pop_back();
        append(std::move(node));
    }
    // Leaves the lowest position entries open and closes the rest from the innermost outwards, so
    // each child is complete before it moves into its parent. Does nothing if the stack is already
    // that short.
    void close_down_to(std::size_t position)
    {
        while (m_stack.size() > position) {
            close_top();
        }
    }
    void append(TreeNode node)
    {
        if (m_stack.empty()) {
            m_top.push_back(std::move(node));
        } else {
            m_stack.back().node.children.push_back(std::move(node));
        }
    }

private:
    std::vector<TreeNode>& m_top;
    std::vector<OpenEntry> m_stack;
};

// Walks the page's operators in order and nests them by marked sequence and by drawn form. Returns
// an empty tree for a page that is out of range or has no capture.
std::vector<TreeNode> content_tree(Document const& document, std::uint32_t page_index)
{
    std::vector<TreeNode> top;
    if (page_index >= document.captured.size() || !document.captured[page_index]) {
        return top;
    }
    auto const page_ref = document.captured[page_index];
    CapturedPage const& page = *page_ref;
    if (page.degraded) {
        // The notice comes first and the walk still goes on, so whatever was captured appears
        // after it.
        top.push_back({SelectionTarget::Page {page_index}, "Capture degraded", *page.degraded, {}, {}});
    }
    ContentNester nester(top);
    auto& stack = nester.stack();
    std::vector<std::uint32_t> chain;
    for (capture::CapturedOp const& op : page.ops) {
        form_chain(page, op.form, chain);
        // Close what belongs to a form that has ended.
        auto const ended = std::ranges::find_if(stack,
            [&](OpenEntry const& entry) { return entry.form && std::ranges::find(chain, *entry.form) == chain.end(); });
        // The search runs from the outermost entry, so everything above the first ended one closes
        // with it, including sequences left open inside the form. With a stack of form 0 and a
        // sequence in form 0, an operator back on the page has an empty chain, and both close.
        // Entries opened on the page itself have no form and are not ended by this test.
        if (ended != stack.end()) {
            nester.close_down_to(static_cast<std::size_t>(ended - stack.begin()));
        }

        TreeNode node;
        node.id = SelectionTarget::Operator {page_index, op.exec_index};
        node.label = op.name;
        if (std::string detail = operator_detail(page, op); !detail.empty()) {
            node.detail = std::move(detail);
        }

        if (auto const begun = page.opened_by.find(op.exec_index); begun != page.opened_by.end()) {
            stack.push_back({std::move(node), OpenEntry::Kind::Sequence, begun->second, op.form});
        } else if (auto const drawn = page.form_of_do.find(op.exec_index); drawn != page.form_of_do.end()) {
            // The entry's form is the drawn form itself, not the one holding the drawing operator.
            // It thus stays open while operators of that form or of forms nested in it follow, and
            // closes at the first one outside.
            stack.push_back({std::move(node), OpenEntry::Kind::Form, drawn->second, drawn->second});
        } else if (auto const ends = page.closed_by.find(op.exec_index);
            ends != page.closed_by.end() && std::ranges::any_of(stack, [&](OpenEntry const& entry) {
                return entry.kind == OpenEntry::Kind::Sequence && entry.index == ends->second;
            })) {
            // A closing operator gets here only if its sequence is still on the stack; otherwise
            // it becomes a plain node below.
            auto const opener = std::ranges::find_if(stack, [&](OpenEntry const& entry) {
                return entry.kind == OpenEntry::Kind::Sequence && entry.index == ends->second;
            });
            auto const position = static_cast<std::size_t>(opener - stack.begin());
            // Entries above the opener close first, then the closing operator becomes the opener's
            // last child, then the opener closes. With A, B and C open and an operator that closes
            // B, C goes into B, the operator follows it, and B goes into A.
            nester.close_down_to(position + 1);
            stack.back().node.children.push_back(std::move(node));
            nester.close_top();
        } else {
            nester.append(std::move(node));
        }
    }
    // Sequences and forms still open after the last operator would be lost without this, since
    // they exist only on the stack.
    nester.close_down_to(0);
    return top;
}

std::vector<TreeNode> diagnostics_tree(Document const& document)
{
    std::vector<TreeNode> nodes;
    if (!document.diagnostics.empty()) {
        TreeNode group;
        group.id = SelectionTarget::Group {file_structure_group};
        group.label = "File structure";
        group.detail = fmt::format("{} issues", document.diagnostics.size());
        group.children.reserve(document.diagnostics.size());
        for (std::size_t i = 0; i < document.diagnostics.size(); ++i) {
            auto const& diagnostic = document.diagnostics[i];
            // The id holds the position in document.diagnostics, so it is valid only for that list
            // in that order.
            group.children.push_back({SelectionTarget::Diagnostic {raw::saturate_u32(i)},
                std::string(diagnostic.code()), diagnostic.message, {}, {}});
        }
        nodes.push_back(std::move(group));
    }
    // The group appears whenever a validation was run, even with no findings, so that the result
    // itself can be read from its detail.
    if (document.validation) {
        auto const& validation = *document.validation;
        TreeNode group;
        group.id = SelectionTarget::Group {validation_group};
        group.label = fmt::format("Validation: {}", validation.profile_name);
        group.detail = fmt::format(
            "{}, {} failed checks", validation.compliant ? "compliant" : "not compliant", validation.findings.size());
        for (std::size_t i = 0; i < validation.findings.size(); ++i) {
            auto const& finding = validation.findings[i];
            group.children.push_back(
                {SelectionTarget::Finding {raw::saturate_u32(i)}, finding.rule, finding.description, {}, {}});
        }
        nodes.push_back(std::move(group));
    }
    return nodes;
}

// Badges a node whose own key is in the set; parents are not badged for their children. Finding
// nodes are passed over, but their children are still visited.
void mark_with_keys(TreeNode& node, std::unordered_set<std::string> const& keys)
{
    if (!node.id.is<SelectionTarget::Finding>() && keys.contains(target_key(node.id))) {
        node.badges.push_back({NodeMark::Validation, Severity::Error});
    }
    for (auto& child : node.children) {
        mark_with_keys(child, keys);
    }
}

} // namespace

// Depth 0 means the top level, and depth n means a child of open[n - 1]. A depth beyond the open
// nodes also lands at the top: with two open, depth 2 goes under open[1] and depth 3 to the top.
// The push can move the siblings in memory, so pointers held to them must be renewed afterwards.
void push_tree_node(std::vector<TreeNode>& top, std::vector<TreeNode*> const& open, std::size_t depth, TreeNode node)
{
    if (depth == 0 || depth > open.size()) {
        top.push_back(std::move(node));
        return;
    }
    open[depth - 1]->children.push_back(std::move(node));
}

std::vector<TreeNode> artifact_nodes(Document const& document)
{
    std::vector<TreeNode> nodes;
    for (std::size_t p = 0; p < document.captured.size(); ++p) {
        if (!document.captured[p]) {
            continue;
        }
        auto const page_ref = document.captured[p];
        CapturedPage const& page = *page_ref;
        auto const page_index = raw::saturate_u32(p);
        TreeNode page_node;
        page_node.id = SelectionTarget::Page {page_index};
        page_node.label = fmt::format("Page {}", p + 1);
        for (std::size_t position = 0; position < page.artifacts.size(); ++position) {
            std::uint32_t const sequence_index = page.artifacts[position];
            if (sequence_index >= page.marked.size() || !page.marked[sequence_index].is_artifact()) {
                continue;
            }
            auto const& sequence = page.marked[sequence_index];
            TreeNode node;
            // The id is the position in page.artifacts, not among the nodes shown. If entry 0 is
            // skipped, the first node still carries position 1.
            node.id = SelectionTarget::Artifact {page_index, raw::saturate_u32(position)};
            node.label = mc_label(sequence);
            // The sequence's own box wins over the one given in the artifact's properties. Reading
            // those properties relies on the is_artifact test above.
            if (sequence.box) {
                node.detail = format_rect(to_rect(*sequence.box));
            } else if (sequence.properties.artifact->box) {
                node.detail = format_rect(to_rect(*sequence.properties.artifact->box));
            }
            page_node.children.push_back(std::move(node));
        }
        if (!page_node.children.empty()) {
            nodes.push_back(std::move(page_node));
        }
    }
    return nodes;
}

std::vector<TreeNode> objects_tree(Document const& document)
{
    std::vector<TreeNode> nodes;
    auto const& revisions = document.raw.revisions;

    TreeNode trailer;
    trailer.id = SelectionTarget::Trailer {};
    trailer.label = "Trailer";
    std::vector<std::string> keys;
    // The keys come from the last revision in the list. The trailer node is shown even when there
    // is no such trailer, with an empty detail.
    if (!revisions.empty() && revisions.back().trailer) {
        for (auto const& entry : revisions.back().trailer->entries) {
            keys.push_back(raw::object::write_name(entry.key));
        }
    }
    trailer.detail = fmt::format("{}", fmt::join(keys, " "));
    nodes.push_back(std::move(trailer));

    TreeNode revisions_node;
    revisions_node.id = SelectionTarget::Group {revisions_group};
    revisions_node.label = "Revisions";
    revisions_node.detail = fmt::format("{}", revisions.size());
    for (std::size_t i = 0; i < revisions.size(); ++i) {
        auto const& revision = revisions[i];
        auto const* stream = std::get_if<raw::SectionStream>(&revision.kind);
        std::string const kind
            = stream ? fmt::format("xref stream {}", raw::object::write_reference(stream->object)) : "xref table";
        revisions_node.children.push_back({SelectionTarget::Revision {raw::saturate_u32(i)},
            fmt::format("Revision {}", i + 1), fmt::format("{}, {} entries", kind, revision.entries.size()), {}, {}});
    }
    nodes.push_back(std::move(revisions_node));

    TreeNode objects;
    objects.id = SelectionTarget::Group {objects_group};
    objects.label = "Objects";
    objects.detail = fmt::format("{}", document.objects.objects.size());
    objects.children.reserve(document.objects.objects.size());
    for (auto const& [reference, object] : document.objects.objects) {
        objects.children.push_back(
            {SelectionTarget::Object {reference}, fmt::format("{} {} obj", reference.num, reference.generation),
                stream_summary(object.object.value), {}, {}});
    }
    nodes.push_back(std::move(objects));
    return nodes;
}

// Fills the cache for one tree ahead of its first request. Kinds without a cache are ignored, as
// there is nothing to keep for them.
void fill_tree_cache(Document const& document, TreeKind::Tree tree)
{
    switch (tree) {
    case TreeKind::Tree::Objects:
        (void)cached_objects(document);
        break;
    case TreeKind::Tree::Tags:
        (void)cached_tags(document);
        break;
    case TreeKind::Tree::Resources:
        (void)cached_resources(document);
        break;
    default:
        break;
    }
}

void build_cached_trees(Document const& document)
{
    // Each task fills a different cache with its own once flag, so they do not wait for one
    // another. The call returns when all three are done.
    tbb::parallel_invoke([&] { (void)cached_objects(document); }, [&] { (void)cached_tags(document); },
        [&] { (void)cached_resources(document); });
}

std::vector<TreeNode> navigation_tree(Document const& document, TreeKind kind)
{
    std::vector<TreeNode> nodes;
    switch (kind.tree) {
    case TreeKind::Tree::Pages:
        nodes = pages_tree(document);
        break;
    case TreeKind::Tree::Objects:
        // The assignment copies the cached nodes. The badges added below go to this copy, so the
        // shared tree stays unmarked for other callers.
        nodes = cached_objects(document);
        break;
    case TreeKind::Tree::Tags:
        nodes = cached_tags(document);
        break;
    case TreeKind::Tree::Content:
        nodes = content_tree(document, kind.page);
        break;
    case TreeKind::Tree::Artifacts:
        nodes = artifact_nodes(document);
        break;
    case TreeKind::Tree::Resources:
        nodes = cached_resources(document);
        break;
    case TreeKind::Tree::Diagnostics:
        nodes = diagnostics_tree(document);
        break;
    }
    if (document.validation) {
        std::unordered_set<std::string> keys;
        for (auto const& finding : document.validation->findings) {
            if (finding.target) {
                // Findings without a target mark nothing. Several findings on one target share a
                // single key, so its node gets one badge and not one per finding.
                keys.insert(target_key(*finding.target));
            }
        }
        if (!keys.empty()) {
            for (auto& node : nodes) {
                mark_with_keys(node, keys);
            }
        }
    }
    return nodes;
}

} // namespace quorven::core
