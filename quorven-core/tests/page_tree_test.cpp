/*
 * Tests the walk that turns a PDF's page tree into a flat list of pages with their boxes,
 * rotation, unit and resources owner, plus a list of issues where the tree is broken. For the
 * walk, a test writes a small file through tree, and walk_file loads it and runs walk_page_tree
 * from the root. Two further functions are called directly: count_pages_with_body, on files whose
 * table leaves objects out, and boxes_outside_media_box, on boxes made by hand.
 */
#include <quorven/core/page_tree.h>

#include "core_printers.h"

#include <quorven/raw/text.h>
#include <quorven/testing/pdf_builder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace quorven::core {
namespace {

using quorven::testkit::PdfBuilder;

// What one walk yields. Both lists stay empty when walk_file gives up early, so callers check the
// number of pages before they index.
struct Walk {
    std::vector<RawPage> pages;
    std::vector<PageTreeIssue> issues;
};

// Loads the file and walks its tree from the catalog's /Pages, as the load
// does.
Walk walk_file(PdfBuilder& builder)
{
    auto raw = raw::document::load(builder.build_shared());
    EXPECT_TRUE(raw.has_value());
    Walk walk;
    // A fatal ASSERT needs a function that returns void, so the checks here are EXPECTs followed
    // by an early return, which keeps a failed result from being dereferenced.
    if (!raw) {
        return walk;
    }
    // Object 1 is taken as the catalog, which fits the files that tree builds; the last argument
    // is the index of the last revision.
    auto catalog = raw::document::get_object(*raw, 1, 0, raw->revisions.size() - 1);
    EXPECT_TRUE(catalog.has_value());
    if (!catalog || !catalog->object.as_dict()) {
        return walk;
    }
    raw::Object const* pages = raw::object::dict_get(*catalog->object.as_dict(), "Pages");
    EXPECT_TRUE(pages && pages->as_reference());
    if (!pages || !pages->as_reference()) {
        return walk;
    }
    // Nodes already visited are kept in this set, which is what ends loops and catches a kid
    // listed twice. It has to start empty for each walk.
    std::set<raw::ObjRef> visited;
    walk_page_tree(*raw, *pages->as_reference(), {}, 0, visited, walk.pages, walk.issues);
    return walk;
}

// A catalog (1), a root /Pages (2) with the given extra entries and kids, and
// the given objects.
PdfBuilder tree(std::string const& root_entries, std::string const& kids,
    std::vector<std::pair<std::uint32_t, std::string>> const& objects)
{
    PdfBuilder builder;
    // The root has no /Count, so the pages have to be found by following /Kids.
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [" + kids + "] " + root_entries + " >>");
    for (auto const& [number, body] : objects) {
        builder.add_object(number, body);
    }
    builder.set_root(raw::ObjRef {1, 0});
    return builder;
}

constexpr raw::ObjRef root_ref {2, 0};
constexpr raw::ObjRef first_page_ref {3, 0};

TEST(PageTreeTest, ReadsPageBoxesFromTheFirstEntry)
{
    struct Case {
        char const* name;
        char const* page_entries;
        Rect media;
        BoxSource source;
    };
    // A box needs exactly four numbers once names are skipped and references followed: [0 /x 0 612
    // 792] leaves 0, 0, 612, 792. Otherwise the page falls back to the root's 400 by 400 box, and
    // source tells which of the two was used.
    Case const cases[] = {
        {"reversed corners", "/MediaBox [612 792 0 0]", {0, 0, 612, 792}, BoxOwn {}},
        {"non-numbers skipped", "/MediaBox [0 /x 0 612 792]", {0, 0, 612, 792}, BoxOwn {}},
        {"reals and references", "/MediaBox [0.5 0 9 0 R 792.25]", {0.5, 0, 612, 792.25}, BoxOwn {}},
        {"array by reference", "/MediaBox 10 0 R", {0, 0, 100, 200}, BoxOwn {}},
        // Three numbers are no box: the root's applies.
        {"three numbers", "/MediaBox [0 0 612]", {0, 0, 400, 400}, BoxInherited {root_ref}},
        {"five numbers", "/MediaBox [0 0 1 2 3]", {0, 0, 400, 400}, BoxInherited {root_ref}},
        {"empty array", "/MediaBox []", {0, 0, 400, 400}, BoxInherited {root_ref}},
        // Only the first of a repeated key counts, even when it is broken.
        {"repeated key", "/MediaBox [0 0 1] /MediaBox [0 0 50 50]", {0, 0, 400, 400}, BoxInherited {root_ref}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = tree("/MediaBox [0 0 400 400]", "3 0 R",
            {{3, std::string("<< /Type /Page /Parent 2 0 R ") + c.page_entries + " >>"}, {9, "612"},
                {10, "[0 0 100 200]"}});
        auto const walk = walk_file(builder);
        ASSERT_EQ(walk.pages.size(), 1U);
        // An unusable box is no issue of the tree; the page falls back without a trace.
        EXPECT_TRUE(walk.issues.empty());
        PageBox const& media = walk.pages[0].boxes[0];
        EXPECT_EQ(media.kind, BoxKind::MediaBox);
        EXPECT_EQ(media.rect, c.media);
        EXPECT_EQ(media.source, c.source);
    }
}

TEST(PageTreeTest, UnsetBoxesTakeTheirDefaults)
{
    // Nothing sets a MediaBox anywhere: every box is US Letter, the CropBox
    // naming the MediaBox as its default, the other three the CropBox.
    auto builder = tree("", "3 0 R", {{3, "<< /Type /Page /Parent 2 0 R >>"}});
    auto const walk = walk_file(builder);
    ASSERT_EQ(walk.pages.size(), 1U);
    auto const& boxes = walk.pages[0].boxes;
    // All five boxes are present in a fixed order even when the file sets none, so the other tests
    // can index them by position.
    ASSERT_EQ(boxes.size(), 5U);
    Rect const letter {0, 0, 612, 792};
    BoxKind const kinds[] = {BoxKind::MediaBox, BoxKind::CropBox, BoxKind::BleedBox, BoxKind::TrimBox, BoxKind::ArtBox};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(boxes[i].kind, kinds[i]);
        EXPECT_EQ(boxes[i].rect, letter);
        // i < 2 covers the MediaBox, which names itself, and the CropBox.
        EXPECT_EQ(boxes[i].source, (BoxSource {BoxNotSet {i < 2 ? BoxKind::MediaBox : BoxKind::CropBox}}));
        EXPECT_FALSE(boxes[i].is_set());
    }
    EXPECT_EQ(walk.pages[0].object, first_page_ref);
    EXPECT_EQ(walk.pages[0].user_unit, 1.0);
    EXPECT_EQ(walk.pages[0].rotation, 0);
    EXPECT_FALSE(walk.pages[0].resources_owner.has_value());
}

TEST(PageTreeTest, CropBoxIsInheritedButBleedTrimAndArtAreNot)
{
    auto builder = tree("/MediaBox [0 0 600 800] /CropBox [10 10 590 790] /BleedBox [0 0 600 800] /Resources << >>",
        "3 0 R 4 0 R",
        {{3, "<< /Type /Page /Parent 2 0 R >>"},
            {4, "<< /Type /Page /Parent 2 0 R /CropBox [20 20 580 780] /TrimBox [30 30 570 770] /Resources << >> >>"}});
    auto const walk = walk_file(builder);
    ASSERT_EQ(walk.pages.size(), 2U);

    auto const& first = walk.pages[0].boxes;
    EXPECT_EQ(first[0], (PageBox {{0, 0, 600, 800}, BoxInherited {root_ref}, BoxKind::MediaBox}));
    EXPECT_EQ(first[1], (PageBox {{10, 10, 590, 790}, BoxInherited {root_ref}, BoxKind::CropBox}));
    // The root's BleedBox is ignored: the page shows its CropBox instead.
    EXPECT_EQ(first[2], (PageBox {{10, 10, 590, 790}, BoxNotSet {BoxKind::CropBox}, BoxKind::BleedBox}));
    // The owner is the node that holds the /Resources in effect: the root for this page, and the
    // page itself for the second one, whose empty dictionary still counts.
    EXPECT_EQ(walk.pages[0].resources_owner, root_ref);

    auto const& second = walk.pages[1].boxes;
    EXPECT_EQ(second[1], (PageBox {{20, 20, 580, 780}, BoxOwn {}, BoxKind::CropBox}));
    EXPECT_EQ(second[2], (PageBox {{20, 20, 580, 780}, BoxNotSet {BoxKind::CropBox}, BoxKind::BleedBox}));
    EXPECT_EQ(second[3], (PageBox {{30, 30, 570, 770}, BoxOwn {}, BoxKind::TrimBox}));
    EXPECT_EQ(walk.pages[1].resources_owner, (raw::ObjRef {4, 0}));
}

TEST(PageTreeTest, RotationAndUserUnit)
{
    struct Case {
        char const* page_entries;
        std::uint16_t rotation;
        double user_unit;
    };
    // Angles go down to a multiple of 90 within 0..270: 450 gives 90, 45 gives 0, and -45 is 315,
    // which goes down to 270. The smallest 64-bit integer leaves 352 modulo 360, so 270 as well;
    // it has no positive counterpart in that type, so it can't simply be negated. A unit that is
    // zero, negative or no number falls back to 1.
    Case const cases[] = {
        // The root says /Rotate 180.
        {"", 180, 1.0},
        {"/Rotate 90", 90, 1.0},
        {"/Rotate 450", 90, 1.0},
        {"/Rotate -90", 270, 1.0},
        {"/Rotate 45", 0, 1.0},
        {"/Rotate -45", 270, 1.0},
        {"/Rotate -9223372036854775808", 270, 1.0},
        // A real is not a /Rotate: the inherited value stays.
        {"/Rotate 90.0", 180, 1.0},
        {"/Rotate 9 0 R", 270, 1.0},
        {"/UserUnit 2", 180, 2.0},
        {"/UserUnit 2.5", 180, 2.5},
        {"/UserUnit 0", 180, 1.0},
        {"/UserUnit -3", 180, 1.0},
        {"/UserUnit /Big", 180, 1.0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.page_entries);
        // With 180 at the root, a value that was ignored can be told from one that was read and
        // came to 0.
        auto builder = tree("/Rotate 180", "3 0 R",
            {{3, std::string("<< /Type /Page /Parent 2 0 R ") + c.page_entries + " >>"}, {9, "270"}});
        auto const walk = walk_file(builder);
        ASSERT_EQ(walk.pages.size(), 1U);
        EXPECT_EQ(walk.pages[0].rotation, c.rotation);
        EXPECT_EQ(walk.pages[0].user_unit, c.user_unit);
    }
}

TEST(PageTreeTest, BrokenTreesLeaveIssuesAndEnd)
{
    struct Case {
        char const* name;
        std::string kids;
        std::vector<std::pair<std::uint32_t, std::string>> objects;
        std::vector<raw::ObjRef> pages;
        std::vector<PageTreeIssue> issues;
    };
    std::string const page = "<< /Type /Page /Parent 2 0 R >>";
    // A BadKid issue names the kid when it is a reference already visited, such as 5 0 R, and the
    // node that lists it when the kid is a direct value with no reference of its own. In the third
    // case 7 and null are two such values, so the root appears twice.
    Case const cases[] = {
        {"kid listed twice", "5 0 R 5 0 R", {{5, page}}, {{5, 0}}, {{PageTreeIssueKind::BadKid, {5, 0}}}},
        {"direct dictionary kid", "<< /Type /Page >>", {}, {}, {{PageTreeIssueKind::BadKid, root_ref}}},
        {"number and null kids", "3 0 R 7 null", {{3, page}}, {{3, 0}},
            {{PageTreeIssueKind::BadKid, root_ref}, {PageTreeIssueKind::BadKid, root_ref}}},
        {"loop back to the root", "3 0 R 2 0 R", {{3, page}}, {{3, 0}}, {{PageTreeIssueKind::BadKid, root_ref}}},
        // Missing objects and non-dictionaries vanish without a trace.
        {"missing and odd kids", "3 0 R 40 0 R 6 0 R", {{3, page}, {6, "42"}}, {{3, 0}}, {}},
        // An intermediate node found through /Kids alone, with /Type missing.
        {"inner node without type", "6 0 R", {{6, "<< /Kids [3 0 R] >>"}, {3, page}}, {{3, 0}}, {}},
        // A /Kids value that is not an array gives nothing.
        {"kids not an array", "6 0 R", {{6, "<< /Type /Pages /Kids 3 0 R >>"}, {3, page}}, {}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = tree("", c.kids, c.objects);
        auto const walk = walk_file(builder);
        // Both lists are compared in order, so the pages have to come in the order of the walk,
        // not just in the right number.
        std::vector<raw::ObjRef> pages;
        for (auto const& p : walk.pages) {
            pages.push_back(p.object);
        }
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(walk.issues, c.issues);
    }
}

// The count a reader that rebuilds the table from the body makes: nodes
// that no section lists are read from the body, and a broken tree still
// ends with each page counted once.
TEST(PageTreeTest, PagesCountedWithTheBody)
{
    struct Case {
        char const* name;
        // Object 2, the root; none when the file has no object 2.
        std::optional<std::string> root;
        std::vector<std::pair<std::uint32_t, std::string>> objects;
        // Objects written to the body but left out of the table.
        std::vector<std::uint32_t> unlisted;
        std::optional<std::uint64_t> pages;
    };
    std::string const page = "<< /Type /Page /Parent 2 0 R >>";
    // A page is counted once however often it is listed, and a kid that can't be found adds
    // nothing. A missing or unusable root gives nullopt, not a count of 0.
    Case const cases[] = {
        {"all listed", "<< /Type /Pages /Kids [3 0 R 4 0 R] >>", {{3, page}, {4, page}}, {}, 2},
        {"the root and a page in the body", "<< /Type /Pages /Kids [3 0 R 4 0 R] >>", {{3, page}, {4, page}}, {2, 4},
            2},
        {"kids in an array object of the body", "<< /Type /Pages /Kids 5 0 R >>",
            {{3, page}, {4, page}, {5, "[3 0 R 4 0 R]"}}, {2, 5}, 2},
        {"a page twice and a loop back to the root", "<< /Type /Pages /Kids [3 0 R 3 0 R 2 0 R] >>", {{3, page}}, {2},
            1},
        {"kids that neither holds", "<< /Type /Pages /Kids [3 0 R 40 0 R] >>", {{3, page}}, {2}, 1},
        // Neither a section nor the body has the root, or it is no dictionary.
        {"no root", std::nullopt, {{3, page}}, {}, std::nullopt},
        {"a number as the root", "42", {}, {2}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>").set_root(raw::ObjRef {1, 0});
        if (c.root) {
            builder.add_object(2, *c.root);
        }
        for (auto const& [number, body] : c.objects) {
            builder.add_object(number, body);
        }
        // The object stays in the body while its table entry is left out, so the count can find it
        // only by looking there.
        for (std::uint32_t const number : c.unlisted) {
            builder.omit_xref_entry(number);
        }
        auto const raw = raw::document::load(builder.build_shared());
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(count_pages_with_body(*raw, root_ref), c.pages);
    }
}

TEST(PageTreeTest, DeepTreesStopAfterSixtyFourLevels)
{
    struct Case {
        std::uint32_t nested;
        std::size_t pages;
        std::size_t too_deep;
    };
    // The root is level 0; nodes 1..k below it are nested /Pages, the page
    // is one level further down.
    Case const cases[] = {
        {63, 1, 0},
        {64, 0, 1},
        {66, 0, 1},
    };
    // Level 64 is the last one read. With 63 nested nodes the page is on level 64 and is found;
    // with 64 it is on level 65 and becomes the issue. With 66 the walk already stops at the node
    // on level 65, so there is still a single issue and the page is never reached.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.nested);
        std::vector<std::pair<std::uint32_t, std::string>> objects;
        // Starts at 10 to stay clear of the catalog, the root and the page, which are objects 1 to
        // 3.
        std::uint32_t const first = 10;
        for (std::uint32_t i = 0; i < c.nested; ++i) {
            std::uint32_t const number = first + i;
            std::string const kid = i + 1 < c.nested ? std::to_string(number + 1) + " 0 R" : "3 0 R";
            objects.emplace_back(number, "<< /Type /Pages /Kids [" + kid + "] >>");
        }
        objects.emplace_back(3, "<< /Type /Page >>");
        auto builder = tree("", std::to_string(first) + " 0 R", objects);
        auto const walk = walk_file(builder);
        EXPECT_EQ(walk.pages.size(), c.pages);
        EXPECT_EQ(walk.issues.size(), c.too_deep);
        for (auto const& issue : walk.issues) {
            EXPECT_EQ(issue.kind, PageTreeIssueKind::TooDeep);
        }
    }
}

TEST(PageTreeTest, BoxesAreCheckedAgainstTheMediaBoxWhetherSetOrNot)
{
    Rect const media {0, 0, 612, 792};
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        char const* name;
        std::vector<PageBox> boxes;
        std::vector<BoxKind> outside;
    };
    // The result lists kinds in the order of the input boxes. The rectangle decides, not the
    // source, and a box equal to the media box is inside. Ordered comparisons with NaN are false,
    // so such a box can't pass as inside and has to be reported.
    Case const cases[] = {
        // A CropBox that sticks out is reported for itself and for each
        // unset box that defaults to it.
        {"crop outside, rest unset",
            {{media, BoxOwn {}, BoxKind::MediaBox}, {{0, 0, 700, 800}, BoxOwn {}, BoxKind::CropBox},
                {{0, 0, 700, 800}, BoxNotSet {BoxKind::CropBox}, BoxKind::BleedBox},
                {{0, 0, 700, 800}, BoxNotSet {BoxKind::CropBox}, BoxKind::TrimBox},
                {{0, 0, 700, 800}, BoxNotSet {BoxKind::CropBox}, BoxKind::ArtBox}},
            {BoxKind::CropBox, BoxKind::BleedBox, BoxKind::TrimBox, BoxKind::ArtBox}},
        {"inherited and own boxes count",
            {{media, BoxOwn {}, BoxKind::MediaBox}, {{0, 0, 700, 800}, BoxInherited {{2, 0}}, BoxKind::CropBox},
                {{-9, -9, 621, 801}, BoxOwn {}, BoxKind::BleedBox}},
            {BoxKind::CropBox, BoxKind::BleedBox}},
        {"borders are inside", {{media, BoxOwn {}, BoxKind::CropBox}, {{10, 10, 20, 20}, BoxOwn {}, BoxKind::ArtBox}},
            {}},
        {"NaN is outside", {{{nan, 0, 10, 10}, BoxOwn {}, BoxKind::TrimBox}}, {BoxKind::TrimBox}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boxes_outside_media_box(c.boxes, media), c.outside);
    }
}

} // namespace
} // namespace quorven::core
