// Word breaks in the text that the readers give, against the words that
// poppler's pdftotext finds on the same pages: producers that place words
// with TJ offsets or text moves instead of space glyphs must not have their
// words run together.

#include <quorven/core/document.h>
#include <quorven/core/speech.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/poppler.h>
#include <quorven/testing/process.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core {
namespace {

using Words = std::map<std::string, std::size_t, std::less<>>;

void add_words(Words& words, std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t const start = text.find_first_not_of(" \t\n\r\f\v", at);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t const end = std::min(text.find_first_of(" \t\n\r\f\v", start), text.size());
        ++words[std::string(text.substr(start, end - start))];
        at = end;
    }
}

struct Overlap {
    std::size_t pages = 0;
    // Words of pdftotext, and how many of them our text has too (each
    // occurrence matched once).
    std::size_t theirs = 0;
    std::size_t found = 0;
    // Our words, for the share of them that pdftotext has.
    std::size_t ours = 0;

    void add(Words const& mine, Words const& reference)
    {
        ++pages;
        for (auto const& [word, count] : reference) {
            theirs += count;
            if (auto const match = mine.find(word); match != mine.end()) {
                found += std::min(count, match->second);
            }
        }
        for (auto const& [word, count] : mine) {
            ours += count;
        }
    }
    [[nodiscard]] double recall() const
    {
        return theirs == 0 ? 1.0 : static_cast<double>(found) / static_cast<double>(theirs);
    }
    [[nodiscard]] double precision() const
    {
        return ours == 0 ? 1.0 : static_cast<double>(found) / static_cast<double>(ours);
    }
};

// The smallest share of pdftotext's words that each reader model's text
// holds over the corpus (recall), and of its own words that pdftotext has
// too (precision, which falls when words are split apart). The tagged
// models read only what the structure tree reaches, so they are measured on
// the files that have one. Joining glyph texts without word breaks gave
// recalls of 0.870 (tagged models) and 0.573 (paint order); with them the
// corpus gives 0.959 and 0.908, at precisions of 0.952 and 0.954.
struct Floor {
    SpeechPreset preset;
    double recall;
    double precision;
};
constexpr std::array<Floor, 4> floors {{
    {SpeechPreset::Structure, 0.95, 0.94},
    {SpeechPreset::AcrobatWindows, 0.95, 0.94},
    {SpeechPreset::FirefoxPdfJs, 0.95, 0.94},
    {SpeechPreset::ChromiumDefault, 0.89, 0.94},
}};

TEST(TextSpacingCorpusTest, ReaderWordsMatchPdftotext)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("pdftotext")) {
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    std::map<SpeechPreset, Overlap> overlaps;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        auto const pages = testkit::page_texts(entry.path);
        if (pages.empty()) {
            continue;
        }
        auto bytes = testkit::read_file(entry.path);
        if (!bytes) {
            continue;
        }
        auto const document = load_document(entry.file, std::move(*bytes));
        if (!document) {
            continue;
        }
        std::size_t const shared = std::min(pages.size(), document->captured.size());
        std::vector<Words> reference(shared);
        for (std::size_t page = 0; page < shared; ++page) {
            add_words(reference[page], pages[page]);
        }
        for (Floor const& floor : floors) {
            if (floor.preset != SpeechPreset::ChromiumDefault && !document->tags.root) {
                continue;
            }
            std::vector<Words> mine(shared);
            for (auto const& item : build_speech(*document, floor.preset).items) {
                // What is said, and the artifacts, which pdftotext extracts
                // too; content that an item says in other words is left out.
                bool const said = !item.skipped || std::holds_alternative<SkipArtifact>(*item.skipped);
                if (said && item.page && *item.page < shared) {
                    add_words(mine[*item.page], item.text);
                }
            }
            Overlap file;
            for (std::size_t page = 0; page < shared; ++page) {
                if (document->captured[page] && !reference[page].empty()) {
                    file.add(mine[page], reference[page]);
                }
            }
            if (std::getenv("QUORVEN_SPACING_DETAIL")) {
                std::cout << fmt::format("[spacing] {} {}: {} of {} words ({:.3f}), ours {} ({:.3f})\n",
                    speech::preset_name(floor.preset), entry.file, file.found, file.theirs, file.recall(), file.ours,
                    file.precision());
            }
            Overlap& total = overlaps[floor.preset];
            total.pages += file.pages;
            total.theirs += file.theirs;
            total.found += file.found;
            total.ours += file.ours;
        }
    }
    for (Floor const& floor : floors) {
        Overlap const& total = overlaps[floor.preset];
        std::cout << fmt::format(
            "[spacing] {}: {} pages, {} of pdftotext's {} words found ({:.3f}); {:.3f} of our {} words are theirs\n",
            speech::preset_name(floor.preset), total.pages, total.found, total.theirs, total.recall(),
            total.precision(), total.ours);
        EXPECT_GE(total.recall(), floor.recall) << speech::preset_name(floor.preset);
        EXPECT_GE(total.precision(), floor.precision) << speech::preset_name(floor.preset);
    }
}

} // namespace
} // namespace quorven::core
