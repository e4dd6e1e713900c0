// The simulated speech under each reader preset, over small tagged files
// built in code: one table of cases per preset, the passes that need the
// whole list (notes, artifacts, languages), link targets, and hostile trees.

#include <quorven/core/speech.h>

#include <quorven/core/document.h>
#include <quorven/testing/environment.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/tag_trees.h>

#include "structure_fixtures.h"
#include "tag_fixtures.h"
#include "tree_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

namespace quorven::core {
namespace {

using testing::Obj;
using testkit::PdfBuilder;

// A tagged file: catalog 1, page tree 2, pages 3, 6, 7 ... (one per
// content), their contents 4, 8, 9 ..., font 5, structure tree root 20 with
// `root_kids`, and the structure objects.
struct SpeechFile {
    // The tests fill this by position in braces, so the order of the fields is part of its use.
    // Each string in pages is the content stream of one page; root_kids and the extras are pasted
    // as raw PDF syntax into the structure root, the catalog and each page dictionary.
    std::vector<std::string> pages = {};
    std::string root_kids = {};
    std::vector<Obj> objects = {};
    std::string catalog_extra = {};
    std::string root_extra = {};
    std::string page_extra = {};
};

// Page 0 is object 3, page 1 is 62, page 2 is 64. The even steps leave the odd number after each
// later page free for its content stream. Fixtures that link to a page write these numbers by
// hand, such as 64 for the third page.
std::uint32_t page_object(std::size_t page)
{
    return page == 0 ? 3 : static_cast<std::uint32_t>(60 + 2 * page);
}

// Numbers 1 to 5, 20 and those given by page_object are taken here, so objects passed in by a test
// must use others.
raw::SharedBytes build_speech_file(SpeechFile const& file)
{
    PdfBuilder builder;
    std::string kids;
    for (std::size_t page = 0; page < file.pages.size(); ++page) {
        kids += fmt::format(" {} 0 R", page_object(page));
    }
    builder.add_object(1,
        fmt::format("<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 20 0 R {} >>",
            file.catalog_extra));
    builder.add_object(
        2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 300 300] >>", kids, file.pages.size()));
    builder.add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t page = 0; page < file.pages.size(); ++page) {
        // The first page's content is object 4; for the later ones it is the number after the
        // page, so page 1 has content 63.
        std::uint32_t const content = page == 0 ? 4 : page_object(page) + 1;
        builder.add_object(page_object(page),
            fmt::format("<< /Type /Page /Parent 2 0 R /Contents {} 0 R /StructParents {} /Resources << /Font << /F1 "
                        "5 0 R >> >> {} >>",
                content, page, file.page_extra));
        builder.add_stream(content, "", file.pages[page]);
    }
    // The kids are wrapped in an array here, so a caller passes bare references such as "21 0 R 22
    // 0 R".
    builder.add_object(20, fmt::format("<< /Type /StructTreeRoot /K [{}] {} >>", file.root_kids, file.root_extra));
    for (Obj const& object : file.objects) {
        builder.add_object(object.number, object.body);
    }
    builder.add_trailer_entry("Root", "1 0 R");
    return builder.build_shared();
}

// Text painted as marked content `mcid` with tag `tag`, at height y.
std::string shown(std::string_view tag, int mcid, std::string_view text, int y, std::string_view extra = "")
{
    return fmt::format("/{} << /MCID {} {} >> BDC BT /F1 10 Tf 20 {} Td ({}) Tj ET EMC\n", tag, mcid, extra, y, text);
}

// Has no MCID, so no structure element can claim this text.
std::string artifact(std::string_view text, int y)
{
    return fmt::format("/Artifact << /Type /Pagination >> BDC BT /F1 10 Tf 20 {} Td ({}) Tj ET EMC\n", y, text);
}

// An element: "<< /Type /StructElem /S /{type} /P {parent} 0 R /Pg 3 0 R
// /K {kids} {extra} >>".
std::string elem(std::string_view type, int parent, std::string_view kids, std::string_view extra = "")
{
    // An empty kids string becomes "[]", because a /K with no value would take the next key as its
    // value. In kids, a bare integer is an MCID on the first page and "22 0 R" is a child element.
    return fmt::format(
        "<< /Type /StructElem /S /{} /P {} 0 R /Pg 3 0 R /K {} {} >>", type, parent, kids.empty() ? "[]" : kids, extra);
}

// One line per item: node, role, text, then the facts that are set.
std::string describe(SpeechItem const& item)
{
    // The facts that follow are appended in a fixed order: level, substitution, painted text,
    // actual text, language, cell, note, link, invisible, skip. Expected strings have to keep to
    // that order. A missing role shows as "-", so it cannot be mistaken for an empty text.
    std::string line
        = fmt::format("{} {} {} \"{}\"", item.index, target_key(item.node), item.role.value_or("-"), item.text);
    if (item.level) {
        line += fmt::format(" level={}", *item.level);
    }
    if (item.substituted_by) {
        line += fmt::format(" sub={}", speech::substitution_name(*item.substituted_by));
    }
    if (item.painted) {
        line += fmt::format(" painted=\"{}\"", *item.painted);
    }
    // Set when a replacement was spoken although an actual text was there as well; under the
    // Structure preset a figure with both shows it here.
    if (item.also_actual_text) {
        line += fmt::format(" also=\"{}\"", *item.also_actual_text);
    }
    if (item.lang_change) {
        line += fmt::format(
            " lang={}>{}", item.lang_change->from.value_or("none"), item.lang_change->to.value_or("none"));
    }
    if (item.cell) {
        line += fmt::format(" cell={},{}{}", item.cell->row, item.cell->col, item.cell->header ? " th" : "");
        for (auto const& header : item.cell->headers) {
            line += fmt::format(" hdr={}:{}", target_key(header.cell), header_via_name(header.via));
        }
    }
    // Written as role, other end, way of matching and distance. For example,
    // note=reference:struct:27:0:label_match:3 is a reference whose note is element 27, found by
    // label, with three spoken items between.
    if (item.note) {
        line += fmt::format(" note={}:{}:{}:{}", speech::note_role_name(item.note->role), target_key(item.note->other),
            speech::note_via_name(item.note->via), item.note->items_apart);
    }
    if (item.link) {
        line += fmt::format(" link={}", item.link->subtype);
        // A link without a known target prints its subtype and nothing more. The last branch takes
        // whatever alternative is neither a URI nor a page and reads its text, so a new
        // alternative without that member will not compile here.
        if (item.link->target) {
            std::visit(
                [&](auto const& target) {
                    using T = std::decay_t<decltype(target)>;
                    if constexpr (std::is_same_v<T, LinkToUri>) {
                        line += " uri:" + target.uri;
                    } else if constexpr (std::is_same_v<T, LinkToPage>) {
                        line += fmt::format(" page:{}", target.page);
                    } else {
                        line += " other:" + target.text;
                    }
                },
                *item.link->target);
        }
        if (item.link->contents) {
            line += fmt::format(" contents=\"{}\"", *item.link->contents);
        }
    }
    if (item.invisible) {
        line += " invisible";
    }
    if (item.skipped) {
        line += fmt::format(" skip={}", speech::skip_reason_name(*item.skipped));
        // Adds the element whose replacement or link text already covers this item; the other
        // reasons have nothing to add.
        if (auto const* covered = std::get_if<SkipCoveredBy>(&*item.skipped)) {
            line += fmt::format(":{}", target_key(covered->element));
        }
    }
    return line;
}

std::vector<std::string> describe_all(Speech const& speech)
{
    std::vector<std::string> lines;
    for (auto const& item : speech.items) {
        lines.push_back(describe(item));
    }
    return lines;
}

// One row of a preset's table: the file to build and the lines that describe must give for it, in
// order.
struct SpeechCase {
    char const* name;
    SpeechFile file;
    std::vector<std::string> expected;
};

// Loads each file afresh and compares the full list of lines, so a missing, additional or
// reordered item fails as surely as a wrong text. The checks do not abort, so the remaining cases
// still run, and the trace names the one that failed.
void run_cases(SpeechPreset preset, std::vector<SpeechCase> const& cases)
{
    for (SpeechCase const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const document = testing::load_captured(build_speech_file(c.file));
        auto const speech = build_speech(document, preset);
        EXPECT_EQ(speech.preset, preset);
        EXPECT_EQ(describe_all(speech), c.expected);
    }
}

// A paragraph with three marked-content kids and a Span between the second
// and third.
SpeechFile paragraph_with_span()
{
    // The kids run 0, 1, element 22, 3. The Span takes MCID 2 and cuts the paragraph in two, so
    // the first item joins "One" and "Two" and "Three" comes after "Mid".
    return {{shown("P", 0, "One", 250) + shown("P", 1, "Two", 230) + shown("Span", 2, "Mid", 210)
                + shown("P", 3, "Three", 190)},
        "21 0 R", {{21, elem("P", 20, "[0 1 22 0 R 3]")}, {22, elem("Span", 21, "2")}}};
}

// A Figure with /Alt and /ActualText over marked content, a child paragraph
// under it, and a /BBox attribute when `bbox`.
SpeechFile figure(bool bbox)
{
    // The two texts differ on purpose, so a case shows which one was spoken. The box is written as
    // an attribute on the element itself, as the Firefox preset's figure path wants it; the other
    // presets used with this fixture replace the figure without it.
    return {{shown("Figure", 0, "Pixels", 250) + shown("P", 1, "Inside", 230)}, "21 0 R",
        {{21,
             elem("Figure", 20, "[0 22 0 R]",
                 std::string("/Alt (A chart) /ActualText (Chart text)")
                     + (bbox ? " /A << /O /Layout /BBox [20 200 200 280] >>" : ""))},
            {22, elem("P", 21, "1")}}};
}

// This preset gives the base behaviour for replacements, skipping, headings, cells and invisible
// text that the tables of the other presets depart from. Skipped content still has an item, with
// its reason, so nothing vanishes without a trace.
TEST(SpeechTest, StructurePreset)
{
    // An alternate text of spaces counts as none, so the search goes on to the expansion. H3 has
    // level 3, while H, Title and the empty H300 show none. An empty TD is spoken, since its place
    // in the row matters, while an empty P is skipped. "Hidden" is painted wholly in render mode 3
    // and is marked invisible; "HalfShown" has a visible part and is not. The NUL at the end of a
    // string in /Alt or /ActualText is dropped, both in an element's dictionary and in the
    // properties of marked content.
    run_cases(SpeechPreset::Structure,
        {
            {"items apart around a nested element", paragraph_with_span(),
                {R"(1 struct:21:0 P "One Two")", R"(2 struct:22:0 Span "Mid")", R"(3 struct:21:0 P "Three")"}},
            {"alt replaces the figure and covers its content", figure(false),
                {R"(1 struct:21:0 Figure "A chart" sub=alt painted="Pixels Inside" also="Chart text")",
                    R"(2 struct:22:0 P "Inside" skip=covered_by:struct:21:0)"}},
            {"alt of spaces falls back to the expansion",
                {{shown("Span", 0, "WHO", 250)}, "21 0 R",
                    {{21, elem("Span", 20, "0", "/Alt (   ) /E (World Health Organization)")}}},
                {R"(1 struct:21:0 Span "World Health Organization" sub=expansion painted="WHO")"}},
            {"headings carry their level",
                {{shown("H3", 0, "Third", 250) + shown("H", 1, "Plain", 230) + shown("Title", 2, "Name", 210)},
                    "21 0 R 22 0 R 23 0 R 24 0 R",
                    {{21, elem("H3", 20, "0")}, {22, elem("H", 20, "1")}, {23, elem("Title", 20, "2")},
                        {24, elem("H300", 20, "[]")}}},
                {R"(1 struct:21:0 H3 "Third" level=3)", R"(2 struct:22:0 H "Plain")", R"(3 struct:23:0 Title "Name")",
                    R"(4 struct:24:0 H300 "" skip=empty)"}},
            {"artifact and private elements",
                {{shown("Span", 0, "Decoration", 250) + shown("Span", 1, "Secret", 230) + shown("P", 2, "Body", 210)},
                    "21 0 R 22 0 R 23 0 R 24 0 R",
                    {{21, elem("Artifact", 20, "0")}, {22, elem("Private", 20, "1")}, {23, elem("P", 20, "2")},
                        {24, elem("Artifact", 20, "[]")}}},
                {R"(1 struct:21:0 Artifact "Decoration" skip=artifact)",
                    R"(2 struct:22:0 Private "Secret" skip=private)", R"(3 struct:23:0 P "Body")",
                    R"(4 struct:24:0 Artifact "" skip=artifact)"}},
            {"empty cells are spoken, empty paragraphs skipped",
                {{shown("TD", 0, "Cell", 250)}, "21 0 R 24 0 R",
                    {{21, elem("Table", 20, "[22 0 R]")}, {22, elem("TR", 21, "[23 0 R 25 0 R]")},
                        {23, elem("TD", 22, "0")}, {25, elem("TD", 22, "[]")}, {24, elem("P", 20, "[]")}}},
                {R"(1 struct:23:0 TD "Cell" cell=0,0)", R"(2 struct:25:0 TD "" cell=0,1)",
                    R"(3 struct:24:0 P "" skip=empty)"}},
            {"invisible text",
                {{"/P << /MCID 0 >> BDC BT 3 Tr /F1 10 Tf 20 250 Td (Hidden) Tj ET EMC\n"
                  "/P << /MCID 1 >> BDC BT 3 Tr /F1 10 Tf 20 230 Td (Half) Tj 0 Tr (Shown) Tj ET EMC\n"
                  "/Figure << /MCID 2 >> BDC 0 0 10 10 re f EMC\n"},
                    "21 0 R 22 0 R 23 0 R",
                    {{21, elem("P", 20, "0")}, {22, elem("P", 20, "1")}, {23, elem("Figure", 20, "2")}}},
                {R"(1 struct:21:0 P "Hidden" invisible)", R"(2 struct:22:0 P "HalfShown")",
                    R"(3 struct:23:0 Figure "")"}},
            {"marked-content alt replaces the painted text",
                {{shown("Span", 0, "x2", 250, "/Alt (x squared)")}, "21 0 R", {{21, elem("Span", 20, "0")}}},
                {R"(1 struct:21:0 Span "x squared" sub=alt painted="x2")"}},
            {"a C string's terminator in /Alt or /ActualText is not read",
                {{shown("Figure", 0, "Stamp", 250)
                     + shown("Span", 1, "OK", 230, "/ActualText <FEFF0041007000700072006F0076006500640000>")},
                    "21 0 R 22 0 R",
                    {{21, elem("Figure", 20, "0", R"(/Alt (Secondary text for stamp\000))")},
                        {22, elem("P", 20, "1")}}},
                {R"(1 struct:21:0 Figure "Secondary text for stamp" sub=alt painted="Stamp")",
                    R"(2 struct:22:0 P "Approved" sub=actual_text painted="OK")"}},
        });
}

// Uses two of the fixtures from the Structure table, so the rows can be read against each other.
TEST(SpeechTest, AcrobatPreset)
{
    // The figure speaks "A chart" as under the Structure preset, but its line has no also= part,
    // because the actual text is not reported here. When the alternate text is blank, the actual
    // text is taken before the expansion: "W H O" wins over "World Health Organization".
    run_cases(SpeechPreset::AcrobatWindows,
        {
            {"alt and actual text: only the alt is said", figure(false),
                {R"(1 struct:21:0 Figure "A chart" sub=alt painted="Pixels Inside")",
                    R"(2 struct:22:0 P "Inside" skip=covered_by:struct:21:0)"}},
            {"alt of spaces falls back to the actual text",
                {{shown("Span", 0, "WHO", 250)}, "21 0 R",
                    {{21, elem("Span", 20, "0", "/Alt ( ) /ActualText (W H O) /E (World Health Organization)")}}},
                {R"(1 struct:21:0 Span "W H O" sub=actual_text painted="WHO")"}},
            {"items apart around a nested element", paragraph_with_span(),
                {R"(1 struct:21:0 P "One Two")", R"(2 struct:22:0 Span "Mid")", R"(3 struct:21:0 P "Three")"}},
        });
}

// Covers where this preset departs from the Structure one: replacement needs a Figure with a box,
// and roles are resolved through a single step of the role map.
TEST(SpeechTest, FirefoxPreset)
{
    // The same figure is run with and without its box. Without one, "Pixels" and "Inside" are read
    // as two ordinary items; with one, the alternate text replaces both. The /Alt on a Sect is
    // left unspoken and the paragraph below is read. With the role map, Heading becomes H1 in one
    // hop and gets level 1, while Title1 reaches just Heading, which is no standard type, so its
    // role shows as "-".
    run_cases(SpeechPreset::FirefoxPdfJs,
        {
            {"a figure without a /BBox attribute is read as content", figure(false),
                {R"(1 struct:21:0 Figure "Pixels")", R"(2 struct:22:0 P "Inside")"}},
            {"the figure path: /BBox and content first", figure(true),
                {R"(1 struct:21:0 Figure "A chart" sub=alt painted="Pixels Inside")",
                    R"(2 struct:22:0 P "Inside" skip=covered_by:struct:21:0)"}},
            {"alt on a container is not a replacement",
                {{shown("P", 0, "Words", 250)}, "21 0 R",
                    {{21, elem("Sect", 20, "[22 0 R]", "/Alt (Section)")}, {22, elem("P", 21, "0")}}},
                {R"(1 struct:22:0 P "Words")"}},
            {"one role-map hop only",
                {{shown("Heading", 0, "Top", 250) + shown("Title1", 1, "Deep", 230)}, "21 0 R 22 0 R",
                    {{21, elem("Heading", 20, "0")}, {22, elem("Title1", 20, "1")}}, "",
                    "/RoleMap << /Heading /H1 /Title1 /Heading >>"},
                {R"(1 struct:21:0 H1 "Top" level=1)", R"(2 struct:22:0 - "Deep")"}},
        });
}

// The items here follow the order of painting and not the tree, artifacts are read, roles are
// dropped, and text outside any tag gets an item of its own.
TEST(SpeechTest, ChromiumPreset)
{
    // Both "First" and "Second" carry MCID 1, yet the artifact painted between them splits the
    // paragraph into two items for element 22. In op:0:31 the second number is the operator's
    // index on the page: the four tagged sequences have seven operators each and fill 0 to 27,
    // then BT is 28, Tf 29, Td 30 and the Tj that shows "Loose" 31.
    run_cases(SpeechPreset::ChromiumDefault,
        {
            {"heading and paragraph, an artifact between two runs of one paragraph",
                {{shown("H1", 0, "Title", 280) + "/P << /MCID 1 >> BDC BT /F1 10 Tf 20 250 Td (First) Tj ET EMC\n"
                     + artifact("Page 1", 10) + "/P << /MCID 1 >> BDC BT /F1 10 Tf 20 230 Td (Second) Tj ET EMC\n"
                     + "BT /F1 10 Tf 20 200 Td (Loose) Tj ET\n"},
                    "21 0 R 22 0 R", {{21, elem("H1", 20, "0")}, {22, elem("P", 20, "1")}}},
                {R"(1 struct:21:0 - "Title")", R"(2 struct:22:0 - "First")", R"(3 artifact:0:0 - "Page 1")",
                    R"(4 struct:22:0 - "Second")", R"(5 op:0:31 - "Loose")"}},
        });
}

// Ties the rules table to the presets: changing a rule's topic, its order or the preset it belongs
// to has to be followed here.
TEST(SpeechTest, PresetsNameTheirRules)
{
    EXPECT_TRUE(speech::preset_rules(SpeechPreset::Structure).empty());
    // Eight is the sum of the topics listed below: one for Acrobat, three for Firefox and four for
    // Chromium. The Structure preset adds none.
    EXPECT_EQ(speech::rules_table().size(), 8U);
    std::vector<std::pair<SpeechPreset, std::vector<std::string_view>>> const topics {
        {SpeechPreset::AcrobatWindows, {"Alt and ActualText"}},
        {SpeechPreset::FirefoxPdfJs, {"Alt on containers", "Role mapping", "Table headers"}},
        {SpeechPreset::ChromiumDefault, {"Order", "Artifacts", "Roles", "Untagged content"}},
    };
    for (auto const& [preset, expected] : topics) {
        // Gathers the topics in table order, and since vectors are compared, the order counts as
        // well as the names.
        std::vector<std::string_view> got;
        for (auto const& rule : speech::preset_rules(preset)) {
            got.push_back(rule.topic);
        }
        EXPECT_EQ(got, expected) << speech::preset_name(preset);
    }
    EXPECT_EQ(speech::preset_label(SpeechPreset::FirefoxPdfJs), "Firefox (pdf.js)");
    auto const document = testing::load_captured(build_speech_file(paragraph_with_span()));
    // The Structure preset reads the tree as it stands and is not flagged, while the three that
    // imitate a reader must say that they are approximations.
    EXPECT_FALSE(build_speech(document, SpeechPreset::Structure).approximation);
    for (auto const preset :
        {SpeechPreset::AcrobatWindows, SpeechPreset::FirefoxPdfJs, SpeechPreset::ChromiumDefault}) {
        EXPECT_TRUE(build_speech(document, preset).approximation);
    }
}

// Pairs are found in two ways, through /Ref and through equal labels, and each gets a case. Both
// ends of a pair must name each other in the output with the same distance.
TEST(SpeechTest, NotesPairWithTheirReferences)
{
    // Reference "1" in a paragraph, three spoken paragraphs and a skipped
    // artifact, then two notes labelled "1": the first is the pair. A note
    // labelled "2" before a reference "2" is never matched by label.
    SpeechFile const by_label {
        {shown("P", 0, "Text", 290) + shown("Reference", 1, "1", 280) + shown("P", 2, "A", 270)
            + shown("P", 3, "B", 260) + shown("Span", 4, "Skip", 250) + shown("P", 5, "C", 240)
            + shown("Lbl", 6, "1", 230) + shown("P", 7, "Note one", 220) + shown("Lbl", 8, "1", 210)
            + shown("P", 9, "Note two", 200) + shown("Lbl", 10, "2", 190) + shown("Reference", 11, "2", 180)},
        "21 0 R 23 0 R 24 0 R 25 0 R 26 0 R 27 0 R 30 0 R 33 0 R 35 0 R",
        {{21, elem("P", 20, "[0 22 0 R]")}, {22, elem("Reference", 21, "1")}, {23, elem("P", 20, "2")},
            {24, elem("P", 20, "3")}, {25, elem("Artifact", 20, "4")}, {26, elem("P", 20, "5")},
            {27, elem("FENote", 20, "[28 0 R 29 0 R]")}, {28, elem("Lbl", 27, "6")}, {29, elem("P", 27, "7")},
            {30, elem("FENote", 20, "[31 0 R 32 0 R]")}, {31, elem("Lbl", 30, "8")}, {32, elem("P", 30, "9")},
            {33, elem("FENote", 20, "[34 0 R]")}, {34, elem("Lbl", 33, "10")}, {35, elem("Reference", 20, "11")}}};
    // Both ends list each other: one pair. A note whose content is all
    // skipped has no item, so its reference gets no link.
    SpeechFile const by_ref {{shown("P", 0, "See note", 290) + shown("P", 1, "The note", 280)
                                 + shown("Span", 2, "", 270) + shown("P", 3, "See nothing", 260)},
        "21 0 R 22 0 R 23 0 R 25 0 R",
        {{21, elem("P", 20, "0", "/Ref [22 0 R]")}, {22, elem("Note", 20, "1", "/Ref [21 0 R]")},
            {23, elem("Artifact", 20, "[24 0 R]")}, {24, elem("Note", 23, "2")},
            {25, elem("P", 20, "3", "/Ref [24 0 R]")}}};
    // The distance counts spoken items between the two ends. From the reference at item 2 to the
    // label at item 7 lie items 3, 4, 5 and 6; item 5 is a skipped artifact, which leaves 3. The
    // reference points at the FENote element, while the way back is put on the note's first item,
    // here its Lbl. In the second case the two ends are neighbours, so the distance is 0.
    run_cases(SpeechPreset::Structure,
        {
            {"label matches", by_label,
                {R"(1 struct:21:0 P "Text")", R"(2 struct:22:0 Reference "1" note=reference:struct:27:0:label_match:3)",
                    R"(3 struct:23:0 P "A")", R"(4 struct:24:0 P "B")",
                    R"(5 struct:25:0 Artifact "Skip" skip=artifact)", R"(6 struct:26:0 P "C")",
                    R"(7 struct:28:0 Lbl "1" note=note:struct:22:0:label_match:3)", R"(8 struct:29:0 P "Note one")",
                    R"(9 struct:31:0 Lbl "1")", R"(10 struct:32:0 P "Note two")", R"(11 struct:34:0 Lbl "2")",
                    R"(12 struct:35:0 Reference "2")"}},
            {"references through /Ref", by_ref,
                {R"(1 struct:21:0 P "See note" note=reference:struct:22:0:ref:0)",
                    R"(2 struct:22:0 Note "The note" note=note:struct:21:0:ref:0)",
                    R"(3 struct:25:0 P "See nothing")"}},
        });
}

// Artifacts have no place in the tree, so the walk over the pages has to fit them in between the
// items by where they are painted.
TEST(SpeechTest, ArtifactsGoWhereThePagePaintsThem)
{
    // The second page holds an artifact and no tagged text, so there is no item to place it
    // beside, and it goes to the end of the list.
    SpeechFile const file {{artifact("Header", 290) + shown("P", 0, "Body one", 250) + shown("P", 1, "Body two", 230)
                                   + artifact("Footer", 10),
                               artifact("Lonely page", 10)},
        "21 0 R 22 0 R", {{21, elem("P", 20, "0")}, {22, elem("P", 20, "1")}}};
    // In the keys the first number is the page and the second the artifact's index on it: the
    // footer is artifact:0:1, and the count starts again at artifact:1:0 on the next page.
    run_cases(SpeechPreset::Structure,
        {{"header before, footer after, a page without items at the end", file,
            {R"(1 artifact:0:0 - "Header" skip=artifact)", R"(2 struct:21:0 P "Body one")",
                R"(3 struct:22:0 P "Body two")", R"(4 artifact:0:1 - "Footer" skip=artifact)",
                R"(5 artifact:1:0 - "Lonely page" skip=artifact)"}}});
    // Without a structure tree only the artifacts remain, all skipped.
    auto const untagged = testing::load_captured([] {
        PdfBuilder builder = PdfBuilder::minimal();
        return builder.build_shared();
    }());
    // The minimal file has no structure tree and yields no artifact items either, so the list is
    // empty.
    EXPECT_TRUE(build_speech(untagged, SpeechPreset::Structure).items.empty());
}

// A change is recorded on the item where the language differs from that of the last spoken item,
// with both values, so a reader can follow the switches without looking back.
TEST(SpeechTest, LanguageChanges)
{
    // The catalog's language has spaces around it, and the expected lines show "en" without them.
    // The artifact at the end is in German but skipped.
    SpeechFile english {{shown("P", 0, "Hello", 250) + shown("P", 1, "Bonjour", 230) + shown("P", 2, "Again", 210)
                            + shown("Span", 3, "Hidden", 190)},
        "21 0 R 22 0 R 23 0 R 24 0 R",
        {{21, elem("P", 20, "0")}, {22, elem("P", 20, "1", "/Lang (fr)")}, {23, elem("P", 20, "2")},
            {24, elem("Artifact", 20, "3", "/Lang (de)")}},
        "/Lang ( en )"};
    // No catalog language here, so the very first item already counts as a change.
    SpeechFile unset {{shown("P", 0, "Hallo", 250)}, "21 0 R", {{21, elem("P", 20, "0", "/Lang (de)")}}};
    // "Hello" shows no change because the document language is the starting point. The return to
    // "en" on the third item needs no /Lang of its own, as the element falls back to the
    // catalog's. The skipped German item neither shows a change nor makes one for what comes
    // after.
    run_cases(SpeechPreset::Structure,
        {
            {"to French and back", english,
                {R"(1 struct:21:0 P "Hello")", R"(2 struct:22:0 P "Bonjour" lang=en>fr)",
                    R"(3 struct:23:0 P "Again" lang=fr>en)", R"(4 struct:24:0 Artifact "Hidden" skip=artifact)"}},
            {"from no language", unset, {R"(1 struct:21:0 P "Hallo" lang=none>de)"}},
        });
}

TEST(SpeechTest, LinksAndTheirTargets)
{
    // References 80 to 110: 80 to 109 each the next reference, 110 the name.
    std::vector<Obj> objects {
        {21, elem("Link", 20, "[0 << /Type /OBJR /Obj 40 0 R >>]")},
        {22, elem("Form", 20, "[<< /Type /OBJR /Obj 41 0 R >>]")},
        {23, elem("Link", 20, "[1 << /Type /OBJR /Obj 42 0 R >>]")},
        {24, elem("Link", 20, "[2 << /Type /OBJR /Obj 43 0 R >>]")},
        {25, elem("Link", 20, "[3 << /Type /OBJR /Obj 44 0 R >>]")},
        {26, elem("Link", 20, "[4 << /Type /OBJR /Obj 45 0 R >>]")},
        {27, elem("Link", 20, "[5 << /Type /OBJR /Obj 99 0 R >>]")},
        {28, elem("Link", 20, "[6 << /Type /OBJR /Obj 46 0 R >>]")},
        {29, elem("Link", 20, "[7 << /Type /OBJR /Obj 47 0 R >>]")},
        {30, elem("Artifact", 20, "[<< /Type /OBJR /Obj 48 0 R >>]")},
        {31, elem("Link", 20, "[8 << /Type /OBJR /Obj 49 0 R >>]")},
        {40, "<< /Type /Annot /Subtype /Link /A << /S /URI /URI (https://example.org/) >> /Contents ( Example ) >>"},
        {41, "<< /Type /Annot /Subtype /Widget /TU ( Name field ) /Contents (Ignored) >>"},
        {42, "<< /Type /Annot /Subtype /Link /A << /S /GoTo /D [64 0 R /Fit] >> >>"},
        {43, "<< /Type /Annot /Subtype /Link /Dest (Chap1) >>"},
        {44, "<< /Type /Annot /Subtype /Link /Dest /Chap1 >>"},
        {45, "<< /Type /Annot /Subtype /Link /A << /S /Launch /F (run.exe) >> >>"},
        {46, "<< /Type /Annot /Subtype /Link /Dest 80 0 R >>"},
        {47, "<< /Type /Annot /Subtype /Link /Dest 79 0 R >>"},
        {48, "<< /Type /Annot /Subtype /Link /Dest [3 /Fit] >>"},
        {49, "<< /Type /Annot /Subtype /Link /Dest [999 0 R /Fit] >>"},
        {110, "/Chap1"},
    };
    // Object 79 names 80, and so on up to 109, which names 110, where /Chap1 stands. The loop
    // starts one below the range described above, because annotation 47 enters the chain at 79:
    // that is one link more than the limit allows, so its link gets no target, while annotation 46
    // enters at 80 and still reaches the name.
    for (std::uint32_t number = 79; number < 110; ++number) {
        objects.push_back({number, fmt::format("{} 0 R", number + 1)});
    }
    std::string content;
    // One sequence for each of the nine MCIDs used by the elements, 20 units apart from 280 down
    // to 120, so that each link has its own text to be recognised by.
    for (int mcid = 0; mcid < 9; ++mcid) {
        content += shown("Link", mcid, fmt::format("Link {}", mcid), 280 - 20 * mcid);
    }
    // The two blank pages are there to give the GoTo link a destination: the third page is object
    // 64, which the expected line reports as index 2. They also make [3 /Fit] and [999 0 R /Fit]
    // point at no page of the file.
    SpeechFile const file {
        {content, "", ""}, "21 0 R 22 0 R 23 0 R 24 0 R 25 0 R 26 0 R 27 0 R 28 0 R 29 0 R 30 0 R 31 0 R", objects};
    // An item that has an annotation is keyed by the annotation's object and not by the element. A
    // widget without content is spoken by its /TU, trimmed, while /Contents is reported beside it.
    // The string (Chap1) and the name /Chap1 give the same named destination. Object 99 is not in
    // the file, so its subtype falls back to "object". Launch is named as an action without a look
    // at its file. The link inside the Artifact keeps its link facts but is skipped.
    run_cases(SpeechPreset::Structure,
        {{"targets", file,
            {R"(1 obj:40:0 Link "Link 0" link=Link uri:https://example.org/ contents="Example")",
                R"(2 obj:41:0 Form "Name field" link=Widget contents="Ignored")",
                R"(3 obj:42:0 Link "Link 1" link=Link page:2)",
                R"(4 obj:43:0 Link "Link 2" link=Link other:named destination Chap1)",
                R"(5 obj:44:0 Link "Link 3" link=Link other:named destination Chap1)",
                R"(6 obj:45:0 Link "Link 4" link=Link other:Launch action)", R"(7 obj:99:0 Link "Link 5" link=object)",
                R"(8 obj:46:0 Link "Link 6" link=Link other:named destination Chap1)",
                R"(9 obj:47:0 Link "Link 7" link=Link)", R"(10 obj:48:0 Artifact "" link=Link skip=artifact)",
                R"(11 obj:49:0 Link "Link 8" link=Link)"}}});
}

// A link is announced once, with all its text, whatever stands between its
// text and its annotations: a child element, a second annotation, the
// annotation before the text, an image with alternate text.
TEST(SpeechTest, LinksAreAnnouncedOnceWithTheirText)
{
    // Both annotations get the same dictionary, so the cases differ in structure alone and the
    // expected link part can be shared.
    std::string const annotations = "/Type /Annot /Subtype /Link /A << /S /URI /URI (https://example.org/) >>";
    Obj const first {40, fmt::format("<< {} >>", annotations)};
    Obj const second {41, fmt::format("<< {} >>", annotations)};
    std::string const link = "link=Link uri:https://example.org/";
    // The first annotation under the Link gives the item its key, and the item takes the text of
    // the whole element, whichever of the two comes first in the kids. Child elements and further
    // annotations stay in the list as covered by element 21, so they are accounted for without
    // being spoken again. With an image inside, the spoken text mixes "Logo" with the painted
    // "home", while painted keeps "Pixels home", what the page really shows.
    run_cases(SpeechPreset::Structure,
        {
            {"a child element between the text and two annotations",
                {{shown("Link", 0, "Documentation", 250) + shown("Span", 1, "for asmeconf", 230)}, "21 0 R",
                    {{21, elem("Link", 20, "[0 22 0 R << /Type /OBJR /Obj 40 0 R >> << /Type /OBJR /Obj 41 0 R >>]")},
                        {22, elem("Span", 21, "1")}, first, second}},
                {fmt::format(R"(1 obj:40:0 Link "Documentation for asmeconf" {})", link),
                    R"(2 struct:22:0 Span "for asmeconf" skip=covered_by:struct:21:0)",
                    fmt::format(R"(3 obj:41:0 Link "" {} skip=covered_by:struct:21:0)", link)}},
            {"the annotation before the text",
                {{shown("Link", 0, "Click here", 250)}, "21 0 R",
                    {{21, elem("Link", 20, "[<< /Type /OBJR /Obj 40 0 R >> 0]")}, first}},
                {fmt::format(R"(1 obj:40:0 Link "Click here" {})", link)}},
            {"an image inside says its alternate text",
                {{shown("Figure", 0, "Pixels", 250) + shown("Link", 1, "home", 230)}, "21 0 R",
                    {{21, elem("Link", 20, "[22 0 R 1 << /Type /OBJR /Obj 40 0 R >>]")},
                        {22, elem("Figure", 21, "0", "/Alt (Logo)")}, first}},
                {fmt::format(R"(1 obj:40:0 Link "Logo home" sub=alt painted="Pixels home" {})", link),
                    R"(2 struct:22:0 Figure "Pixels" skip=covered_by:struct:21:0)"}},
        });
}

// Trees far larger or more tangled than real files: each gives its items in
// bounded time.
TEST(SpeechTest, HostileTreesStayBounded)
{
    {
        // The size goes through scaled_size, as do the bounds derived from it, so the test keeps
        // its meaning when the environment asks for smaller trees.
        auto const document
            = testing::load_captured(raw::share_bytes(testkit::generated_tag_tree(testkit::scaled_size(100000))));
        // Makes sure that the loader kept at least nine tenths of the tree. Without this, a tree
        // cut down early would let the loop below pass on next to nothing.
        ASSERT_GT(document.tags.elements.size(), testkit::scaled_size(90000));
        // Its pages paint nothing, so only the tagged presets have items.
        for (SpeechPreset const preset : speech_presets) {
            auto const speech = build_speech(document, preset);
            // Checks both directions at once: no items for ChromiumDefault, and at least one for
            // each of the others.
            EXPECT_EQ(speech.items.empty(), preset == SpeechPreset::ChromiumDefault) << speech::preset_name(preset);
        }
    }
    for (auto const kind : testkit::hostile_trees()) {
        SCOPED_TRACE(testkit::hostile_tree_name(kind));
        // For these trees the items themselves are not judged. Returning at all, for each preset,
        // is the result.
        auto const document
            = testing::load_captured(raw::share_bytes(testkit::hostile_tag_tree(kind, testkit::scaled_size(10000))));
        for (SpeechPreset const preset : speech_presets) {
            (void)build_speech(document, preset);
        }
    }
    // 20,000 references each naming the next in a loop, and as many notes
    // doing the same, every reference and label reading "1": each reference
    // pairs with the note right after it.
    fixtures::TreeBuilder tree;
    std::size_t constexpr pairs = testkit::scaled_size(20000);
    std::vector<std::size_t> references;
    std::vector<std::size_t> notes;
    std::vector<std::size_t> labels;
    // References take the even MCIDs and labels the odd ones: pair 0 has 0 and 1, pair 1 has 2 and
    // 3. Each label hangs under its note, while the reference and the note are added without a
    // parent.
    for (std::size_t i = 0; i < pairs; ++i) {
        references.push_back(tree.add("Reference"));
        notes.push_back(tree.add("FENote"));
        labels.push_back(tree.add("Lbl", notes.back()));
        tree.mcid(references.back(), static_cast<std::int32_t>(2 * i));
        tree.mcid(labels.back(), static_cast<std::int32_t>(2 * i + 1));
    }
    // The modulo closes the loop, so the last reference names the first. References name
    // references and notes name notes, so no /Ref joins a reference to a note, and pairing is left
    // to the labels.
    for (std::size_t i = 0; i < pairs; ++i) {
        tree[references[i]].refs = {fixtures::object_of(references[(i + 1) % pairs])};
        tree[notes[i]].refs = {fixtures::object_of(notes[(i + 1) % pairs])};
    }
    auto document = fixtures::document_with(tree.take(), 1);
    // Gives each of the MCIDs its painted text, one sequence apiece. As all read "1", a search
    // that compared each reference with each note would have to go through pairs times pairs
    // combinations.
    for (std::size_t i = 0; i < 2 * pairs; ++i) {
        fixtures::add_sequence(
            document, 0, static_cast<std::int32_t>(i), static_cast<std::uint32_t>(i), capture::Box {0, 0, 10, 10}, "1");
    }
    for (SpeechPreset const preset : speech_presets) {
        // One item per sequence under each preset: at full scale 20,000 pairs give 40,000 items,
        // none lost and none doubled.
        EXPECT_EQ(build_speech(document, preset).items.size(), 2 * pairs) << speech::preset_name(preset);
    }
    auto const speech = build_speech(document, SpeechPreset::Structure);
    ASSERT_EQ(speech.items.size(), 2 * pairs);
    std::size_t linked = 0;
    for (auto const& item : speech.items) {
        // Counts both ends of a pair, which is why the total must reach twice the number of pairs.
        // A distance of 0 shows that each reference took the note right after it and not an
        // earlier or later one with the same label.
        linked += item.note && item.note->via == NoteVia::LabelMatch && item.note->items_apart == 0 ? 1U : 0U;
    }
    EXPECT_EQ(linked, 2 * pairs);

    // 20,000 links whose annotations the file does not hold: each is read
    // as an object with no target.
    fixtures::TreeBuilder linking;
    std::size_t constexpr links = testkit::scaled_size(20000);
    // Each link has one sequence and one object reference, numbered from 900000 up, that leads to
    // nothing in this document. All the references differ, so no two links share a lookup.
    for (std::size_t i = 0; i < links; ++i) {
        std::size_t const link = linking.add("Link");
        linking.mcid(link, static_cast<std::int32_t>(i));
        linking[link].kids.emplace_back(StructKidObject {raw::ObjRef {static_cast<std::uint32_t>(900000 + i), 0}, 0});
    }
    auto linked_document = fixtures::document_with(linking.take(), 1);
    for (std::size_t i = 0; i < links; ++i) {
        fixtures::add_sequence(linked_document, 0, static_cast<std::int32_t>(i), static_cast<std::uint32_t>(i),
            capture::Box {0, 0, 10, 10}, "go");
    }
    auto const link_speech = build_speech(linked_document, SpeechPreset::Structure);
    // Text and annotation are merged, so there is one item for each link and not two.
    ASSERT_EQ(link_speech.items.size(), links);
    // The last item stands for the rest: the subtype falls back to "object", with neither target
    // nor contents, and the text is kept.
    EXPECT_EQ(link_speech.items.back().link, (LinkInfo {"object", std::nullopt, std::nullopt}));
    EXPECT_EQ(link_speech.items.back().text, "go");

    // A list nested 5,000 levels deep (the parser stops real files at 200):
    // the walk stops too, and nothing overflows.
    fixtures::TreeBuilder deep;
    std::optional<std::size_t> parent;
    // Each level becomes the child of the one before, with L on even and LI on odd levels; the
    // first has no parent. Every level also has an MCID of its own, so an item can show how far
    // the walk got.
    for (std::size_t level = 0; level < 5000; ++level) {
        parent = deep.add(level % 2 == 0 ? "L" : "LI", parent);
        deep.mcid(*parent, static_cast<std::int32_t>(level));
    }
    auto lists = fixtures::document_with(deep.take(), 1);
    for (std::size_t level = 0; level < 5000; ++level) {
        fixtures::add_sequence(lists, 0, static_cast<std::int32_t>(level), static_cast<std::uint32_t>(level),
            capture::Box {0, 0, 10, 10}, "x");
    }
    // Only the bounds are checked, because the number of items depends on where the walk stops:
    // something must be read, and never more than one item for each of the 5,000 levels.
    for (SpeechPreset const preset : speech_presets) {
        auto const deep_speech = build_speech(lists, preset);
        EXPECT_FALSE(deep_speech.items.empty());
        EXPECT_LE(deep_speech.items.size(), 5000U);
    }
}

// The speech reads every page twice, once for the structure and once for
// the artifacts: with the captures kept, each page is captured once in all,
// by the load; a budget of a page or two captures most again on both passes.
TEST(SpeechTest, PagesAreCapturedOnceWhileTheBudgetHoldsThem)
{
    // Counts captures to see the cache at work, since the spoken items are meant to be the same
    // with or without it.
    constexpr std::size_t pages = 30;
    auto const bytes = testkit::generated_tag_tree(600, pages, testkit::TreeContent::Painted);
    // 1ull << 30 is 1,073,741,824 bytes, meant to hold all 30 pages. bytes is const and serves the
    // second load as well, so both documents come from the same file.
    auto kept = load_document("tagged.pdf", raw::Bytes(bytes), {}, LoadScope {.cache_budget = 1ull << 30});
    ASSERT_TRUE(kept.has_value());
    auto const spoken = build_speech(*kept, SpeechPreset::Structure);
    // Checked after the speech was built, so both of its passes must have been served from the
    // captures that the load made.
    EXPECT_EQ(kept->captured.captures(), pages);

    // The average size of a page, which is right only because all pages are still resident in kept
    // at this point. It turns the tight budget into a number of pages without a fixed byte count.
    std::uint64_t const page_size = kept->captured.resident_bytes() / pages;
    auto tight = load_document("tagged.pdf", raw::Bytes(bytes), {}, LoadScope {.cache_budget = 2 * page_size});
    ASSERT_TRUE(tight.has_value());
    // The budget may change the work done but not the result.
    EXPECT_EQ(build_speech(*tight, SpeechPreset::Structure).items, spoken.items);
    // The load accounts for the first 30 captures, so passing 60 means that the speech itself
    // captured more than 30. That is more than one pass could cause if it captured each page once.
    EXPECT_GT(tight->captured.captures(), 2 * pages);
}

} // namespace
} // namespace quorven::core
