// Acceptance test against qpdf: corpus files are rewritten by qpdf (once with
// cross-reference streams, once with classic tables) and the entries we read
// from the rewritten file's newest section must be exactly those that
// `qpdf --show-xref` lists. qpdf lists in-use and compressed objects (the
// cross-reference stream itself included) and leaves free ones out.

#include "scan.h"
#include "xref/chain.h"
#include "xref/startxref.h"

#include <quorven/testing/corpus.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace quorven::raw {
namespace {

namespace fs = std::filesystem;

// qpdf's text for one entry, keyed by object number.
std::map<std::uint32_t, std::string> qpdf_lines(std::vector<testkit::QpdfXrefEntry> const& entries)
{
    std::map<std::uint32_t, std::string> lines;
    for (testkit::QpdfXrefEntry const& entry : entries) {
        lines[entry.number] = testkit::qpdf_xref_line(entry);
    }
    return lines;
}

// Our entries in qpdf's words: the entry that counts for each number (the
// first, except that a free entry gives way to a later used one).
std::map<std::uint32_t, std::string> our_lines(Revision const& revision)
{
    std::map<std::uint32_t, XrefEntry const*> counting;
    for (XrefEntry const& entry : revision.entries) {
        auto [it, inserted] = counting.try_emplace(entry.number, &entry);
        if (!inserted && it->second->is_free() && !entry.is_free()) {
            it->second = &entry;
        }
    }
    std::map<std::uint32_t, std::string> lines;
    for (auto const& [number, entry] : counting) {
        testkit::QpdfXrefEntry listed {.number = number, .generation = entry->generation};
        if (auto const* used = entry->in_use()) {
            listed.offset_or_stream = used->offset;
        } else if (auto const* packed = entry->compressed()) {
            listed.compressed = true;
            listed.offset_or_stream = packed->stream;
            listed.index = packed->index;
        } else {
            continue;
        }
        lines[number] = testkit::qpdf_xref_line(listed);
    }
    return lines;
}

// Runs qpdf with `args`, its output discarded. The exit status, or -1 when
// it could not be run.
int qpdf_exit_status(std::vector<std::string> args)
{
    args.insert(args.begin(), "qpdf");
    auto const result = testkit::run_tool(args);
    return result ? result->exit_code : -1;
}

TEST(XrefQpdfTest, NewestSectionMatchesQpdfShowXref)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    testkit::ScratchDir const temp("quorven-xref");
    ASSERT_FALSE(temp.path().empty());
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }

    struct Rewrite {
        char const* name;
        std::vector<std::string> options;
        bool streams;
    };
    Rewrite const rewrites[] = {
        {"xref streams", {"--object-streams=generate"}, true},
        {"xref tables", {"--qdf", "--object-streams=disable"}, false},
    };

    std::size_t compared = 0;
    for (testkit::CorpusEntry const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf() || entry.has_feature("encryption") || entry.subcategory.starts_with("encrypted")) {
            continue;
        }
        for (Rewrite const& rewrite : rewrites) {
            SCOPED_TRACE(entry.file + " (" + rewrite.name + ")");
            fs::path const out = temp.path() / "out.pdf";
            std::vector<std::string> args = rewrite.options;
            args.push_back(entry.path.string());
            args.push_back(out.string());
            int const written = qpdf_exit_status(args);
            // 3 means written with warnings; anything else: qpdf gave up.
            if (written != 0 && written != 3) {
                continue;
            }
            auto const listed = testkit::qpdf_show_xref(out);
            if (!listed) {
                continue;
            }

            auto const bytes = testkit::read_file(out);
            ASSERT_TRUE(bytes.has_value());
            ScannedHeaders const scanned = scan::scan_object_headers(*bytes);
            auto const startxref = startxref::find_startxref(*bytes);
            RawDiagnostics diagnostics;
            chain::ChainResult const chain = chain::read_revisions(*bytes, scanned, startxref, diagnostics);
            EXPECT_TRUE(diagnostics.empty())
                << diagnostics.size() << " findings, the first of kind " << static_cast<int>(diagnostics.front().kind);
            ASSERT_FALSE(chain.revisions.empty());
            Revision const& newest = chain.revisions.back();
            EXPECT_EQ(std::holds_alternative<SectionStream>(newest.kind), rewrite.streams);
            EXPECT_EQ(our_lines(newest), qpdf_lines(*listed));
            ++compared;
        }
    }
    EXPECT_GT(compared, 0u);
    std::cout << "compared " << compared << " rewritten files with qpdf\n";
}

} // namespace
} // namespace quorven::raw
