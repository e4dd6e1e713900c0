#pragma once

// Access to the corpus of real-world files that lives beside the checkout
// (never in it), listed in its MANIFEST.tsv. Tests skip themselves when the
// corpus is absent.

#include <quorven/raw/object.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::testkit {

// One row of MANIFEST.tsv.
struct CorpusEntry {
    // Path relative to the corpus folder, as the manifest writes it.
    std::string file;
    std::filesystem::path path;
    std::uint64_t bytes = 0;
    std::string category;
    std::string subcategory;
    // Page count qpdf reports; nothing when qpdf could not open the file.
    std::optional<std::uint64_t> pages_qpdf;
    // Exit code of `qpdf --check` (0 sound, 2 errors, 3 warnings); nothing
    // for a crash or a file qpdf was not run on.
    std::optional<int> qpdf_check_exit;
    // Space-separated facts such as "PDF-1.5", "xref-streams=1", "objstm=1".
    std::string features;

    // True when a feature word equals `word` or starts with `word` and "=".
    [[nodiscard]] bool has_feature(std::string_view word) const;
    // True for the PDF files (the manifest also lists validation profiles).
    [[nodiscard]] bool is_pdf() const;
};

// The corpus folder: the QUORVEN_CORPUS_DIR environment variable when set,
// otherwise the folder the build was configured with; nothing when neither
// holds a MANIFEST.tsv.
[[nodiscard]] std::optional<std::filesystem::path> corpus_dir();

// Every row of the manifest in its order; empty when the corpus is absent or
// the manifest cannot be read.
[[nodiscard]] std::vector<CorpusEntry> corpus_entries();

// The PDF files of the corpus, largest first (by the manifest's byte
// count), at most `count` of them; empty when the corpus is absent.
[[nodiscard]] std::vector<CorpusEntry> largest_corpus_pdfs(std::size_t count);

// The PDF files of the corpus's "tagged" category, in manifest order.
[[nodiscard]] std::vector<CorpusEntry> tagged_corpus_pdfs();

// The largest PDF file of the corpus whose features say it is tagged;
// nothing when the corpus is absent or has none.
[[nodiscard]] std::optional<CorpusEntry> largest_tagged_corpus_pdf();

// The whole file, or nothing when it cannot be read.
[[nodiscard]] std::optional<raw::Bytes> read_file(std::filesystem::path const& path);

// The whole file as shared bytes, the form the loaders take; null when it
// cannot be read.
[[nodiscard]] raw::SharedBytes read_shared(std::filesystem::path const& path);

} // namespace quorven::testkit

// Inside a GoogleTest test body: skips the test, with a message, when the
// corpus is absent.
#define QUORVEN_SKIP_WITHOUT_CORPUS()                                                                                  \
    do {                                                                                                               \
        if (!::quorven::testkit::corpus_dir()) {                                                                       \
            GTEST_SKIP() << "corpus not found: set QUORVEN_CORPUS_DIR to the folder that holds MANIFEST.tsv";          \
        }                                                                                                              \
    } while (false)
