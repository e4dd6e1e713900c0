/*
 * Reads the test corpus through its tab-separated MANIFEST.tsv and hands tests the entries they
 * ask for. `corpus_dir` decides which folder counts, `corpus_entries` turns its manifest into
 * `CorpusEntry` values, and the selectors after it filter or rank that list. Nothing is cached, so
 * each selector reads the manifest again. A missing corpus shows up as an empty result, not as an
 * error.
 */
#include <quorven/testing/corpus.h>

#include <algorithm>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

namespace quorven::testkit {

namespace {

// Keeps empty fields, which holds columns in place: "a\t\tb" gives "a", "" and "b", and an empty
// line gives one empty field. The views point into the caller's text and last only as long as it
// does.
std::vector<std::string_view> split(std::string_view line, char separator)
{
    std::vector<std::string_view> fields;
    while (true) {
        auto const at = line.find(separator);
        fields.push_back(line.substr(0, at));
        if (at == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(at + 1);
    }
}

// Accepts a number only when it fills the whole text: "12" gives 12, while "12x", " 12", "" and a
// value too large for T give nothing.
template<typename T>
std::optional<T> parse_number(std::string_view text)
{
    T value {};
    auto const* end = text.data() + text.size();
    auto const result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc {} || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

// The error_code overload keeps an unreadable folder from throwing; it just counts as having no
// manifest.
bool has_manifest(std::filesystem::path const& folder)
{
    std::error_code error;
    return std::filesystem::is_regular_file(folder / "MANIFEST.tsv", error);
}

} // namespace

// Matches a whole feature or the part before its '=': "fonts" matches "fonts" and "fonts=3" but
// not "fontset". The length test comes first so that the index after the word stays inside the
// feature.
bool CorpusEntry::has_feature(std::string_view word) const
{
    for (auto feature : split(features, ' ')) {
        if (feature == word
            || (feature.size() > word.size() && feature.starts_with(word) && feature[word.size()] == '=')) {
            return true;
        }
    }
    return false;
}

// Compares two spellings only, so a name ending in ".Pdf" does not count.
bool CorpusEntry::is_pdf() const
{
    return path.extension() == ".pdf" || path.extension() == ".PDF";
}

// A non-empty environment variable is final: if its folder has no manifest the result is nothing,
// without falling back to the folder compiled in through the macro of the same name.
std::optional<std::filesystem::path> corpus_dir()
{
    if (auto const* from_environment = std::getenv("QUORVEN_CORPUS_DIR"); from_environment && *from_environment) {
        std::filesystem::path folder(from_environment);
        if (has_manifest(folder)) {
            return folder;
        }
        return std::nullopt;
    }
    std::filesystem::path folder(QUORVEN_CORPUS_DIR);
    if (has_manifest(folder)) {
        return folder;
    }
    return std::nullopt;
}

// Entries keep the manifest's order. Rows without a file name are skipped.
std::vector<CorpusEntry> corpus_entries()
{
    auto const folder = corpus_dir();
    if (!folder) {
        return {};
    }
    std::ifstream manifest(*folder / "MANIFEST.tsv");
    std::string line;
    if (!std::getline(manifest, line)) {
        return {};
    }
    // Columns are found by their header names, so that added columns do not
    // shift the ones read here.
    std::map<std::string, std::size_t, std::less<>> columns;
    auto const header = split(line, '\t');
    for (std::size_t i = 0; i < header.size(); ++i) {
        // With a repeated header name the first column wins, since emplace leaves an existing key
        // alone.
        columns.emplace(std::string(header[i]), i);
    }
    std::vector<CorpusEntry> entries;
    while (std::getline(manifest, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        // These views point into `line`, which the next getline overwrites, so text kept in an
        // entry is copied into strings.
        auto const fields = split(line, '\t');
        // An unknown column and a row too short to reach it both read as empty, so older or cut
        // manifests still load.
        auto field = [&](std::string_view name) -> std::string_view {
            auto const found = columns.find(name);
            if (found == columns.end() || found->second >= fields.size()) {
                return {};
            }
            return fields[found->second];
        };
        CorpusEntry entry;
        entry.file = std::string(field("file"));
        if (entry.file.empty()) {
            continue;
        }
        entry.path = *folder / entry.file;
        // An unreadable size becomes 0, whereas the qpdf columns below stay empty, so that "not
        // known" differs from a real 0.
        entry.bytes = parse_number<std::uint64_t>(field("bytes")).value_or(0);
        entry.category = std::string(field("category"));
        entry.subcategory = std::string(field("subcategory"));
        entry.pages_qpdf = parse_number<std::uint64_t>(field("pages_qpdf"));
        entry.qpdf_check_exit = parse_number<int>(field("qpdf_check_exit"));
        entry.features = std::string(field("features"));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// An empty file gives an empty buffer; nothing is returned only on failure.
std::optional<raw::Bytes> read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    raw::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return std::nullopt;
    }
    return bytes;
}

raw::SharedBytes read_shared(std::filesystem::path const& path)
{
    auto bytes = read_file(path);
    if (!bytes) {
        return nullptr;
    }
    return raw::share_bytes(std::move(*bytes));
}

// Non-PDF files go before the cut, so `count` counts PDFs only. The stable sort leaves files of
// equal size in manifest order, which makes the choice repeatable; a file of unknown size sorts as
// 0, at the end.
std::vector<CorpusEntry> largest_corpus_pdfs(std::size_t count)
{
    auto entries = corpus_entries();
    std::erase_if(entries, [](CorpusEntry const& entry) { return !entry.is_pdf(); });
    std::ranges::stable_sort(entries, [](CorpusEntry const& a, CorpusEntry const& b) { return a.bytes > b.bytes; });
    if (entries.size() > count) {
        entries.resize(count);
    }
    return entries;
}

std::vector<CorpusEntry> tagged_corpus_pdfs()
{
    auto entries = corpus_entries();
    std::erase_if(entries, [](CorpusEntry const& entry) { return !entry.is_pdf() || entry.category != "tagged"; });
    return entries;
}

// Goes by the text "tagged(" in the features, not by the category as `tagged_corpus_pdfs` does, so
// the two can pick from different files. On equal sizes the earlier entry stays.
std::optional<CorpusEntry> largest_tagged_corpus_pdf()
{
    std::optional<CorpusEntry> largest;
    for (auto& entry : corpus_entries()) {
        if (entry.is_pdf() && entry.features.find("tagged(") != std::string::npos
            && (!largest || entry.bytes > largest->bytes)) {
            largest = std::move(entry);
        }
    }
    return largest;
}

} // namespace quorven::testkit
