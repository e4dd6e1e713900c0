#pragma once

// The navigator's own records, kept with the application state: the built
// navigation trees with their expansion and filter, the object list, the
// findings grouped by rule and the open groups of the resources list. All
// of it is derived from the open document and thrown away with it.

#include "findings.h"
#include "state/facts_worker.h"
#include "state/speech.h"
#include "theme/color.h"
#include "theme/tone.h"

#include <quorven/core/target.h>
#include <quorven/core/tree_node.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorven::app::navigator {

// A marker at the right end of a row.
struct NavBadge {
    enum class Kind : std::uint8_t { Plain, Warning, Tinted, Dot };
    Kind kind = Kind::Plain;
    std::string text;
    theme::Tone tone;
    theme::Color32 colour {};
};

struct TreeRow {
    std::optional<std::uint32_t> parent;
    std::string label;
    std::vector<NavBadge> badges;
    std::vector<core::Badge> findings;
    std::optional<std::string> detail;
    // The detail uncut, for accessibility, when `detail` is cut to fit.
    std::optional<std::string> full_detail;
    std::optional<std::string> hover_detail;
    std::optional<std::string> tooltip;
    core::SelectionTarget target;
    theme::Color32 dot {};
    std::uint32_t depth = 0;
    bool code_font = false;
    bool inert = false;
    bool has_children = false;
};

// One built tree with what the user did to it.
struct TreeState {
    std::vector<TreeRow> rows;
    // The row after each row's subtree: row i's descendants are the rows
    // from i + 1 up to subtree_ends[i]. Kept apart from the rows, so that
    // listing a large tree reads four bytes a row rather than a whole row.
    std::vector<std::uint32_t> subtree_ends;
    std::vector<bool> expanded;
    // The listed rows, ascending.
    std::vector<std::uint32_t> visible;
    std::vector<std::string> words;
    // The rows' search texts in lower case, one after the other and each
    // ended by a line feed (which no search word holds), so that a search
    // of every row reads one buffer; row i's text starts at
    // search_starts[i] (search_text() gives it).
    std::string search_texts;
    std::vector<std::uint32_t> search_starts;
    // The rows whose search text holds every word of `matched_words`,
    // ascending: what the filter last matched.
    std::vector<std::uint32_t> matched;
    std::vector<std::string> matched_words;
    std::optional<core::SelectionTarget> revealed;
    std::unordered_map<core::SelectionTarget, std::uint32_t, state::TargetHash> index;
    float scroll_offset = 0.0F;
    bool row_focused = false;
    // The row that held the keyboard focus at the end of the last frame.
    std::optional<std::uint32_t> focus_row;
};

// The search text of row `row`.
[[nodiscard]] inline std::string_view search_text(TreeState const& tree, std::uint32_t row)
{
    std::uint32_t const start = tree.search_starts[row];
    std::uint32_t const end = row + 1 < tree.search_starts.size()
        ? tree.search_starts[row + 1]
        : static_cast<std::uint32_t>(tree.search_texts.size());
    return std::string_view(tree.search_texts).substr(start, end - start - 1);
}

// Which tree: the revisions list or a navigation tree (the content tree of
// one page).
struct TreeKey {
    bool revisions = false;
    core::TreeKind kind;
    friend bool operator==(TreeKey, TreeKey) = default;
};

struct TreeKeyHasher {
    std::size_t operator()(TreeKey key) const
    {
        return (static_cast<std::size_t>(key.revisions) << 40U) | (static_cast<std::size_t>(key.kind.tree) << 32U)
            | key.kind.page;
    }
};

// One object of the Objects tab.
struct ObjectRow {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    std::string kind;
    std::string search_text;
    std::optional<std::string> damage;
    std::optional<std::uint32_t> changed_in;
};

struct ObjectList {
    std::optional<std::uint32_t> revision;
    std::vector<ObjectRow> rows;
};

// One resource of the current page on the Objects tab.
struct PageResourceEntry {
    std::optional<std::uint64_t> use_count;
    std::string name;
    // The resources tree's detail without its use count and without ", not
    // embedded".
    std::string detail;
    core::SelectionTarget target;
    // The object the name refers to on this page, when known.
    std::optional<raw::ObjRef> object;
    bool not_embedded = false;
    bool has_finding = false;
};

struct PageResourceGroup {
    core::ResourceKind kind = core::ResourceKind::Font;
    std::vector<PageResourceEntry> entries;
};

// The resources of one page as of one stored report.
struct PageResources {
    std::uint32_t page = 0;
    std::uint64_t report = 0;
    std::vector<PageResourceGroup> groups;
};
// The current page's resources being gathered on a worker, because the
// gathering would have waited for a page's capture in the frame.
struct PendingResources {
    std::uint32_t page = 0;
    std::uint64_t report = 0;
    std::shared_ptr<state::facts_worker::Result<std::vector<PageResourceGroup>> const> result;
};

// The findings of the stored report grouped by rule, built once per report.
struct FindingGroups {
    std::uint64_t report = 0;
    std::vector<findings::FindingGroup> groups;
};

// The Pages tab's pages that match its search, and how many sizes the
// document's pages come in: each goes through every page, so each is kept
// until the pages (known by their list's place in memory and its length)
// or the search change.
struct PageListing {
    void const* pages = nullptr;
    std::size_t count = 0;
    std::string search;
    std::vector<std::uint32_t> matches;
};
struct PageSizeCount {
    void const* pages = nullptr;
    std::size_t count = 0;
    std::size_t sizes = 0;
};

// A tree built on a worker: `result` is set before `done`.
struct TreeJob {
    std::atomic<bool> done {false};
    std::optional<TreeState> result;
    // Expand all (true) or Collapse all (false), asked for while the tree
    // was being built: done to the tree when it arrives. Only the frame
    // thread reads it.
    std::optional<bool> expand_all;
};

struct NavigatorCaches {
    std::unordered_map<TreeKey, std::unique_ptr<TreeState>, TreeKeyHasher> trees;
    // The trees being built on workers; a job let go of here still ends,
    // and its tree goes with it.
    std::unordered_map<TreeKey, std::shared_ptr<TreeJob>, TreeKeyHasher> tree_jobs;
    std::optional<PageListing> page_listing;
    std::optional<PageSizeCount> page_sizes;
    std::shared_ptr<ObjectList const> objects;
    std::optional<FindingGroups> finding_groups;
    // Counts the reports stored in this window, so that caches built from
    // one are known to be stale.
    std::uint64_t report_counter = 0;
    std::shared_ptr<PageResources const> page_resources;
    std::optional<PendingResources> pending_resources;
    // The resource kinds the user opened on the Objects tab.
    std::set<core::ResourceKind> expanded_kinds;
    std::optional<core::SelectionTarget> objects_seen;
    bool objects_reveal = false;

    // Forgets everything built from the document or its report.
    void clear()
    {
        trees.clear();
        tree_jobs.clear();
        objects.reset();
        page_resources.reset();
        pending_resources.reset();
        expanded_kinds.clear();
        finding_groups.reset();
        objects_seen.reset();
        page_listing.reset();
        page_sizes.reset();
        ++report_counter;
    }
};

} // namespace quorven::app::navigator
