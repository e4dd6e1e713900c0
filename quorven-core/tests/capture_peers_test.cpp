// The capture of every corpus page against itself on one and on eight
// threads, and against poppler, an engine independent of ours: the text it
// reads in content order, and its word boxes.

#include <quorven/core/capture.h>
#include <quorven/core/engine.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/process.h>

#include "capture/pool.h"
#include "capture_digest.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core {
namespace {

using testkit::CorpusEntry;

struct CorpusCapture {
    CorpusEntry entry;
    raw::SharedBytes bytes;
    std::vector<std::optional<CapturedPage>> pages;
};

// Every corpus file that the engine opens, captured on `pool`.
std::vector<CorpusCapture> capture_corpus(capture::CapturePool& pool)
{
    std::vector<CorpusCapture> captures;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        auto bytes = testkit::read_file(entry.path);
        if (!bytes) {
            continue;
        }
        auto shared = raw::share_bytes(std::move(*bytes));
        auto engine = EngineDocument::open(shared);
        if (!engine) {
            continue;
        }
        std::uint32_t const count = engine->page_count();
        CorpusCapture capture {entry, shared, capture::capture_pages(&pool, {shared, nullptr}, count, [](auto) { })};
        captures.push_back(std::move(capture));
    }
    return captures;
}

// The kind of a degraded reason: its text up to the first number or quote.
std::string reason_kind(std::string const& text)
{
    std::string_view const view = text;
    if (view.starts_with("operator ")) {
        auto const colon = view.find(": ");
        return std::string(view.substr(colon == std::string_view::npos ? 0 : colon + 2, 30));
    }
    return std::string(view.substr(0, 40));
}

// The first line where two texts differ, both ways.
std::string first_different_line(std::string_view a, std::string_view b)
{
    while (!a.empty() || !b.empty()) {
        auto const a_end = std::min(a.find('\n'), a.size());
        auto const b_end = std::min(b.find('\n'), b.size());
        if (a.substr(0, a_end) != b.substr(0, b_end)) {
            return fmt::format("\n  {}\n  {}", a.substr(0, std::min<std::size_t>(a_end, 300)),
                b.substr(0, std::min<std::size_t>(b_end, 300)));
        }
        a.remove_prefix(std::min(a_end + 1, a.size()));
        b.remove_prefix(std::min(b_end + 1, b.size()));
    }
    return "no difference";
}

// One worker and eight give the same captures, byte for byte; the degraded
// reasons over the corpus are counted, and those that say that text was
// placed or counted differently from the engine stay rare.
TEST(CapturePeersTest, OneThreadAndEightAgree)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    capture::CapturePool one(1);
    capture::CapturePool eight(8);
    auto const serial = capture_corpus(one);
    auto const parallel = capture_corpus(eight);
    ASSERT_EQ(serial.size(), parallel.size());
    std::map<std::string, std::size_t> reasons;
    std::size_t pages = 0;
    std::size_t text_mismatches = 0;
    for (std::size_t f = 0; f < serial.size(); ++f) {
        SCOPED_TRACE(serial[f].entry.file);
        ASSERT_EQ(serial[f].pages.size(), parallel[f].pages.size());
        for (std::size_t k = 0; k < serial[f].pages.size(); ++k) {
            auto const& a = serial[f].pages[k];
            auto const& b = parallel[f].pages[k];
            ASSERT_EQ(a.has_value(), b.has_value()) << "page " << k;
            if (!a) {
                continue;
            }
            ++pages;
            std::string const alone = testing_support::capture_text(*a);
            std::string const other = testing_support::capture_text(*b);
            if (alone != other) {
                ADD_FAILURE() << "page " << k + 1 << " differs: " << first_different_line(alone, other);
            }
            if (a->degraded) {
                std::string const kind = reason_kind(*a->degraded);
                ++reasons[kind];
                if (a->degraded->find("glyphs but the string holds") != std::string::npos
                    || a->degraded->find("placed the first glyph") != std::string::npos) {
                    ++text_mismatches;
                    std::cout << "  " << serial[f].entry.file << " page " << k + 1 << ": " << *a->degraded << "\n";
                }
            }
        }
    }
    std::cout << "captured pages: " << pages << "\n";
    for (auto const& [kind, count] : reasons) {
        std::cout << "  degraded: " << count << " x " << kind << "\n";
    }
    EXPECT_GT(pages, 100u);
    EXPECT_LT(static_cast<double>(text_mismatches), 0.01 * static_cast<double>(pages));
}

bool is_space(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xA0 || c == 0x2002
        || c == 0x2003 || c == 0x2009 || c == 0x200B || c == 0x3000 || c == 0xFEFF || c == 0;
}

std::u32string decode_utf8(std::string_view text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto const byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (i + length > text.size()) {
            length = 1;
        }
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t j = 1; j < length; ++j) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

// Letters and digits only (ligatures spelt out): the two engines map
// symbols, mathematical glyphs and unmappable codes to Unicode each in its
// own way, which says nothing about the order and completeness of the text.
std::u32string normalised(std::u32string_view text)
{
    std::u32string out;
    for (char32_t const c : text) {
        bool const letter_or_digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) || (c >= 0x391 && c <= 0x3C9)
            || (c >= 0xFB00 && c <= 0xFB04);
        if (is_space(c) || !letter_or_digit) {
            continue;
        }
        switch (c) {
        case 0xFB00:
            out += U"ff";
            break;
        case 0xFB01:
            out += U"fi";
            break;
        case 0xFB02:
            out += U"fl";
            break;
        case 0xFB03:
            out += U"ffi";
            break;
        case 0xFB04:
            out += U"ffl";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::u32string glyph_text(CapturedPage const& page)
{
    std::string text;
    for (auto const& item : page.items) {
        if (item.kind == capture::PaintKind::Glyph && item.glyph.text) {
            text += *item.glyph.text;
        }
    }
    return decode_utf8(text);
}

std::size_t edit_distance(std::u32string_view a, std::u32string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t const above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The glyph texts of each page in paint order equal what `pdftotext -raw`
// reads on that page (content order), letters and digits compared, on at
// least 95% of the pages where poppler reads any text, counting as equal a
// page where at most 2% of the characters differ: poppler reads some TeX
// symbol fonts by their built-in encoding (a slashed "=" as "6=", a double
// bar as "k") where the engine maps them to the symbols. Pages that differ
// are printed with the place of the first difference.
TEST(CapturePeersTest, TextMatchesPdftotext)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("pdftotext")) {
        GTEST_SKIP() << "pdftotext is not installed";
    }
    capture::CapturePool pool(capture::default_capture_threads());
    auto const captures = capture_corpus(pool);
    std::size_t compared = 0;
    std::size_t equal = 0;
    std::size_t near = 0;
    for (auto const& file : captures) {
        auto const result
            = testkit::run_tool({"pdftotext", "-q", "-raw", "-enc", "UTF-8", file.entry.path.string(), "-"});
        if (!result || result->exit_code != 0) {
            continue;
        }
        // Pages end in a form feed.
        std::vector<std::string_view> poppler_pages;
        std::string_view rest = result->out;
        for (auto feed = rest.find('\f'); feed != std::string_view::npos; feed = rest.find('\f')) {
            poppler_pages.push_back(rest.substr(0, feed));
            rest.remove_prefix(feed + 1);
        }
        if (poppler_pages.size() != file.pages.size()) {
            std::cout << "  " << file.entry.file << ": poppler reads " << poppler_pages.size() << " pages, we "
                      << file.pages.size() << "\n";
            continue;
        }
        for (std::size_t k = 0; k < file.pages.size(); ++k) {
            std::u32string const theirs = normalised(decode_utf8(poppler_pages[k]));
            if (theirs.empty() || !file.pages[k]) {
                continue;
            }
            ++compared;
            std::u32string const ours = normalised(glyph_text(*file.pages[k]));
            if (ours == theirs) {
                ++equal;
                continue;
            }
            std::size_t const distance = edit_distance(ours, theirs);
            if (static_cast<double>(distance) <= 0.02 * static_cast<double>(std::max(ours.size(), theirs.size()))) {
                ++near;
                continue;
            }
            std::size_t common = 0;
            while (common < ours.size() && common < theirs.size() && ours[common] == theirs[common]) {
                ++common;
            }
            auto const around = [&](std::u32string const& text) {
                std::string out;
                for (std::size_t i = common > 10 ? common - 10 : 0; i < std::min(text.size(), common + 10); ++i) {
                    out += text[i] < 128 ? std::string(1, static_cast<char>(text[i]))
                                         : fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(text[i]));
                }
                return out;
            };
            std::cout << fmt::format("  {} page {}: {} characters against poppler's {}, first difference at {} "
                                     "(ours \"{}\", poppler's \"{}\"){}\n",
                file.entry.file, k + 1, ours.size(), theirs.size(), common, around(ours), around(theirs),
                file.pages[k]->degraded ? " (degraded: " + *file.pages[k]->degraded + ")" : std::string());
        }
    }
    std::cout << fmt::format("text equal on {} of {} pages, within 2% on {} more\n", equal, compared, near);
    ASSERT_GT(compared, 50u);
    EXPECT_GE(static_cast<double>(equal + near), 0.95 * static_cast<double>(compared));
}

double attribute(std::string_view tag, std::string_view name)
{
    auto const at = tag.find(fmt::format(" {}=\"", name));
    if (at == std::string_view::npos) {
        return 0;
    }
    return std::strtod(std::string(tag.substr(at + name.size() + 3, 20)).c_str(), nullptr);
}

// The words of `pdftotext -bbox` for each page: text and box (top-left
// origin, y downwards).
struct PopplerWord {
    std::u32string text;
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

std::vector<std::vector<PopplerWord>> poppler_words(std::string_view html)
{
    std::vector<std::vector<PopplerWord>> pages;
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        if (html.substr(at).starts_with("<page ")) {
            pages.emplace_back();
        } else if (html.substr(at).starts_with("<word ") && !pages.empty()) {
            auto const close = html.find('>', at);
            auto const end = html.find("</word>", close);
            if (close == std::string_view::npos || end == std::string_view::npos) {
                break;
            }
            std::string_view const tag = html.substr(at, close - at);
            std::string text(html.substr(close + 1, end - close - 1));
            for (auto const& [entity, plain] : {std::pair {"&amp;", "&"}, std::pair {"&lt;", "<"},
                     std::pair {"&gt;", ">"}, std::pair {"&quot;", "\""}, std::pair {"&apos;", "'"}}) {
                for (auto found = text.find(entity); found != std::string::npos; found = text.find(entity)) {
                    text.replace(found, std::string_view(entity).size(), plain);
                }
            }
            pages.back().push_back(PopplerWord {decode_utf8(text), attribute(tag, "xMin"), attribute(tag, "yMin"),
                attribute(tag, "xMax"), attribute(tag, "yMax")});
        }
    }
    return pages;
}

double area(double x0, double y0, double x1, double y1)
{
    return std::max(0.0, x1 - x0) * std::max(0.0, y1 - y0);
}

// For the words that `pdftotext -bbox` lists on unrotated pages whose crop
// box is their media box, the union of our glyph boxes of the same
// characters (the best of the places where they occur on the page)
// overlaps poppler's word box by at least half of the smaller of the two
// areas, for at least 95% of the words made of letters and digits whose
// characters we show.
TEST(CapturePeersTest, GlyphBoxesMatchPdftotextWords)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("pdftotext")) {
        GTEST_SKIP() << "pdftotext is not installed";
    }
    capture::CapturePool pool(capture::default_capture_threads());
    auto const captures = capture_corpus(pool);
    std::size_t words = 0;
    std::size_t matched = 0;
    std::size_t missing = 0;
    for (auto const& file : captures) {
        auto engine = EngineDocument::open(file.bytes);
        if (!engine) {
            continue;
        }
        auto const result = testkit::run_tool({"pdftotext", "-q", "-bbox", file.entry.path.string(), "-"});
        if (!result || result->exit_code != 0) {
            continue;
        }
        auto const pages = poppler_words(result->out);
        if (pages.size() != file.pages.size()) {
            continue;
        }
        std::size_t file_words = 0;
        std::size_t file_matched = 0;
        for (std::size_t k = 0; k < pages.size(); ++k) {
            auto const page = engine->page(static_cast<std::uint32_t>(k));
            if (!file.pages[k] || !page || page->rotation != 0 || !(page->crop_box == page->media_box)) {
                continue;
            }
            // Our characters, each with the box of the glyph that shows it.
            std::u32string chars;
            std::vector<capture::Box> boxes;
            for (auto const& item : file.pages[k]->items) {
                if (item.kind != capture::PaintKind::Glyph || !item.glyph.text) {
                    continue;
                }
                for (char32_t const c : normalised(decode_utf8(*item.glyph.text))) {
                    chars.push_back(c);
                    boxes.push_back(item.box);
                }
            }
            Rect const media = page->media_box;
            for (auto const& word : pages[k]) {
                std::u32string const text = normalised(word.text);
                if (text.empty() || text.size() != word.text.size()) {
                    continue;
                }
                ++words;
                ++file_words;
                double best = -1;
                double const theirs = area(word.x0, word.y0, word.x1, word.y1);
                for (auto at = chars.find(text); at != std::u32string::npos; at = chars.find(text, at + 1)) {
                    capture::Box u = boxes[at];
                    for (std::size_t i = at + 1; i < at + text.size(); ++i) {
                        u = capture::Box {std::min(u.x0, boxes[i].x0), std::min(u.y0, boxes[i].y0),
                            std::max(u.x1, boxes[i].x1), std::max(u.y1, boxes[i].y1)};
                    }
                    // Into poppler's space: from the media box's top left, y down.
                    double const x0 = u.x0 - media.x0;
                    double const x1 = u.x1 - media.x0;
                    double const y0 = media.y1 - u.y1;
                    double const y1 = media.y1 - u.y0;
                    double const ours = area(x0, y0, x1, y1);
                    double const common = area(
                        std::max(x0, word.x0), std::max(y0, word.y0), std::min(x1, word.x1), std::min(y1, word.y1));
                    double const smaller = std::min(ours, theirs);
                    best = std::max(best, smaller > 0 ? common / smaller : 0.0);
                }
                if (best < 0) {
                    ++missing;
                    --words;
                    --file_words;
                } else if (best >= 0.5) {
                    ++matched;
                    ++file_matched;
                }
            }
        }
        if (file_words > 0 && file_matched < file_words) {
            std::cout << fmt::format("  {}: {} of {} words overlap\n", file.entry.file, file_matched, file_words);
        }
    }
    std::cout << fmt::format(
        "glyph boxes overlap poppler's word on {} of {} words ({} words not shown by us)\n", matched, words, missing);
    ASSERT_GT(words, 1000u);
    EXPECT_GE(static_cast<double>(matched), 0.95 * static_cast<double>(words));
}

} // namespace
} // namespace quorven::core
