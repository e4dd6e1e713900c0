// The structure views over the tagged corpus files: element texts against
// poppler's (`pdfinfo -struct-text`), tag boxes against the glyphs they
// hold, the column break of a two-column file, and the tables.

#include <quorven/core/document.h>
#include <quorven/core/order.h>
#include <quorven/core/table.h>
#include <quorven/core/view.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/environment.h>
#include <quorven/testing/process.h>

#include "corpus_differences.h"
#include "poppler_struct.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quorven::core {
namespace {

using core::testing::load_entry;

// One element (or object reference) line of the printed tree, with the text
// of the quoted lines below it. poppler prints the text of each marked
// content on a line of its own and, reading an element, joins them without
// a space, so that the last word of one line runs into the first of the
// next ("a table ofcontents"); element texts here put a space between the
// texts of two references, and the lines are joined that way to compare
// what each reference reads as.
struct PopplerNode {
    // Two spaces of indent count as one level, so an element printed with four leading spaces has
    // depth 2.
    std::size_t depth = 0;
    // Either the type name alone or, for an object reference, the whole "Object ..." line, which
    // our_nodes has to format the same way for the labels to match.
    std::string label;
    // Gets a space before each line added, so it starts with one when not empty; the test
    // collapses the whitespace before comparing.
    std::string text;
    // The lines joined as poppler joins them.
    std::string joined;
};

// Walks the printed lines once with a stack of the nodes still open. A type or object line closes
// the nodes at its depth or deeper and opens a new one; a quoted line adds its text to the open
// nodes above it. The result is in print order, parents before kids, which is what lets the test
// pair it with our_nodes by position.
std::vector<PopplerNode> poppler_nodes(std::string const& printed)
{
    std::vector<PopplerNode> nodes;
    // Holds indices into nodes, not pointers, since push_back may move the nodes. Depths grow
    // strictly from bottom to top because of the popping below.
    std::vector<std::size_t> open;
    std::istringstream stream(printed);
    std::string line;
    while (std::getline(stream, line)) {
        std::size_t const indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) {
            continue;
        }
        std::string_view const rest = std::string_view(line).substr(indent);
        std::size_t const depth = indent / 2;
        if (rest.starts_with('"')) {
            std::string_view text = rest.substr(1);
            if (text.ends_with('"')) {
                text.remove_suffix(1);
            }
            // The text goes to the ancestors as well as to the nearest node, so a section reads as
            // all the text below it. The stack is not popped here, so the depth test picks the
            // receivers: with Document at 0, P at 1 and Span at 2 open, a quoted line at depth 2
            // belongs to P and Document, not to the Span that came before it.
            for (std::size_t const node : open) {
                if (nodes[node].depth < depth) {
                    nodes[node].text += ' ';
                    nodes[node].text += text;
                    nodes[node].joined += text;
                }
            }
            continue;
        }
        std::string label;
        if (rest.starts_with("Object ")) {
            label = std::string(rest);
        } else {
            // Cuts the type off at the first space or colon; with neither, find_first_of gives
            // npos and the whole rest is the type.
            std::string_view const type = rest.substr(0, rest.find_first_of(" :"));
            // Lines that do not start with a known type add no node and leave the stack as it was,
            // so quoted lines after them still go to the nodes already open.
            if (!poppler::poppler_knows(type)) {
                continue;
            }
            label = std::string(type);
        }
        // Closes the previous sibling and what was open below it: a new P at depth 1 after
        // Document 0, P 1, Span 2 pops Span and the old P and leaves Document.
        while (!open.empty() && nodes[open.back()].depth >= depth) {
            open.pop_back();
        }
        // Has to come before the push_back, while the size is still the index the new node will
        // get.
        open.push_back(nodes.size());
        nodes.push_back({depth, std::move(label), {}, {}});
    }
    return nodes;
}

// Our elements in the order poppler prints them; object references as
// nothing.
struct OurNode {
    std::size_t depth = 0;
    std::string label;
    // Empty for an object reference, which takes part in the alignment of the trees but has no
    // text to compare.
    std::optional<std::size_t> element;
};

// Appends the kids depth first, a parent before what is below it, to match the printed order.
// Marked-content kids add nothing, and object references directly under the root are left out;
// at_root is true for the outermost call only.
void our_nodes(Document const& document, std::vector<StructKid> const& kids, std::size_t depth, bool at_root,
    std::vector<OurNode>& out)
{
    for (StructKid const& kid : kids) {
        if (auto const* element = std::get_if<StructKidElement>(&kid)) {
            StructElem const& elem = document.tags.elements[element->index];
            // An element without a label is dropped with its whole subtree, as the recursion sits
            // inside this branch.
            if (auto const label = poppler::poppler_label(document, elem)) {
                out.push_back({depth, *label, element->index});
                our_nodes(document, elem.kids, depth + 1, false, out);
            }
        } else if (auto const* object = std::get_if<StructKidObject>(&kid); object && !at_root) {
            out.push_back({depth, fmt::format("Object {} {}", object->object.num, object->object.generation), {}});
        }
    }
}

std::string without_space(std::string_view text)
{
    // Makes texts comparable that differ only in where words part: "a table ofcontents" and "a
    // table of contents" both become "atableofcontents".
    std::string out;
    for (char const c : text::collapse_whitespace(text)) {
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

// The elements below `element` (the run after it in document order).
std::vector<std::size_t> descendants(TagTree const& tags, std::size_t element)
{
    // Relies on the elements being in document order, a parent at a lower index than its kids.
    std::vector<std::size_t> out;
    for (std::size_t i = element + 1; i < tags.elements.size(); ++i) {
        std::optional<std::size_t> up = tags.elements[i].parent;
        // Climbs until the index is no longer above the element's own. For element 3, a candidate
        // whose parent is 4, itself a kid of 3, climbs 4, 3 and matches; a candidate whose parent
        // is 2 stops at once at 2 and does not.
        while (up && *up > element) {
            up = tags.elements[*up].parent;
        }
        // The descendants form one unbroken run, so the first element outside it ends the search.
        // An element directly under the root has no parent and ends it too.
        if (up != element) {
            break;
        }
        out.push_back(i);
    }
    return out;
}

std::string without_soft_hyphens(std::string text)
{
    // U+00AD takes two bytes in UTF-8, hence the erase of 2. The next search starts at the same
    // offset because the erase has moved the following text there.
    for (std::size_t at = text.find("\u00AD"); at != std::string::npos; at = text.find("\u00AD", at)) {
        text.erase(at, 2);
    }
    // Spaces go as well, so a text that differs in both soft hyphens and word spacing still counts
    // as a soft hyphen difference.
    return without_space(text);
}

// Looks at the element itself, up through its ancestors, and then at its descendants, since a
// replacement text at any of these levels can change what the element reads as.
bool has_actual_text_near(TagTree const& tags, std::size_t element)
{
    for (auto at = std::optional<std::size_t> {element}; at; at = tags.elements[*at].parent) {
        if (tags.elements[*at].actual_text) {
            return true;
        }
    }
    return std::ranges::any_of(
        descendants(tags, element), [&](std::size_t i) { return tags.elements[i].actual_text.has_value(); });
}

TEST(StructureViewsCorpusTest, ElementTextAgreesWithPoppler)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (testkit::sanitized_build()) {
        GTEST_SKIP() << "every tagged corpus file with poppler, too slow under sanitizers";
    }
    std::size_t compared = 0;
    // Equal but for the spaces between words, and equal with them.
    std::size_t equal = 0;
    std::size_t equal_spaced = 0;
    std::size_t equal_joined = 0;
    std::map<std::string, std::size_t> reasons;
    std::vector<std::string> samples;
    std::vector<std::string> unaligned;
    for (auto const& entry : testkit::tagged_corpus_pdfs()) {
        auto const document = load_entry(entry);
        ASSERT_TRUE(document.has_value()) << entry.file;
        if (!document->tags.root) {
            continue;
        }
        auto const result
            = testkit::run_tool({"pdfinfo", "-struct-text", entry.path.string()}, testkit::ToolOptions {});
        ASSERT_TRUE(result.has_value()) << "pdfinfo did not start";
        auto const theirs = poppler_nodes(result->out);
        std::vector<OurNode> ours;
        our_nodes(*document, document->tags.root->kids, 0, true, ours);
        // The texts are paired by position, so one extra or missing node would shift all the pairs
        // after it. Length, depth and label must therefore agree for the whole file before any
        // text is compared.
        bool aligned = theirs.size() == ours.size();
        for (std::size_t i = 0; aligned && i < ours.size(); ++i) {
            aligned = theirs[i].depth == ours[i].depth && theirs[i].label == ours[i].label;
        }
        if (!aligned) {
            // The trees themselves are compared elsewhere, with the reasons
            // they differ.
            unaligned.push_back(entry.file);
            continue;
        }
        for (std::size_t i = 0; i < ours.size(); ++i) {
            std::string const expected = text::collapse_whitespace(theirs[i].text);
            // Object references and elements for which poppler printed no text are not counted in
            // compared, so they weigh neither for nor against the final ratio.
            if (!ours[i].element || expected.empty()) {
                continue;
            }
            ++compared;
            std::string text;
            std::uint64_t count = 0;
            view::element_text(
                document->tags, *document, *ours[i].element, text, count, std::numeric_limits<std::uint64_t>::max());
            // Counted before the branches below leave the loop body, so it is independent of the
            // other two counts.
            equal_joined += text == text::collapse_whitespace(theirs[i].joined) ? 1U : 0U;
            if (text == expected) {
                ++equal;
                // Raised only here, while equal also rises for texts that match without their
                // spaces; equal_spaced is thus never above equal.
                ++equal_spaced;
                continue;
            }
            // poppler joins the glyph texts as the content paints them;
            // here words part where the glyphs' geometry leaves a gap.
            if (without_space(text) == without_space(expected)) {
                ++equal;
                ++reasons["word spacing: a gap between the glyphs parts words here, poppler keeps only the spaces "
                          "the content paints"];
                continue;
            }
            auto const below = descendants(document->tags, *ours[i].element);
            // The first explanation that fits wins, so a text with several causes is counted once.
            // Explained differences still count against the 95 percent below; the reasons serve
            // the printed report only.
            std::string reason;
            if (std::ranges::any_of(below,
                    [&](std::size_t d) { return !poppler::poppler_label(*document, document->tags.elements[d]); })) {
                reason = "poppler drops elements of types it does not know (MathML, for one) with their text";
            } else if (has_actual_text_near(document->tags, *ours[i].element)) {
                reason = "ActualText: poppler reads it in place of the content";
            } else if (without_soft_hyphens(text) == without_soft_hyphens(expected)) {
                reason = "soft hyphens: poppler leaves out U+00AD";
            } else {
                reason = "other";
            }
            ++reasons[reason];
            // Only unexplained differences are sampled, at most 12 over the whole corpus, to keep
            // the output short.
            if (samples.size() < 12 && reason == "other") {
                samples.push_back(fmt::format("{} {}: ours \"{}\", poppler \"{}\"", entry.file, theirs[i].label,
                    text.substr(0, 80), expected.substr(0, 80)));
            }
        }
    }
    std::cout << fmt::format("{} of {} element texts equal poppler's but for word spacing, {} with its spaces as "
                             "well, {} with poppler's own joining of references\n",
        equal, compared, equal_spaced, equal_joined);
    for (auto const& [reason, count] : reasons) {
        std::cout << fmt::format("  {} differ: {}\n", count, reason);
    }
    for (auto const& sample : samples) {
        std::cout << "  " << sample << "\n";
    }
    for (auto const& file : unaligned) {
        std::cout << "  tree printed differently, not compared: " << file << "\n";
    }
    // Without this floor the ratio below would hold trivially for an empty run, as 0 >= 0.
    ASSERT_GT(compared, 500u);
    // With 1000 texts compared, at least 950 must match but for word spacing.
    EXPECT_GE(static_cast<double>(equal), 0.95 * static_cast<double>(compared));
}

bool contains(Rect const& outer, capture::Box const& inner)
{
    // Absorbs rounding: an inner edge 0.0000005 outside the outer one still passes.
    constexpr double slack = 1e-6;
    return inner.x0 >= outer.x0 - slack && inner.y0 >= outer.y0 - slack && inner.x1 <= outer.x1 + slack
        && inner.y1 <= outer.y1 + slack;
}

// Needed before contains, where a NaN coordinate makes the comparison false and would report a
// glyph as outside its box.
bool finite(capture::Box const& box)
{
    return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1);
}

// Every element's box on a page holds the boxes of the glyphs of its own
// marked content there; an element without content on a page (nor a
// /BBox or an annotation to stand for it) has no box there.
TEST(StructureViewsCorpusTest, TagBoxesContainTheirGlyphs)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    std::size_t boxes = 0;
    std::size_t glyphs = 0;
    for (auto const& entry : testkit::tagged_corpus_pdfs()) {
        auto const document = load_entry(entry);
        ASSERT_TRUE(document.has_value()) << entry.file;
        TagTree const& tags = document->tags;
        for (std::uint32_t page = 0; page < document->captured.size(); ++page) {
            if (!document->captured[page]) {
                continue;
            }
            // The named handle has to live as long as the reference taken from it on the next
            // line.
            auto const captured_ref = document->captured[page];
            CapturedPage const& captured = *captured_ref;
            std::map<std::size_t, Rect> by_element;
            for (auto const& box : view::tag_boxes(tags, *document, page)) {
                auto const* element = box.id.get_if<SelectionTarget::StructElem>();
                ASSERT_NE(element, nullptr);
                // Keyed by element index, to be looked up in the loop over the elements below.
                // at() throws if the box names an object that is not in the tree's index.
                by_element[tags.element_index.at(element->ref)] = box.rect;
                ++boxes;
            }
            for (std::size_t index = 0; index < tags.elements.size(); ++index) {
                auto const refs = view::element_refs(tags, index);
                bool on_page = false;
                for (auto const& ref : refs) {
                    auto const* marked = std::get_if<view::MarkedContentRef>(&ref);
                    if (!marked || marked->page != page) {
                        continue;
                    }
                    auto const sequences = captured.by_mcid.find(marked->mcid);
                    if (sequences == captured.by_mcid.end()) {
                        continue;
                    }
                    // One MCID can map to several sequences on a page, because page content and
                    // forms number their marked content separately.
                    for (std::uint32_t const sequence : sequences->second) {
                        auto const* form = std::get_if<capture::FormContent>(&captured.marked[sequence].source);
                        // Takes only the sequence from the stream the reference names. Page
                        // content has no form object, so it matches a reference without a stream;
                        // MCID 0 inside a form matches only a reference that names that form.
                        if ((form ? form->object : std::nullopt) != marked->stream) {
                            continue;
                        }
                        for (std::uint32_t const item : captured.glyphs_of[sequence]) {
                            auto const& glyph = captured.items[item];
                            if (!finite(glyph.box)) {
                                continue;
                            }
                            on_page = true;
                            auto const found = by_element.find(index);
                            ASSERT_NE(found, by_element.end())
                                << entry.file << " page " << page << ": element " << index << " has glyphs but no box";
                            EXPECT_TRUE(contains(found->second, glyph.box))
                                << entry.file << " page " << page << " element " << index << " glyph " << item;
                            ++glyphs;
                        }
                    }
                }
                // A /BBox or an object reference can give an element a box without marked content.
                // Both are looked for without regard to the page, so such an element is exempt
                // from the check below on all pages.
                bool const stand_in = std::ranges::any_of(tags.elements[index].attributes,
                                          [](StructAttribute const& a) { return a.bbox.has_value(); })
                    || std::ranges::any_of(refs, [](view::ContentRef const& ref) {
                           return std::holds_alternative<view::ObjectContentRef>(ref);
                       });
                // An element that refers to content here but has no finite glyph box falls under
                // neither check: it may have a box or not.
                bool const any_content_here = std::ranges::any_of(refs, [&](view::ContentRef const& ref) {
                    auto const* marked = std::get_if<view::MarkedContentRef>(&ref);
                    return marked && marked->page == page;
                });
                if (!any_content_here && !stand_in) {
                    EXPECT_FALSE(by_element.contains(index))
                        << entry.file << " page " << page << ": element " << index << " has a box without content";
                }
                (void)on_page;
            }
        }
    }
    std::cout << fmt::format("{} tag boxes hold {} glyphs\n", boxes, glyphs);
    // Guards against a run that passes because hardly any glyph was checked.
    EXPECT_GT(glyphs, 10000u);
}

TEST(StructureViewsCorpusTest, TwoColumnFileBreaksColumns)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    auto const dir = testkit::corpus_dir();
    auto bytes = testkit::read_file(*dir / "tagged/latextag__stem-article-2col-af.pdf");
    if (!bytes) {
        GTEST_SKIP() << "the two-column file is not in the corpus";
    }
    auto const document = load_document("2col.pdf", std::move(*bytes));
    ASSERT_TRUE(document.has_value());
    std::size_t breaks = 0;
    for (std::uint32_t page = 0; page < document->pages.size(); ++page) {
        // Asks for the order by structure explicitly, so the breaks come from the tag tree's
        // order.
        auto const order = order::reading_order(document->tags, *document, page, order::OrderSource::Structure);
        for (auto const& step : order.steps) {
            if (step.kind == order::StepKind::ColumnBreak) {
                ++breaks;
                // The break starts the right column: left of it is the left
                // column's edge.
                EXPECT_GT(step.rect.x0, 250.0) << "page " << page << " step " << step.index;
            }
        }
    }
    std::cout << breaks << " column breaks\n";
    // Compares totals, not pages: a page without a break is made up for by another with two.
    EXPECT_GE(breaks, document->pages.size());
}

TEST(StructureViewsCorpusTest, CorpusTables)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    std::size_t tables = 0;
    for (auto const& entry : testkit::tagged_corpus_pdfs()) {
        auto const document = load_entry(entry);
        ASSERT_TRUE(document.has_value()) << entry.file;
        TagTree const& tags = document->tags;
        for (std::size_t index = 0; index < tags.elements.size(); ++index) {
            // Tried on every element; those that give no model are passed over.
            auto const model = build_table(tags, index, table_rules(tags));
            if (!model) {
                continue;
            }
            ++tables;
            EXPECT_FALSE(model->grid_cut) << entry.file;
            EXPECT_FALSE(model->headers_cut) << entry.file;
            // An ASSERT, because the slots are indexed by row and column below. The cast makes the
            // product a size_t one.
            ASSERT_EQ(model->slots.size(), std::size_t {model->rows} * model->cols) << entry.file;
            // Every cell covers its own top-left slot unless another cell
            // took it first.
            std::size_t missing = 0;
            std::size_t headerless = 0;
            for (std::size_t c = 0; c < model->cells.size(); ++c) {
                auto const& cell = model->cells[c];
                missing += cell.missing_header_ids.size();
                // A data cell to which no header was assigned. Like the missing ids, it is
                // reported and not checked, since files may be tagged that way.
                headerless += !cell.header && cell.headers.empty() ? 1U : 0U;
                ASSERT_LT(cell.row, model->rows);
                // A cell may start at or past the last column, and then has no slot to look up.
                // Otherwise the slots are row by row: row 2, column 3 of a 5-column table is slot
                // 2 * 5 + 3 = 13.
                if (cell.col < model->cols) {
                    EXPECT_TRUE(model->slots[std::size_t {cell.row} * model->cols + cell.col].has_value());
                }
            }
            std::cout << fmt::format("{} {}: {} rows, {} cols, {} cells, {} irregular rows, {} missing ids, {} data "
                                     "cells without headers\n",
                entry.file, target_key(model->table), model->rows, model->cols, model->cells.size(),
                model->irregular.size(), missing, headerless);
        }
    }
    EXPECT_GT(tables, 10u);
}

} // namespace
} // namespace quorven::core
