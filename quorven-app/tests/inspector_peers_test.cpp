// The inspector's rows of real-world files against other readers: the
// Image rows of every painted image against poppler's pdfimages -list, the
// Font rows of every font against pdffonts, and the finding card of a real
// veraPDF run against veraPDF's own XML report. Every difference is listed;
// those with a known reason are kept in a table beside their test, any
// other fails.

#include "../../quorven-core/tests/corpus_differences.h"
#include "document_state.h"
#include "findings.h"
#include "gui_fixture.h"
#include "inspector/font_rows.h"
#include "inspector/image_rows.h"
#include "inspector/panel.h"

#include <quorven/core/findings.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/poppler.h>
#include <quorven/testing/process.h>
#include <quorven/testing/verapdf.h>
#include <quorven/verapdf/report.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace quorven::app::inspector {
namespace {

using core::testing::check_differences;
using core::testing::DifferenceKey;
using core::testing::for_each_listed_file;
using T = core::SelectionTarget;
using Differences = std::vector<std::pair<DifferenceKey, std::string>>;

std::string row_text(std::vector<RowSpec> const& rows, std::string_view key)
{
    auto const found = std::ranges::find(rows, key, &RowSpec::key);
    return found == rows.end() ? std::string {} : found->value;
}

// The filter names of a "Filter" row ("/FlateDecode /DCTDecode", "none").
std::vector<std::string> filter_names(std::string const& text)
{
    std::vector<std::string> names;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (word.starts_with('/')) {
            names.push_back(word.substr(1));
        }
    }
    return names;
}

// The images of a page's operators in paint order, as the Image section
// shows them.
std::vector<ImageFacts> painted_images(core::Document const& document, std::uint32_t page)
{
    std::vector<ImageFacts> images;
    auto const page_ref = document.captured[page];
    if (!page_ref) {
        return images;
    }
    for (std::uint32_t op = 0; op < page_ref->ops.size(); ++op) {
        if (auto facts = image_facts(document, T::Operator {page, op})) {
            images.push_back(std::move(*facts));
        }
    }
    return images;
}

// Images whose rows differ from pdfimages, with the reason. There are none.
std::map<DifferenceKey, std::string_view> const image_explained = {};

// For every image pdfimages lists as drawn on a page (its soft masks and
// masks are no operator's own), the Image rows of an operator of that page
// that paints it say its size, its colour space's family and its encoding
// as pdfimages does, and name its object. Inline images are matched in
// paint order; an image drawn from outside the page's content (an
// annotation's appearance, a pattern, a Type 3 glyph) has no operator of
// the page and is counted apart.
TEST(InspectorPeersTest, ImageRowsAgreeWithPdfimages)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!quorven::testkit::has_tool("pdfimages")) {
        GTEST_SKIP() << "pdfimages is not installed";
    }
    Differences differences;
    std::size_t compared = 0;
    std::size_t outside = 0;
    auto const pdfimages = [](auto const& path) { return quorven::testkit::pdfimages(path); };
    for_each_listed_file(pdfimages, [&](auto const& entry, auto const& theirs, core::Document const& document) {
        std::map<std::uint32_t, std::vector<ImageFacts>> pages;
        std::map<std::uint32_t, std::size_t> inline_seen;
        for (auto const& image : theirs) {
            if (image.type != "image" && image.type != "stencil") {
                continue;
            }
            std::uint32_t const page = image.page - 1;
            auto [found_page, added] = pages.try_emplace(page);
            if (added) {
                found_page->second = painted_images(document, page);
            }
            std::vector<ImageFacts> const& ours = found_page->second;
            auto const note = [&](std::uint32_t object, std::string column, std::string text) {
                differences.push_back({{entry.file, object, std::move(column)}, std::move(text)});
            };
            ImageFacts const* facts = nullptr;
            if (!image.object) {
                std::size_t const nth = inline_seen[page]++;
                std::size_t count = 0;
                for (ImageFacts const& candidate : ours) {
                    if (candidate.inline_image && count++ == nth) {
                        facts = &candidate;
                        break;
                    }
                }
                if (!facts) {
                    note(0, fmt::format("inline p{} #{}", image.page, nth), "no operator paints it");
                    continue;
                }
            } else {
                T const object = T::Object {*image.object};
                auto const found = std::ranges::find(ours, std::optional<T> {object}, &ImageFacts::object);
                if (found == ours.end()) {
                    auto const page_ref = document.captured[page];
                    bool const drawn
                        = page_ref && std::ranges::find(page_ref->images, *image.object) != page_ref->images.end();
                    if (drawn) {
                        note(image.object->num, "object", "the page draws it but no operator's rows name it");
                    } else {
                        ++outside;
                    }
                    continue;
                }
                facts = &*found;
            }
            ++compared;
            std::uint32_t const number = image.object ? image.object->num : 0;
            std::vector<RowSpec> const rows = image_rows(*facts);
            std::string const size = fmt::format("{} × {} px", image.width, image.height);
            if (row_text(rows, "Dimensions") != size) {
                note(number, "size", fmt::format("pdfimages {}, rows {}", size, row_text(rows, "Dimensions")));
            }
            if (!image.object) {
                if (rows.size() != 2 || row_text(rows, "Kind") != "inline image") {
                    note(number, "kind", "the rows of an inline image are not Dimensions and Kind alone");
                }
                continue;
            }
            if (row_text(rows, "Object") != core::target_key(T::Object {*image.object})) {
                note(number, "object", "rows name " + row_text(rows, "Object"));
            }
            std::string const space = row_text(rows, "ColorSpace");
            std::string const colour
                = space.empty() ? "-" : quorven::testkit::poppler_color(space.substr(0, space.find(" (")));
            if (colour != image.color) {
                note(number, "color", fmt::format("pdfimages {}, rows {}", image.color, space));
            }
            std::string const filters = row_text(rows, "Filter");
            if (quorven::testkit::poppler_encoding(filter_names(filters)) != image.encoding) {
                note(number, "enc", fmt::format("pdfimages {}, rows {}", image.encoding, filters));
            }
            if (row_text(rows, "Length").empty()) {
                note(number, "length", "no Length row");
            }
        }
    });
    std::cout << compared << " images compared, " << outside << " drawn from outside the pages' content, "
              << differences.size() << " differences\n";
    EXPECT_GT(compared, 300U);
    check_differences(differences, image_explained);
}

// The type pdffonts gives a font whose Font rows are these, but for
// "(OT)": poppler names simple fonts by their Subtype, or by the kind of
// program embedded when that says more, and Type 0 fonts by their
// descendant. The rows name the font file's key, not the program's own
// /Subtype, so an OpenType wrapper is not told apart.
std::string poppler_type_of(std::vector<RowSpec> const& rows)
{
    std::string const subtype_row = row_text(rows, "Subtype");
    std::size_t const dot = subtype_row.find(" · ");
    std::string const subtype = subtype_row.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
    std::string const descendant = dot == std::string::npos ? "" : subtype_row.substr(dot + std::string(" · ").size());
    std::string const embedded = row_text(rows, "Embedded");
    bool const compact = embedded.find("FontFile3") != std::string::npos;
    bool const truetype = embedded.find("FontFile2") != std::string::npos;
    if (subtype == "Type3") {
        return "Type 3";
    }
    if (subtype == "Type0") {
        if (descendant == "CIDFontType0") {
            return compact ? "CID Type 0C" : "CID Type 0";
        }
        return descendant == "CIDFontType2" ? "CID TrueType" : "unknown";
    }
    if (subtype == "Type1" || subtype == "MMType1") {
        return truetype ? "TrueType" : compact ? "Type 1C" : "Type 1";
    }
    return subtype == "TrueType" ? "TrueType" : "unknown";
}

// Differences between pdffonts and the Font rows that have a reason; each
// still occurs, or the test fails. The same files as the core's font rows:
// their cross-reference data is rebuilt by poppler and not by the object
// table.
std::map<DifferenceKey, std::string_view> const font_explained = {
    {{"structure/qpdf__bad4.pdf", 6, "object"}, "the xref table is malformed; poppler rebuilds it by scanning"},
    {{"structure/qpdf__bad5.pdf", 6, "object"}, "a short xref subsection and no trailer; poppler rebuilds it"},
    {{"structure/qpdf__append-xref-loop.pdf", 35, "object"}, "the /Prev chain loops; poppler rebuilds the table"},
};

// For every font of the corpus that pdffonts lists with its object, the
// Font rows say what pdffonts says of its type, name, embedding and subset
// tag.
TEST(InspectorPeersTest, FontRowsAgreeWithPdffonts)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!quorven::testkit::has_tool("pdffonts")) {
        GTEST_SKIP() << "pdffonts is not installed";
    }
    Differences differences;
    std::size_t compared = 0;
    auto const pdffonts = [](auto const& path) { return quorven::testkit::pdffonts(path); };
    for_each_listed_file(pdffonts, [&](auto const& entry, auto const& theirs, core::Document const& document) {
        for (auto const& font : theirs) {
            if (!font.object) {
                continue;
            }
            auto const note = [&](std::string column, std::string text) {
                differences.push_back({{entry.file, font.object->num, std::move(column)}, std::move(text)});
            };
            auto const facts = core::glyph::describe_font(document, std::nullopt, std::nullopt, *font.object);
            if (!facts) {
                note("object", "pdffonts reads a font dictionary where the object table has none");
                continue;
            }
            ++compared;
            std::vector<RowSpec> const rows = font_rows(*facts);
            std::string type = font.type;
            if (type.ends_with(" (OT)")) {
                type.resize(type.size() - std::string(" (OT)").size());
            }
            if (poppler_type_of(rows) != type) {
                note("type",
                    fmt::format("pdffonts {}, rows give {} (Subtype {}, Embedded {})", font.type, poppler_type_of(rows),
                        row_text(rows, "Subtype"), row_text(rows, "Embedded")));
            }
            std::string name = row_text(rows, "BaseFont");
            if (name.empty()) {
                name = "[none]";
            }
            if (name != font.name) {
                note("name", fmt::format("pdffonts {}, BaseFont {}", font.name, name));
            }
            std::string const embedded = row_text(rows, "Embedded");
            if ((embedded != "not embedded") != font.embedded) {
                note("emb", fmt::format("pdffonts {}, Embedded {}", font.embedded, embedded));
            }
            if (embedded.starts_with("subset") != font.subset) {
                note("sub", fmt::format("pdffonts {}, Embedded {}", font.subset, embedded));
            }
        }
    });
    std::cout << compared << " fonts compared, " << differences.size() << " differences\n";
    EXPECT_GT(compared, 200U);
    check_differences(differences, font_explained);
}

// One failed check as veraPDF's XML report writes it, read here with
// patterns rather than with the program's report reader.
struct ReportedCheck {
    std::string specification;
    std::string clause;
    std::string test;
    std::string description;
    std::string message;
};

// The text of an element: entities replaced, surrounding white space cut.
std::string xml_text(std::string text)
{
    std::size_t const first = text.find_first_not_of(" \t\r\n");
    text = first == std::string::npos ? std::string {}
                                      : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    for (auto const& [entity, character] : std::initializer_list<std::pair<std::string_view, std::string_view>> {
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, entity.size(), character);
        }
    }
    return text;
}

std::vector<ReportedCheck> failed_checks(std::string const& xml)
{
    std::vector<ReportedCheck> checks;
    static std::regex const rule_form(R"(<rule [^>]*>[\s\S]*?</rule>)");
    static std::regex const attribute(R"re((\w+)="([^"]*)")re");
    static std::regex const description(R"(<description>([\s\S]*?)</description>)");
    static std::regex const check_form(R"(<check status="failed">[\s\S]*?</check>)");
    static std::regex const message(R"(<errorMessage>([\s\S]*?)</errorMessage>)");
    for (auto rule = std::sregex_iterator(xml.begin(), xml.end(), rule_form); rule != std::sregex_iterator(); ++rule) {
        std::string const text = rule->str();
        std::string const head = text.substr(0, text.find('>'));
        std::map<std::string, std::string> attributes;
        for (auto it = std::sregex_iterator(head.begin(), head.end(), attribute); it != std::sregex_iterator(); ++it) {
            attributes[(*it)[1]] = (*it)[2];
        }
        std::smatch found;
        std::string const said = std::regex_search(text, found, description) ? xml_text(found[1]) : "";
        for (auto check = std::sregex_iterator(text.begin(), text.end(), check_form); check != std::sregex_iterator();
            ++check) {
            std::string const body = check->str();
            std::smatch error;
            checks.push_back({xml_text(attributes["specification"]), attributes["clause"], attributes["testNumber"],
                said, std::regex_search(body, error, message) ? xml_text(error[1]) : ""});
        }
    }
    return checks;
}

// A real veraPDF run over a tagged corpus file: each finding, selected with
// the Validation tab shown, names the rule and clause of veraPDF's report
// in the inspector's header and shows the report's description and
// message in the finding card.
TEST(InspectorPeersTest, FindingCardSaysWhatVerapdfReports)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    QUORVEN_SKIP_WITHOUT_VERAPDF();
    auto const corpus = quorven::testkit::corpus_dir();
    std::filesystem::path const file = *corpus / "tagged/verapdf_ua1__7.1-t03-fail-a.pdf";
    auto const xml = quorven::testkit::verapdf_ua1_report({file.string()});
    ASSERT_TRUE(xml) << xml.error();
    std::vector<ReportedCheck> const expected = failed_checks(*xml);
    ASSERT_FALSE(expected.empty()) << *xml;
    auto const report = verapdf::report::parse_report(*xml);
    ASSERT_TRUE(report) << verapdf::report_error_text(report.error());

    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
    auto bytes = quorven::testkit::read_file(file);
    ASSERT_TRUE(bytes);
    testkit::show_document(state, std::move(*bytes), file.filename().string());
    core::attach_validation(state.document->document, *report);
    auto const& findings = state.document->document.validation->findings;
    ASSERT_EQ(findings.size(), expected.size());
    state.navigator.tab = state::NavigatorTab::Validation;
    auto draw = [&] { show_inspector(state, {{0.0F, 0.0F}, {360.0F, 880.0F}}); };
    auto named = [](std::string_view name) {
        return std::ranges::any_of(
            platform::a11y::frame_nodes(), [&](platform::a11y::Node const& node) { return node.name == name; });
    };
    auto named_containing = [](std::string_view part) {
        return std::ranges::any_of(platform::a11y::frame_nodes(),
            [&](platform::a11y::Node const& node) { return node.name.find(part) != std::string::npos; });
    };
    for (std::size_t i = 0; i < findings.size(); ++i) {
        ReportedCheck const& check = expected[i];
        SCOPED_TRACE(fmt::format("{} {}-{}", check.specification, check.clause, check.test));
        EXPECT_EQ(findings[i].rule, fmt::format("{} {}-{}", check.specification, check.clause, check.test));
        findings::select_finding(state, static_cast<std::uint32_t>(i));
        gui.frame(draw);
        EXPECT_TRUE(named_containing(fmt::format(" \u00B7 rule {}-{} \u00B7 ", check.clause, check.test)));
        EXPECT_TRUE(named("Requirement: " + check.description));
        if (!check.message.empty()) {
            EXPECT_TRUE(named("Message: " + check.message));
        }
    }
}

} // namespace
} // namespace quorven::app::inspector
