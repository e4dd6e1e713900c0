// Every real-world file through the raw load, checked against qpdf and
// poppler: the same result on every run, no error where qpdf finds the file
// sound, the same live objects as qpdf and the same header version as
// pdfinfo. The diagnostics of every file are kept in a golden file so that a
// change in what the load reports shows up in review.

#include <quorven/raw/document.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace quorven::raw {
namespace {

using testkit::CorpusEntry;

// Files where our load raises an error-severity finding although
// `qpdf --check` exits 0, with the reason the finding is right.
std::map<std::string_view, std::string_view> const errors_qpdf_accepts {
    {"structure/qpdf__leading-junk.pdf",
        "its offsets count from the header, 14 bytes in; qpdf shifts them silently, we report every one and the "
        "/Prev that leads nowhere"},
};

// Files whose live objects differ from qpdf's, with the reason. qpdf
// rebuilds the whole table by scanning whenever a section is damaged; we keep
// what the sections say and report the objects they miss as unreferenced.
std::map<std::string_view, std::string_view> const live_set_exceptions {
    {"structure/qpdf__bad4.pdf", "the table stops at a bad line; qpdf rebuilds it by scanning"},
    {"structure/qpdf__bad5.pdf", "the table stops at a bad entry; qpdf rebuilds it by scanning"},
    {"structure/pdfdiff__UnknownFilter-xrefstm.pdf",
        "the xref stream has an unknown filter, so its rows are unreadable; qpdf rebuilds by scanning"},
    {"structure/qpdf__append-xref-loop.pdf", "the /Prev chain loops before the base table; qpdf rebuilds by scanning"},
    {"structure/qpdf__leading-junk.pdf",
        "offsets count from the header; the main table lies above the first-page table, beyond the /Prev repair"},
};

// Files whose header version differs from pdfinfo's, which reports the
// catalog's /Version when it is newer (ISO 32000-1, 7.7.2).
std::map<std::string_view, std::string_view> const version_exceptions {
    {"structure/pdf20ex__PDF_2.0_via_incremental_save.pdf", "the catalog's /Version is 2.0"},
    {"multipage/plumber__federal-register-2020-17221.pdf", "the catalog's /Version is 1.5"},
};

std::string describe(RawDocument const& raw)
{
    std::string text = fmt::format("header {} at {}\n", version_text(raw.header), raw.header.offset);
    for (auto const& revision : raw.revisions) {
        text += fmt::format(
            "revision {} [{}..{}] {} entries\n", revision.index, revision.start, revision.end, revision.entries.size());
    }
    for (auto const& diagnostic : raw.diagnostics) {
        text += fmt::format("{} [{}..{}] {}\n", diagnostic_code(diagnostic.kind), diagnostic.span.start,
            diagnostic.span.end, diagnostic_message(diagnostic));
    }
    for (auto const& reference : document::live_object_refs(raw)) {
        text += fmt::format("{} {}\n", reference.num, reference.generation);
    }
    return text;
}

// One line per file: the codes raised and how often.
std::string diagnostics_line(CorpusEntry const& entry, RawDocument const& raw)
{
    std::map<std::string_view, int> counts;
    for (auto const& diagnostic : raw.diagnostics) {
        ++counts[diagnostic_code(diagnostic.kind)];
    }
    std::string line = entry.file;
    for (auto const& [code, count] : counts) {
        line += fmt::format("\t{}={}", code, count);
    }
    return line;
}

// Object numbers only: qpdf also lists older generations of an object that
// a newer revision has replaced, which are not alive in the newest revision.
std::optional<std::set<std::uint32_t>> qpdf_live_objects(std::filesystem::path const& path)
{
    auto const listed = testkit::qpdf_show_xref(path);
    if (!listed) {
        return std::nullopt;
    }
    std::set<std::uint32_t> objects;
    for (auto const& entry : *listed) {
        objects.insert(entry.number);
    }
    return objects;
}

std::optional<std::string> pdfinfo_version(std::filesystem::path const& path)
{
    auto const result = testkit::run_tool({"pdfinfo", path.string()});
    if (!result || result->exit_code != 0) {
        return std::nullopt;
    }
    auto const at = result->out.find("PDF version:");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    auto const start = result->out.find_first_not_of(' ', at + 12);
    return result->out.substr(start, result->out.find('\n', start) - start);
}

std::string format_set(std::set<std::uint32_t> const& objects)
{
    std::string text;
    for (auto number : objects) {
        text += fmt::format("{} ", number);
    }
    return text;
}

TEST(CorpusLoadTest, MatchesQpdfAndPoppler)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    bool const tools = testkit::has_tool("qpdf") && testkit::has_tool("pdfinfo");
    std::string golden;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const bytes = testkit::read_file(entry.path);
        ASSERT_TRUE(bytes);
        auto const shared = share_bytes(*bytes);
        auto const first = document::load(shared);
        auto const second = document::load(shared);
        ASSERT_EQ(first.has_value(), second.has_value());
        if (!first) {
            golden += entry.file + "\tnot-a-pdf\n";
            continue;
        }
        EXPECT_EQ(describe(*first), describe(*second)) << "two loads of the same bytes differ";
        golden += diagnostics_line(entry, *first) + "\n";

        if (entry.qpdf_check_exit == 0 && !errors_qpdf_accepts.contains(entry.file)) {
            for (auto const& diagnostic : first->diagnostics) {
                EXPECT_NE(diagnostic_severity(diagnostic), Severity::Error)
                    << diagnostic_code(diagnostic.kind) << ": " << diagnostic_message(diagnostic);
            }
        }
        if (!tools) {
            continue;
        }
        if (auto const expected = qpdf_live_objects(entry.path);
            expected && !live_set_exceptions.contains(entry.file)) {
            std::set<std::uint32_t> ours;
            for (auto const& reference : document::live_object_refs(*first)) {
                ours.insert(reference.num);
            }
            if (ours != *expected) {
                std::set<std::uint32_t> only_ours;
                std::set<std::uint32_t> only_qpdf;
                std::ranges::set_difference(ours, *expected, std::inserter(only_ours, only_ours.end()));
                std::ranges::set_difference(*expected, ours, std::inserter(only_qpdf, only_qpdf.end()));
                ADD_FAILURE() << "live objects differ from qpdf's; only ours: " << format_set(only_ours)
                              << " only qpdf's: " << format_set(only_qpdf);
            }
        }
        if (auto const version = pdfinfo_version(entry.path); version && !version_exceptions.contains(entry.file)) {
            EXPECT_EQ(version_text(first->header), *version);
        }
    }

    // The golden file lists the findings of every file; set
    // QUORVEN_UPDATE_GOLDEN=1 to rewrite it after a deliberate change.
    std::filesystem::path const golden_path = QUORVEN_RAW_TEST_DATA "/corpus_diagnostics.tsv";
    if (std::getenv("QUORVEN_UPDATE_GOLDEN")) {
        std::ofstream(golden_path) << golden;
        return;
    }
    std::ifstream stored(golden_path);
    std::stringstream contents;
    contents << stored.rdbuf();
    EXPECT_EQ(contents.str(), golden) << "the findings differ from " << golden_path
                                      << "; rerun with QUORVEN_UPDATE_GOLDEN=1 if the change is meant";
}

} // namespace
} // namespace quorven::raw
