/*
 * Builds, filters and draws the navigator's trees as flat lists of rows. flatten lays nodes out
 * parent first, each with the end of its subtree, so opening, hiding and filtering become index
 * arithmetic. tree_state returns a key's cached tree, or builds it in the frame or on a worker
 * whose result a later frame takes over. show_tree refilters when the words change, handles keys,
 * follows the selection, draws the rows in view and applies the user's actions last. The visible
 * list is derived from the words and the expanded flags, so apply_filter must follow a change to
 * either.
 */
#include "navigator/tree_view.h"

#include "center/canvas/coverage.h"
#include "center/canvas/overlay.h"
#include "components/draw.h"
#include "components/keyboard.h"
#include "components/object_menu.h"
#include "components/response.h"
#include "navigator/nav_row.h"
#include "navigator/text.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "platform/system.h"
#include "state/app_state.h"
#include "state/path.h"
#include "theme/theme.h"
#include "workers.h"

#include <quorven/core/capture.h>
#include <quorven/core/format.h>
#include <quorven/core/json.h>
#include <quorven/core/order.h>
#include <quorven/core/tree.h>
#include <quorven/core/view.h>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

namespace quorven::app::navigator::tree_view {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using core::SelectionTarget;

// Caps a row's depth and the number of revisions listed, so that both fit the 32-bit fields they
// are stored in.
constexpr std::uint32_t depth_limit = std::numeric_limits<std::uint32_t>::max();
// show_tree passes its data() to a %s format, so it has to remain a view of a whole,
// null-terminated literal.
constexpr std::string_view building_text = "Reading the tree\u2026";
// How much of an element's text its tree item's accessible name carries.
constexpr std::size_t spoken_preview_limit = 400;

// What a tree's own rules add to the generic row of a node.
struct Extras {
    // Shown ahead of the badges made from findings, which are dropped where they would repeat a
    // text given here.
    std::vector<NavBadge> badges;
    // Text the filter finds in addition to the node's label and details; it is not drawn.
    std::string search;
    // Replaces the node's label in the row only. The filter still searches the node's own label,
    // so a role shown alone is also found by the type it maps to.
    std::optional<std::string> label;
    std::optional<std::string> detail;
    // The untruncated form of detail, used in the accessible name. flatten drops it when it equals
    // the detail shown.
    std::optional<std::string> full_detail;
    std::optional<std::string> hover_detail;
    std::optional<std::string> tooltip;
    // Left empty, the row takes the colour kind_colour gives its target.
    std::optional<theme::Color32> dot;
    bool code_font = false;
    // An inert row is drawn but cannot be clicked, reached with the arrow keys or found through
    // the tree's index.
    bool inert = false;
};

using ExtrasFor = std::function<Extras(core::TreeNode const&)>;

// Walks the nodes depth first with its own stack instead of recursion, so a deeply nested document
// cannot exhaust the call stack. The rows copy what they need from the nodes, which may be
// destroyed afterwards.
TreeState flatten(std::vector<core::TreeNode> const& nodes, ExtrasFor const& extras_for)
{
    TreeState tree;
    struct Frame {
        std::vector<core::TreeNode> const* children;
        std::size_t next;
        // The row whose children the frame walks; empty for the top-level list, which belongs to
        // no row.
        std::optional<std::uint32_t> row;
    };
    std::vector<Frame> stack {{&nodes, 0, std::nullopt}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children->size()) {
            if (frame.row) {
                // All descendants have been added by now, so the row count is the end of the
                // subtree. A row 0 with two leaf children ends at 3, and the children, rows 1 and
                // 2, end at 2 and 3.
                tree.subtree_ends[*frame.row] = static_cast<std::uint32_t>(tree.rows.size());
            }
            stack.pop_back();
            continue;
        }
        // The index advances before any child frame is pushed, so the walk resumes at the next
        // sibling when that frame is done.
        core::TreeNode const& node = (*frame.children)[frame.next++];
        Extras extras = extras_for ? extras_for(node) : Extras {};
        TreeRow row;
        row.parent = frame.row;
        row.label = extras.label ? std::move(*extras.label) : node.label;
        row.badges = std::move(extras.badges);
        row.findings = node.badges;
        row.detail = extras.detail ? std::move(extras.detail) : node.detail;
        if (extras.full_detail && extras.full_detail != row.detail) {
            row.full_detail = std::move(extras.full_detail);
        }
        row.hover_detail = std::move(extras.hover_detail);
        row.tooltip = std::move(extras.tooltip);
        // All search texts share one buffer, and this is where the row's part begins. match_rows
        // relies on these starts rising with the row number.
        tree.search_starts.push_back(static_cast<std::uint32_t>(tree.search_texts.size()));
        tree.search_texts += lower_case(fmt::format(
            "{} {} {} {}", node.label, node.detail.value_or(""), row.hover_detail.value_or(""), extras.search));
        // The line break keeps a search word, which holds no white space, from matching across the
        // end of one row and the start of the next.
        tree.search_texts += '\n';
        row.target = node.id;
        row.dot = extras.dot.value_or(kind_colour(node.id));
        // The stack holds one frame per level, so a top-level row has depth 0.
        std::size_t const depth = stack.size() - 1;
        row.depth = depth > depth_limit ? depth_limit : static_cast<std::uint32_t>(depth);
        row.code_font = extras.code_font;
        row.inert = extras.inert;
        row.has_children = !node.children.empty();
        auto const index = static_cast<std::uint32_t>(tree.rows.size());
        // Right for a leaf as it stands; a row with children gets its real end when their frame is
        // popped.
        tree.subtree_ends.push_back(index + 1);
        tree.rows.push_back(std::move(row));
        if (!node.children.empty()) {
            // This may move the stack's storage, so `frame` must not be used after it.
            stack.push_back({&node.children, 0, index});
        }
    }
    // The expanded flags start with the top-level rows open, so the first view shows two levels.
    tree.expanded.resize(tree.rows.size());
    for (std::size_t i = 0; i < tree.rows.size(); ++i) {
        tree.expanded[i] = tree.rows[i].has_children && tree.rows[i].depth == 0;
        if (!tree.rows[i].inert) {
            // The first row wins when a target occurs more than once. Inert rows stay out, so the
            // selection's path never settles on one.
            tree.index.try_emplace(tree.rows[i].target, static_cast<std::uint32_t>(i));
        }
    }
    apply_filter(tree);
    return tree;
}

// Adds to a Tags row what the node alone does not tell: the role mapping, the text preview, the
// overlay colour and a missing alternative text. Without a summary, the namespace and the
// missing-text badge are left out.
Extras tags_extras(core::TreeNode const& node, core::Document const& document, state::ElementSummary const* summary)
{
    Extras extras;
    if (auto const* element = node.id.get_if<SelectionTarget::StructElem>()) {
        constexpr std::string_view arrow = " \u2192 ";
        // A label of the form "role → type" is split: the row shows the role, and the tooltip
        // shows the whole mapping.
        if (std::size_t const at = node.label.find(arrow); at != std::string::npos) {
            std::string role = node.label.substr(0, at);
            std::string const type = node.label.substr(at + arrow.size());
            std::optional<std::string> space;
            if (summary != nullptr) {
                // Both names must agree, because the same role can be mapped to more than one
                // type; the namespace is named only for the pair shown.
                auto const mapping = std::ranges::find_if(summary->role_mappings,
                    [&](state::RoleMapping const& entry) { return entry.role == role && entry.standard_type == type; });
                if (mapping != summary->role_mappings.end()) {
                    space = mapping->namespace_label;
                }
            }
            extras.tooltip = space ? fmt::format("{} \u2192 {} ({})", role, type, *space)
                                   : fmt::format("{} \u2192 {}", role, type);
            // Moved last, since the search for the mapping and the tooltip both read the role.
            extras.label = std::move(role);
        }
        // In the notation of an indirect reference, such as "12 0 R".
        extras.hover_detail = fmt::format("{} {} R", element->ref.num, element->ref.generation);
        core::TagTree const& tags = document.tags;
        // An element missing from the index keeps its node's own detail and falls back to the
        // colour of its kind.
        if (auto const found = tags.element_index.find(element->ref); found != tags.element_index.end()) {
            if (auto preview = core::view::element_preview(tags, document, found->second, 28)) {
                extras.search = fmt::format(" {}", *preview);
                extras.detail = std::move(*preview);
                // Read out at length: only the row is short of room.
                extras.full_detail = core::view::element_preview(tags, document, found->second, spoken_preview_limit);
            }
            // The tag overlay's colour of the element's class, so that a row
            // and its box on the page match.
            std::vector<theme::Color32> const& colours = center::canvas::role_palette();
            auto const role_class = static_cast<std::size_t>(core::order::role_class(tags, found->second));
            // The bounds test covers a class for which the palette has no colour.
            extras.dot = role_class < colours.size() ? colours[role_class] : palette::muted_text;
        }
        if (summary != nullptr && summary->figures_without_alt.contains(element->ref)) {
            bool const marked = std::ranges::any_of(
                node.badges, [](core::Badge const& badge) { return badge.is(core::TagFindingKind::FigureAltMissing); });
            // A FigureAltMissing finding already yields an "Alt" badge, so another is added only
            // when the node has none. The words "alt missing" become searchable in both cases.
            if (!marked) {
                extras.badges.push_back({NavBadge::Kind::Warning, "Alt", theme::Tone::warn(), {}});
            }
            extras.search += " alt missing";
        }
    } else if (auto const* marked = node.id.get_if<SelectionTarget::MarkedContent>()) {
        extras.inert = true;
        // Pages count from 0 and are shown from 1, so page 3 reads "p4". The sum is made in 64
        // bits, so the largest page number does not wrap to 0.
        extras.detail = fmt::format("p{}", std::uint64_t {marked->page} + 1);
        extras.search = node.detail.value_or("");
    } else if (node.id.is<SelectionTarget::Object>()) {
        extras.inert = true;
    }
    return extras;
}

bool is_text_operator(std::string_view name)
{
    return name == "Tj" || name == "TJ" || name == "'" || name == "\"";
}

// Describes an operator by what it painted: the text it showed, the marked sequence it opened, its
// glyph count and whether its paint is untagged. The captured page supplies all of this; the node
// supplies only the target.
Extras content_extras(
    core::TreeNode const& node, core::CapturedPage const* page, std::unordered_set<std::uint32_t> const& untagged)
{
    Extras extras;
    auto const* target = node.id.get_if<SelectionTarget::Operator>();
    // The index is used to address ops directly, which holds only if the entry there carries the
    // same number. Otherwise the row stays generic.
    if (target == nullptr || page == nullptr || target->exec_index >= page->ops.size()
        || page->ops[target->exec_index].exec_index != target->exec_index) {
        return extras;
    }
    std::uint32_t const index = target->exec_index;
    core::capture::CapturedOp const& op = page->ops[index];
    std::string_view const name = op.name.str();
    extras.code_font = true;

    // Set only for an operator that opens a marked sequence; the label, badges and colour below
    // depend on it.
    std::optional<std::uint32_t> sequence;
    if (name == "BDC" || name == "BMC") {
        if (auto const found = page->opened_by.find(index); found != page->opened_by.end()) {
            sequence = found->second;
        }
    }
    std::string operands;
    for (std::string_view const operand : op.operands) {
        if (!operands.empty()) {
            operands += ' ';
        }
        operands += operand;
    }
    std::string text;
    std::size_t glyphs = 0;
    // The operator's items are a contiguous run; the second bound keeps the walk inside the list
    // when the run reaches past it.
    for (std::uint32_t i = op.first_item; i < op.first_item + op.item_count && i < page->items.size(); ++i) {
        core::capture::PaintItem const& item = page->items[i];
        if (item.kind == core::capture::PaintKind::Glyph) {
            // Counted even without text, so the badge gives the number of glyphs painted and not
            // the number of characters read.
            ++glyphs;
            if (item.glyph.text) {
                text += *item.glyph.text;
            }
        }
    }
    bool const text_op = is_text_operator(name);

    // The detail is the most telling thing available: for a sequence just the operator's number,
    // for shown text the text, then the operands, and last the number alone. Text of "Hello" at
    // operator 12 reads "Hello" in quotes followed by #12.
    if (sequence) {
        std::string_view const first = op.operands.size() > 0 ? op.operands[0] : std::string_view {};
        extras.label = fmt::format("{} {}", first, name);
        extras.detail = fmt::format("#{}", index);
    } else if (text_op && !text.empty()) {
        extras.detail = fmt::format("\"{}\" #{}", truncate_chars(text, 30), index);
        // flatten keeps this only when the row's version was really cut, so short texts are not
        // stored twice.
        extras.full_detail = fmt::format("\"{}\" #{}", text, index);
    } else if (!operands.empty()) {
        extras.detail = fmt::format("{} #{}", truncate_chars(operands, 28), index);
        extras.full_detail = fmt::format("{} #{}", operands, index);
    } else {
        extras.detail = fmt::format("#{}", index);
    }

    // The bound guards against a sequence number with no entry, which leaves the row without a
    // sequence badge.
    if (sequence && *sequence < page->marked.size()) {
        core::capture::MarkedSequence const& marked = page->marked[*sequence];
        if (marked.is_artifact()) {
            extras.badges.push_back(
                {NavBadge::Kind::Plain, marked.properties.artifact->type.value_or("Artifact"), {}, {}});
            extras.dot = theme::palette::artifact;
        } else if (marked.properties.mcid) {
            extras.badges.push_back({NavBadge::Kind::Plain, fmt::format("MCID {}", *marked.properties.mcid), {}, {}});
            extras.dot = theme::palette::structure;
        }
    } else if (!sequence) {
        if (name == "Do" && page->form_of_do.contains(index)) {
            extras.badges.push_back({NavBadge::Kind::Plain, "Form", {}, {}});
        }
        if (text_op) {
            std::string state_text;
            // Only departures from the defaults are shown: render mode 3 gives "3 Tr", while mode
            // 0 with full opacity gives no badge.
            if (op.state && op.state->render_mode != 0) {
                state_text = fmt::format("{} Tr", op.state->render_mode);
            }
            if (op.state && op.state->fill_alpha < 1.0) {
                if (!state_text.empty()) {
                    state_text += " \u00b7 ";
                }
                state_text += fmt::format("{} ca", core::json::format_number(op.state->fill_alpha));
            }
            if (!state_text.empty()) {
                extras.badges.push_back({NavBadge::Kind::Plain, std::move(state_text), {}, {}});
            }
            extras.badges.push_back(
                {NavBadge::Kind::Plain, fmt::format("{} glyph{}", glyphs, core::plural(glyphs)), {}, {}});
        }
    }
    // Comes after the other colour choices so that the error colour overrides them. An operator
    // that painted nothing is not marked, even if it is in the set.
    if (op.painted && untagged.contains(index)) {
        extras.badges.push_back({NavBadge::Kind::Tinted, "untagged", theme::Tone::bad(), {}});
        extras.dot = palette::error;
    }
    if (!extras.dot) {
        extras.dot = op.painted ? theme::palette::content : palette::muted_text;
    }
    return extras;
}

bool words_equal(std::vector<std::string> const& a, std::vector<std::string> const& b)
{
    return a == b;
}

} // namespace

// The fallback colour for rows whose tree sets none. Kinds not named here, revisions and objects
// among them, are muted.
theme::Color32 kind_colour(SelectionTarget const& target)
{
    return std::visit(
        [](auto const& kind) -> theme::Color32 {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, SelectionTarget::Page>
                || std::is_same_v<Kind, SelectionTarget::PageBox>) {
                return palette::good;
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::StructElem>) {
                return theme::palette::structure;
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::MarkedContent>
                || std::is_same_v<Kind, SelectionTarget::Operator> || std::is_same_v<Kind, SelectionTarget::Glyph>) {
                return theme::palette::content;
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Artifact>) {
                return theme::palette::artifact;
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Diagnostic>) {
                return palette::warning;
            } else if constexpr (std::is_same_v<Kind, SelectionTarget::Finding>) {
                return palette::error;
            } else {
                return palette::muted_text;
            }
        },
        target.value);
}

TreeState rows_from_nodes(std::vector<core::TreeNode> const& nodes)
{
    return flatten(nodes, nullptr);
}

// Also runs on the worker thread, so it must work from its arguments alone and touch no
// application state. The tree it returns holds no pointers into the document.
TreeState build_tree(TreeKey key, core::Document const& document, state::ElementSummary const* summary)
{
    if (key.revisions) {
        std::size_t const count = std::min<std::size_t>(document.raw.revisions.size(), depth_limit);
        std::vector<core::TreeNode> nodes;
        nodes.reserve(count);
        for (std::size_t k = 1; k <= count; ++k) {
            core::TreeNode node;
            // Targets count from 0 and labels from 1: three revisions have targets 0 to 2, read
            // "Revision 1" to "Revision 3", and the last is marked as the latest.
            node.id = SelectionTarget::Revision {static_cast<std::uint32_t>(k - 1)};
            node.label = fmt::format("Revision {}", k);
            if (k == count) {
                node.detail = "latest";
            }
            nodes.push_back(std::move(node));
        }
        return rows_from_nodes(nodes);
    }
    std::vector<core::TreeNode> const nodes = core::navigation_tree(document, key.kind);
    if (key.kind.tree == core::TreeKind::Tree::Tags) {
        return flatten(nodes, [&](core::TreeNode const& node) { return tags_extras(node, document, summary); });
    }
    if (key.kind.tree == core::TreeKind::Tree::Content) {
        // Kept in a local for the whole build, because `page` points into what it refers to. If
        // the page is not available, the rows are built without operator details.
        auto const page_ref = document.captured[key.kind.page];
        core::CapturedPage const* page = page_ref ? &*page_ref : nullptr;
        std::unordered_set<std::uint32_t> untagged;
        if (page != nullptr) {
            std::vector<std::uint32_t> const ops = canvas::compute_coverage(*page).untagged_ops;
            // Turned into a set because each operator's row asks for membership.
            untagged.insert(ops.begin(), ops.end());
        }
        return flatten(nodes, [&](core::TreeNode const& node) { return content_extras(node, page, untagged); });
    }
    return rows_from_nodes(nodes);
}

// Gives a finding a word short enough for a badge. Several kinds share a word on purpose of
// display: finding_badges merges badges with equal text, so three different header findings on one
// row show as one.
std::string badge_text(core::FindingKind const& kind)
{
    using enum core::TagFindingKind;
    if (auto const* tag = std::get_if<core::TagFindingKind>(&kind)) {
        switch (*tag) {
        case FigureAltMissing:
            return "Alt";
        case AltHidesContent:
            return "Alt hides";
        case AltAndActualtext:
        case ActualtextOnStructure:
            return "ActualText";
        case RolemapMultiHop:
            return "role map";
        case TableIrregular:
            return "table";
        case TableHeaderMissing:
        case TableHeaderUnresolved:
        case TableHeadersIdMissing:
            return "header";
        case PrivateHidesContent:
            return "Private";
        case ReadingOrderBacktrack:
            return "order";
        default:
            break;
        }
    }
    // The code's last word.
    std::string_view const code = core::finding_code(kind);
    // Without a hyphen, rfind gives npos, and adding 1 wraps to 0, so the whole code is returned.
    return std::string(code.substr(code.rfind('-') + 1));
}

std::vector<NavBadge> finding_badges(std::span<core::Badge const> findings)
{
    std::vector<NavBadge> badges;
    // Findings of one word show it once, in the tone of the gravest.
    auto add = [&](NavBadge badge) {
        auto const same = std::ranges::find_if(badges, [&](NavBadge const& shown) { return shown.text == badge.text; });
        if (same == badges.end()) {
            // Badges keep the order in which their words first occur, so a later, graver finding
            // changes the tone but not the place.
            badges.push_back(std::move(badge));
        } else if (badge.tone.kind == theme::Tone::Kind::Bad) {
            // Only raises the tone: a warning and then an error of one word end as an error, and
            // so does the reverse order.
            same->tone = badge.tone;
        }
    };
    // Findings that are neither validation marks, warnings nor errors give no badge.
    for (core::Badge const& finding : findings) {
        if (finding.is(core::NodeMark::Validation)) {
            add({NavBadge::Kind::Dot, "Validation finding", {}, palette::error});
        } else if (finding.severity == raw::Severity::Warning) {
            add({NavBadge::Kind::Warning, badge_text(finding.kind), theme::Tone::warn(), {}});
        } else if (finding.severity == raw::Severity::Error) {
            add({NavBadge::Kind::Warning, badge_text(finding.kind), theme::Tone::bad(), {}});
        }
    }
    return badges;
}

// The comparison is by text alone, so a badge the row already shows hides a finding of the same
// word whatever its tone.
std::vector<NavBadge> finding_badges(std::span<core::Badge const> findings, std::span<NavBadge const> shown)
{
    std::vector<NavBadge> badges = finding_badges(findings);
    std::erase_if(badges, [&](NavBadge const& badge) {
        return std::ranges::any_of(shown, [&](NavBadge const& other) { return other.text == badge.text; });
    });
    return badges;
}

// The limit counts code points and includes the ellipsis: "abcde" with a limit of 3 gives "ab…". A
// text within the limit is returned unchanged.
std::string truncate_chars(std::string_view text, std::size_t limit)
{
    std::size_t count = 0;
    std::size_t cut = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Continuation bytes are passed over, so the cut falls at the start of a character and
        // never inside one.
        if ((static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U) {
            // The ellipsis takes the place of the last character allowed, so the cut lies before
            // it.
            if (count + 1 == limit) {
                cut = at;
            }
            ++count;
        }
    }
    if (count <= limit) {
        return std::string(text);
    }
    if (limit == 0) {
        return {};
    }
    return std::string(text.substr(0, cut)) + "\u2026";
}

namespace {

// The rows that match the filter's words, kept until the words change
// (expanding or collapsing rows filters again with the same words). The
// rows that hold the first word are found by searching the whole buffer for
// it, then checked for the others; the hits come in order, so the row of
// each is found walking on from the last.
void match_rows(TreeState& tree)
{
    // Needs at least one word, since the first is read below; apply_filter calls this only then.
    if (tree.matched_words == tree.words) {
        return;
    }
    std::vector<std::uint32_t> matched;
    std::string_view const texts = tree.search_texts;
    std::string const& first = tree.words.front();
    std::span<std::string const> const others = std::span(tree.words).subspan(1);
    auto const rows = static_cast<std::uint32_t>(tree.search_starts.size());
    std::uint32_t row = 0;
    for (std::size_t at = texts.find(first); at != std::string_view::npos;) {
        // Moves to the row whose part of the buffer holds the hit. With starts 0, 10 and 25, a hit
        // at 12 belongs to row 1.
        while (row + 1 < rows && tree.search_starts[row + 1] <= at) {
            ++row;
        }
        std::string_view const text = search_text(tree, row);
        if (std::ranges::all_of(
                others, [&](std::string const& word) { return text.find(word) != std::string_view::npos; })) {
            matched.push_back(row);
        }
        if (++row == rows) {
            break;
        }
        // Resumes at the next row's start, so a row that holds the word several times is added
        // once and the matches stay in rising order.
        at = texts.find(first, tree.search_starts[row]);
    }
    tree.matched = std::move(matched);
    tree.matched_words = tree.words;
}

} // namespace

// Recomputes the visible list from scratch, in rising row order, which listed_position needs for
// its binary search.
void apply_filter(TreeState& tree)
{
    tree.visible.clear();
    auto const count = static_cast<std::uint32_t>(tree.rows.size());
    if (tree.words.empty()) {
        for (std::uint32_t i = 0; i < count;) {
            tree.visible.push_back(i);
            // An open row is followed by its first child; a closed one is skipped to the end of
            // its subtree. A leaf ends one row later, so its flag makes no difference. If row 0 is
            // closed and ends at 3, the next row considered is 3.
            i = tree.expanded[i] ? i + 1 : tree.subtree_ends[i];
        }
        return;
    }
    // A match is listed with its ancestors and everything below it.
    match_rows(tree);
    // The expanded flags are not read while filtering, so matches inside closed rows are listed
    // and the flags return unchanged when the filter is cleared.
    std::vector<char> listed(count);
    // The end of the last subtree marked. A match before it lies within that subtree and is
    // already listed, so nested matches do not fill the same stretch again.
    std::uint32_t covered = 0;
    for (std::uint32_t const i : tree.matched) {
        if (i >= covered) {
            covered = tree.subtree_ends[i];
            std::fill(listed.begin() + i, listed.begin() + covered, 1);
        }
        // The climb can stop at the first listed ancestor, because a listed row's own ancestors
        // have been listed too. With row 0 holding leaves 1 and 2, a match on 2 lists 0 and 2
        // only.
        for (std::optional<std::uint32_t> up = tree.rows[i].parent; up && listed[*up] == 0;
            up = tree.rows[*up].parent) {
            listed[*up] = 1;
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (listed[i] != 0) {
            tree.visible.push_back(i);
        }
    }
}

// Rows without children stay unset, as flatten leaves them.
void expand_all(TreeState& tree)
{
    for (std::size_t i = 0; i < tree.rows.size(); ++i) {
        tree.expanded[i] = tree.rows[i].has_children;
    }
    apply_filter(tree);
}

// Closes the top-level rows too, which flatten opens. A selected row hidden by this is not opened
// again at once, since show_tree reveals a target only when it changes.
void collapse_all(TreeState& tree)
{
    std::fill(tree.expanded.begin(), tree.expanded.end(), false);
    apply_filter(tree);
}

// Finds where a row stands in the list, or nothing when it is inside a closed row or filtered out.
std::optional<std::size_t> listed_position(TreeState const& tree, std::uint32_t row)
{
    auto const found = std::lower_bound(tree.visible.begin(), tree.visible.end(), row);
    if (found == tree.visible.end() || *found != row) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - tree.visible.begin());
}

// Expects `from` to be the position right after the row. Rows of the subtree follow it directly,
// so the first row at or past the subtree's end means that nothing selectable is left below.
std::optional<std::uint32_t> first_child_row(TreeState const& tree, std::uint32_t row, std::size_t from)
{
    for (std::size_t k = from; k < tree.visible.size(); ++k) {
        std::uint32_t const candidate = tree.visible[k];
        if (candidate >= tree.subtree_ends[row]) {
            return std::nullopt;
        }
        if (!tree.rows[candidate].inert) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The search text is split at white space, while a fixed entry is kept whole: "alt fig" with a
// fixed " Missing Alt " gives "alt", "fig" and "missing alt". Blank entries are dropped, as an
// empty word would match every row.
std::vector<std::string> filter_words(std::string_view search, std::span<std::string const> fixed)
{
    std::vector<std::string> words = search_words(search);
    for (std::string const& word : fixed) {
        std::string lowered = lower_case(trim(word));
        if (!lowered.empty()) {
            words.push_back(std::move(lowered));
        }
    }
    return words;
}

namespace {

// Trees up to these sizes, whose pages are in memory, are built in the
// frame that first shows them; larger ones, and those whose pages must be
// captured again, on a worker, since their rows read the text of every
// element or operator.
constexpr std::size_t elements_at_once = 2000;
// The limits are inclusive: a page of exactly this many operators is still built in the frame.
constexpr std::size_t ops_at_once = 20000;
constexpr std::size_t pages_at_once = 200;

// Whether the tree of `key` is built at once. A content tree's page is
// held in `page` meanwhile, so that the build finds it.
bool builds_at_once(TreeKey key, core::Document const& document, core::CapturedPageRef& page)
{
    if (key.revisions) {
        return true;
    }
    switch (key.kind.tree) {
    case core::TreeKind::Tree::Tags:
        return document.tags.elements.size() <= elements_at_once && document.captured.every_page_in_memory();
    case core::TreeKind::Tree::Content:
        if (key.kind.page >= document.pages.size()) {
            return true;
        }
        page = document.captured.ready(key.kind.page);
        // A page that is not ready gives an empty reference, which sends the build to the worker.
        return page && page->ops.size() <= ops_at_once;
    case core::TreeKind::Tree::Artifacts:
        return document.pages.size() <= pages_at_once && document.captured.every_page_in_memory();
    default:
        return true;
    }
}

// What the Tags tree's rows read of the element summary, copied for the
// worker: the owners of marked content, the largest part, are left out.
state::ElementSummary rows_summary(state::ElementSummary const& summary)
{
    state::ElementSummary rows;
    rows.element_count = summary.element_count;
    rows.role_mappings = summary.role_mappings;
    rows.figures_without_alt = summary.figures_without_alt;
    return rows;
}

void start_tree_job(state::AppState& state, TreeKey key)
{
    // Shared by the worker and the cache, so the worker can still store its result if the cache
    // drops the job first.
    auto job = std::make_shared<TreeJob>();
    std::optional<state::ElementSummary> summary;
    if (state.document->views.element_summary && !key.revisions && key.kind.tree == core::TreeKind::Tree::Tags) {
        // Copied here, on the frame's thread, because the worker must not read the application
        // state while frames change it.
        summary = rows_summary(*state.document->views.element_summary);
    }
    try {
        // The thread is detached and so holds its own share of the document, which stays alive
        // until the build ends.
        std::thread([job, document = state.document->share(), key, summary = std::move(summary)] {
            workers::Ticket const ticket;
            platform::name_this_thread("quorven-tree");
            platform::yield_to_the_frame_thread();
            try {
                job->result = build_tree(key, *document, summary ? &*summary : nullptr);
            } catch (std::bad_alloc const&) {
                // Out of memory: the tree shows no rows.
                job->result.emplace();
            }
            // Set after the result is stored; paired with the acquiring load in tree_state, it
            // makes the finished tree visible to the frame's thread. The repaint is asked for
            // afterwards, so that the frame it brings finds the job done.
            job->done.store(true, std::memory_order_release);
            platform::request_repaint();
        }).detach();
    } catch (std::system_error const&) {
        // No thread: the tree is built in the frame instead.
        return;
    }
    // Reached only when the thread started. A missing entry is how tree_state learns that it has
    // to build the tree itself.
    state.document->navigator_caches.tree_jobs.emplace(key, std::move(job));
}

} // namespace

// Looks for a finished tree, then for a running job, and only then starts a build, so a key is not
// built twice at once. Null means no document or a tree still being built.
TreeState* tree_state(state::AppState& state, TreeKey key, TreeBuild build)
{
    if (!state.document) {
        return nullptr;
    }
    navigator::NavigatorCaches& caches = state.document->navigator_caches;
    if (auto const found = caches.trees.find(key); found != caches.trees.end()) {
        // The cache holds the trees by pointer, so this address stays good when trees of other
        // keys are added.
        return found->second.get();
    }
    if (auto const job = caches.tree_jobs.find(key); job != caches.tree_jobs.end()) {
        if (!job->second->done.load(std::memory_order_acquire)) {
            return nullptr;
        }
        // The result may be read only after the done flag has been seen. It is moved out before
        // the job is erased.
        auto tree = std::make_unique<TreeState>(std::move(*job->second->result));
        // Three cases: expand all, collapse all, or no request during the build, which leaves the
        // top level open.
        if (std::optional<bool> const expand = job->second->expand_all; expand && *expand) {
            expand_all(*tree);
        } else if (expand) {
            collapse_all(*tree);
        }
        caches.tree_jobs.erase(job);
        return caches.trees.emplace(key, std::move(tree)).first->second.get();
    }
    core::Document const& document = state.document->document;
    // Has to outlive the build below: it keeps the page found ready by builds_at_once in memory
    // until build_tree has read it.
    core::CapturedPageRef held;
    if (build == TreeBuild::OnWorker || !builds_at_once(key, document, held)) {
        start_tree_job(state, key);
        if (caches.tree_jobs.contains(key)) {
            return nullptr;
        }
    }
    state::ElementSummary const* summary
        = state.document->views.element_summary ? &*state.document->views.element_summary : nullptr;
    return caches.trees.emplace(key, std::make_unique<TreeState>(build_tree(key, document, summary)))
        .first->second.get();
}

// Asking for the tree can itself start its build. The wish is then stored with the job and carried
// out when the tree is taken over; of several wishes the last counts. The worker does not touch
// that field.
void expand_or_collapse_all(state::AppState& state, TreeKey key, bool expand)
{
    if (TreeState* tree = tree_state(state, key); tree && expand) {
        expand_all(*tree);
    } else if (tree) {
        collapse_all(*tree);
    } else if (auto const job = state.document->navigator_caches.tree_jobs.find(key);
        job != state.document->navigator_caches.tree_jobs.end()) {
        job->second->expand_all = expand;
    }
}

bool tree_building(state::AppState const& state, TreeKey key)
{
    return state.document->navigator_caches.tree_jobs.contains(key);
}

// The zoom at which the box takes up five sevenths of the view in its tighter direction. A box of
// 100 by 50 in a view of 700 by 700 allows 5 across and 10 down, so the zoom is 5.
std::optional<float> fit_box_zoom(double width, double height, float view_width, float view_height)
{
    // Written as negations so that NaN is refused along with zero and negative sizes.
    if (!(width > 0.0) || !(height > 0.0) || !(view_width > 0.0F) || !(view_height > 0.0F)) {
        return std::nullopt;
    }
    double const zoom = std::min(view_width * 5.0 / 7.0 / width, view_height * 5.0 / 7.0 / height);
    // Infinite sizes pass the tests above, and infinity divided by infinity is NaN, which clamp
    // would let through.
    if (std::isnan(zoom)) {
        return 1.0F;
    }
    return static_cast<float>(std::clamp(zoom, 0.1, 8.0));
}

namespace {

void click_select_row(state::AppState& state, SelectionTarget const& target)
{
    // With Shift, a row other than the selected one becomes the comparison, or stops being it if
    // it already was; the selection stays. With no selection, or on the selected row, Shift makes
    // no difference.
    if (ImGui::GetIO().KeyShift && state.document->selection && *state.document->selection != target) {
        state.document->compare
            = state.document->compare == target ? std::nullopt : std::optional<SelectionTarget> {target};
        return;
    }
    state::select(state, target);
}

void double_click(state::AppState& state, SelectionTarget const& target)
{
    state::select(state, target);
    if (target.is<SelectionTarget::Page>()) {
        // A page gives up the manual zoom instead of setting one of its own.
        state.document->view.manual_zoom = false;
        return;
    }
    core::Document const& document = state.document->document;
    std::optional<core::view::NodeBounds> const bounds = state::ready_node_bounds(document, target);
    // When the bounds are not ready the target is still selected, and the zoom stays as it was.
    if (!bounds) {
        return;
    }
    double width = bounds->rect.x1 - bounds->rect.x0;
    double height = bounds->rect.y1 - bounds->rect.y0;
    // At 90 and 270 degrees the page is shown on its side, so a box 200 wide and 100 high has to
    // fit as 100 by 200.
    if (bounds->page < document.pages.size() && document.pages[bounds->page].rotation % 180 == 90) {
        std::swap(width, height);
    }
    state::Vec2 const viewport = state.view.viewport_size;
    if (std::optional<float> const zoom = fit_box_zoom(width, height, viewport.x, viewport.y)) {
        state.view.zoom = *zoom;
        state.document->view.manual_zoom = true;
    }
}

// For tests: the listed rows of a small tree as "key label" lines.
void record_rows(TreeState const& tree)
{
    platform::probe::record_value("navigator.listed", static_cast<double>(tree.visible.size()));
    platform::probe::record_value("navigator.rows", static_cast<double>(tree.rows.size()));
    if (!platform::probe::test_dir() || tree.visible.size() > 3000) {
        return;
    }
    std::string lines;
    for (std::uint32_t const i : tree.visible) {
        TreeRow const& row = tree.rows[i];
        lines += core::target_key(row.target);
        lines += '\t';
        lines += row.label;
        for (core::Badge const& badge : row.findings) {
            lines += '\t';
            lines += badge.code();
        }
        lines += '\n';
    }
    platform::probe::record_value("navigator.tree", lines);
}

} // namespace

namespace {

// Counts only the time this thread ran, so waiting does not enter the figure. One second and
// 500,000,000 nanoseconds give 1500.
double thread_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// For tests: the tree's own processor time per frame, the frames that build
// a tree left out, so that scrolling, filtering and following the selection
// of a large tree can be held to a frame's budget.
class TreeTimer {
public:
    // Measures from construction to the end of the scope, which covers each early return of
    // show_tree. It has to be a named local, as a temporary would end at once.
    explicit TreeTimer(bool built)
        : m_built(built)
        , m_start(platform::probe::test_dir() ? thread_cpu_ms() : 0.0)
    {
    }
    TreeTimer(TreeTimer const&) = delete;
    TreeTimer& operator=(TreeTimer const&) = delete;
    ~TreeTimer()
    {
        if (!platform::probe::test_dir() || !m_built) {
            return;
        }
        std::string const name = "navigator.tree_cpu_ms.longest";
        double const spent = thread_cpu_ms() - m_start;
        platform::probe::record_value(
            name, platform::probe::keep_figure(name, {}, spent, platform::probe::Keep::Largest));
    }

private:
    // Whether the tree was cached before the frame began; without it nothing is recorded.
    bool m_built;
    double m_start;
};

} // namespace

void show_tree(state::AppState& state, TreeKey key, std::span<std::string const> fixed, std::string_view empty)
{
    // The cache is asked before tree_state runs, since that call may add the tree and make a frame
    // that builds look like an ordinary one.
    TreeTimer const timer(state.document && state.document->navigator_caches.trees.contains(key));
    std::vector<std::string> words = filter_words(state.navigator.search, fixed);
    // A view into the search text, used for the message about no matches.
    std::string_view const search = trim(state.navigator.search);
    TreeState* found = tree_state(state, key);
    if (found == nullptr) {
        if (tree_building(state, key)) {
            ImVec2 const at = ImGui::GetCursorScreenPos();
            ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
            ImGui::TextWrapped("%s", building_text.data());
            ImGui::PopStyleColor();
            components::report_widget({}, ImGui::GetID("tree-building"), a11y::Role::Label, std::string(building_text),
                {at, {at.x + ImGui::GetContentRegionAvail().x, ImGui::GetItemRectMax().y}});
            platform::probe::record_value("navigator.tree_building", true);
        }
        return;
    }
    TreeState& tree = *found;
    // Filtering a large tree is costly, so it is repeated only when the words differ from those of
    // the last frame.
    if (!words_equal(words, tree.words)) {
        tree.words = std::move(words);
        apply_filter(tree);
    }
    bool const filtering = !tree.words.empty();
    record_rows(tree);
    if (tree.rows.empty() || tree.visible.empty()) {
        // The search is quoted only when it can be the reason. A tree without rows, or one emptied
        // by the fixed words alone, shows the caller's text.
        std::string const text = tree.rows.empty() || search.empty()
            ? std::string(empty)
            : fmt::format("No rows match \u201c{}\u201d.", search);
        ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
        ImGui::TextWrapped("%s", text.c_str());
        ImGui::PopStyleColor();
        return;
    }

    // 4. The current row: the deepest entry of the selection's path that
    // this tree has.
    std::optional<std::uint32_t> current;
    std::vector<SelectionTarget> path;
    if (state.document->selection) {
        path = state::path::tag_path(state, *state.document->selection);
        // Goes from the end of the path backwards, so a selection without a row of its own marks
        // the nearest entry that has one.
        for (auto entry = path.rbegin(); entry != path.rend(); ++entry) {
            if (auto const row = tree.index.find(*entry); row != tree.index.end()) {
                current = row->second;
                break;
            }
        }
    }

    ImVec2 const area_min = ImGui::GetCursorScreenPos();
    ImVec2 const avail = ImGui::GetContentRegionAvail();
    ImRect const area {area_min, area_min + avail};
    float const spacing = ImGui::GetStyle().ItemSpacing.y;
    // The distance from one row's top to the next; the row at list position k starts at k times
    // this.
    float const stride = row_height + spacing;

    // 5. Keys, while the list has the keyboard or the pointer. The list has
    // the keyboard when it had it at the end of the last frame, or when it
    // took it at the start of this one (Tab from the search field), so that
    // a key that comes right behind Tab moves in the list.
    std::string const child_id = fmt::format("tree-{}-{}-{}-{}", static_cast<int>(state.navigator.tab),
        key.revisions ? 1 : 0, static_cast<int>(key.kind.tree), key.kind.page);
    ImGuiWindow const* const keyboard_window = GImGui->NavWindow;
    bool const keyboard_here = keyboard_window != nullptr && keyboard_window->ChildId == ImGui::GetID(child_id.c_str());
    std::optional<SelectionTarget> key_target;
    // An active text field keeps the arrow keys for its caret, even with the pointer over the
    // list.
    bool const listening = (tree.row_focused || keyboard_here || ImGui::IsMouseHoveringRect(area.Min, area.Max))
        && !components::text_field_active();
    auto const first_clickable = [&]() -> std::optional<std::uint32_t> {
        for (std::uint32_t const i : tree.visible) {
            if (!tree.rows[i].inert) {
                return i;
            }
        }
        return std::nullopt;
    };
    if (listening) {
        constexpr std::size_t unlisted = std::numeric_limits<std::size_t>::max();
        // The current row can be hidden in a closed row. Up and Down then start from the first
        // clickable row instead of a neighbour.
        std::size_t const position = current ? listed_position(tree, *current).value_or(unlisted) : unlisted;
        std::optional<std::uint32_t> moved;
        if (ImGui::IsKeyPressed(ImGuiKey_DownArrow)) {
            if (position != unlisted) {
                for (std::size_t k = position + 1; k < tree.visible.size() && !moved; ++k) {
                    if (!tree.rows[tree.visible[k]].inert) {
                        moved = tree.visible[k];
                    }
                }
            } else {
                moved = first_clickable();
            }
        } else if (ImGui::IsKeyPressed(ImGuiKey_UpArrow)) {
            if (position != unlisted) {
                // Testing before the decrement visits position - 1 down to 0, and nothing moves
                // from the first row.
                for (std::size_t k = position; k-- > 0 && !moved;) {
                    if (!tree.rows[tree.visible[k]].inert) {
                        moved = tree.visible[k];
                    }
                }
            } else {
                moved = first_clickable();
            }
        } else if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow) && current) {
            TreeRow const& row = tree.rows[*current];
            // Left closes an open row first and goes to the parent on the next press. While
            // filtering the flags have no effect on the list, so it goes to the parent directly.
            if (row.has_children && !filtering && tree.expanded[*current]) {
                tree.expanded[*current] = false;
                apply_filter(tree);
            } else if (row.parent) {
                moved = row.parent;
            }
        } else if (ImGui::IsKeyPressed(ImGuiKey_RightArrow) && current && tree.rows[*current].has_children) {
            if (!filtering && !tree.expanded[*current]) {
                tree.expanded[*current] = true;
                apply_filter(tree);
            } else if (position != unlisted) {
                // Right on a row that is already open enters it, passing over inert rows.
                moved = first_child_row(tree, *current, position + 1);
            }
        }
        if (moved) {
            // Only noted here. The selection changes at the end of the frame, and the next frame
            // reveals the new row.
            key_target = tree.rows[*moved].target;
        }
    }

    // 6. Follow the selection, once per target.
    std::optional<SelectionTarget> const current_target
        = current ? std::optional<SelectionTarget> {tree.rows[*current].target} : std::nullopt;
    std::optional<float> scroll_to;
    // Acting only on a change lets the user scroll away from the selected row or close its parents
    // without being pulled back each frame. Losing the current row clears the memory, so the same
    // target is revealed again later.
    if (current_target != tree.revealed) {
        tree.revealed = current_target;
        if (current) {
            if (!filtering) {
                bool opened = false;
                // All closed ancestors are opened before one call of apply_filter, since the row's
                // position is known only once the list is complete.
                for (std::optional<std::uint32_t> up = tree.rows[*current].parent; up; up = tree.rows[*up].parent) {
                    if (!tree.expanded[*up]) {
                        tree.expanded[*up] = true;
                        opened = true;
                    }
                }
                if (opened) {
                    apply_filter(tree);
                }
            }
            if (std::optional<std::size_t> const k = listed_position(tree, *current)) {
                float const y = static_cast<float>(*k) * stride;
                float const h = avail.y;
                // A row fully in view causes no scrolling; any other is centred. With a stride of
                // 20 and rows 18 high in a view of 218, row 50 starts at 1000 and the list scrolls
                // to 900.
                if (y < tree.scroll_offset || y + row_height > tree.scroll_offset + h) {
                    scroll_to = std::max(0.0F, y - (h - row_height) / 2.0F);
                }
            }
        }
    }

    // 7. The list: only the rows in view are laid out.
    auto const count = static_cast<float>(tree.visible.size());
    // There is one gap fewer than there are rows, so the last gap is taken off.
    float const total = std::max(0.0F, count * stride - spacing);
    // The content height of this frame, not the last: a scroll to a row that
    // following the selection just opened would be cut to the old height.
    ImGui::SetNextWindowContentSize({0.0F, total});
    if (scroll_to) {
        ImGui::SetNextWindowScroll({0.0F, *scroll_to});
    }
    // Flattened, so that Tab reaches the list's one stop from the search
    // field and leaves it for the next widget.
    ImGui::BeginChild(child_id.c_str(), avail, ImGuiChildFlags_NavFlattened);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    bool const child_focused = ImGui::IsWindowFocused();
    a11y::Node group;
    group.id = ImGui::GetID("tree");
    group.role = a11y::Role::Tree;
    group.name = "Navigator tree";
    group.x0 = area.Min.x;
    group.y0 = area.Min.y;
    group.x1 = area.Max.x;
    group.y1 = area.Max.y;
    // Needs the close_group call below, so no return may be added between the two.
    a11y::open_group(std::move(group));

    float const scroll = ImGui::GetScrollY();
    float const view_height = ImGui::GetWindowHeight();
    // The range includes first and excludes last. With a stride of 20, scrolled by 50 in a view of
    // 100, it runs from 2 to 8 and draws rows 2 to 7. Clamping comes before the cast, which is
    // undefined for negative values.
    auto const first = static_cast<std::size_t>(std::clamp(std::floor(scroll / stride), 0.0F, count));
    auto const last = static_cast<std::size_t>(std::clamp(std::ceil((scroll + view_height) / stride), 0.0F, count));
    ImVec2 const origin = ImGui::GetCursorScreenPos();

    // The path to the selection is reported whether or not its rows are in
    // view, so that assistive technology always finds the current item.
    if (current) {
        // Collected from the current row upwards and reported in reverse, so that parents come
        // before their children.
        std::vector<std::uint32_t> chain;
        for (std::optional<std::uint32_t> up = current; up; up = tree.rows[*up].parent) {
            chain.push_back(*up);
        }
        for (auto row = chain.rbegin(); row != chain.rend(); ++row) {
            std::optional<std::size_t> const k = listed_position(tree, *row);
            // Rows in view are left to the drawing loop below, so they are not reported a second
            // time here.
            if (k && *k >= first && *k < last) {
                continue;
            }
            TreeRow const& entry = tree.rows[*row];
            a11y::Node node;
            std::uint32_t const path_row = *row;
            // The "path" seed keeps this id apart from the one the same row gets when it is drawn.
            node.id = ImHashData(&path_row, sizeof(path_row), window->GetID("path"));
            node.role = a11y::Role::TreeItem;
            node.name = accessible_name(entry.label, entry.full_detail ? entry.full_detail : entry.detail);
            // Levels count from 1, depths from 0.
            node.level = entry.depth + 1;
            node.expandable = entry.has_children;
            node.expanded = filtering || tree.expanded[*row];
            node.selected = state.document->selection && entry.target == *state.document->selection;
            a11y::report(std::move(node));
        }
    }

    // Tab stops at the current row when it is in view, else at the first
    // clickable row in view.
    std::optional<std::uint32_t> tab_row;
    if (current) {
        if (std::optional<std::size_t> const k = listed_position(tree, *current); k && *k >= first && *k < last) {
            tab_row = current;
        }
    }
    for (std::size_t k = first; k < last && !tab_row; ++k) {
        if (!tree.rows[tree.visible[k]].inert) {
            tab_row = tree.visible[k];
        }
    }
    ImGuiID const row_seed = window->GetID("row");
    // Made from the row number and not the list position, so a row keeps its id, and with it the
    // focus, when rows above it open or close.
    auto const row_id = [&](std::uint32_t row) { return ImHashData(&row, sizeof(row), row_seed); };
    // The focus follows the selection when the arrow keys move it.
    bool const refocus
        = tab_row && tree.focus_row && *tree.focus_row != *tab_row && GImGui->NavId == row_id(*tree.focus_row);
    std::optional<std::uint32_t> focus_row;

    // The loop only notes what happened. Toggling a row inside it would rebuild the visible list
    // while it is being walked.
    std::optional<std::uint32_t> toggled;
    std::optional<SelectionTarget> clicked;
    std::optional<SelectionTarget> double_clicked;
    std::optional<SelectionTarget> hovered;
    MenuSlot menu;
    for (std::size_t k = first; k < last; ++k) {
        std::uint32_t const i = tree.visible[k];
        TreeRow const& row = tree.rows[i];
        ImGui::SetCursorScreenPos({origin.x, origin.y + static_cast<float>(k) * stride});
        // Leaves out findings whose word the row's own badges already show, such as "Alt".
        std::vector<NavBadge> const findings = finding_badges(row.findings, row.badges);
        NavRow view;
        view.dot = row.dot;
        view.label = row.label;
        view.badges = row.badges;
        view.more_badges = findings;
        view.detail = row.detail;
        view.full_detail = row.full_detail;
        view.hover_detail = row.hover_detail;
        view.tooltip = row.tooltip;
        view.depth = row.depth;
        view.code_font = row.code_font;
        view.selected = state.document->selection && row.target == *state.document->selection;
        view.inert = row.inert;
        // Under a filter a row with children is drawn open, since the list no longer depends on
        // its flag.
        view.disclosure = !row.has_children   ? NavRow::Disclosure::None
            : (filtering || tree.expanded[i]) ? NavRow::Disclosure::Expanded
                                              : NavRow::Disclosure::Collapsed;
        view.tab_stop = tab_row == i;
        ImGuiID const id = row_id(i);
        if (view.tab_stop && refocus) {
            // Done before the row is drawn, so the check after nav_row already sees the new focus
            // in this frame.
            ImGui::SetFocusID(id, window);
            ImGui::SetNavCursorVisible(true);
        }
        NavRowResult const result = nav_row(id, view);
        if (GImGui->NavId == id) {
            focus_row = i;
        }
        // An inert row still takes part in the layout and the focus check but offers no menu,
        // hover or click.
        if (row.inert) {
            continue;
        }
        request_menu(menu, result, row.target);
        // The arrow is ignored under a filter, where a toggle would show only after the filter is
        // cleared.
        if (result.arrow_clicked && !filtering && row.has_children) {
            toggled = i;
        }
        if (result.response.hovered) {
            hovered = row.target;
        }
        if (result.response.clicked) {
            clicked = row.target;
        }
        if (result.double_clicked) {
            double_clicked = row.target;
        }
    }
    show_requested_menu(menu, state);
    ImGui::SetCursorScreenPos(origin);
    // Reserves the height of all rows, drawn or not, so that the scroll range does not depend on
    // the rows in view.
    ImGui::Dummy({1.0F, total});
    float const content = total;
    // Kept for the next frame, which decides whether to scroll before its child window exists.
    tree.scroll_offset = std::clamp(ImGui::GetScrollY(), 0.0F, std::max(0.0F, content - view_height));
    a11y::close_group();
    ImGui::EndChild();
    if (platform::probe::test_dir()) {
        auto const& nodes = a11y::frame_nodes();
        platform::probe::record_value("navigator.a11y_rows",
            static_cast<double>(std::count_if(
                nodes.begin(), nodes.end(), [](a11y::Node const& node) { return node.role == a11y::Role::TreeItem; })));
    }
    // A click inside the list gives it the keyboard; so does reaching it
    // with Tab.
    tree.row_focused = child_focused || focus_row.has_value();
    tree.focus_row = focus_row;

    // 9. What the user did, in order.
    if (toggled) {
        // Comes before the selection changes, while the row number still refers to the list the
        // user clicked.
        tree.expanded[*toggled] = !tree.expanded[*toggled];
        apply_filter(tree);
    }
    if (hovered) {
        // Written only while the pointer is over a clickable row; nothing here clears it.
        state.document->view.linked_hover = *hovered;
    }
    if (key_target) {
        state::select(state, *key_target);
    }
    if (clicked) {
        click_select_row(state, *clicked);
    }
    if (double_clicked) {
        // Last, so that the zoom is set after a click reported in the same frame has been handled.
        double_click(state, *double_clicked);
    }
    platform::probe::record_value("navigator.scroll", static_cast<double>(tree.scroll_offset));
}

} // namespace quorven::app::navigator::tree_view
