// The checks of the tags analysis: structure references against one another
// and against the captured content, reading order, alternate texts and
// tables, and the order in which the analysis records their findings.

#include <quorven/core/tags.h>

#include <quorven/core/document.h>
#include <quorven/core/table.h>
#include <quorven/testing/pdf_builder.h>

#include "structure_fixtures.h"
#include "tag_fixtures.h"
#include "tags/checks.h"
#include "tags/structure_checks.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorven::core {
namespace {

using fixtures::add_sequence;
using fixtures::document_with;
using fixtures::TreeBuilder;
using testing::codes_of;
using testing::Obj;
using testkit::PdfBuilder;

// A marked tagged file: catalog 1, page tree 2, pages 3, 4, ... with the
// given page entries and content streams (objects 20, 21, ...), a form
// /Fm1 (object 19) that every page may draw, and the given objects; the
// structure tree root is object 10.
struct TaggedFile {
    // Entry i is spliced into the dictionary of page i. The list may be shorter than contents;
    // pages past its end get nothing extra.
    std::vector<std::string> page_entries;
    // One content stream for each page, so the size of this list sets the page count. {""} is a
    // single page that paints nothing.
    std::vector<std::string> contents;
    // Added under the numbers given, which have to stay clear of those build assigns itself. The
    // cases use 10 for the structure tree root and 30 or higher for the rest.
    std::vector<Obj> objects;
    std::string form = "0 0 5 5 re f";
};

// Numbers follow from the position: page i is object 3 + i and its content 20 + i, so "page 2" in
// a finding is object 4 with stream 21. Seven pages fit (3 to 9); an eighth would take number 10,
// which belongs to the structure tree root.
raw::Bytes build(TaggedFile const& file)
{
    PdfBuilder builder;
    std::string kids;
    for (std::size_t i = 0; i < file.contents.size(); ++i) {
        kids += fmt::format("{} 0 R ", 3 + i);
    }
    // /Marked true keeps marked-false-but-tagged out of the expected lists of all files built
    // here.
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 10 0 R >>")
        .add_object(2,
            fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 600 800] >>", kids, file.contents.size()));
    for (std::size_t i = 0; i < file.contents.size(); ++i) {
        auto const number = static_cast<std::uint32_t>(3 + i);
        std::string const entries = i < file.page_entries.size() ? file.page_entries[i] : std::string();
        builder.add_object(number,
            fmt::format("<< /Type /Page /Parent 2 0 R /Contents {} 0 R /Resources << /XObject << /Fm1 19 0 R >> >> {} "
                        ">>",
                20 + i, entries));
        builder.add_stream(static_cast<std::uint32_t>(20 + i), "", file.contents[i]);
    }
    builder.add_stream(19, "/Type /XObject /Subtype /Form /BBox [0 0 50 50]", file.form);
    for (auto const& object : file.objects) {
        builder.add_object(object.number, object.body);
    }
    builder.set_root({1, 0});
    return builder.build();
}

// Loading already runs the tag analysis, so document.tags holds its findings on return. The check
// is EXPECT_TRUE because ASSERT_TRUE returns without a value, which does not compile in a function
// that returns a Document.
Document load_checked(raw::Bytes bytes)
{
    auto document = load_document("checks.pdf", std::move(bytes));
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

// "code: message" of every finding, in order.
std::vector<std::string> findings_of(TagTree const& tree)
{
    std::vector<std::string> out;
    for (auto const& finding : tree.findings) {
        out.push_back(fmt::format("{}: {}", finding.code(), finding.message));
    }
    return out;
}

// Maps the object of each page to the page's index, as analyze_tags takes it. With the numbering
// of build, object 3 maps to 0 and object 4 to 1. Pages without an object are left out.
std::map<ObjRef, std::uint32_t> page_map(Document const& document)
{
    std::map<ObjRef, std::uint32_t> out;
    for (auto const& page : document.pages) {
        if (page.object) {
            out.emplace(*page.object, page.index);
        }
    }
    return out;
}

// The painting lies inside the tagged sequence, so this content alone gives no untagged-content
// finding.
constexpr char const* one_mcid = "/P << /MCID 0 >> BDC 0 0 10 10 re f EMC";
// Key 0 answers /StructParents 0, and its array has a single slot: MCID 0 belongs to 30 0 R, and
// any higher MCID has no slot.
constexpr char const* parent_tree_of_30 = "/ParentTree << /Nums [0 [30 0 R]] >>";

// Each file goes through a whole load, so an expected list has to state every finding of the
// analysis, not just those of the check a case is about.
TEST(TagReferenceChecksTest, FindingsOfEachCase)
{
    // Slot i of a ParentTree array answers for MCID i. Take the array [31 31 40], where element 30
    // holds MCID 0 and 31 holds MCID 1: slot 0 disagrees with /K, slot 1 agrees and is silent, and
    // slot 2 names 40 for an MCID that no element references. That MCID is reported a second time
    // as orphan content.
    struct Case {
        char const* what;
        // The braces follow the field order of TaggedFile: page entries, contents, objects, form.
        // Only the case of repeated MCIDs sets the form. Its MCID 0 would be a third use beside
        // the two in the page, and the finding counts 2.
        TaggedFile file;
        // Operator numbers in messages count from 0, and the end of a range is exclusive. In "0 0
        // 1 1 re f q Q 0 0 1 1 re f" they are re 0, f 1, q 2, Q 3, re 4 and f 5, so the run from
        // the first f to the last is 1..6. On the second page the BDC and EMC at 2 and 3 split the
        // painting into 1..2 and 5..6.
        std::vector<std::string> expected;
    };
    // The case of object references has one target for each outcome. 50 has no /StructParent, 51
    // has a key the tree lacks, 52 has key 0, which is the page's MCID array, and 53 has key 1,
    // which names 31 instead of 30. 54 has key 2, which names 30, so it is silent. 55 does not
    // exist and 56 is an array, so both are reported as missing targets.
    std::vector<Case> const cases {
        {"two elements with one /ID and no /IDTree",
            {{}, {""},
                {{10, "<< /K [30 0 R 31 0 R] >>"}, {30, "<< /S /P /P 10 0 R /ID (x) >>"},
                    {31, "<< /S /P /P 10 0 R /ID (x) >>"}}},
            {"id-tree-mismatch: /ID (x) of 30 0 R is not listed in the /IDTree",
                "duplicate-element-id: /ID (x) of 31 0 R is already used by 30 0 R",
                "id-tree-mismatch: /ID (x) of 31 0 R is not listed in the /IDTree"}},
        {"/IDTree entries: listed, not an element, another /ID",
            {{}, {""},
                {{10, "<< /K 30 0 R /IDTree << /Names [(a) 30 0 R (b) 40 0 R (c) 31 0 R] >> >>"},
                    {30, "<< /S /Div /P 10 0 R /ID (a) /K 31 0 R >>"}, {31, "<< /S /P /P 30 0 R /ID (z) >>"},
                    {40, "<< /Foo 1 >>"}}},
            {"id-tree-mismatch: /ID (z) of 31 0 R is not listed in the /IDTree",
                "id-tree-mismatch: the /IDTree maps (b) to 40 0 R, which is not a structure element of the tree",
                "id-tree-mismatch: the /IDTree maps (c) to 31 0 R, whose own /ID differs"}},
        {"MCIDs without a /ParentTree: one finding of the parent-tree checks",
            {{"/StructParents 0"}, {one_mcid},
                {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K [0 << /Type /OBJR /Obj 50 0 R >>] >>"},
                    {50, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"}}},
            {"parent-tree-missing: the structure tree references content but has no usable /ParentTree"}},
        {"an empty slot for a referenced MCID",
            {{"/StructParents 0"},
                {"/P << /MCID 0 >> BDC 0 0 1 1 re f EMC /P << /MCID 1 >> BDC 0 0 1 1 re f EMC "
                 "/P << /MCID 2 >> BDC 0 0 1 1 re f EMC /P << /MCID 3 >> BDC 0 0 1 1 re f EMC"},
                {{10, "<< /K 30 0 R /ParentTree << /Nums [0 [30 0 R 30 0 R 30 0 R null]] >> >>"},
                    {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K [0 1 2 3] >>"}}},
            {"parent-tree-mismatch: ParentTree key 0 names no element for MCID 3 on page 1, but 30 0 R references it "
             "in /K"}},
        {"a slot that names another element, and one for an MCID no element references",
            {{"/StructParents 0"},
                {"/P << /MCID 0 >> BDC 0 0 1 1 re f EMC /P << /MCID 1 >> BDC 0 0 1 1 re f EMC "
                 "/P << /MCID 2 >> BDC 0 0 1 1 re f EMC"},
                {{10, "<< /K [30 0 R 31 0 R] /ParentTree << /Nums [0 [31 0 R 31 0 R 40 0 R]] >> >>"},
                    {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K 0 >>"}, {31, "<< /S /P /P 10 0 R /Pg 3 0 R /K 1 >>"},
                    {40, "<< /Foo 1 >>"}}},
            {"parent-tree-mismatch: ParentTree key 0 names 31 0 R for MCID 0 on page 1, but 30 0 R references it in /K",
                "parent-tree-mismatch: ParentTree key 0 names 40 0 R for MCID 2 on page 1, but no element references "
                "that MCID in /K",
                "mcid-not-in-structure: MCID 2 on page 1 is not referenced by any structure element (orphan "
                "content)"}},
        {"pages without /StructParents, with a missing key, with an object entry",
            {{"", "/StructParents 9", "/StructParents 1"}, {one_mcid, one_mcid, one_mcid},
                {{10, "<< /K 30 0 R /ParentTree << /Nums [1 31 0 R] >> >>"},
                    {30, "<< /S /Div /P 10 0 R /K [31 0 R 32 0 R 33 0 R] >>"},
                    {31, "<< /S /P /P 30 0 R /Pg 3 0 R /K 0 >>"}, {32, "<< /S /P /P 30 0 R /Pg 4 0 R /K 0 >>"},
                    {33, "<< /S /P /P 30 0 R /Pg 5 0 R /K 0 >>"}}},
            {"struct-parent-missing: page 1 has tagged content but no /StructParents, so the ParentTree cannot map "
             "its MCIDs to elements",
                "struct-parent-missing: /StructParents 9 of page 2 has no entry in the ParentTree",
                "parent-tree-mismatch: /StructParents 1 of page 3 points at an object entry, not an MCID array"}},
        {"object references",
            {{"/StructParents 0"}, {one_mcid},
                {{10, "<< /K [30 0 R 31 0 R] /ParentTree << /Nums [0 [30 0 R] 1 31 0 R 2 30 0 R] >> >>"},
                    {30,
                        "<< /S /P /P 10 0 R /Pg 3 0 R /K [0 << /Type /OBJR /Obj 50 0 R >> << /Type /OBJR /Obj 51 0 R "
                        ">> << /Type /OBJR /Obj 52 0 R >> << /Type /OBJR /Obj 53 0 R >> << /Type /OBJR /Obj 54 0 R >> "
                        "<< /Type /OBJR /Obj 55 0 R >> << /Type /OBJR /Obj 56 0 R >>] >>"},
                    {31, "<< /S /P /P 10 0 R >>"}, {50, "<< /Type /Annot >>"}, {51, "<< /StructParent 7 >>"},
                    {52, "<< /StructParent 0 >>"}, {53, "<< /StructParent 1 >>"}, {54, "<< /StructParent 2 >>"},
                    {56, "[1 2]"}}},
            {"struct-parent-missing: 50 0 R is referenced by an OBJR of 30 0 R but has no /StructParent",
                "struct-parent-missing: /StructParent 7 of 51 0 R has no entry in the ParentTree",
                "parent-tree-mismatch: /StructParent 0 of 52 0 R points at an MCID array, not an object entry",
                "parent-tree-mismatch: ParentTree key 1 names 31 0 R as the parent of 53 0 R, but 30 0 R references "
                "it with an OBJR",
                "objr-target-missing: 30 0 R has an OBJR for 55 0 R, which is not a dictionary object",
                "objr-target-missing: 30 0 R has an OBJR for 56 0 R, which is not a dictionary object"}},
        {"an MCID the content lacks gives mcid-not-in-content only",
            {{"/StructParents 0"}, {one_mcid},
                {{10, fmt::format("<< /K 30 0 R {} >>", parent_tree_of_30)},
                    {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K [0 5] >>"}}},
            {"mcid-not-in-content: 30 0 R references MCID 5 on page 1, but that page's content has no such "
             "sequence"}},
        {"MCIDs repeated in the page's content; the form's do not count",
            {{"/StructParents 0"}, {"/P << /MCID 0 >> BDC 0 0 1 1 re f EMC /P << /MCID 0 >> BDC /Fm1 Do EMC"},
                {{10, fmt::format("<< /K 30 0 R {} >>", parent_tree_of_30)},
                    {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K 0 >>"}},
                "/P << /MCID 0 >> BDC 0 0 5 5 re f EMC"},
            {"mcid-duplicate-in-content: MCID 0 is used by 2 marked-content sequences in the content of page 1"}},
        {"marked content inside artifacts",
            {{"/StructParents 0"},
                {"/Artifact BMC /Span << /MCID 0 >> BDC 0 0 1 1 re f EMC /Artifact BMC 0 0 1 1 re f EMC EMC"},
                {{10, fmt::format("<< /K 30 0 R {} >>", parent_tree_of_30)},
                    {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K 0 >>"}}},
            {"marked-content-in-artifact: operator 1 on page 1 opens /Span inside an artifact; content inside an "
             "artifact is not part of the structure",
                "marked-content-in-artifact: operator 5 on page 1 opens /Artifact inside an artifact; content "
                "inside an artifact is not part of the structure"}},
        {"untagged painting: one run, or two split by marked content",
            {{"/StructParents 0", "/StructParents 1"},
                {"0 0 1 1 re f q Q 0 0 1 1 re f " + std::string(one_mcid),
                    "0 0 1 1 re f /P << /MCID 0 >> BDC EMC 0 0 1 1 re f /Artifact BMC 0 0 1 1 re f EMC"},
                {{10, "<< /K [30 0 R 31 0 R] /ParentTree << /Nums [0 [30 0 R] 1 [31 0 R]] >> >>"},
                    {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K 0 >>"}, {31, "<< /S /P /P 10 0 R /Pg 4 0 R /K 0 >>"}}},
            {"untagged-content: operators 1..6 on page 1 paint outside any tagged or artifact marked-content "
             "sequence",
                "untagged-content: operators 1..2 on page 2 paint outside any tagged or artifact marked-content "
                "sequence",
                "untagged-content: operators 5..6 on page 2 paint outside any tagged or artifact marked-content "
                "sequence"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const document = load_checked(build(c.file));
        // The order counts: ID findings on elements come in tree order, and those on /IDTree
        // entries follow. A missing /ParentTree yields one finding and silences the rest of that
        // comparison, so in that case the annotation without /StructParent is not reported as
        // well.
        EXPECT_EQ(findings_of(document.tags), c.expected);
    }
}

TEST(TagReferenceChecksTest, TargetsAndObjects)
{
    auto const ids = load_checked(build({{}, {""},
        {{10, "<< /K 30 0 R /IDTree << /Names [(b) 40 0 R (c) 31 0 R] >> >>"},
            {30, "<< /S /Div /P 10 0 R /K 31 0 R >>"}, {31, "<< /S /P /P 30 0 R /ID (z) >>"}, {40, "<< /Foo 1 >>"}}}));
    // Fatal, since fixed positions are read below. In order: (z) of 31 is not listed, (b) maps to
    // 40, and (c) maps to 31, whose own /ID is z.
    ASSERT_EQ(ids.tags.findings.size(), 3u);
    // These lists hold positions in tags.findings. Finding 1 is about 40, which is no element of
    // the tree, so it hangs on the root.
    EXPECT_EQ(ids.tags.root->findings, (std::vector<std::size_t> {1}));
    // Elements are stored in tree order, so 30 is element 0 and 31 is element 1. Both its unlisted
    // /ID and the entry that maps to it attach here.
    EXPECT_EQ(ids.tags.elements[1].finding_indices, (std::vector<std::size_t> {0, 2}));
    // The finding still names 40 as its object, although it is attached to the root.
    EXPECT_EQ(ids.tags.findings[1].object, (ObjRef {40, 0}));

    // Page findings carry the page and attach nowhere; the diagnostic has
    // the page object's span.
    auto const orphan = load_checked(build({{"/StructParents 0"},
        {"/P << /MCID 0 >> BDC 0 0 1 1 re f EMC /P << /MCID 1 >> BDC 0 0 1 1 re f EMC"},
        {{10, fmt::format("<< /K 30 0 R {} >>", parent_tree_of_30)}, {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K 0 >>"}}}));
    // MCID 1 has no slot in the ParentTree either, but as no element references it, the orphan
    // finding stands alone.
    ASSERT_EQ(codes_of(orphan.tags), (std::vector<std::string> {"mcid-not-in-structure"}));
    EXPECT_EQ(orphan.tags.findings[0].object, (ObjRef {3, 0}));
    EXPECT_TRUE(orphan.tags.elements[0].finding_indices.empty());
    EXPECT_TRUE(orphan.tags.root->findings.empty());
    // Searches by code rather than position, because the load may put other diagnostics in front.
    // The end check is fatal, as the iterator is dereferenced next.
    auto const diagnostic = std::ranges::find(orphan.diagnostics, "mcid-not-in-structure", &Diagnostic::code);
    ASSERT_NE(diagnostic, orphan.diagnostics.end());
    EXPECT_EQ(diagnostic->span, orphan.objects.objects.at({3, 0}).span);
    EXPECT_EQ(diagnostic->severity, Severity::Error);

    // The back-references of the parent tree: object entries and slots.
    auto const refs = load_checked(build({{"/StructParents 0"}, {one_mcid},
        {{10, "<< /K [30 0 R] /ParentTree << /Nums [0 [30 0 R] 4 30 0 R] >> >>"},
            {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K [0 << /Type /OBJR /Obj 50 0 R >>] >>"},
            {50, "<< /StructParent 4 >>"}}}));
    EXPECT_TRUE(refs.tags.findings.empty()) << fmt::format("{}", fmt::join(findings_of(refs.tags), "\n"));
    // Key 0 holds an array with 30 in slot 0, so the slot is recorded. Key 4 points straight at
    // 30, as an annotation's /StructParent does, and so has no slot.
    EXPECT_EQ(tags::recorded_parent_tree_slots(refs.tags, 0),
        (std::vector<ParentTreeSlot> {{0, std::size_t {0}}, {4, std::nullopt}}));
}

// Pages that were not captured give no content findings; the parent-tree
// comparison has no content to skip by and compares every reference.
TEST(TagReferenceChecksTest, PagesNotCaptured)
{
    auto document = load_checked(
        build({{"/StructParents 0"}, {"/P << /MCID 0 >> BDC 0 0 1 1 re f EMC 0 0 1 1 re f /P << /MCID 7 >> BDC EMC"},
            {{10, fmt::format("<< /K 30 0 R {} >>", parent_tree_of_30)},
                {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K [0 5] >>"}}}));
    // With the page captured, MCID 5 is referenced but not in the content, 7 is in the content but
    // not referenced, and the rectangle between the two sequences is untagged.
    EXPECT_EQ(codes_of(document.tags),
        (std::vector<std::string> {"mcid-not-in-content", "mcid-not-in-structure", "untagged-content"}));
    // MCID 7 is listed although its sequence paints nothing.
    EXPECT_EQ(tags::page_content_mcids(document, 0), (std::vector<std::int32_t> {0, 7}));
    // Removes the capture after the load. The findings already in document.tags do not change by
    // this, so the analysis is run again below.
    document.captured.set(0, std::nullopt);
    // No value means the content is unknown, which differs from an empty list for a page without
    // MCIDs.
    EXPECT_EQ(tags::page_content_mcids(document, 0), std::nullopt);
    // The file has one page, so index 1 lies past the end and gives the same answer as a page not
    // captured.
    EXPECT_EQ(tags::page_content_mcids(document, 1), std::nullopt);
    auto const [tree, diagnostics] = analyze_tags(document, page_map(document));
    // The load did not report this mismatch, because the content showed that MCID 5 was absent and
    // the comparison skipped it. Without content it is compared, and the array of key 0 has a slot
    // for MCID 0 alone.
    EXPECT_EQ(findings_of(tree),
        (std::vector<std::string> {"parent-tree-mismatch: ParentTree key 0 names no element for MCID 5 on page 1, "
                                   "but 30 0 R references it in /K"}));
    EXPECT_EQ(diagnostics.size(), 1u);
}

// Every step of the analysis in its order: the root, role resolution, IDs,
// the parent tree, the content, reading order, the semantic checks with the
// role hops after them, the tables.
TEST(TagAnalysisTest, FindingsComeInStepOrder)
{
    // The content has MCIDs 0 to 4 and 9, while the elements reference 0 to 5. So 5 is missing
    // from the content and 9 from the structure.
    std::string const content = "/P << /MCID 0 >> BDC 0 0 1 1 re f EMC /P << /MCID 1 >> BDC 0 0 1 1 re f EMC "
                                "/P << /MCID 2 >> BDC 10 700 100 10 re f EMC /P << /MCID 3 >> BDC 10 100 100 10 re f "
                                "EMC /P << /MCID 4 >> BDC 10 700 100 10 re f EMC /P << /MCID 9 >> BDC EMC";
    // Written out by hand because the catalog must lack /MarkInfo, which is what the first
    // expected finding reports.
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 600 800] >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /Contents 20 0 R /StructParents 0 >>")
        .add_stream(20, "", content)
        .add_object(10,
            "<< /K 30 0 R /RoleMap << /Loop /Loop /Hop1 /Hop2 /Hop2 /P >> "
            "/ParentTree << /Nums [0 [31 0 R 31 0 R 33 0 R 34 0 R 35 0 R]] >> >>")
        .add_object(30, "<< /S /Document /P 10 0 R /Pg 3 0 R /K [0 31 0 R 32 0 R 33 0 R 34 0 R 35 0 R 36 0 R] >>")
        .add_object(31, "<< /S /Figure /P 30 0 R /Pg 3 0 R /K [1 5] /ID (f) >>")
        .add_object(32, "<< /S /Loop /P 30 0 R >>")
        .add_object(33, "<< /S /Hop1 /P 30 0 R /Pg 3 0 R /K 2 >>")
        .add_object(34, "<< /S /P /P 30 0 R /Pg 3 0 R /K 3 >>")
        .add_object(35, "<< /S /P /P 30 0 R /Pg 3 0 R /K 4 >>")
        .add_object(36, "<< /S /Table /P 30 0 R /K [37 0 R 38 0 R] >>")
        .add_object(37, "<< /S /TR /P 36 0 R /K [39 0 R 40 0 R] >>")
        .add_object(38, "<< /S /TR /P 36 0 R /K [41 0 R 42 0 R] >>")
        .add_object(39, "<< /S /TD /P 37 0 R >>")
        .add_object(40, "<< /S /TD /P 37 0 R >>")
        .add_object(41, "<< /S /TD /P 38 0 R >>")
        .add_object(42, "<< /S /TD /P 38 0 R >>")
        .add_object(43, "<< /S /Sect >>")
        .set_root({1, 0});
    auto const document = load_checked(builder.build());
    // The causes in order: no /MarkInfo; /Loop mapped to itself; /ID on 31 without an /IDTree;
    // slot 0 naming 31 where 30 references MCID 0; MCID 5; MCID 9; a step back up the page; the
    // Figure without /Alt; Hop1 reaching P by way of Hop2; and a 2 x 2 table of TD cells. The Sect
    // in object 43 is linked from nowhere and adds nothing.
    EXPECT_EQ(codes_of(document.tags),
        (std::vector<std::string> {"marked-false-but-tagged", "rolemap-cycle", "id-tree-mismatch",
            "parent-tree-mismatch", "mcid-not-in-content", "mcid-not-in-structure", "reading-order-backtrack",
            "figure-alt-missing", "rolemap-multi-hop", "table-header-missing"}))
        << fmt::format("{}", fmt::join(findings_of(document.tags), "\n"));
    // Must hold before the subtraction below, where an unsigned difference would wrap if there
    // were fewer diagnostics than findings.
    ASSERT_EQ(document.diagnostics.size() >= document.tags.findings.size(), true);
    // The tag diagnostics close the list, one per finding in order.
    std::size_t const first = document.diagnostics.size() - document.tags.findings.size();
    for (std::size_t i = 0; i < document.tags.findings.size(); ++i) {
        EXPECT_EQ(document.diagnostics[first + i].code(), document.tags.findings[i].code());
        EXPECT_EQ(document.diagnostics[first + i].message, document.tags.findings[i].message);
    }
}

// A load reads each page's marks as the page is captured, not the captures
// once all are in: its findings are those of an analysis over the captured
// pages. The document is long enough for the capture workers, and each page
// has every kind of content finding, content in a form and a step back up
// the page.
TEST(TagAnalysisTest, LoadFindingsEqualThoseOverTheCaptures)
{
    TaggedFile file;
    std::string nums;
    std::string kids;
    // With six pages the page objects are 3 to 8 and the streams 20 to 25, clear of the root at 10
    // and the form at 19.
    constexpr std::uint32_t pages = 6;
    for (std::uint32_t i = 0; i < pages; ++i) {
        file.page_entries.push_back(fmt::format("/StructParents {}", i));
        // MCID 0 occurs twice, MCID 1 steps up from y 10 to y 700, MCID 2 sits inside an artifact
        // and belongs to no element, the bare rectangle is untagged, and the form is drawn inside
        // MCID 5.
        file.contents.emplace_back("/P << /MCID 0 >> BDC 10 10 100 10 re f EMC /P << /MCID 1 >> BDC 10 700 100 10 "
                                   "re f EMC /P << /MCID 0 >> BDC EMC /Artifact BMC /Span << /MCID 2 >> BDC EMC EMC "
                                   "0 0 5 5 re f /P << /MCID 5 >> BDC /Fm1 Do EMC");
        // Three numbers for each page: page 0 takes 100 to 102 and page 5 takes 115 to 117, so the
        // ranges never overlap.
        std::uint32_t const low = 100 + 3 * i;
        // MCID 3 is in no page's content, which gives the mcid-not-in-content finding.
        file.objects.push_back({low, fmt::format("<< /S /P /P 10 0 R /Pg {} 0 R /K [0 3] >>", 3 + i)});
        file.objects.push_back({low + 1, fmt::format("<< /S /P /P 10 0 R /Pg {} 0 R /K 1 >>", 3 + i)});
        file.objects.push_back({low + 2, fmt::format("<< /S /Figure /P 10 0 R /Pg {} 0 R /K 5 >>", 3 + i)});
        kids += fmt::format("{} 0 R {} 0 R {} 0 R ", low, low + 1, low + 2);
        // The array has slots for MCIDs 0 and 1 only. The Figure's MCID 5 is in the content and
        // has no slot, which is the page's parent-tree-mismatch. MCID 3 has no slot either but is
        // skipped, since the content lacks it.
        nums += fmt::format("{} [{} 0 R {} 0 R] ", i, low, low + 1);
    }
    // Added after the loop because the root needs the finished lists of kids and parent-tree
    // entries. The order of objects in the file does not matter to their references.
    file.objects.push_back({10, fmt::format("<< /K [{}] /ParentTree << /Nums [{}] >> >>", kids, nums)});
    auto const document = load_checked(build(file));
    auto const codes = codes_of(document.tags);
    for (std::string_view const code : {"mcid-not-in-content", "mcid-not-in-structure", "mcid-duplicate-in-content",
             "marked-content-in-artifact", "untagged-content", "reading-order-backtrack", "parent-tree-mismatch"}) {
        // Each kind occurs exactly once on a page, so a page that was skipped or read twice would
        // change the count.
        EXPECT_EQ(std::ranges::count(codes, code), pages) << code;
    }
    auto const [tree, diagnostics] = analyze_tags(document, page_map(document));
    // Compares messages and order, not just codes, so pages recorded out of turn would show as
    // well.
    EXPECT_EQ(findings_of(tree), findings_of(document.tags));
}

TEST(TagSemanticChecksTest, AlternateTextsFiguresAndPrivate)
{
    struct Case {
        char const* what;
        // Elements are numbered in the order they are added, the first as 100 0 R. Adding one in
        // front of others shifts the numbers in the expected messages.
        std::function<void(TreeBuilder&)> build;
        std::vector<std::string> expected;
    };
    // Elements of one case share MCID 0. The messages count elements with content and not distinct
    // MCIDs, so two paragraphs with the same number still count as 2.
    auto const with_content = [](TreeBuilder& b, std::size_t element) { b.mcid(element, 0); };
    std::vector<Case> const cases {
        {"a Figure inside a Link with /Alt",
            [](TreeBuilder& b) {
                auto const link = b.add("Link");
                // The /Alt of the Link speaks for the Figure inside it, so figure-alt-missing
                // stays silent. The Figure has no MCID, so there is no hidden content to report
                // either.
                b[link].alt = "Home";
                b.add("Figure", link);
            },
            {}},
        {"a Figure whose /Alt is white space", [](TreeBuilder& b) { b[b.add("Figure")].alt = " \t\u00A0"; },
            {"figure-alt-missing: Figure 100 0 R has no /Alt or /ActualText, so a screen reader says only "
             "\"graphic\""}},
        {"a Sect with /Alt over two paragraphs with content",
            [&](TreeBuilder& b) {
                auto const doc = b.add("Document");
                auto const sect = b.add("Sect", doc);
                b[sect].alt = "Summary";
                with_content(b, b.add("P", sect));
                with_content(b, b.add("P", sect));
            },
            {"alt-hides-content: Sect 101 0 R has /Alt, so Acrobat-based screen readers say that and skip the 2 "
             "element(s) with content below it"}},
        {"the same on a top-level element, and on Document and Part",
            [&](TreeBuilder& b) {
                auto const sect = b.add("Sect");
                b[sect].actual_text = "x";
                with_content(b, b.add("P", sect));
                auto const doc = b.add("Document");
                // The Part below has no content of its own, so the Document hides 1 element, the
                // P. Document and Part each get a finding, though both hide the same paragraph.
                b[doc].alt = "d";
                auto const part = b.add("Part", doc);
                b[part].alt = "p";
                with_content(b, b.add("P", part));
            },
            {"alt-hides-content: Sect 100 0 R has /ActualText, so Acrobat-based screen readers say that and skip "
             "the 1 element(s) with content below it",
                "actualtext-on-structure: Sect 100 0 R has /ActualText, which replaces the whole Sect with plain text "
                "and drops its role",
                "alt-hides-content: Document 102 0 R has /Alt, so Acrobat-based screen readers say that and skip the "
                "1 element(s) with content below it",
                "alt-hides-content: Part 103 0 R has /Alt, so Acrobat-based screen readers say that and skip the 1 "
                "element(s) with content below it"}},
        {"/Alt and /ActualText over content: the hiding first",
            [&](TreeBuilder& b) {
                auto const div = b.add("Div");
                b[div].alt = "a";
                // Having both texts adds a finding of its own between the other two. The hiding is
                // put down to /Alt here, as that is the text the readers say.
                b[div].actual_text = "b";
                with_content(b, b.add("P", div));
            },
            {"alt-hides-content: Div 100 0 R has /Alt, so Acrobat-based screen readers say that and skip the 1 "
             "element(s) with content below it",
                "alt-and-actualtext: Div 100 0 R has both /Alt and /ActualText; Acrobat-based screen readers say "
                "only /Alt",
                "actualtext-on-structure: Div 100 0 R has /ActualText, which replaces the whole Div with plain text "
                "and drops its role"}},
        {"/ActualText on P, H3, TD and a role mapped to a group",
            [](TreeBuilder& b) {
                // On a P /ActualText is accepted and gives no finding, unlike on the H3 and TD
                // below.
                b[b.add("P")].actual_text = "p";
                b[b.add("H3")].actual_text = "h";
                b[b.add("TD")].actual_text = "t";
                auto const mapped = b.add("Sect");
                // Role and standard type now differ, and the message uses both: Chapter names the
                // element, Sect names what the text replaces.
                b[mapped].role = "Chapter";
                b[mapped].actual_text = "c";
                // A text of spaces alone counts as no text, as the white-space /Alt of the Figure
                // does.
                b[b.add("H")].actual_text = "   ";
            },
            {"actualtext-on-structure: H3 101 0 R has /ActualText, which replaces the whole H3 with plain text and "
             "drops its role",
                "actualtext-on-structure: TD 102 0 R has /ActualText, which replaces the whole TD with plain text "
                "and drops its role",
                "actualtext-on-structure: Chapter 103 0 R has /ActualText, which replaces the whole Sect with plain "
                "text and drops its role"}},
        {"nested Private elements with content: the outermost only",
            [&](TreeBuilder& b) {
                // The outer element has content only through the inner one, and the pair gives a
                // single finding, on 100. The empty Private, 102, gives none.
                auto const outer = b.add("Private");
                auto const inner = b.add("Private", outer);
                with_content(b, inner);
                b.add("Private");
                with_content(b, b.add("Private"));
            },
            {"private-hides-content: Private 100 0 R holds content, which a reader that follows the standard never "
             "interprets",
                "private-hides-content: Private 103 0 R holds content, which a reader that follows the standard "
                "never interprets"}},
        {"an element without a type",
            [](TreeBuilder& b) {
                auto const untyped = b.add("");
                // With an empty role and no standard type the message says "(no type)". The check
                // for hidden content works without a type, so the /Alt is still reported.
                b[untyped].standard_type.reset();
                b[untyped].alt = "x";
                b.mcid(b.add("P", untyped), 0);
            },
            {"alt-hides-content: (no type) 100 0 R has /Alt, so Acrobat-based screen readers say that and skip the "
             "1 element(s) with content below it"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TreeBuilder builder;
        c.build(builder);
        // The check writes its findings into the tree, so the tree is taken out of the builder to
        // be modified.
        TagTree tree = builder.take();
        checks::semantic_checks(tree);
        EXPECT_EQ(findings_of(tree), c.expected);
        for (std::size_t i = 0; i < tree.findings.size(); ++i) {
            // Reads the object without testing it, which relies on every semantic finding naming
            // an element. Findings on the root or on a page would not fit this lookup.
            auto const element = tree.element_index.at(*tree.findings[i].object);
            // Checks the link back: the element lists the position of each finding made about it.
            EXPECT_NE(std::ranges::find(tree.elements[element].finding_indices, i),
                tree.elements[element].finding_indices.end());
        }
    }
}

TEST(TagSemanticChecksTest, SeverityOfHiddenContent)
{
    TreeBuilder builder;
    auto const doc = builder.add("Document");
    auto const sect = builder.add("Sect", doc);
    builder[sect].alt = "s";
    builder.mcid(builder.add("P", sect), 0);
    // The Div stands at the top level, while the Sect is inside a Document; both have /Alt over
    // one paragraph with content. The place alone raises the severity from Warning to Error.
    auto const top = builder.add("Div");
    builder[top].alt = "t";
    builder.mcid(builder.add("P", top), 1);
    TagTree tree = builder.take();
    checks::semantic_checks(tree);
    ASSERT_EQ(tree.findings.size(), 2u);
    EXPECT_EQ(tree.findings[0].severity, Severity::Warning);
    EXPECT_EQ(tree.findings[1].severity, Severity::Error);
}

TEST(TagReadingOrderCheckTest, BacktrackNamesBothSteps)
{
    TreeBuilder builder;
    auto const low = builder.add("P");
    auto const high = builder.add("P");
    // The role differs from the standard type, so the message shows this element as "Span (P)"
    // where the others are a plain "P".
    builder[high].role = "Span";
    auto const third = builder.add("P");
    builder.mcid(low, 0, 1);
    builder.mcid(high, 1, 1);
    builder.mcid(third, 2, 1);
    // All content is on page index 1 of 2, which the message counts from 1 and calls page 2.
    auto document = document_with(builder.take(), 2);
    add_sequence(document, 1, 0, 0, capture::Box {10, 100, 200, 110});
    // The vertical ranges are 100 to 110, 600 to 610 and 590 to 600. Step 2 jumps up the page and
    // is reported; step 3 lies just below step 2 and is not.
    add_sequence(document, 1, 1, 3, capture::Box {10, 600, 200, 610});
    add_sequence(document, 1, 2, 6, capture::Box {10, 590, 200, 600});
    // Moved out because the check takes the tree to modify apart from the document, which is then
    // used for its captured content.
    TagTree tree = std::move(document.tags);
    checks::reading_order_check(tree, document, tags::document_marks(document));
    EXPECT_EQ(findings_of(tree),
        (std::vector<std::string> {"reading-order-backtrack: P (step 1) is read before Span (P) (step 2), but Span (P) "
                                   "sits above it on page 2, so a screen reader jumps back up the page"}));
    // The finding belongs to the element jumped to, not to the one read before it.
    EXPECT_EQ(tree.findings[0].object, fixtures::object_of(high));
    EXPECT_EQ(tree.elements[high].finding_indices, (std::vector<std::size_t> {0}));
}

// Elements are numbered row by row: the table is 100, its first row 101, that row's cells 102 and
// 103, the second row 104. That is how 105 0 R is the first cell of the second row in the /Headers
// case.
TEST(TagTableChecksTest, HeadersAndGrid)
{
    struct Case {
        char const* what;
        // One inner list for each TR. In the irregular case row 2 has a plain cell and one of two
        // columns, so it covers 1 + 2 = 3 of 4.
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> expected;
    };
    // Each cell: its type, then optional " id=X", " headers=X,Y", " colspan=N".
    std::vector<Case> const cases {
        {"one row without TH", {{"TD", "TD", "TD"}}, {}},
        {"2 x 2 without TH", {{"TD", "TD"}, {"TD", "TD"}},
            {"table-header-missing: 100 0 R is a table of 2 rows and 2 columns with no header cell (TH)"}},
        {"headers found by position", {{"TH", "TH"}, {"TD", "TD"}}, {}},
        {"a cell with no header, and /Headers naming a missing ID", {{"TD", "TH id=h"}, {"TD headers=h,gone", "TD"}},
            // The TH shares its row with a TD, so it heads that row only.
            {"table-header-unresolved: 102 0 R (row 1, column 1) has no header cell",
                "table-headers-id-missing: 105 0 R lists /Headers ID (gone), which no cell of its table has",
                "table-header-unresolved: 106 0 R (row 2, column 2) has no header cell"}},
        {"a short second row", {{"TH", "TH", "TH", "TH"}, {"TD", "TD colspan=2"}, {"TD", "TD", "TD", "TD"}},
            {"table-irregular: 100 0 R is 4 columns wide, but row 2 covers 3"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TreeBuilder builder;
        auto const table = builder.add("Table");
        for (auto const& row : c.rows) {
            auto const tr = builder.add("TR", table);
            for (auto const& spec : row) {
                // Takes the first two characters as the type, so a spec has to begin with TD or
                // TH.
                auto const cell = builder.add(spec.substr(0, 2), tr);
                StructAttribute attribute;
                bool attributed = false;
                for (std::size_t at = spec.find(' '); at != std::string::npos; at = spec.find(' ', at + 1)) {
                    // For the last word find returns npos, and the large length it leads to is cut
                    // by substr at the end of the string.
                    std::string const word = spec.substr(at + 1, spec.find(' ', at + 1) - at - 1);
                    std::string const value = word.substr(word.find('=') + 1);
                    if (word.starts_with("id=")) {
                        builder[cell].id = value;
                    } else if (word.starts_with("headers=")) {
                        std::vector<std::string> ids;
                        // "h,gone" yields "h" with from moving to 2, then "gone" with from moving
                        // to 7, past the size of 6. The <= lets an empty piece after a trailing
                        // comma through as an ID.
                        for (std::size_t from = 0; from <= value.size();) {
                            std::size_t const comma = std::min(value.find(',', from), value.size());
                            ids.push_back(value.substr(from, comma - from));
                            from = comma + 1;
                        }
                        attribute.headers = ids;
                        attributed = true;
                    } else if (word.starts_with("colspan=")) {
                        attribute.col_span = std::stoll(value);
                        attributed = true;
                    }
                }
                // Unlike the cell helper of the table tests, a cell without spans or headers gets
                // no attribute at all.
                if (attributed) {
                    builder.attribute(cell, attribute);
                }
            }
        }
        TagTree tree = builder.take();
        checks::table_checks(tree);
        // A table of one row passes without any TH, while the 2 x 2 table is reported. Where a
        // table does have a TH, cells that reach none are reported one by one instead.
        EXPECT_EQ(findings_of(tree), c.expected);
    }
}

// A grid that would pass the slot budget is cut, and the table says so; so
// is a header search cut at its budget, which leaves unknown which cells
// have no header: none is reported as unresolved.
TEST(TagTableChecksTest, GridCutAtTheBudget)
{
    TreeBuilder builder;
    auto const table = builder.add("Table");
    auto const head = builder.add("TR", table);
    for (int i = 0; i < 600; ++i) {
        StructAttribute span;
        // 600 cells of 1,000 columns want 600,000 columns. With two rows the budget of 1,000,000
        // slots leaves 500,000 columns, so the last 100 cells of a row lie past the cut.
        span.col_span = 1000;
        builder.attribute(builder.add("TH", head), span);
    }
    // The TD cells stand below 600 TH cells and have no /Headers, so their headers depend on the
    // search by position, which is what runs into its limit.
    auto const body = builder.add("TR", table);
    for (int i = 0; i < 600; ++i) {
        StructAttribute span;
        span.col_span = 1000;
        builder.attribute(builder.add("TD", body), span);
    }
    TagTree tree = builder.take();
    checks::table_checks(tree);
    // The exact list also shows what is absent: no table-header-unresolved for the cells that the
    // search did not get to.
    EXPECT_EQ(findings_of(tree),
        (std::vector<std::string> {"table-too-large: 100 0 R needs a grid 600000 columns wide; only its first 500000 "
                                   "columns are kept, so that the grid stays within 1000000 cells",
            "table-too-large: 100 0 R has too many cells to search them all for header cells; the cells past the "
            "limit keep only the header cells their /Headers name"}));
    EXPECT_EQ(tree.findings[0].object, fixtures::object_of(table));
}

} // namespace
} // namespace quorven::core
