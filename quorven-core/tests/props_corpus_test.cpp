// The inspector rows of real-world files against other readers: the font
// rows against the columns of poppler's pdffonts, and the stream rows of
// object facts against the data qpdf decodes. Every difference is listed;
// those with a known reason are kept in a table beside their test, any
// other fails.

#include <quorven/core/props.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/poppler.h>
#include <quorven/testing/process.h>

#include "corpus_differences.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quorven::core {
namespace {

using testing::check_differences;
using testing::DifferenceKey;
using testing::for_each_listed_file;
using testing::load_entry;
using testkit::CorpusEntry;

std::string row_value(std::vector<PropGroup> const& groups, std::string_view group, std::string_view key)
{
    for (auto const& found : groups) {
        if (found.name == group) {
            for (auto const& row : found.rows) {
                if (row.key == key) {
                    return row.value;
                }
            }
        }
    }
    return {};
}

// The font type pdffonts gives a font whose rows are these: poppler names
// simple fonts by their Subtype, or by the kind of program embedded when
// that says more (a compact font, an OpenType wrapper), and Type 0 fonts by
// their descendant.
std::string poppler_type_of(std::vector<PropGroup> const& groups)
{
    auto const subtype = row_value(groups, "Font", "Subtype");
    auto const program = row_value(groups, "Font", "Font program");
    bool const compact = program.starts_with("FontFile3");
    bool const open_type = program.starts_with("FontFile3 /OpenType");
    if (subtype == "Type3") {
        return "Type 3";
    }
    if (subtype == "Type0") {
        auto const descendant = row_value(groups, "Descendant font", "Subtype");
        if (descendant == "CIDFontType0") {
            return open_type ? "CID Type 0C (OT)" : compact ? "CID Type 0C" : "CID Type 0";
        }
        if (descendant == "CIDFontType2") {
            return open_type ? "CID TrueType (OT)" : "CID TrueType";
        }
        return "unknown";
    }
    if (subtype == "Type1" || subtype == "MMType1") {
        if (program.starts_with("FontFile2")) {
            return "TrueType";
        }
        return open_type ? "Type 1C (OT)" : compact ? "Type 1C" : "Type 1";
    }
    if (subtype == "TrueType") {
        return open_type ? "TrueType (OT)" : "TrueType";
    }
    return "unknown";
}

std::string yes_no(bool value)
{
    return value ? "yes" : "no";
}

// Differences between pdffonts and the font rows that have a reason; each
// still occurs, or the test fails.
std::map<DifferenceKey, std::string_view> const font_explained = {
    {{"structure/qpdf__bad4.pdf", 6, "object"},
        "the xref table is malformed; the object table keeps what the sections list, poppler rebuilds it by scanning"},
    {{"structure/qpdf__bad5.pdf", 6, "object"},
        "a short xref subsection and no trailer; the object table keeps what the sections list, poppler rebuilds it"},
    {{"structure/qpdf__append-xref-loop.pdf", 35, "object"},
        "the /Prev chain loops; the object table keeps the sections read before the loop, poppler rebuilds it"},
};

// For every font of the corpus, the font rows say what pdffonts says about
// its Subtype (pdffonts' type), BaseFont (its name), embedding, subset tag
// and /ToUnicode map. A Type 3 font's glyph procedures count as embedded for
// poppler; the rows say "n/a" and have no subset row, which poppler's "no"
// matches.
TEST(FontRowsCorpusTest, AgreeWithPdffonts)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("pdffonts")) {
        GTEST_SKIP() << "pdffonts is not installed";
    }
    std::vector<std::pair<DifferenceKey, std::string>> differences;
    std::size_t compared = 0;
    std::size_t direct = 0;
    auto const pdffonts = [](std::filesystem::path const& path) { return testkit::pdffonts(path); };
    for_each_listed_file(pdffonts, [&](CorpusEntry const& entry, auto const& theirs, Document const& document) {
        for (auto const& font : theirs) {
            if (!font.object) {
                ++direct;
                continue;
            }
            auto const note = [&](std::string column, std::string text) {
                differences.push_back({{entry.file, font.object->num, std::move(column)}, std::move(text)});
            };
            auto const found = document.objects.objects.find(*font.object);
            raw::Dict const* dict = nullptr;
            if (found != document.objects.objects.end()) {
                if (auto const* plain = found->second.object.as_dict()) {
                    dict = plain;
                } else if (auto const* stream = found->second.object.as_stream()) {
                    dict = &stream->dict;
                }
            }
            if (!dict) {
                note("object", "pdffonts reads a font dictionary where the object table has none");
                continue;
            }
            ++compared;
            auto const groups = props::font_dict_rows(document.objects, *dict);
            auto const type = poppler_type_of(groups);
            if (type != font.type) {
                note("type",
                    fmt::format("pdffonts {}, rows give {} (Subtype {}, program {})", font.type, type,
                        row_value(groups, "Font", "Subtype"), row_value(groups, "Font", "Font program")));
            }
            auto base_font = row_value(groups, "Font", "BaseFont");
            if (base_font.empty()) {
                base_font = "[none]";
            }
            if (base_font != font.name) {
                note("name", fmt::format("pdffonts {}, BaseFont {}", font.name, base_font));
            }
            auto const embedded = row_value(groups, "Font", "Embedded");
            bool const ours_embedded = embedded == "yes" || embedded.starts_with("n/a");
            if (ours_embedded != font.embedded) {
                note("emb", fmt::format("pdffonts {}, Embedded {}", yes_no(font.embedded), embedded));
            }
            auto const subset = row_value(groups, "Font", "Subset");
            bool const ours_subset = !subset.empty() && subset != "no";
            if (ours_subset != font.subset) {
                note("sub", fmt::format("pdffonts {}, Subset {}", yes_no(font.subset), subset));
            }
            auto const to_unicode = row_value(groups, "Font", "ToUnicode");
            if (to_unicode.starts_with("yes") != font.to_unicode) {
                note("uni", fmt::format("pdffonts {}, ToUnicode {}", yes_no(font.to_unicode), to_unicode));
            }
        }
    });
    std::cout << compared << " fonts compared, " << direct << " direct fonts without an object left out, "
              << differences.size() << " differences\n";
    EXPECT_GT(compared, 200U);
    check_differences(differences, font_explained);
}

// What qpdf says about one stream object: the /Filter names of the
// dictionary it prints and the data it decodes.
struct QpdfStream {
    std::vector<std::string> filters;
    // Nothing when qpdf could not decode the data.
    std::optional<std::string> data;
    // True when qpdf warned (about the file or the stream).
    bool warned = false;
};

std::optional<QpdfStream> qpdf_stream(std::filesystem::path const& path, raw::ObjRef object)
{
    auto const id = fmt::format("--show-object={},{}", object.num, object.generation);
    auto const shown = testkit::run_tool({"qpdf", id, path.string()});
    if (!shown || (shown->exit_code != 0 && shown->exit_code != 3)) {
        return std::nullopt;
    }
    QpdfStream stream;
    static std::regex const filter_name(R"(/Filter\s*(/[^\s/\[\]<>]+|\[([^\]]*)\]))");
    std::smatch match;
    if (std::regex_search(shown->out, match, filter_name)) {
        std::string const names = match[2].matched ? std::string(match[2]) : std::string(match[1]);
        std::istringstream words(names);
        for (std::string word; words >> word;) {
            stream.filters.push_back(word);
        }
    }
    auto const filtered = testkit::run_tool({"qpdf", id, "--filtered-stream-data", path.string()});
    if (!filtered) {
        return std::nullopt;
    }
    // Status 3 is success with warnings, which damaged files always give.
    stream.warned = filtered->exit_code == 3;
    if (filtered->exit_code == 0 || filtered->exit_code == 3) {
        stream.data = filtered->out;
    }
    return stream;
}

// The streams of one file to compare: the first stream with a /Filter and
// the first without one, then the others in object order.
std::vector<raw::ObjRef> streams_of(Document const& document)
{
    std::vector<raw::ObjRef> filtered;
    std::vector<raw::ObjRef> plain;
    for (auto const& [reference, object] : document.objects.objects) {
        if (auto const* stream = object.object.as_stream()) {
            (stream->dict.get("Filter") ? filtered : plain).push_back(reference);
        }
    }
    std::vector<raw::ObjRef> order;
    if (!filtered.empty()) {
        order.push_back(filtered.front());
    }
    if (!plain.empty()) {
        order.push_back(plain.front());
    }
    for (auto const& list : {filtered, plain}) {
        for (std::size_t i = 1; i < list.size(); ++i) {
            order.push_back(list[i]);
        }
    }
    return order;
}

// Differences between qpdf and the stream rows that have a reason; each
// still occurs, or the test fails.
constexpr std::string_view recovered_length
    = "/Length is missing or wrong; the data is taken up to endstream without the "
      "end-of-line marker before it, which qpdf's recovered length keeps";
std::map<DifferenceKey, std::string_view> const stream_explained = {
    {{"structure/opf__T03_007_offset_wrong.pdf", 4, "length"}, recovered_length},
    {{"structure/opf__T03_001_no-cross-reference-table.pdf", 4, "length"}, recovered_length},
    {{"structure/pdfium__parser_rebuildxref_correct.pdf", 6, "length"}, recovered_length},
    {{"structure/opf__T04_018_trailer-no-xref-byte-offset.pdf", 4, "length"}, recovered_length},
    {{"structure/opf__T02-02_004_page-tree-non-existing-object-as-kid.pdf", 4, "length"}, recovered_length},
    {{"structure/opf__T04_006_premature-EOF.pdf", 4, "length"}, recovered_length},
    {{"structure/qpdf__bad22.pdf", 4, "length"}, recovered_length},
};

// For 50 streams of the corpus, taken from as many files as possible (one a
// file, then a second from each, and so on), the
// "Filters" row lists the dictionary's /Filter names as qpdf prints them,
// and a stream the rows call complete decodes to as many bytes as qpdf's
// filtered data. A stream the rows call incomplete has a filter the
// decoders do not apply (image codecs and Crypt, which qpdf may apply), or
// data qpdf cannot decode cleanly either.
TEST(ObjectRowsCorpusTest, StreamsAgreeWithQpdf)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    std::vector<std::pair<CorpusEntry, std::vector<raw::ObjRef>>> candidates;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        auto const document = load_entry(entry);
        if (document) {
            candidates.emplace_back(entry, streams_of(*document));
        }
    }
    // One stream a file at a time, round after round.
    std::vector<std::pair<std::size_t, raw::ObjRef>> order;
    for (std::size_t round = 0;; ++round) {
        std::size_t const before = order.size();
        for (std::size_t file = 0; file < candidates.size(); ++file) {
            if (round < candidates[file].second.size()) {
                order.emplace_back(file, candidates[file].second[round]);
            }
        }
        if (order.size() == before) {
            break;
        }
    }

    std::set<std::string_view> const applied = {"FlateDecode", "LZWDecode", "ASCII85Decode", "ASCIIHexDecode",
        "RunLengthDecode", "Fl", "LZW", "A85", "AHx", "RL"};
    std::vector<std::pair<DifferenceKey, std::string>> differences;
    std::size_t loaded_file = SIZE_MAX;
    std::optional<Document> document;
    std::size_t compared = 0;
    std::size_t complete = 0;
    // Files qpdf refuses (no /Root, a user password) are passed over.
    std::size_t refused = 0;
    for (auto const& [file, reference] : order) {
        if (compared == 50) {
            break;
        }
        auto const& entry = candidates[file].first;
        SCOPED_TRACE(fmt::format("{} {} {} R", entry.file, reference.num, reference.generation));
        auto const theirs = qpdf_stream(entry.path, reference);
        if (!theirs) {
            ++refused;
            continue;
        }
        ++compared;
        if (loaded_file != file) {
            document = load_entry(entry);
            loaded_file = file;
        }
        ASSERT_TRUE(document);
        auto const note = [&](std::string column, std::string text) {
            differences.push_back({{entry.file, reference.num, std::move(column)}, std::move(text)});
        };
        auto const rows = inspector_rows(*document, SelectionTarget::Object {reference});
        ASSERT_TRUE(rows);
        auto const& groups = rows->groups;
        if (auto const error = row_value(groups, "Stream", "Decode error"); !error.empty()) {
            note("decode", "the rows give a decode error: " + error);
            continue;
        }
        auto const filters = row_value(groups, "Stream", "Filters");
        auto const expected_filters
            = theirs->filters.empty() ? std::string("none") : fmt::format("{}", fmt::join(theirs->filters, " "));
        if (filters != expected_filters) {
            note("filters", fmt::format("qpdf /Filter {}, rows {}", expected_filters, filters));
        }
        auto const decoded = row_value(groups, "Stream", "Decoded bytes");
        if (row_value(groups, "Stream", "Complete") == "yes") {
            ++complete;
            if (!theirs->data) {
                note("complete", fmt::format("rows complete with {} bytes, qpdf could not decode", decoded));
            } else if (decoded != std::to_string(theirs->data->size())) {
                note("length", fmt::format("rows {} bytes, qpdf {}", decoded, theirs->data->size()));
            }
            continue;
        }
        bool const unapplied = std::any_of(theirs->filters.begin(), theirs->filters.end(),
            [&](std::string const& name) { return !applied.contains(std::string_view(name).substr(1)); });
        if (!unapplied && theirs->data && !theirs->warned) {
            note("complete",
                fmt::format("rows incomplete at {} bytes, qpdf decodes {} bytes without a warning", decoded,
                    theirs->data->size()));
        }
    }
    std::cout << compared << " streams compared, " << complete << " complete, " << refused
              << " passed over where qpdf refuses the file, " << differences.size() << " differences\n";
    EXPECT_EQ(compared, 50U);
    EXPECT_GT(complete, 25U);
    check_differences(differences, stream_explained);
}

} // namespace
} // namespace quorven::core
