// The navigation trees built over small fixture files: pages with their
// boxes, objects and revisions, the content of a page nested by marked
// content and forms, artifacts, diagnostics and validation badges, the
// badges of the tags tree's marked content, and the once-only caches.

#include <quorven/core/format.h>
#include <quorven/core/props.h>
#include <quorven/core/tree.h>
#include <quorven/testing/pdf_builder.h>

#include "tree_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorven::core {
namespace {

using testing::load_captured;
using testing::one_page;
using testing::outline;
using testkit::PdfBuilder;

// The size on the page row is the crop box as written: 612 × 792 is neither swapped by /Rotate 90
// nor doubled by /UserUnit 2. The page lacks three boxes, and each shows where its value came
// from: MediaBox is inherited from object 2, while BleedBox and ArtBox fall back to the CropBox.
// Numbers are rounded to four decimals, so 600.123456 becomes 600.1235.
TEST(NavigationTest, PagesTreeShowsTheCropBoxUnscaledAndEveryBoxWithItsSource)
{
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 700 800] >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /CropBox [0 0 612 792] /TrimBox [10 10 600.123456 780] /Rotate 90 "
            "/UserUnit 2 >>")
        .add_trailer_entry("Root", "1 0 R");
    auto const document = load_captured(builder.build_shared());
    // The second argument of outline appends the id of each node after a #, so this checks the
    // selection targets along with the texts.
    EXPECT_EQ(outline(navigation_tree(document, {TreeKind::Tree::Pages}), true),
        "Page 1 | 612 × 792 pt #page:0\n"
        "  MediaBox | [0 0 700 800] (inherited from 2 0 R) #box:0:media\n"
        "  CropBox | [0 0 612 792] #box:0:crop\n"
        "  BleedBox | [0 0 612 792] (default = CropBox) #box:0:bleed\n"
        "  TrimBox | [10 10 600.1235 780] #box:0:trim\n"
        "  ArtBox | [0 0 612 792] (default = CropBox) #box:0:art\n");
}

// The ids count revisions from 0 while the labels count from 1, so Revision 2 is #rev:1. The first
// section has 4 entries, the three objects and the free entry 0 that a table starts with; the
// second has 2, object 11 and the xref stream 9 itself.
TEST(NavigationTest, ObjectsTreeListsTrailerRevisionsAndObjectsInNumberOrder)
{
    PdfBuilder builder;
    // Objects 1, 10 and 2 are added out of order so that the listing 1, 2, 9, 10, 11 can come from
    // sorting by number and not from the order in the file.
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(10, "<< /S /P >>")
        .add_object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
        .add_trailer_entry("Root", "1 0 R")
        .add_trailer_entry("Root", "1 0 R")
        .begin_revision()
        .set_xref_form(testkit::XrefForm::Stream)
        .set_xref_stream_number(9)
        .add_trailer_entry("Root", "1 0 R")
        .add_trailer_entry("Root", "1 0 R")
        .add_object(11, "[1 2 3]");
    auto const document = load_captured(builder.build_shared());
    EXPECT_EQ(outline(navigation_tree(document, {TreeKind::Tree::Objects}), true),
        // The newest section's dictionary, a repeated key listed twice.
        "Trailer | /Type /Size /Prev /Root /Root /W /Index /Length #trailer\n"
        "Revisions | 2 #group:0\n"
        "  Revision 1 | xref table, 4 entries #rev:0\n"
        "  Revision 2 | xref stream 9 0 R, 2 entries #rev:1\n"
        "Objects | 5 #group:1\n"
        "  1 0 obj | /Type /Catalog #obj:1:0\n"
        "  2 0 obj | /Type /Pages #obj:2:0\n"
        "  9 0 obj | stream /Type /XRef #obj:9:0\n"
        "  10 0 obj | /P #obj:10:0\n"
        "  11 0 obj | [3 items] #obj:11:0\n");
}

// Content streams and the content tree they give, one row each.
TEST(NavigationTest, ContentTreeNestsMarkedContentAndForms)
{
    // With its parentheses the operand is 202 characters long. The last row expects the opening
    // parenthesis, 78 letters and the ellipsis, which is 80 in all, so the limit counts the
    // ellipsis too.
    std::string const long_text(200, 'x');
    struct Case {
        char const* what;
        std::string content;
        // The form /Fm0 (object 10) draws this, when set.
        std::string form;
        // The outline without ids, two spaces for each level. A BDC row holds the label of the
        // sequence, then a dot and the raw operands.
        std::string expected;
    };
    // A sequence is closed by its EMC, which stays inside as the last child. A form has no closing
    // operator of its own, so its children end where the form's content ends, and sequences still
    // open in it end there too.
    Case const cases[] = {
        {"a sequence holds its operators, the EMC last", "/P <</MCID 3>> BDC BT /F1 12 Tf (A) Tj ET EMC", "",
            "BDC | P MCID 3 · /P << /MCID 3 >>\n"
            "  BT\n"
            "  Tf | /F1 12\n"
            "  Tj | (A)\n"
            "  ET\n"
            "  EMC\n"},
        {"an unmatched EMC is an ordinary node", "EMC 0 0 m", "",
            "EMC\n"
            "m | 0 0\n"},
        {"a BMC with one operand shows its label alone", "/Artifact BMC 0 0 m EMC", "",
            "BMC | Artifact\n"
            "  m | 0 0\n"
            "  EMC\n"},
        {"sequences nest", "/Span <</MCID 0>> BDC /Span <</MCID 1>> BDC EMC EMC", "",
            "BDC | Span MCID 0 · /Span << /MCID 0 >>\n"
            "  BDC | Span MCID 1 · /Span << /MCID 1 >>\n"
            "    EMC\n"
            "  EMC\n"},
        {"a form's operators hang below its Do, the next operator closes it", "q /Fm0 Do Q", "0 0 m 10 10 l S",
            "q\n"
            "Do | /Fm0\n"
            "  m | 0 0\n"
            "  l | 10 10\n"
            "  S\n"
            "Q\n"},
        {"a sequence left open inside a form ends with the form", "/Fm0 Do 5 5 m", "/Span <</MCID 0>> BDC 0 0 m",
            "Do | /Fm0\n"
            "  BDC | Span MCID 0 · /Span << /MCID 0 >>\n"
            "    m | 0 0\n"
            "m | 5 5\n"},
        {"a sequence around a Do holds the form", "/P <</MCID 0>> BDC /Fm0 Do EMC", "0 0 m",
            "BDC | P MCID 0 · /P << /MCID 0 >>\n"
            "  Do | /Fm0\n"
            "    m | 0 0\n"
            "  EMC\n"},
        {"a long operand is cut to 80 characters", "BT /F1 12 Tf (" + long_text + ") Tj ET", "",
            "BT\n"
            "Tf | /F1 12\n"
            "Tj | ("
                + std::string(78, 'x')
                + "…\n"
                  "ET\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The /XObject resource is named only when the case has a form; otherwise it would refer
        // to an object 10 that is not in the file.
        auto const bytes
            = one_page(c.content, c.form.empty() ? "" : "/XObject << /Fm0 10 0 R >>", [&](PdfBuilder& builder) {
                  if (!c.form.empty()) {
                      builder.add_stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]", c.form);
                  }
              });
        auto const document = load_captured(bytes);
        ASSERT_TRUE(document.captured[0].has_value());
        // The text after << is evaluated only when the expectation fails, that is when degraded
        // holds a value, so the dereference is valid there. The unmatched EMC and the sequence
        // left open in a form must pass this as well: neither counts as a degraded capture.
        EXPECT_FALSE(document.captured.at(0)->degraded) << *document.captured.at(0)->degraded;
        EXPECT_EQ(outline(navigation_tree(document, {TreeKind::Tree::Content, 0})), c.expected);
    }
}

// Two ways to have no content: a page index outside the document, and a page that exists but has
// no capture.
TEST(NavigationTest, ContentTreeOfAMissingPageIsEmpty)
{
    auto document = load_captured(one_page("0 0 m"));
    EXPECT_TRUE(navigation_tree(document, {TreeKind::Tree::Content, 1}).empty());
    // The largest 32-bit index, where adding one would wrap round to page 0.
    EXPECT_TRUE(navigation_tree(document, {TreeKind::Tree::Content, 4294967295U}).empty());
    document.captured.set(0, std::nullopt);
    EXPECT_TRUE(navigation_tree(document, {TreeKind::Tree::Content, 0}).empty());
}

// The note comes first and selects the page, as it belongs to no operator. The operators captured
// before the stop still follow it, with their usual ids.
TEST(NavigationTest, ContentTreeOfADegradedCaptureStartsWithItsNote)
{
    auto document = load_captured(one_page("0 0 m"));
    ASSERT_TRUE(document.captured[0]);
    document.captured.edit(0)->degraded = "the walk stopped early";
    auto const nodes = navigation_tree(document, {TreeKind::Tree::Content, 0});
    EXPECT_EQ(outline(nodes, true), "Capture degraded | the walk stopped early #page:0\nm | 0 0 #op:0:0\n");
}

// The operands of re are x, y, width and height, while the row shows two corners: 10 10 50 20
// gives [10 10 60 30]. The second artifact paints nothing and so has no rectangle, and the /P
// sequence is left out because it is no artifact.
TEST(NavigationTest, ArtifactsTreeListsPagesWithArtifacts)
{
    auto const document
        = load_captured(one_page("/Artifact <</Type /Pagination /Subtype /Header>> BDC 10 10 50 20 re f EMC "
                                 "/Artifact BMC EMC "
                                 "/P <</MCID 0>> BDC 0 0 m EMC"));
    EXPECT_EQ(outline(navigation_tree(document, {TreeKind::Tree::Artifacts}), true),
        "Page 1 #page:0\n"
        "  Artifact /Pagination /Header | [10 10 60 30] #artifact:0:0\n"
        "  Artifact #artifact:0:1\n");
}

// Walks depth first, a node before its children, and appends to what out already holds. The
// pointers lead into the given nodes, so the tree must outlive them and must not be changed while
// they are used.
void collect_marked_content(std::vector<TreeNode> const& nodes, std::vector<TreeNode const*>& out)
{
    for (auto const& node : nodes) {
        if (node.id.is<SelectionTarget::MarkedContent>()) {
            out.push_back(&node);
        }
        collect_marked_content(node.children, out);
    }
}

// A P element whose one MCID, 0, the page's content may or may not open: the
// tags tree's node for it resolves to the sequence, or carries the findings
// that say why there is none. A BMC given a property list ignores it, as
// the engine and readers do, and is reported on the page.
TEST(NavigationTest, TagsTreeMarksTheMcidsThatTheContentLacks)
{
    // resolves tells whether the inspector finds rows for the node. The badges are compared in
    // order, and an empty bmc_message means that the diagnostic must be absent.
    struct Case {
        char const* name;
        std::string_view content;
        bool resolves;
        std::vector<std::string> badges;
        std::optional<std::string> bmc_message;
    };
    // Messages count operators from 0 and pages from 1: in the third row re is 0, f is 1 and BMC
    // is 2. The list without an MCID is still reported on the page, but the node gets no
    // bmc-with-properties badge, since nothing ties that BMC to MCID 0.
    Case const cases[] = {
        {"BDC with an inline property list", "/P << /MCID 0 >> BDC 0 0 10 10 re f EMC", true, {}, std::nullopt},
        {"BMC given an inline property list", "/Para << /MCID 0 >> BMC 0 0 10 10 re f EMC", false,
            {"mcid-not-in-content", "bmc-with-properties"},
            "operator 0 on page 1 is BMC /Para given the property list << /MCID 0 >>, which only BDC takes; readers "
            "ignore the list, so MCID 0 marks no content"},
        {"BMC given a named property list", "0 0 10 10 re f /Para /Props BMC 0 0 10 10 re f EMC", false,
            {"mcid-not-in-content", "bmc-with-properties"},
            "operator 2 on page 1 is BMC /Para given the property list /Props, which only BDC takes; readers ignore "
            "the list, so MCID 0 marks no content"},
        {"BMC given a list without an MCID", "/Para << /Lang (en) >> BMC 0 0 10 10 re f EMC", false,
            {"mcid-not-in-content"},
            "operator 0 on page 1 is BMC /Para given the property list << /Lang (en) >>, which only BDC takes; "
            "readers ignore the list"},
        {"no sequence at all", "0 0 10 10 re f", false, {"mcid-not-in-content"}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder;
        // The structure stays the same in each case and just the content stream changes. Element
        // 11 claims MCID 0 of page object 3, and the parent tree leads back: /StructParents 0
        // selects the array whose entry 0 is element 11. /Props is the named list that the third
        // case uses.
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 10 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
            .add_object(3,
                "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /StructParents 0 /Resources << /Properties << /Props "
                "<< /MCID 0 >> >> >> >>")
            .add_stream(4, "", c.content)
            .add_object(10, "<< /Type /StructTreeRoot /K 11 0 R /ParentTree 12 0 R >>")
            .add_object(11, "<< /Type /StructElem /S /P /P 10 0 R /Pg 3 0 R /K 0 >>")
            .add_object(12, "<< /Nums [0 [11 0 R]] >>")
            .add_trailer_entry("Root", "1 0 R");
        auto const document = load_captured(builder.build_shared());
        auto const tree = navigation_tree(document, {TreeKind::Tree::Tags});
        std::vector<TreeNode const*> marked;
        collect_marked_content(tree, marked);
        // The node comes from the structure element, so there is exactly one whether or not the
        // content opens the sequence.
        ASSERT_EQ(marked.size(), 1U);
        EXPECT_EQ(marked[0]->id, (SelectionTarget {SelectionTarget::MarkedContent {0, 0}}));
        EXPECT_EQ(inspector_rows(document, marked[0]->id).has_value(), c.resolves);
        std::vector<std::string> badges;
        for (auto const& badge : marked[0]->badges) {
            badges.emplace_back(badge.code());
        }
        EXPECT_EQ(badges, c.badges);
        auto const bmc = std::ranges::find(document.diagnostics, "bmc-with-properties", &Diagnostic::code);
        if (!c.bmc_message) {
            EXPECT_EQ(bmc, document.diagnostics.end());
            // Without an expected message there is no diagnostic to look into, and bmc is the end
            // iterator, which must not be dereferenced.
            continue;
        }
        ASSERT_NE(bmc, document.diagnostics.end());
        EXPECT_EQ(bmc->message, *c.bmc_message);
        EXPECT_EQ(bmc->severity, Severity::Warning);
        // The finding names the page, object 3, and not its content stream, object 4.
        EXPECT_EQ(bmc->object, (ObjRef {3, 0}));
    }
}

// Each kind of finding gets its own group, and with neither kind the tree is empty. The validation
// counts as not compliant here with two findings, one aimed at page 0 and one without a target.
TEST(NavigationTest, DiagnosticsTreeAndValidationBadges)
{
    auto document = load_captured(one_page("0 0 m"));
    EXPECT_TRUE(navigation_tree(document, {TreeKind::Tree::Diagnostics}).empty());

    document.diagnostics.push_back(
        {LoadFindingKind::BoxOutsideMediabox, raw::payload::None {}, Severity::Warning, "the box is outside", {}, {}});
    StoredValidation validation;
    validation.profile_name = "PDF/UA-1";
    validation.findings.push_back(
        {"ISO 14289-1:2014 7.1-3", "Content shall be tagged", "", {}, {}, SelectionTarget::Page {0}});
    validation.findings.push_back({"ISO 14289-1:2014 7.2-1", "Language", "", {}, {}, std::nullopt});
    document.validation = validation;
    EXPECT_EQ(outline(navigation_tree(document, {TreeKind::Tree::Diagnostics}), true),
        "File structure | 1 issues #group:300\n"
        "  box-outside-mediabox | the box is outside #diag:0\n"
        "Validation: PDF/UA-1 | not compliant, 2 failed checks #group:301\n"
        "  ISO 14289-1:2014 7.1-3 | Content shall be tagged #val:0\n"
        "  ISO 14289-1:2014 7.2-1 | Language #val:1\n");

    // The page a finding names carries one badge in every tree that shows
    // it; the cached trees stay without.
    for (auto const kind : {TreeKind::Tree::Pages, TreeKind::Tree::Resources}) {
        auto const nodes = navigation_tree(document, {kind});
        ASSERT_FALSE(nodes.empty());
        EXPECT_EQ(nodes[0].id, SelectionTarget {SelectionTarget::Page {0}});
        // Just one badge: the second validation finding has no target, and the box diagnostic has
        // an empty payload that names no page.
        EXPECT_EQ(nodes[0].badges, (std::vector<Badge> {{NodeMark::Validation, Severity::Error}}));
    }
    // Badges are put on the copy that navigation_tree returns. The cached nodes exist here because
    // the loop's last pass asked for the resources tree.
    EXPECT_TRUE(document.trees->resources.nodes.at(0).badges.empty());

    // A finding node is never marked, even when a finding targets it.
    document.validation->findings[1].target = SelectionTarget::Finding {1};
    auto const nodes = navigation_tree(document, {TreeKind::Tree::Diagnostics});
    // Child 1 of the top level is the validation group, and its child 1 is the finding that now
    // targets itself.
    EXPECT_TRUE(nodes.at(1).children.at(1).badges.empty());
}

// A node at depth 0 is added to top; one at depth 1 goes to the children of open[0].
TEST(NavigationTest, PushTreeNodeNestsByDepth)
{
    std::vector<TreeNode> top;
    push_tree_node(top, {}, 0, {SelectionTarget::Document {}, "a", {}, {}, {}});
    // The pointer stays valid because the second push adds to the children of top[0]. Adding to
    // top itself could move its nodes and leave the pointer dangling.
    std::vector<TreeNode*> open {&top[0]};
    push_tree_node(top, open, 1, {SelectionTarget::Trailer {}, "b", {}, {}, {}});
    EXPECT_EQ(outline(top), "a\n  b\n");
}

// Two threads asking for each cached tree at once: one builds it, the other
// waits and copies the same nodes.
TEST(NavigationTest, CachedTreesAreBuiltOnce)
{
    auto const document = load_captured(one_page("BT /F1 12 Tf (A) Tj ET"));
    for (auto const kind : {TreeKind::Tree::Objects, TreeKind::Tree::Tags, TreeKind::Tree::Resources}) {
        // Holds each thread until both have arrived, so that the two requests overlap as far as
        // possible. A latch cannot be reset, hence a new one for each tree.
        std::latch start(2);
        std::vector<TreeNode> first;
        std::vector<TreeNode> second;
        std::thread one([&] {
            start.arrive_and_wait();
            first = navigation_tree(document, {kind});
        });
        std::thread two([&] {
            start.arrive_and_wait();
            second = navigation_tree(document, {kind});
        });
        // Both threads must be joined before first and second are read, since they write to them
        // without a lock.
        one.join();
        two.join();
        EXPECT_EQ(first, second);
    }
    // Two requests were made for each tree, so a count of 2 would mean that both threads had built
    // it.
    EXPECT_EQ(document.trees->objects.fills.load(), 1u);
    EXPECT_EQ(document.trees->tags.fills.load(), 1u);
    EXPECT_EQ(document.trees->resources.fills.load(), 1u);
}

// A file of 1000 objects has its cached trees before anyone asks.
TEST(NavigationTest, LargeDocumentsBuildTheirCachedTreesWhileLoading)
{
    // The loop starts at 4, so that the minimal file's own objects and the fillers together give
    // the requested number, as the size check below confirms.
    auto const build = [](std::uint32_t objects) {
        PdfBuilder builder = PdfBuilder::minimal();
        for (std::uint32_t n = 4; n <= objects; ++n) {
            builder.add_object(n, "<< /Filler true >>");
        }
        return load_document("large.pdf", builder.build()).value();
    };
    auto const large = build(1000);
    ASSERT_EQ(large.objects.objects.size(), 1000u);
    EXPECT_EQ(large.trees->objects.fills.load(), 1u);
    EXPECT_EQ(large.trees->tags.fills.load(), 1u);
    EXPECT_EQ(large.trees->resources.fills.load(), 1u);
    // Child lists are reached by position: 0 is the trailer, 1 the revisions and 2 the objects.
    EXPECT_EQ(navigation_tree(large, {TreeKind::Tree::Objects}).at(2).children.size(), 1000u);
    EXPECT_EQ(large.trees->objects.fills.load(), 1u);

    // One object below the limit: nothing is built while loading, and the trees wait for the first
    // request.
    auto const small = build(999);
    EXPECT_EQ(small.trees->objects.fills.load(), 0u);
    EXPECT_EQ(small.trees->resources.fills.load(), 0u);
}

// Numbers have at most four decimals, without trailing zeros, an exponent or a negative zero.
TEST(FormatTest, SharedTexts)
{
    EXPECT_EQ(format_number(0.00004), "0");
    EXPECT_EQ(format_number(-0.00004), "0");
    EXPECT_EQ(format_number(100), "100");
    EXPECT_EQ(format_number(2.5), "2.5");
    EXPECT_EQ(format_number(1.23456), "1.2346");
    EXPECT_EQ(format_number(612.00004), "612");
    EXPECT_EQ(format_number(1e21), "1000000000000000000000");
    // Exact ties go to the even digit.
    EXPECT_EQ(format_number(1.03125), "1.0312");
    // Both values are exact in binary, so they are true ties: 1.03125 lies between 1.0312 and
    // 1.0313 and takes the even 2, while 1.09375 lies between 1.0937 and 1.0938 and takes the even
    // 8.
    EXPECT_EQ(format_number(1.09375), "1.0938");
    EXPECT_EQ(format_number(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(format_number(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(format_rect({0, 0, 595.2756, 841.8898}), "[0 0 595.2756 841.8898]");

    std::string const text79(79, 'a');
    EXPECT_EQ(truncate_text(text79, 80), text79);
    // The ellipsis counts towards the limit: 81 letters become 79 and the ellipsis, 80 characters.
    EXPECT_EQ(truncate_text(std::string(81, 'a'), 80), std::string(79, 'a') + "…");
    // Characters, not bytes.
    EXPECT_EQ(truncate_text("ééé", 3), "ééé");
    // Each é takes two bytes in UTF-8, so a limit on bytes would already have cut the three-letter
    // text above.
    EXPECT_EQ(truncate_text("éééé", 3), "éé…");
    // Here the ellipsis comes on top of the limit, unlike in truncate_text: 161 letters keep 160
    // and gain the ellipsis.
    EXPECT_EQ(truncate_value(std::string(161, 'b')), std::string(160, 'b') + "…");
    EXPECT_EQ(truncate_value(std::string(160, 'b')), std::string(160, 'b'));

    capture::MarkedSequence sequence;
    sequence.properties.tag = "Span";
    // Without an MCID the label is the tag alone.
    EXPECT_EQ(mc_label(sequence), "Span");
    sequence.properties.tag = "P";
    sequence.properties.mcid = -3;
    EXPECT_EQ(mc_label(sequence), "P MCID -3");
    sequence.properties.artifact = capture::ArtifactInfo {"Pagination", "Header", {}, {}};
    // The artifact takes precedence: the tag P and the MCID -3 are still set but no longer appear.
    EXPECT_EQ(mc_label(sequence), "Artifact /Pagination /Header");
}

} // namespace
} // namespace quorven::core
