#pragma once

// The virtual tree of the Tags, Content, Artifacts and Revisions tabs: the
// flattened rows of a navigation tree, the filter over them, and the list
// that draws only the rows in view, follows the selection and answers the
// arrow keys as any tree does.

#include "state/navigator_caches.h"
#include "theme/color.h"

#include <quorven/core/document.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::state {
struct AppState;
struct ElementSummary;
} // namespace quorven::app::state

namespace quorven::app::navigator::tree_view {

// The colour of a target's kind: tree dots, finding rows.
[[nodiscard]] theme::Color32 kind_colour(core::SelectionTarget const& target);

// The rows of `nodes` in pre-order, flattened without recursion, with the
// first level open.
[[nodiscard]] TreeState rows_from_nodes(std::vector<core::TreeNode> const& nodes);

// The tree of `key` for the open document, with the program's own texts
// and badges; `summary` gives the Tags tree its role namespaces and missing
// alternate texts. Reads every page it needs, waiting for their captures.
[[nodiscard]] TreeState build_tree(TreeKey key, core::Document const& document, state::ElementSummary const* summary);

// The short text of a finding's badge: "Alt", "header", ... or the last word
// of its code.
[[nodiscard]] std::string badge_text(core::FindingKind const& kind);

// The badges of a row's findings, in order; info findings give none.
[[nodiscard]] std::vector<NavBadge> finding_badges(std::span<core::Badge const> findings);
// The same without the chips whose text the row shows already.
[[nodiscard]] std::vector<NavBadge> finding_badges(
    std::span<core::Badge const> findings, std::span<NavBadge const> shown);

// `text` when it has at most `limit` characters, else its first limit - 1
// and "…".
[[nodiscard]] std::string truncate_chars(std::string_view text, std::size_t limit);

// Recomputes the listed rows: without words the open branches, with words
// every match, its ancestors and its descendants.
void apply_filter(TreeState& tree);
void expand_all(TreeState& tree);
void collapse_all(TreeState& tree);
// Expands or collapses every row of the tree, or, while the tree is being
// built, once it is built.
void expand_or_collapse_all(state::AppState& state, TreeKey key, bool expand);

// The first listed, clickable row inside `row`'s subtree from position
// `from` of the listed rows on.
[[nodiscard]] std::optional<std::uint32_t> first_child_row(TreeState const& tree, std::uint32_t row, std::size_t from);

// The position of `row` among the listed rows, if listed.
[[nodiscard]] std::optional<std::size_t> listed_position(TreeState const& tree, std::uint32_t row);

// The search text's words with the fixed words, trimmed and lower-cased.
[[nodiscard]] std::vector<std::string> filter_words(std::string_view search, std::span<std::string const> fixed);

// How `tree_state` builds a tree it does not have: in the frame when it is
// small and its pages are in memory, otherwise on a worker; or always on a
// worker (for tests).
enum class TreeBuild : std::uint8_t { WhenSmallAtOnce, OnWorker };

// The tree of `key`, built on first use; none without a document, and none
// while a worker builds it (the window is then asked to draw again when the
// tree is ready).
[[nodiscard]] TreeState* tree_state(state::AppState& state, TreeKey key, TreeBuild build = TreeBuild::WhenSmallAtOnce);
// Whether a worker is building the tree of `key`.
[[nodiscard]] bool tree_building(state::AppState const& state, TreeKey key);

// The zoom that makes a box of `width` by `height` points fill five
// sevenths of a `view_width` by `view_height` view in its tighter
// direction, within 0.1 to 8; none when any side is not positive.
[[nodiscard]] std::optional<float> fit_box_zoom(double width, double height, float view_width, float view_height);

// Draws the tree of `key` filtered by the search and `fixed` words, with
// `empty` when it has no rows, and carries out the user's actions.
void show_tree(state::AppState& state, TreeKey key, std::span<std::string const> fixed, std::string_view empty);

} // namespace quorven::app::navigator::tree_view
