/*
 * Checks the inspector from the inside out: first the functions that turn document values into
 * texts, rows, pills, icons and colours, then whole cards and panels drawn in frames of a
 * GuiFrames fixture. Many tests run a table of cases through one function, and SCOPED_TRACE names
 * the case that failed. Tests that need a document start from AppState::defaults() and load the
 * shared sample or a small PDF built in place before they touch state.document. Drawn results are
 * read back through the tooltip shown last, the panel dump or the frame's accessibility nodes.
 * Separators, rounding and plural forms are part of the expected texts, so a change of wording has
 * to be made here as well.
 */
#include "components/draw.h"
#include "components/tooltip.h"
#include "document_state.h"
#include "findings.h"
#include "gui_fixture.h"
#include "inspector/compare.h"
#include "inspector/damage.h"
#include "inspector/finding_card.h"
#include "inspector/footer.h"
#include "inspector/geometry.h"
#include "inspector/header.h"
#include "inspector/lengths.h"
#include "inspector/object_sections.h"
#include "inspector/order_comparison.h"
#include "inspector/paint_order.h"
#include "inspector/panel.h"
#include "inspector/pills.h"
#include "inspector/properties.h"
#include "inspector/sections.h"
#include "inspector/state_rows.h"
#include "inspector/target_text.h"
#include "stub_program.h"

#include <quorven/core/diagnostic.h>
#include <quorven/core/findings.h>
#include <quorven/core/view.h>
#include <quorven/raw/diagnostic.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/scratch_dir.h>
#include <quorven/verapdf/context.h>
#include <quorven/verapdf/report.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace quorven::app::inspector {
namespace {

using units::LengthUnit;
using T = core::SelectionTarget;

// A length is a number, a space and "pt" that ends there: "12 ptr" and "12 pt2" stay as they are,
// while "72 pt·" converts because the dot is no letter or digit. 12 pt is 12/72 in, which gives
// 0.167 in, 4.23 mm and 16 px at 96 px to the inch. Millimetres keep two decimals and inches
// three, and trailing zeros go, so 595.28 pt reads "210".
TEST(InspectorLengthsTest, ConvertsPointLengthsAndLeavesTheRest)
{
    struct Case {
        char const* text;
        LengthUnit unit;
        char const* expected;
    };
    // In a pair the unit stands once, after the second number, yet both numbers convert. "x × 72
    // pt" shows the limit: what stands left of the sign is no number, so it stays and the 72 alone
    // becomes 1 in. A minus in front of zero is dropped, and "1.2.3" or a lone "-" does not count
    // as a number.
    Case const cases[] = {
        {"12 pt", LengthUnit::Mm, "4.23 mm"},
        {"12 pt", LengthUnit::In, "0.167 in"},
        {"12 pt", LengthUnit::Px, "16 px"},
        {"12 pt", LengthUnit::Pt, "12 pt"},
        {"595.28 \u00D7 841.89 pt", LengthUnit::Mm, "210 \u00D7 297 mm"},
        {"595.28 \u00D7 841.89 pt", LengthUnit::In, "8.268 \u00D7 11.693 in"},
        {"-3 pt", LengthUnit::Mm, "-1.06 mm"},
        {"0 pt", LengthUnit::Mm, "0 mm"},
        {"-0 pt", LengthUnit::Mm, "0 mm"},
        {"width 12 pt, height 24 pt", LengthUnit::Px, "width 16 px, height 32 px"},
        {" pt at the start", LengthUnit::Mm, " pt at the start"},
        {"12 ptr", LengthUnit::Mm, "12 ptr"},
        {"12 pt2", LengthUnit::Mm, "12 pt2"},
        {"no unit here", LengthUnit::Mm, "no unit here"},
        {"a pt", LengthUnit::Mm, "a pt"},
        {"- pt", LengthUnit::Mm, "- pt"},
        {"1.2.3 pt", LengthUnit::Mm, "1.2.3 pt"},
        {"size 72 pt \u00B7 font", LengthUnit::In, "size 1 in \u00B7 font"},
        {"x \u00D7 72 pt", LengthUnit::In, "x \u00D7 1 in"},
        {"72 pt\u00B7", LengthUnit::In, "1 in\u00B7"},
    };
    // The unit is not part of the trace, so rows that share a text, such as the four of "12 pt",
    // are told apart by the expected value in the failure message.
    for (Case const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(units::convert_pt_lengths(test.text, test.unit), test.expected);
    }
}

// Works in both directions: a kind must have an explanation unless it is listed as unexplained,
// and a listed kind must have none. A kind newly added to core::finding_kinds() therefore fails
// here until it gets a row or joins the list.
TEST(InspectorDamageTest, EveryKindHasItsRow)
{
    // Validation marks are no damage; the two findings of a page's content
    // are explained by their own messages.
    std::array<core::FindingKind, 3> const unexplained {core::NodeMark::Validation,
        core::LoadFindingKind::ContentStreamDamaged, core::LoadFindingKind::BmcWithProperties};
    for (core::FindingKind const& kind : core::finding_kinds()) {
        SCOPED_TRACE(core::finding_code(kind));
        EXPECT_EQ(damage_explanation(kind).has_value(), std::ranges::find(unexplained, kind) == unexplained.end());
    }
    // insert().second is false for a code that is already in the set, which is how a kind
    // explained by two rows shows up. The set holds views, so the codes have to outlive the loop.
    std::set<std::string_view> rows;
    for (DamageExplanation const& row : damage_explanations()) {
        EXPECT_TRUE(rows.insert(core::finding_code(row.kind)).second) << "twice: " << core::finding_code(row.kind);
        EXPECT_FALSE(row.text.empty());
    }
}

// Each case takes the path of real damage: the raw kind and payload become a core::Diagnostic
// through diagnostic_of, and diagnostic_text retells that. Only the beginning is compared, up to
// and including the numbers, so the advice that follows can be reworded freely.
TEST(InspectorDamageTest, RetellsTheCommonDamageWithItsNumbers)
{
    namespace payload = raw::payload;
    using K = raw::RawDiagnosticKind;
    raw::ObjRef const object {4, 0};
    struct Case {
        K kind;
        raw::RawPayload payload;
        char const* starts;
    };
    // The flag inside a payload says whether the right value is known. StartxrefWrong {1200, true,
    // 1180} names both bytes, with thousands separators, while {1200, false, 0} switches to
    // another sentence and the 0 does not appear. /Size is one more than the highest object
    // number, so a true size of 15 reads "up to number 14". A negative /Size is shown as it was
    // found.
    Case const cases[] = {
        {K::StartxrefWrong, payload::StartxrefWrong {1200, true, 1180},
            "The file's final pointer (startxref) says the index is at byte 1,200 but it starts at byte 1,180."},
        {K::StartxrefWrong, payload::StartxrefWrong {1200, false, 0}, "The file's final pointer (startxref) does not"},
        {K::TrailingData, payload::Number {1}, "1 byte follow the final %%EOF marker."},
        {K::TrailingData, payload::Number {12}, "12 bytes follow the final %%EOF marker."},
        {K::TrailerSizeInconsistent, payload::SizeInconsistent {10, 15},
            "The trailer says /Size is 10 but objects go up to number 14."},
        {K::TrailerSizeInconsistent, payload::SizeInconsistent {-3, 15}, "The trailer says /Size is -3 but"},
        {K::StreamLengthWrong, payload::StreamLengthWrong {object, 1536, true, 100},
            "The stream says it is 100 bytes long but really is 1,536."},
        {K::StreamLengthWrong, payload::StreamLengthWrong {object, 77, false, 0},
            "The stream has no usable length but really is 77 bytes long."},
        {K::XrefOffsetWrong, payload::XrefOffsetWrong {{7, 0}, 1000, true, 1234},
            "The index says an object is at byte 1,000 but it really starts at byte 1,234."},
        {K::XrefOffsetWrong, payload::XrefOffsetWrong {{7, 0}, 5000, false, 0},
            "The index says an object is at byte 5,000, but it is not in the file at all."},
        {K::HeaderNotAtStart, payload::Number {16}, "The %PDF- header starts at byte 16 instead of byte 0."},
        {K::UnreferencedObject, payload::Reference {object}, "An object is in the file but no index lists it"},
    };
    for (Case const& test : cases) {
        core::Diagnostic const diagnostic = core::diagnostic_of({test.kind, test.payload, {}});
        SCOPED_TRACE(diagnostic.message);
        EXPECT_TRUE(diagnostic_text(diagnostic).starts_with(test.starts)) << diagnostic_text(diagnostic);
    }
    // A tag finding has a row in the explanations as well, so its kind is enough for the text,
    // without message or payload.
    core::Diagnostic tagged;
    tagged.kind = core::TagFindingKind::FigureAltMissing;
    EXPECT_TRUE(diagnostic_text(tagged).starts_with("A figure has no alternate text"));
    // ContentStreamDamaged is one of the kinds without a row, so diagnostic_text falls back to the
    // diagnostic's own message.
    core::Diagnostic damaged;
    damaged.kind = core::LoadFindingKind::ContentStreamDamaged;
    damaged.message = "its own message";
    EXPECT_EQ(diagnostic_text(damaged), "its own message");

    // Help is optional per kind: the two dereferences rely on an entry being there, and
    // StartxrefWrong shows a kind that has an explanation but no help entry.
    EXPECT_EQ(damage_help(K::StreamLengthWrong)->label, "What is /Length?");
    EXPECT_EQ(damage_help(K::XrefOffsetWrong)->label, "What is the xref?");
    EXPECT_FALSE(damage_help(K::StartxrefWrong));
}

// The default depends on the pair of tab and title: "Font" starts closed under Tags, Artifacts and
// Pages but open under the other four tabs. The title is matched exactly, so "font" is an unknown
// title, and an unknown title starts open.
TEST(InspectorSectionsTest, TitlesThatStartClosedFollowTheTab)
{
    using state::NavigatorTab;
    struct Case {
        NavigatorTab tab;
        char const* title;
        bool open;
    };
    Case const cases[] = {
        {NavigatorTab::Tags, "Font", false},
        {NavigatorTab::Artifacts, "Font", false},
        {NavigatorTab::Pages, "Font", false},
        {NavigatorTab::Content, "Font", true},
        {NavigatorTab::Objects, "Font", true},
        {NavigatorTab::Revisions, "Font", true},
        {NavigatorTab::Validation, "Font", true},
        {NavigatorTab::Tags, "Image", false},
        {NavigatorTab::Content, "Image", true},
        {NavigatorTab::Objects, "Geometry", false},
        {NavigatorTab::Revisions, "Accessibility", false},
        {NavigatorTab::Validation, "Accessibility", true},
        {NavigatorTab::Tags, "font", true},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.title);
        EXPECT_EQ(default_open(test.tab, test.title), test.open);
    }
    // The range is built from two separate calls, so operator_group_filter() must return a view of
    // the same storage each time. The order of the titles is compared too.
    EXPECT_EQ(std::vector<std::string_view>(operator_group_filter().begin(), operator_group_filter().end()),
        (std::vector<std::string_view> {"Geometry", "Graphics state", "Text state"}));
    // The same holds for glyph_group_filter(). "Text state" is in both filters, while "Glyph"
    // replaces the groups that concern an operator.
    EXPECT_EQ(std::vector<std::string_view>(glyph_group_filter().begin(), glyph_group_filter().end()),
        (std::vector<std::string_view> {"Glyph", "Text state"}));
}

TEST(InspectorSectionsTest, AClickTogglesFromTheNextFrameAndStaysAcrossTabs)
{
    testkit::GuiFrames gui;
    // Cleared at the start of each draw, so the flag tells about the latest frame and not about
    // any earlier one.
    bool body_drawn = false;
    auto draw = [&] {
        body_drawn = false;
        section("Font", default_open(state::NavigatorTab::Tags, "Font"), [&] { body_drawn = true; });
    };
    gui.frame(draw);
    EXPECT_FALSE(body_drawn);
    // The header lies 14 points below the panel's top, 18 high.
    gui.pointer(60.0F, ImGui::GetStyle().WindowPadding.y + 14.0F + 9.0F);
    // A click is spread over frames: one in which the pointer rests on the header, one with the
    // button down and one with it up. Pressing and releasing within a single frame would not show
    // ImGui the two changes one after the other.
    gui.frame(draw);
    gui.press(true);
    gui.frame(draw);
    gui.press(false);
    gui.frame(draw);
    // The release has stored the new state, but the body is checked only after one more frame,
    // since a section may have decided on its body before the click was handled.
    EXPECT_TRUE(section_open("Font", false));
    gui.frame(draw);
    EXPECT_TRUE(body_drawn);
    // The stored state wins over every tab's default.
    EXPECT_TRUE(section_open("Font", default_open(state::NavigatorTab::Pages, "Font")));
    // "Image" was not clicked and has no stored state, so the default passed in comes back.
    EXPECT_FALSE(section_open("Image", false));
}

// Both colours are premultiplied: each channel is scaled by the alpha. For 0xFBBF24, that is 251,
// 191 and 36, the fill's alpha of 20 gives 251 * 20 / 255 = 19.7, so 20, then 15 and 3. The
// border's alpha of 89 gives 88, 67 and 13 in the same way.
TEST(InspectorSectionsTest, CardColours)
{
    EXPECT_EQ(card_fill(theme::rgb(0xFBBF24)), (theme::Color32 {20, 15, 3, 20}));
    EXPECT_EQ(card_border(theme::rgb(0xFBBF24)), (theme::Color32 {88, 67, 13, 89}));
}

// A crumb needs its text width plus 23, and each crumb after the first another 15 in front. For
// one crumb of 60 in a row of 300 that is 83, and 300 - 83 - 2 = 215 are left over. These are
// added to the base limit of 277 (300 - 23), which makes 492.
TEST(InspectorHeaderTest, FitsCrumbsIntoTheWidth)
{
    // One crumb takes the whole row.
    EXPECT_EQ(fit_crumbs(std::array {60.0F}, 18.0F, 300.0F), (CrumbFit {0, {277.0F + 300.0F - 83.0F - 2.0F}}));
    // Two crumbs that do not fit: nothing can be hidden.
    CrumbFit const two = fit_crumbs(std::array {300.0F, 300.0F}, 18.0F, 200.0F);
    // Hiding works on the crumbs between the first and the last. With two there is nothing between
    // them, so the count stays 0 although the texts are far too wide.
    EXPECT_EQ(two.hidden, 0U);
    // The limits are 120 for the first crumb and 140 for the last. They are not shrunk any further
    // here, even though they add up to more than the row's 200.
    EXPECT_EQ(two.max_widths, (std::vector<float> {120.0F, 140.0F}));
    // Many crumbs in a narrow panel: the first, "···" and the last remain.
    std::vector<float> const many(8, 100.0F);
    CrumbFit const narrow = fit_crumbs(many, 18.0F, 300.0F);
    // Six of eight are hidden, which leaves the first and the last.
    EXPECT_EQ(narrow.hidden, 6U);
    EXPECT_EQ(narrow.max_widths.front(), 120.0F);
    // The last crumb gets what remains of the row: 300 less 123 for the first crumb (100 + 23),
    // 45, 30 for two gaps of 15, and its own 23. That is 79, which lies within the bounds of 40
    // and 140 and so is not clamped.
    EXPECT_EQ(narrow.max_widths.back(), std::clamp(300.0F - 123.0F - 45.0F - 30.0F - 23.0F, 40.0F, 140.0F));
    // Enough room: nothing hidden, and the first crumb gets the rest.
    CrumbFit const wide = fit_crumbs(std::array {40.0F, 40.0F, 40.0F}, 18.0F, 600.0F);
    EXPECT_EQ(wide.hidden, 0U);
    // The row needs 63 for the first crumb (40 + 23) and 78 for each of the others (63 + 15), 219
    // in all. Of 600 that leaves 379 after the margin of 2, and the first crumb's limit grows from
    // 120 to 499.
    EXPECT_EQ(wide.max_widths[0], 120.0F + (600.0F - (63.0F + 2 * (63.0F + 15.0F)) - 2.0F));
}

// Elements and backtracks take their plural each by its own count, and a count of zero backtracks
// leaves that part out altogether.
TEST(InspectorHeaderTest, TextsPerKind)
{
    EXPECT_EQ(
        reading_order_summary(state::ReadingOrderFrom::Structure, 12, 0), "from structure tree \u00B7 12 elements");
    EXPECT_EQ(reading_order_summary(state::ReadingOrderFrom::Paint, 1, 1),
        "from paint order \u00B7 1 element \u00B7 1 backtrack");
    EXPECT_EQ(reading_order_summary(state::ReadingOrderFrom::Speech, 3, 2),
        "from speech order \u00B7 3 elements \u00B7 2 backtracks");
    // With properties the title comes from them, and the subtitle joins the target's key with the
    // kind. Without them, as for the finding below, the key "val:2" has to serve as both title and
    // subtitle.
    core::NodeProps props;
    props.title = "Page 1";
    props.kind = "page";
    EXPECT_EQ(header_texts(props, core::SelectionTarget::Page {0}),
        (HeaderTexts {"Page 1", "page:0 \u00B7 page", icons::Icon::Boxes}));
    EXPECT_EQ(header_texts(std::nullopt, core::SelectionTarget::Finding {2}),
        (HeaderTexts {"val:2", "val:2", icons::Icon::ShieldCheck}));
    EXPECT_EQ(
        target_icon(core::SelectionTarget::Resource {{1, 0}, core::ResourceKind::Font, "F1"}), icons::Icon::Braces);
    EXPECT_EQ(target_color(core::SelectionTarget::StructElem {{3, 0}}), theme::rgb(0xB48CFF));

    using K = object_facts::FactsKind;
    // Pairs each kind of object with its icon. Several kinds share Braces2, so the icon alone does
    // not identify the kind.
    struct IconCase {
        K kind;
        icons::Icon icon;
    };
    for (IconCase const test : {IconCase {K::ContentStream, icons::Icon::Layers},
             IconCase {K::FormXObject, icons::Icon::Layers}, IconCase {K::Image, icons::Icon::Image},
             IconCase {K::OtherStream, icons::Icon::Braces2}, IconCase {K::Page, icons::Icon::Boxes},
             IconCase {K::Font, icons::Icon::Type}, IconCase {K::TypedDictionary, icons::Icon::Braces2},
             IconCase {K::Array, icons::Icon::Braces2}, IconCase {K::Value, icons::Icon::Braces2}}) {
        // The enumerator is traced as a number: it is a scoped enum, which needs the cast to be
        // printed.
        SCOPED_TRACE(static_cast<int>(test.kind));
        EXPECT_EQ(object_icon(test.kind), test.icon);
    }
}

// A header's tile shows the kind of what it names; its title takes two rows
// at most and shows whole in a tooltip when it was cut.
TEST(InspectorHeaderTest, MarksByKindAndTitlesOfTwoRows)
{
    testkit::GuiFrames gui;
    // The tile keeps the icon it is given and takes its colour from the target. The mark of a
    // finding, checked below, needs no target and has a kind and a colour of its own.
    EXPECT_EQ(kind_icon(icons::Icon::Layers, core::SelectionTarget::MarkedContent {0, 3}),
        (HeaderMark {HeaderMark::Kind::Icon, icons::Icon::Layers, theme::rgb(0x5AA9FF)}));
    EXPECT_EQ(kind_icon(icons::Icon::Boxes, core::SelectionTarget::PageBox {0, core::BoxKind::TrimBox}).colour,
        theme::rgb(0x4ADE80));
    EXPECT_EQ(finding_mark().kind, HeaderMark::Kind::Finding);
    EXPECT_EQ(finding_mark().colour, theme::rgb(0xF87171));

    std::string const long_title
        = "Figure elements shall have alternate text that tells readers who cannot see them what they show";
    // title_rows measures text in the theme's font to find the break, so it is called inside a
    // frame. The expectations stand in the lambda for the same reason.
    gui.frame([&] {
        EXPECT_EQ(title_rows("Page 1", 200.0F), (TitleRows {"Page 1", "", false}));
        TitleRows const two = title_rows("Figure elements shall have alternate text", 200.0F);
        EXPECT_FALSE(two.cut);
        EXPECT_FALSE(two.second.empty());
        // The break falls on a space, and that space belongs to neither row. Joining the rows with
        // one space must give back the whole title.
        EXPECT_EQ(two.first + " " + two.second, "Figure elements shall have alternate text");
        TitleRows const cut = title_rows(long_title, 200.0F);
        EXPECT_TRUE(cut.cut);
        // Only the second row is shortened. The width is measured with the ellipsis included, so
        // the mark itself must fit into the 200 as well.
        EXPECT_TRUE(cut.second.ends_with("\u2026")) << cut.second;
        EXPECT_LE(components::text_size(theme::font(theme::Face::InterSemiBold, 17.0F), cut.second).x, 200.0F);
        // The space after the first row proves that it ends at a word and that its text is
        // unchanged.
        EXPECT_TRUE(long_title.starts_with(cut.first + " "));
    });

    // The cut title of a header row: the whole title shows on a rest.
    auto draw = [&] {
        components::track_pointer_for_tooltips();
        ImGui::SetCursorScreenPos({0.0F, 0.0F});
        ImGui::BeginChild("header", {300.0F, 200.0F});
        (void)node_header(
            icons::Icon::Network, core::SelectionTarget::StructElem {{3, 0}}, PinButton::Off, long_title, "sub");
        ImGui::EndChild();
    };
    gui.pointer(80.0F, 20.0F);
    // The tooltip waits for the pointer to rest, and the rest adds up over frames: these three
    // last 0.6 seconds together, with the pointer not moving in between.
    for (float const seconds : {0.05F, 0.5F, 0.05F}) {
        gui.frame(draw, seconds);
    }
    EXPECT_TRUE(components::last_shown_tooltip().has_value());
    // The pointer is still resting on the same spot, so the missing tooltip can be put down to the
    // short title and not to a pointer that is elsewhere.
    gui.frame([&] {
        components::track_pointer_for_tooltips();
        ImGui::SetCursorScreenPos({0.0F, 0.0F});
        ImGui::BeginChild("header", {300.0F, 200.0F});
        (void)node_header(
            icons::Icon::Network, core::SelectionTarget::StructElem {{3, 0}}, PinButton::Off, "Figure", "sub");
        ImGui::EndChild();
    });
    EXPECT_FALSE(components::last_shown_tooltip().has_value()) << "a title that fits has no tooltip";
}

// A window is written as first row, number of rows, first column and number of columns. It holds
// at most 10 rows and 8 columns, and a smaller table is shown whole.
TEST(InspectorTableTest, GridWindowFollowsTheSelectedCell)
{
    struct Case {
        std::uint32_t rows;
        std::uint32_t cols;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> selected;
        GridWindow expected;
    };
    // The window starts 5 rows above and 4 columns left of the selected cell, then is pushed back
    // into the table. Row 12 of 30 starts at 12 - 5 = 7. Row 27 would start at 22 but is held at
    // 30 - 10 = 20. Column 11 of 12 would start at 7 and is held at 4, and column 2 would start at
    // -2 and is held at 0. Without a selection the window starts at the first cell.
    Case const cases[] = {
        {30, 3, std::pair {27U, 0U}, {20, 10, 0, 3}},
        {30, 3, std::pair {12U, 0U}, {7, 10, 0, 3}},
        {30, 3, std::nullopt, {0, 10, 0, 3}},
        {4, 12, std::pair {0U, 2U}, {0, 4, 0, 8}},
        {4, 12, std::pair {0U, 11U}, {0, 4, 4, 8}},
        {12, 20, std::pair {6U, 9U}, {1, 10, 5, 8}},
        {1, 1, std::pair {0U, 0U}, {0, 1, 0, 1}},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.rows);
        EXPECT_EQ(grid_window(test.rows, test.cols, test.selected), test.expected);
    }
    // Cells count rows and columns from 0 while the label counts from 1, so row 1 and column 2
    // read "row 2, column 3". A span is mentioned when it is more than 1.
    core::TableCell cell;
    cell.header = true;
    cell.row = 1;
    cell.col = 2;
    cell.col_span = 3;
    EXPECT_EQ(cell_label(cell, "Name"), "Header cell row 2, column 3, 3 columns wide: Name");
    cell.header = false;
    cell.col_span = 1;
    cell.row_span = 2;
    // An empty name drops the colon along with the name.
    EXPECT_EQ(cell_label(cell, ""), "Cell row 2, column 3, 2 rows tall");
}

// The position counts from 1, so 0 is free to mean that the orders do not differ. Whether there is
// a first difference must agree with that.
TEST(InspectorOrderTest, ComparesStructureAndPaintOrders)
{
    // Turns the bare numbers of the cases into targets. compare_orders uses it to name the first
    // difference, and the test uses it to build the expected value.
    auto target = [](std::size_t element) {
        return core::SelectionTarget {core::SelectionTarget::StructElem {{static_cast<std::uint32_t>(element), 0}}};
    };
    struct Case {
        std::vector<std::size_t> structure;
        std::vector<std::size_t> paint;
        std::uint32_t position;
        std::optional<std::size_t> first;
        std::uint32_t matching;
    };
    // Orders are compared place by place. For {1, 2, 3} against {2, 1, 3} the first place differs,
    // the element reported is the structure's 1 and not the painted 2, and the third place alone
    // matches. In the second case the structure is used up after two matches, so the extra painted
    // element is no difference. Two empty orders do not differ either.
    Case const cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 0, std::nullopt, 3},
        {{1, 2}, {1, 2, 3}, 0, std::nullopt, 2},
        {{1, 2, 3}, {2, 1, 3}, 1, 1, 1},
        {{}, {}, 0, std::nullopt, 0},
    };
    for (Case const& test : cases) {
        OrderComparison const comparison = compare_orders(test.structure, test.paint, target);
        EXPECT_EQ(comparison.position, test.position);
        EXPECT_EQ(comparison.first_difference.has_value(), test.first.has_value());
        if (test.first) {
            EXPECT_EQ(*comparison.first_difference, target(*test.first));
        }
        EXPECT_EQ(comparison.matching, test.matching);
        EXPECT_EQ(comparison.structure_len, test.structure.size());
    }
    // The label joins the step's number, the name passed in, the preview and a remark for a
    // backtrack. The number is taken as it is, without adding 1.
    core::order::ReadingStep step;
    step.index = 3;
    step.preview = "Figure 1";
    step.backtrack = true;
    EXPECT_EQ(step_label(step, "Caption"), "Step 3: Caption \u00B7 Figure 1 \u00B7 goes back up");
}

TEST(InspectorObjectTest, ObjectAndStreamRows)
{
    // Facts without an object yield no rows at all, so a caller has to expect an empty list before
    // it indexes into it.
    object_facts::ObjectFacts facts;
    EXPECT_TRUE(object_rows(facts).empty());
    facts.object = core::ObjRef {4, 0};
    facts.kind_line = "dictionary";
    facts.span = raw::Span {1234, 1300};
    facts.xref_offset_ok = false;
    std::vector<RowSpec> rows = object_rows(facts);
    // The position is the start of the span. The last field is the warning, set because the index
    // gives another offset.
    EXPECT_EQ(rows[2], (RowSpec {"Position", "byte 1,234 \u00B7 index wrong", true}));
    // Revisions count from 0: changed_in has not been set yet and reads "rev 1 (original)", while
    // the 2 below reads "rev 3".
    EXPECT_EQ(rows[3], (RowSpec {"Last changed", "rev 1 (original)"}));
    // An object inside an object stream has no place of its own in the file, so the row names the
    // stream instead. xref_offset_ok is still false here, yet the row must not warn, since there
    // is no byte position that could be wrong.
    facts.span.reset();
    facts.object_stream = core::ObjRef {12, 0};
    facts.changed_in = 2;
    facts.replaced_earlier = true;
    rows = object_rows(facts);
    EXPECT_EQ(rows[2].value, "inside object stream 12 0 R");
    EXPECT_FALSE(rows[2].warn);
    EXPECT_EQ(rows[3], (RowSpec {"Last changed", "rev 3 (latest edit)", true}));

    // The length is declared as -5 while 1,536 bytes are there. The row shows a negative length as
    // 0 and warns because the two do not agree.
    object_facts::StreamFacts stream;
    stream.encoded_len = 1536;
    stream.decoded = true;
    stream.decoded_len = 1536;
    stream.complete = true;
    stream.declared_length = -5;
    rows = stream_rows(stream);
    EXPECT_EQ(rows[0].value, "none");
    // 1536 / 1024 = 1.5 KB, with the exact count beside it. The last field holds the bare number,
    // without separator or unit.
    EXPECT_EQ(rows[1], (RowSpec {"Encoded", "1.5 KB (1,536 bytes)", false, false, "1536"}));
    EXPECT_EQ(rows[3], (RowSpec {"/Length", "0", true}));
    // Now the declared length equals the encoded one, so its warning goes. The data is marked
    // incomplete instead, which moves the warning to "Decoded" and replaces the size there by
    // "partial".
    stream.filters = {"FlateDecode", "ASCII85Decode"};
    stream.declared_length = 1536;
    stream.complete = false;
    rows = stream_rows(stream);
    EXPECT_EQ(rows[0].value, "FlateDecode + ASCII85Decode");
    EXPECT_EQ(rows[2], (RowSpec {"Decoded", "partial", true}));
    EXPECT_FALSE(rows[3].warn);
    // A missing /Length is told apart from a wrong one by its text, and warns just the same.
    stream.declared_length.reset();
    EXPECT_EQ(stream_rows(stream)[3], (RowSpec {"/Length", "missing", true}));

    // The pills condense the same facts: the filters lose their "Decode", the size loses its byte
    // count, and replaced_earlier becomes the warning pill "changed later".
    facts.stream = stream;
    facts.stream->decoded_len = 1536;
    EXPECT_EQ(
        object_pills(facts), (std::vector<Pill> {{"Flate + ASCII85"}, {"1.5 KB"}, {"rev 3"}, {"changed later", true}}));
}

TEST(InspectorPillsTest, ShortNamesAndPageTexts)
{
    struct Case {
        char const* text;
        char const* expected;
    };
    // Leading slashes go, then the prefix "Device" or the suffix "Decode" or "Based", but only if
    // something is left over. "/DeviceN" becomes "N", while "/Device", "Decode" and "//Based"
    // would end up empty and keep their word. "CalRGB" has none of these parts and stays.
    Case const cases[] = {{"/DeviceRGB", "RGB"}, {"/FlateDecode", "Flate"}, {"/ICCBased", "ICC"}, {"/DeviceN", "N"},
        {"/CalRGB", "CalRGB"}, {"Decode", "Decode"}, {"//Based", "Based"}, {"/Device", "Device"}};
    for (Case const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(short_name(test.text), test.expected);
    }
    // The size is the crop box times the user unit: 306 × 396 with a unit of 2 is again 612 × 792
    // and is still recognised as US Letter.
    core::PageInfo page;
    page.crop_box = {0, 0, 612, 792};
    EXPECT_EQ(page_size_text(page, LengthUnit::Pt), "612 \u00D7 792 pt \u00B7 US Letter");
    page.user_unit = 2;
    page.crop_box = {0, 0, 306, 396};
    EXPECT_EQ(page_size_text(page, LengthUnit::Pt), "612 \u00D7 792 pt \u00B7 US Letter");
    page.user_unit = 1;
    // A landscape box turned by 90 degrees swaps its sides, so it reads as an upright A4. Rounding
    // comes after that: 595.28 pt is 210.0 mm.
    page.crop_box = {0, 0, 841.89, 595.28};
    page.rotation = 90;
    EXPECT_EQ(page_size_text(page, LengthUnit::Mm), "210 \u00D7 297 mm \u00B7 A4");
    EXPECT_EQ(box_source_text(core::BoxKind::CropBox, core::BoxInherited {{3, 0}}), "inherited \u00B7 /Pages 3 0 R");
    EXPECT_EQ(box_source_text(core::BoxKind::BleedBox, core::BoxNotSet {core::BoxKind::CropBox}),
        "not set \u00B7 defaults to CropBox");
    // A box that is not set names the box it falls back to. The MediaBox stands at the end of that
    // chain and names itself, so the text gives the size assumed for it instead.
    EXPECT_EQ(box_source_text(core::BoxKind::MediaBox, core::BoxNotSet {core::BoxKind::MediaBox}),
        "not set \u00B7 defaults to US Letter");
    EXPECT_EQ(box_source_text(core::BoxKind::MediaBox, core::BoxOwn {}), "own");
}

// The summary of elements must be ready once the sample is shown, since it supplies the figures to
// check. Each of them has to yield this one warning and no other.
TEST(InspectorPillsTest, WarningsOfTheSample)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    ASSERT_TRUE(state.document->views.element_summary);
    for (raw::ObjRef const& figure : state.document->views.element_summary->figures_without_alt) {
        std::vector<NodeWarning> const warnings = node_warnings(state, core::SelectionTarget::StructElem {figure});
        ASSERT_EQ(warnings.size(), 1U);
        EXPECT_EQ(warnings[0],
            (NodeWarning {"No alternative text", "Screen readers skip this figure", {}, CardTone::Warning}));
    }
    // Marked content with no owner reads "untagged".
    std::vector<Pill> const pills = target_pills(state, core::SelectionTarget::MarkedContent {0, 9999}, std::nullopt);
    // The page index 0 is shown as "page 1", while the MCID is shown unchanged.
    EXPECT_EQ(pills, (std::vector<Pill> {{"MCID 9999"}, {"page 1"}, {"untagged", true}}));
}

// target_key and parse_target_key must undo each other. Two targets here are the awkward ones: the
// resource name "Im:1" contains the separator itself, so the name has to take the rest of the
// text, and a marked content number may be negative.
TEST(InspectorTargetTextTest, ReadsBackEveryKeyText)
{
    std::vector<T> const targets {T::Document {}, T::Trailer {}, T::Group {3}, T::Object {{12, 1}}, T::Revision {2},
        T::Page {0}, T::PageBox {1, core::BoxKind::TrimBox}, T::StructElem {{7, 0}}, T::MarkedContent {0, -2},
        T::Artifact {1, 4}, T::Operator {0, 55}, T::Glyph {0, 5, 2},
        T::Resource {{4, 0}, core::ResourceKind::XObject, "Im:1"}, T::Diagnostic {3}, T::Finding {9}};
    for (T const& target : targets) {
        SCOPED_TRACE(core::target_key(target));
        EXPECT_EQ(parse_target_key(core::target_key(target)), target);
    }
    // Refused are a missing, non-numeric or negative page number, an object without its
    // generation, a glyph with two of its three numbers, a resource with an empty name, and a kind
    // that does not exist.
    for (char const* bad : {"", "page", "page:x", "page:-1", "obj:1", "glyph:1:2", "res:1:0:Font:", "nope:1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_target_key(bad));
    }
}

// The last two arguments are the user unit and the zoom. Device pixels come from the zoom: 612 *
// 1.25 = 765 and 792 * 1.25 = 990.
TEST(InspectorGeometryTest, RowsOfABox)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::Rect const letter {0, 0, 612, 792};
    GeometryFacts const facts = geometry_facts(
        state.document->document, core::SelectionTarget::StructElem {{3, 0}}, letter, LengthUnit::Pt, 1.0, 1.25F);
    EXPECT_EQ(facts.rows,
        (std::vector<RowSpec> {
            {"Page bbox", "[0 0 612 792]"}, {"Size", "612 × 792 pt"}, {"Device", "765 × 990 px @125%"}}));
    EXPECT_TRUE(facts.chain.empty());
    // 612 / 72 * 25.4 = 215.9. The third argument multiplies the rectangle, so 306 × 396 at 2.0
    // gives the full letter size again.
    EXPECT_EQ(size_text(letter, LengthUnit::Mm, 1.0), "215.9 × 279.4 mm");
    EXPECT_EQ(size_text({0, 0, 306, 396}, LengthUnit::Pt, 2.0), "612 × 792 pt");
    // Negative zero is printed as plain 0, and whole numbers lose their decimals.
    EXPECT_EQ(matrix_text({1, 0, 0, 1, 72.5, -0.0}), "[1 0 0 1 72.5 0]");
}

// Rectangles are x0, y0, x1, y1 with y growing upwards, as in PDF, so A spans 0 to 50 across and
// 100 to 150 up.
TEST(InspectorCompareTest, GapsAndAlignment)
{
    core::Rect const a {0, 100, 50, 150};
    EXPECT_EQ(measure_gap(a, {50, 100, 80, 150}), (Gap {GapKind::Touch, false, 0.0}));
    // A gap of 0.0005 pt is within the tolerance and counts as touching. Without it, rounding in
    // the file would show up as tiny gaps.
    EXPECT_EQ(measure_gap(a, {50.0005, 100, 80, 150}).kind, GapKind::Touch);
    EXPECT_EQ(measure_gap(a, {10, 110, 20, 120}).kind, GapKind::Overlap);
    // B is 3 to the right (53 - 50) and 4 below (100 - 96), so the distance is the straight line
    // between the nearest corners, 5.
    Gap const diagonal = measure_gap(a, {53, 60, 80, 96});
    EXPECT_EQ(diagonal.kind, GapKind::Diagonal);
    EXPECT_DOUBLE_EQ(diagonal.distance, 5.0);
    Gap const vertical = measure_gap(a, {0, 50, 50, 90});
    // The gap runs from A's bottom at 100 down to B's top at 90. The flag goes with A being the
    // upper one, and the wording names the two edges that face each other.
    EXPECT_EQ(vertical, (Gap {GapKind::Vertical, true, 10.0}));
    EXPECT_EQ(gap_wording(vertical), "vertical gap, bottom of A \u2192 top of B");
    EXPECT_EQ(gap_wording(measure_gap(a, {60, 100, 80, 150})), "horizontal gap, right of A \u2192 left of B");
    LengthScale const mm {1.0, LengthUnit::Mm};
    // The chips give the length in the units other than the chosen one: 10 / 72 = 0.139 in and 10
    // * 96 / 72 = 13.33 px.
    EXPECT_EQ(unit_chips(10.0, mm),
        (std::vector<std::pair<std::string, std::string>> {{"10", "pt"}, {"0.139", "in"}, {"13.33", "px"}}));
    EXPECT_EQ(unit_chips(10.0, {1.0, LengthUnit::Px}).front(), (std::pair<std::string, std::string> {"10", "pt"}));
    LengthScale const pt {1.0, LengthUnit::Pt};
    // A delta within the tolerance reads as aligned, with its value shown as 0. Other deltas carry
    // their sign, plus included, and are multiplied by the scale: -4 * 2 = -8.
    EXPECT_EQ(edge_delta_text(0.0005, pt), "aligned \u00B7 \u0394 0 pt");
    EXPECT_EQ(edge_delta_text(4, pt), "\u0394 +4 pt");
    EXPECT_EQ(edge_delta_text(-4, {2.0, LengthUnit::Pt}), "\u0394 -8 pt");
    // The third row compares the spans across the page, where A runs from 0 to 50. B from 0 to 80
    // covers it, B from 60 leaves 60 - 50 = 10 apart, and B from 30 shares 50 - 30 = 20. An equal
    // span gets its own sentence, ahead of the one for covering.
    EXPECT_EQ(alignment_rows(a, {0, 0, 80, 10}, pt)[2].value, "B fully overlaps A");
    EXPECT_EQ(alignment_rows(a, {0, 0, 50, 10}, pt)[2].value, "A and B span the same width");
    EXPECT_EQ(alignment_rows(a, {60, 0, 80, 10}, pt)[2].value, "apart 10 pt");
    EXPECT_EQ(alignment_rows(a, {30, 0, 80, 10}, pt)[2].value, "overlap 20 pt");
    // Both left edges lie at 0, so the first row is marked as good although the widths differ.
    EXPECT_TRUE(alignment_rows(a, {0, 0, 80, 10}, pt)[0].good);
}

TEST(InspectorCompareTest, PrintBoxes)
{
    core::PageInfo page;
    page.crop_box = {0, 0, 612, 792};
    std::vector<RowSpec> rows = print_box_rows(page, {1.0, LengthUnit::Pt});
    // With nothing but a crop box, the print boxes are reported as not set instead of being filled
    // in from the crop box.
    EXPECT_EQ(rows[0].value, "not set");
    EXPECT_EQ(rows[2].value, "no ArtBox set");
    page.boxes = {{{-9, -9, 621, 801}, core::BoxOwn {}, core::BoxKind::BleedBox},
        {{0, 0, 612, 792}, core::BoxOwn {}, core::BoxKind::TrimBox},
        {{10, 10, 602, 782}, core::BoxOwn {}, core::BoxKind::ArtBox}};
    rows = print_box_rows(page, {1.0, LengthUnit::Pt});
    // The bleed is measured outwards from the TrimBox: 0 - (-9) on the left and 621 - 612 on the
    // right, 9 on each side. An even bleed is told once, with millimetres beside it.
    EXPECT_EQ(rows[0].value, "9 pt (3.17 mm) each side");
    EXPECT_EQ(rows[1].value, "612 \u00D7 792 pt \u00B7 215.9 \u00D7 279.4 mm");
    EXPECT_EQ(rows[2].value, "Art is 10 pt inside Trim");
    // Raises the top of the BleedBox, the first entry of the list, so that side becomes 804 - 792
    // = 12. One side that differs is enough to list all four.
    page.boxes[0].rect.y1 = 804;
    EXPECT_EQ(print_box_rows(page, {1.0, LengthUnit::Pt})[0].value,
        "uneven \u00B7 left 9 \u00B7 bottom 9 \u00B7 right 9 \u00B7 top 12 pt");
}

// A rule's key is the standard, a space and the clause with its test number after a dash.
// clause_test keeps what follows the standard, and clause_of cuts at the dash or returns the text
// as it is when there is none. verapdf_path keeps the last step, but leaves a path of two steps
// whole, as nothing much would be gained.
TEST(InspectorFindingCardTest, TextsAndTheExampleDictionary)
{
    EXPECT_EQ(clause_test("ISO 14289-1:2014 7.1-3"), "7.1-3");
    EXPECT_EQ(clause_of("7.1-3"), "7.1");
    EXPECT_EQ(clause_of("7"), "7");
    EXPECT_EQ(first_sentence("Readers skip it. Add one."), "Readers skip it");
    EXPECT_EQ(first_sentence("Readers skip it.."), "Readers skip it");
    EXPECT_EQ(verapdf_path("root/doc[0]/StructTreeRoot[0]/Figure[2]"), ".../Figure[2]");
    EXPECT_EQ(verapdf_path("root/doc[0]"), "root/doc[0]");

    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    // An element whose dictionary has no /Alt.
    auto const& elements = state.document->document.tags.elements;
    auto const plain = std::ranges::find_if(elements, [](core::StructElem const& element) { return !element.alt; });
    ASSERT_NE(plain, elements.end());
    raw::ObjRef const figure = plain->object;
    core::LocatedFinding finding;
    finding.rule = "ISO 14289-1:2014 7.3-1";
    finding.context = "root/a/b";
    finding.target = core::SelectionTarget::StructElem {figure};
    auto const lines = finding_example(state.document->document, finding);
    ASSERT_TRUE(lines);
    // The example prints the element's real object number and generation, so the sample's own
    // figures are used for the expected line.
    EXPECT_EQ(lines->front().text, fmt::format("{} {} obj", figure.num, figure.generation));
    // The proposed /Alt is the third line from the end, so it stands inside the dictionary. The
    // flag marks it as added, and the count below makes sure that no other line is.
    EXPECT_EQ(lines->at(lines->size() - 3), (ExampleLine {"  /Alt (Describe what the figure shows)", true}));
    EXPECT_EQ(lines->back().text, "endobj");
    EXPECT_EQ(std::ranges::count(*lines, true, &ExampleLine::added), 1);
    // The same element under another rule still gets an example, but without an added line: the
    // suggestion belongs to the rule and not to the missing /Alt.
    finding.rule = "ISO 14289-1:2014 7.1-3";
    EXPECT_EQ(std::ranges::count(*finding_example(state.document->document, finding), true, &ExampleLine::added), 0);
    std::vector<RowSpec> const where = where_rows(state, finding);
    EXPECT_EQ(where.front().key, "Element");
    EXPECT_EQ(where.front().link, finding.target);
    // The row shows the short path, while its last field keeps the full one.
    EXPECT_EQ(where.back(), (RowSpec {"veraPDF path", ".../b", false, false, "root/a/b"}));
    // Without a target there is no element to name and no dictionary to print: the path row alone
    // remains, and the example is empty.
    finding.target.reset();
    EXPECT_EQ(where_rows(state, finding).size(), 1U);
    EXPECT_FALSE(finding_example(state.document->document, finding));
}

// The card's first section is one section whatever its caption: closing
// "What failed" of one finding closes "Why it matters" of the next, and the
// other sections keep their own state.
TEST(InspectorFindingCardTest, SectionsKeepTheirStateByIdAcrossFindings)
{
    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    // The two findings differ in their rule alone. The second rule has an explanation of its own,
    // which changes the first caption and adds "How to fix".
    core::LocatedFinding unknown;
    unknown.rule = "ISO 19005-2:2011 6.2.11.4.1-1";
    unknown.description = "The font programs shall be embedded";
    core::LocatedFinding known = unknown;
    known.rule = "ISO 14289-1:2014 7.1-3";
    // Draws one card in a frame of its own and returns its sections with their captions and
    // whether they are open. The dump is shared by the whole panel code, so it is emptied before
    // the frame and again after it, which keeps one card's sections out of the next result.
    auto sections_of = [&](core::LocatedFinding const& finding, std::uint32_t index) {
        panel_dump() = {};
        InspectorRequests requests;
        gui.frame([&] { finding_card(state, index, finding, requests); });
        auto sections = panel_dump().sections;
        panel_dump() = {};
        return sections;
    };
    using Sections = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(sections_of(unknown, 0), (Sections {{"What failed", true}, {"Where", true}, {"veraPDF says", true}}));
    // The state is stored under the id, not under the caption. That is why closing these two also
    // closes them in the card of the other finding, whose first caption is different.
    set_section_open("finding-why", false);
    set_section_open("finding-where", false);
    EXPECT_EQ(sections_of(known, 1),
        (Sections {{"Why it matters", false}, {"How to fix", true}, {"Where", false}, {"veraPDF says", true}}));
    EXPECT_EQ(sections_of(unknown, 2), (Sections {{"What failed", false}, {"Where", false}, {"veraPDF says", true}}));
    EXPECT_TRUE(section_open("Why it matters", true)) << "a section of another panel with that caption is left alone";
}

// A finding on a link annotation points at the annotation: its row reads
// apart from a finding on its page, the canvas has its rectangle to show
// and the card's Where names the page.
TEST(InspectorFindingCardTest, AnAnnotationFindingPointsAtTheAnnotation)
{
    // Two pages, with the link annotation on the second, so a wrong page index cannot pass
    // unnoticed. The annotation's high number, 341, cannot be mistaken for a page object.
    state::AppState state = state::AppState::defaults();
    testkit::show_document(state,
        quorven::testkit::PdfBuilder {}
            .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>")
            .add_object(3, "<< /Type /Page /Parent 2 0 R >>")
            .add_object(4, "<< /Type /Page /Parent 2 0 R /Annots [341 0 R] >>")
            .add_object(341, "<< /Type /Annot /Subtype /Link /Rect [20 30 120 50] >>")
            .set_root(raw::ObjRef {1, 0})
            .build());
    verapdf::ValidationReport report;
    // The second context continues the first by one step. The location must come from the
    // innermost object, or both findings would point at the page.
    for (char const* context : {"root/document[0]/pages[1](4 0 obj PDPage)",
             "root/document[0]/pages[1](4 0 obj PDPage)/annots[0](341 0 obj PDLinkAnnot)"}) {
        verapdf::ValidationFinding finding;
        finding.specification = "ISO 14289-1:2014";
        finding.clause = "7.18.5";
        finding.test_number = 1;
        finding.context = context;
        finding.location = verapdf::context::finding_location(context);
        report.findings.push_back(finding);
    }
    core::Document& document = state.document->document;
    // Stores the findings in the document and gives them the targets that the lookups below rely
    // on.
    core::attach_validation(document, report);
    auto const& found = document.validation->findings;
    ASSERT_EQ(found.size(), 2U);
    // Labels count pages from 1, whereas location_page and the bounds count from 0. The same page
    // is therefore "Page 2" here and 1 in the checks that follow.
    EXPECT_EQ(findings::location_label(document, found[0]), "Page 2");
    EXPECT_EQ(findings::location_label(document, found[1]), "obj 341 0 R");
    EXPECT_EQ(findings::location_page(document, found[1]), 1U);
    // The bounds are the annotation's /Rect and not the page's box, which is what lets the canvas
    // show the link itself.
    EXPECT_EQ(state::ready_node_bounds(document, *found[1].target),
        (core::view::NodeBounds {1, core::Rect {20, 30, 120, 50}}));
    std::vector<RowSpec> const where = where_rows(state, found[1]);
    ASSERT_FALSE(where.empty());
    EXPECT_EQ(where.front(), (RowSpec {"Page", "2"}));
}

TEST(InspectorStateRowsTest, DefaultsAndRows)
{
    core::capture::GraphicsState state = core::capture::default_graphics_state();
    // Values that are still at their default are gathered in one summary line instead of a row
    // each. What remains are two rows, with the fill first, and its copy text says that the colour
    // is a default.
    std::vector<DefaultEntry> const graphics = graphics_state_defaults(state);
    EXPECT_EQ(defaults_summary(graphics), "4 default values (Blend Normal, Alpha 1, no SMask, no clip)");
    std::vector<RowSpec> rows = graphics_state_rows(state, {}, 0, LengthUnit::Pt, 1.0);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].key, "Fill");
    EXPECT_EQ(rows[0].copy, "#000000 DeviceGray \u00B7 default");
    // A value that leaves its default gets a row, and the alpha row goes in front of the colours.
    // It names both alphas even though only one has changed.
    state.fill_alpha = 0.5;
    EXPECT_EQ(graphics_state_rows(state, {}, 0, LengthUnit::Pt, 1.0)[0].value, "ca 0.5 \u00B7 CA 1.0");
    std::vector<DefaultEntry> const text = text_state_defaults(state);
    EXPECT_TRUE(defaults_summary(text).starts_with("6 default values"));
    state.font_size = 12;
    rows = text_state_rows(state, core::capture::identity_matrix, LengthUnit::Pt, 1.0);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0], (RowSpec {"Tf", "12 pt"}));
    EXPECT_EQ(rows[1], (RowSpec {"Tm", "[1 0 0 1 0 0]"}));
    // Character spacing, scaling and render mode now differ from their defaults, so their rows
    // slide in behind "Tf", where "Tm" was before. The spacing of 2 follows the unit without
    // naming it: 2 / 72 = 0.028 in or 0.71 mm. The scaling stays a percentage.
    state.render_mode = 3;
    state.char_spacing = 2;
    state.horizontal_scaling = 50;
    rows = text_state_rows(state, core::capture::identity_matrix, LengthUnit::In, 1.0);
    EXPECT_EQ(rows[1], (RowSpec {"Tc", "0.028"}));
    EXPECT_EQ(rows[2], (RowSpec {"Tz", "50%"}));
    EXPECT_EQ(rows[3], (RowSpec {"Tr", "3 \u00B7 invisible"}));
    EXPECT_EQ(text_state_rows(state, core::capture::identity_matrix, LengthUnit::Mm, 1.0)[1].value, "0.71");
    // Render modes run from 0 to 7. A number beyond that is still shown, with a remark, and must
    // not be used to look up a name.
    state.render_mode = 9;
    EXPECT_EQ(text_state_rows(state, core::capture::identity_matrix, LengthUnit::Mm, 1.0)[3].value, "9 \u00B7 invalid");

    core::capture::Colour cmyk;
    cmyk.family = "DeviceCMYK";
    // No cyan, full magenta and yellow, and no black leave red alone, so the swatch is 255, 0, 0.
    cmyk.components = std::vector<double> {0, 1, 1, 0};
    EXPECT_EQ(colour_swatch(cmyk), (theme::Color32 {255, 0, 0, 255}));
    // The same components under Separation mean nothing without their tint transform, so there is
    // no swatch rather than a wrong one.
    cmyk.family = "Separation";
    EXPECT_FALSE(colour_swatch(cmyk));
}

// The tooltip of a colour row says where the colour came from: the
// operator that set it, the Q that brought it back, or the initial state.
TEST(InspectorStateRowsTest, ColourRowTooltipsNameTheSource)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_document(state,
        quorven::testkit::PdfBuilder {}
            .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>")
            .add_stream(4, "", "1 0 0 rg q 0 1 0 rg 0 0 1 RG Q 0 0 10 10 re f")
            .set_root(raw::ObjRef {1, 0})
            .build());
    // Operators count from 0: rg, q, rg, RG, Q, re, f. The size is checked first, since the tests
    // below index up to 6.
    auto const& ops = state.document->document.captured.at(0)->ops;
    ASSERT_EQ(ops.size(), 7U);
    // Looks up one row by its key in the state recorded with an operator. The whole list is passed
    // along, as the source of a colour is an earlier operator. A missing row gives an empty
    // optional, which fails the comparison instead of reading past the end.
    auto tooltip = [&](std::uint32_t op, std::string_view key) {
        std::vector<RowSpec> const rows = graphics_state_rows(*ops[op].state, ops, op, LengthUnit::Pt, 1.0);
        auto const found = std::ranges::find(rows, key, &RowSpec::key);
        return found == rows.end() ? std::optional<std::string> {} : found->tooltip;
    };
    // The state of an operator already includes its own effect: at op 3 the stroke is said to be
    // set by op 3 itself.
    EXPECT_EQ(tooltip(3, "Fill"), "#00FF00 \u00B7 DeviceRGB \u00B7 set by rg at op #2");
    EXPECT_EQ(tooltip(3, "Stroke"), "#0000FF \u00B7 DeviceRGB \u00B7 set by RG at op #3");
    EXPECT_EQ(tooltip(6, "Fill"), "#FF0000 \u00B7 DeviceRGB \u00B7 restored by Q at op #4");
    // The stroke is back at its first black, yet the Q is named and not the initial state, because
    // RG had changed it in between.
    EXPECT_EQ(tooltip(6, "Stroke"), "#000000 \u00B7 DeviceGray \u00B7 restored by Q at op #4");
    EXPECT_EQ(tooltip(0, "Stroke"), "#000000 \u00B7 DeviceGray \u00B7 the initial colour");
}

// Holds for whatever the sample's page paints, so it checks relations instead of fixed texts: a
// source lies at or before the operator asked about, and its name is that of the operator at its
// index.
TEST(InspectorStateRowsTest, ColourSourceOfTheSample)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    auto const& ops = state.document->document.captured.at(0)->ops;
    ASSERT_FALSE(ops.empty());
    auto const last = static_cast<std::uint32_t>(ops.size() - 1);
    ColourSource const source = colour_source(ops, last, true);
    if (source.kind != ColourSourceKind::Initial) {
        ASSERT_LE(source.index, last);
        EXPECT_EQ(source.name, std::string_view {ops[source.index].name});
    }
    // At the first operator nothing came before, so the source is the initial state exactly when
    // that operator has left the default fill unchanged.
    EXPECT_EQ(colour_source(ops, 0, true).kind == ColourSourceKind::Initial,
        ops[0].state->fill == core::capture::default_graphics_state().fill);
}

TEST(InspectorPaintOrderTest, RowsOfTheSample)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::CapturedPage const& page = *state.document->document.captured.at(0);
    // Counts the operators that were really compared. Those that paint nothing or have no overlaps
    // are skipped, and without the check at the end a page full of them would pass untested.
    std::size_t checked = 0;
    for (std::uint32_t op = 0; op < page.ops.size(); ++op) {
        auto const overlaps = core::capture::paint_overlaps(state.document->document.captured, 0, op);
        if (!overlaps || !page.ops[op].painted) {
            continue;
        }
        SCOPED_TRACE(op);
        std::vector<RowSpec> const rows = paint_order_rows(*overlaps, page, op);
        // The step counts from 1, while op_label below numbers the same operator from 0.
        EXPECT_EQ(rows.front(), (RowSpec {"Step", fmt::format("{} of {}", op + 1, page.ops.size())}));
        EXPECT_EQ(rows.back().key, "Visible");
        // Visible is a fraction, so anything below 1.0 means that later painting covers part of
        // it, and the row warns.
        EXPECT_EQ(rows.back().warn, overlaps->visible < 1.0);
        EXPECT_EQ(rows[1].value == "page background only", overlaps->under.empty());
        std::string const label = op_label(page, op);
        EXPECT_TRUE(label.starts_with(fmt::format("#{} ", op)));
        ++checked;
    }
    EXPECT_GT(checked, 0U);
}

// The standard and its part pick the page. Parts 2 and 3 of ISO 19005 share one. A standard
// without a clause behind it, like an unknown standard or an empty key, gets the general address.
TEST(InspectorFooterTest, RuleDocsByStandard)
{
    struct Case {
        char const* key;
        std::string_view address;
    };
    Case const cases[] = {
        {"ISO 14289-1:2014 7.1-3", pdfua1_rules_address},
        {"ISO 14289-2:2024 8.2.4-1", pdfua2_rules_address},
        {"ISO 19005-1:2005 6.1.2-1", pdfa1_rules_address},
        {"ISO 19005-2:2011 6.2.3-1", pdfa23_rules_address},
        {"ISO 19005-3:2012 6.2.3-1", pdfa23_rules_address},
        {"ISO 19005-4:2020 6.1-1", pdfa4_rules_address},
        {"WCAG-2-2-Machine 1.1.1-1", validation_docs_address},
        {"ISO 14289-1", validation_docs_address},
        {"ISO", validation_docs_address},
        {"", validation_docs_address},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.key);
        EXPECT_EQ(rule_docs_address(test.key), test.address);
    }
}

// Finds a node of the frame drawn last by its whole name, the first one if several share it, or
// returns null. The pointer leads into the frame's list of nodes, so use it before the next frame
// is drawn.
platform::a11y::Node const* node_named(std::string_view name)
{
    for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
        if (node.name == name) {
            return &node;
        }
    }
    return nullptr;
}

// An object's header and crumbs tell the object view's facts of it: its
// title, where it is used, and the chain of references from the trailer.
TEST(InspectorPanelTest, ObjectModeTellsTheObjectViewsFacts)
{
    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::Document const& document = state.document->document;
    ASSERT_TRUE(document.pages.at(0).object);
    raw::ObjRef const page = *document.pages.at(0).object;
    // The expected texts come from the same function that describes objects elsewhere, so the test
    // holds for whatever the sample's first page contains.
    std::optional<object_facts::ObjectFacts> facts = object_facts::describe_object(document, page.num, page.generation);
    ASSERT_TRUE(facts && facts->location);
    ASSERT_GE(facts->path.size(), 2U);
    core::SelectionTarget const target = core::SelectionTarget::Object {page};
    state.document->selection = target;
    auto draw = [&] { show_inspector(state, {{0.0F, 0.0F}, {340.0F, 800.0F}}); };
    std::string const subtitle = fmt::format("obj:{}:{} \u00B7 {}", page.num, page.generation, *facts->location);
    // Without the object view's facts (a pinned object elsewhere) the panel
    // builds the same facts itself.
    gui.frame(draw);
    // A node's name joins the title and the subtitle with a comma. The same form is used again for
    // the facts that are handed over.
    EXPECT_TRUE(node_named(facts->key_count_line + ", " + subtitle)) << facts->key_count_line;
    EXPECT_TRUE(node_named("trailer"));
    // The crumbs after "trailer" follow the path step by step, each written as a reference.
    for (raw::ObjRef const step : facts->path) {
        EXPECT_TRUE(node_named(fmt::format("{} {} R", step.num, step.generation)));
    }
    EXPECT_TRUE(node_named("Type: dictionary \u00B7 page"));
    // No document would yield this title, so finding it in the next frame proves that the
    // handed-over facts were used and not built again. It has to be set before the copy below is
    // made.
    facts->key_count_line = "Told by the object view";
    // The facts are stored together with the target they describe, which here equals the
    // selection.
    state.document->object_view.facts = state::ObjectViewState::CachedFacts {
        target, std::make_shared<object_facts::ObjectFacts const>(*facts), std::nullopt};
    gui.frame(draw);
    EXPECT_TRUE(node_named(fmt::format("Told by the object view, {}", subtitle)));
}

// The panel of a node with findings while the navigator shows Validation:
// the finding card, the bar with its buttons, and "Rule docs" through
// xdg-open.
TEST(InspectorPanelTest, FindingModeWithItsBarAndRuleDocs)
{
    quorven::testkit::ScratchDir const dir {"quorven-inspector-rules"};
    std::filesystem::path const stub = quorven::testkit::write_script(dir.file("xdg-open"), testkit::record_arguments);
    ASSERT_FALSE(stub.empty());
    // The scratch directory goes in front of the old PATH, so the stub is found before any real
    // xdg-open. PATH may be unset, and building a string from a null pointer is undefined, hence
    // the check.
    quorven::testkit::ScopedEnvironment const path {
        {"PATH", dir.path().string() + ":" + std::string {std::getenv("PATH") != nullptr ? std::getenv("PATH") : ""}}};
    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::SelectionTarget const element
        = core::SelectionTarget::StructElem {state.document->document.tags.elements.at(1).object};
    core::StoredValidation report;
    report.profile_name = "PDF/UA-1";
    // A finding of another rule comes first in the report: the header counts
    // the shown finding's place within its rule.
    for (char const* rule : {"ISO 14289-1:2014 7.2-2", "ISO 14289-1:2014 7.1-3", "ISO 14289-1:2014 7.1-3"}) {
        core::LocatedFinding finding;
        finding.rule = rule;
        finding.description = "Content shall be tagged";
        finding.context = "root/document[0]/pages[0]";
        finding.message = "veraPDF's own message";
        finding.target = element;
        report.findings.push_back(finding);
    }
    // The report is copied into the document, so it has to be complete by now.
    state.document->document.validation = report;
    state.navigator.tab = state::NavigatorTab::Validation;
    state.document->selection = element;
    // An index into the whole report, counted from 0. It picks the third finding, which is the
    // second of its rule: the header must read "2 of 2" and not "3 of 3".
    state.validation.current_finding = 2;
    auto draw = [&] { show_inspector(state, {{0.0F, 0.0F}, {340.0F, 800.0F}}); };
    gui.frame(draw);
    // Searched by a part of the name, as the node's name begins with the title. The end is
    // compared afterwards.
    auto const header = std::ranges::find_if(platform::a11y::frame_nodes(),
        [](platform::a11y::Node const& node) { return node.name.find("PDF/UA-1 \u00B7 rule ") != std::string::npos; });
    ASSERT_NE(header, platform::a11y::frame_nodes().end());
    EXPECT_TRUE(header->name.ends_with("PDF/UA-1 \u00B7 rule 7.1-3 \u00B7 2 of 2")) << header->name;
    for (char const* name : {"Previous", "Rule docs", "Next finding", "Where", "veraPDF say", "Pin"}) {
        SCOPED_TRACE(name);
        // "veraPDF say" is there to be missing: node_named compares whole names, so a part of a
        // caption must not match.
        EXPECT_EQ(node_named(name) != nullptr, std::string_view {name} != "veraPDF say");
    }
    EXPECT_TRUE(node_named("Requirement: Content shall be tagged"));
    EXPECT_TRUE(node_named("Message: veraPDF's own message"));
    EXPECT_TRUE(node_named("veraPDF path: .../pages[0]"));
    platform::a11y::Node const* docs = node_named("Rule docs");
    ASSERT_NE(docs, nullptr);
    // Clicks through the accessibility action, which needs the node's id and no position. The
    // action is queued, so frames have to be drawn before it can take effect.
    platform::a11y::queue_action(docs->id, platform::a11y::Action::Click);
    gui.frame(draw);
    gui.frame(draw);
    // The stub has recorded one call with the address as its single argument, chosen by the
    // standard of the finding's rule.
    EXPECT_EQ(testkit::recorded_arguments(stub),
        (std::optional<std::vector<std::string>> {{std::string {pdfua1_rules_address}}}));
}

} // namespace
} // namespace quorven::app::inspector
