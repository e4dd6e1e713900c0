// `info` on every real-world file: valid JSON with the keys in their fixed
// order, and the page count, header version and encryption that pdfinfo and
// qpdf report for the files they open.

#include <quorven/testing/corpus.h>
#include <quorven/testing/process.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <string_view>

namespace {

using namespace quorven::testkit;

// Files whose header version differs from pdfinfo's, which reports the
// catalog's /Version when it is newer (ISO 32000-1, 7.7.2).
std::map<std::string_view, std::string_view> const version_exceptions {
    {"structure/pdf20ex__PDF_2.0_via_incremental_save.pdf", "the catalog's /Version is 2.0"},
    {"multipage/plumber__federal-register-2020-17221.pdf", "the catalog's /Version is 1.5"},
};

// Files whose page count differs from pdfinfo's, with the reason.
std::map<std::string_view, std::string_view> const page_count_exceptions {
    {"structure/pdfdiff__UnknownFilter-xrefstm.pdf",
        "its only xref stream has an unknown filter; neither MuPDF nor the raw reader finds the page tree, poppler "
        "rebuilds the table by scanning"},
    {"structure/qpdf__append-xref-loop.pdf",
        "the /Prev chain loops before the table that locates the page tree; MuPDF finds no pages either, poppler "
        "rebuilds by scanning"},
};

// Takes the value after the first "field:" in the output, without its leading spaces and up to the
// line's end: "Pages:   12\n" gives "12". A field that does not occur gives nullopt, while one
// with nothing before its line break gives an empty string.
std::optional<std::string> pdfinfo_field(std::string const& output, std::string_view field)
{
    auto const at = output.find(std::string(field) + ":");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    auto const start = output.find_first_not_of(' ', at + field.size() + 1);
    return output.substr(start, output.find('\n', start) - start);
}

TEST(InfoCorpusTest, SummariesAgreeWithPdfinfoAndQpdf)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    std::vector<std::string> const keys {"name", "byte_len", "header_version", "header_offset", "page_count",
        "object_count", "revision_count", "encrypted", "engine_error", "diagnostics"};
    // The key order is tested even without these tools; the comparisons need both of them.
    bool const tools = has_tool("pdfinfo") && has_tool("qpdf");
    for (auto const& entry : corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const info = run_tool({QUORVEN_CLI_PATH, "info", entry.path.string()});
        ASSERT_TRUE(info);
        ASSERT_EQ(info->exit_code, 0) << info->err;
        // The ordered type keeps members as they were printed, where plain json would sort them by
        // name and hide a change of order. With exceptions off, bad input gives a discarded value,
        // so the assertion below can show the output.
        auto const json = nlohmann::ordered_json::parse(info->out, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << "not JSON: " << info->out.substr(0, 200);
        std::vector<std::string> seen;
        for (auto const& item : json.items()) {
            seen.push_back(item.key());
        }
        EXPECT_EQ(seen, keys);
        if (!tools) {
            continue;
        }

        auto const encrypted = run_tool({"qpdf", "--is-encrypted", entry.path.string()});
        // With this option qpdf exits with 0 for an encrypted file and 2 for one that is not.
        // Other statuses answer neither way and are left out of the comparison.
        if (encrypted && (encrypted->exit_code == 0 || encrypted->exit_code == 2)) {
            EXPECT_EQ(json["encrypted"].get<bool>(), encrypted->exit_code == 0);
        }

        auto const pdfinfo = run_tool({"pdfinfo", entry.path.string()});
        // A file that pdfinfo cannot open, such as one needing a password, gives nothing to
        // compare; its keys and encryption have been checked by now.
        if (!pdfinfo || pdfinfo->exit_code != 0) {
            continue;
        }
        auto const pages = pdfinfo_field(pdfinfo->out, "Pages");
        if (pages && !page_count_exceptions.contains(entry.file)) {
            // The field is text, so the count is turned into text too: 12 must match "12".
            EXPECT_EQ(std::to_string(json["page_count"].get<std::uint64_t>()), *pages);
        }
        auto const version = pdfinfo_field(pdfinfo->out, "PDF version");
        if (version && !version_exceptions.contains(entry.file)) {
            EXPECT_EQ(json["header_version"].get<std::string>(), *version);
        }
    }
}

TEST(InfoCorpusTest, NotAPdfIsAnError)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    // The corpus's own manifest serves as an existing, readable file that is not a PDF.
    auto const manifest = *corpus_dir() / "MANIFEST.tsv";
    auto const info = run_tool({QUORVEN_CLI_PATH, "info", manifest.string()});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->exit_code, 1);
    EXPECT_TRUE(info->out.empty());
    // A search from the back limited to position 0 can match only there, which makes this a prefix
    // test.
    EXPECT_EQ(info->err.rfind("error: ", 0), 0u) << info->err;
    EXPECT_NE(info->err.find("not a PDF"), std::string::npos) << info->err;
}

} // namespace
