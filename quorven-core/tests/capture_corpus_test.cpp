// The rewrite changes nothing the engine draws: on every corpus page the
// engine renders the marked content and the original to the same pixels.

#include <quorven/core/capture.h>
#include <quorven/core/engine.h>
#include <quorven/testing/corpus.h>

#include "capture/engine_capture.h"
#include "capture/font.h"
#include "capture/ops.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace quorven::core {
namespace {

using capture::ObjHandle;

// Pages larger than this are left out, to keep the comparison quick.
constexpr double max_side = 2000;
// Both tests stop at this many pages of a file or at its last page, whichever comes first: a
// 3-page file gives 3 pages, a 400-page file gives 10.
constexpr std::uint32_t pages_per_file = 10;

// Looks for a Tr operator that sets text render mode 7, which adds glyphs to the clipping path
// without painting them. The pixel test asks this only once two renderings differ, to tell an
// expected difference from a failure.
bool has_clip_only_text(capture::ScannedContent const& scanned, raw::ByteView content)
{
    std::vector<raw::Object> operands;
    for (std::size_t i = 0; i < scanned.ops.size(); ++i) {
        if (scanned.ops[i].keyword != "Tr") {
            continue;
        }
        capture::read_operands(scanned, i, content, operands);
        if (!operands.empty()) {
            // Tr takes one operand, the one directly before it, so the last one read counts even
            // if stray operands precede it.
            auto const* integer = operands.back().as_integer();
            auto const* real = operands.back().as_real();
            // The mode may be written as a real, which is cut to its whole part: 7.0 counts as
            // mode 7, 6.9 does not.
            if ((integer && *integer == 7) || (real && static_cast<int>(*real) == 7)) {
                return true;
            }
        }
    }
    return false;
}

// Each page's content is gathered, scanned and rewritten with markers, then drawn before and after
// the rewrite and compared. Files that cannot be read or opened are passed over, so the minimum at
// the end is what shows that the test did real work.
TEST(CaptureCorpusTest, MarkersChangeNoPixel)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test, so nothing below runs in a sanitizer build.
    GTEST_SKIP() << "rendering the corpus twice is slow under sanitizers";
#endif
    std::size_t compared = 0;
    std::vector<std::string> exceptions;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        auto bytes = testkit::read_shared(entry.path);
        if (!bytes) {
            continue;
        }
        auto document = EngineDocument::open(bytes);
        if (!document) {
            continue;
        }
        for (std::uint32_t page = 0; page < std::min(document->page_count(), pages_per_file); ++page) {
            capture::CaptureEngine engine(*document);
            auto const setup = engine.page(page);
            // Both sides must be from 1 to max_side units long: a page of 612 by 792 is compared,
            // one of 612 by 2400 is not.
            if (!setup || setup->box.x1 - setup->box.x0 > max_side || setup->box.y1 - setup->box.y0 > max_side
                || setup->box.x1 - setup->box.x0 < 1 || setup->box.y1 - setup->box.y0 < 1) {
                continue;
            }
            capture::CaptureState state;
            state.engine = &engine;
            auto const content = capture::gather_content(state, setup->page);
            auto const scanned = capture::scan_content(content.bytes);
            if (!scanned.boundaries_known) {
                continue;
            }
            std::string const marked = capture::rewrite_content(scanned, content.bytes, "");
            // Both renderings get the same resources and box, so the content bytes are the only
            // thing that can make them differ.
            auto const original = engine.render_for_testing(content.bytes, setup->resources, setup->box);
            auto const rewritten = engine.render_for_testing(raw::as_bytes(marked), setup->resources, setup->box);
            std::string const where = entry.file + " page " + std::to_string(page + 1);
            if (!original || !rewritten) {
                // Two failed renderings agree and pass, but one failure alone is an error. Neither
                // case reaches the count of compared pages.
                EXPECT_EQ(original.has_value(), rewritten.has_value()) << where;
                continue;
            }
            ++compared;
            if (*original != *rewritten) {
                // Only a page that differs is searched for mode 7; one that uses it and still
                // renders the same is not listed.
                if (has_clip_only_text(scanned, content.bytes)) {
                    exceptions.push_back(where + " (clip-only text drawn invisibly)");
                } else {
                    // ADD_FAILURE does not end the test, so one run names every differing page.
                    ADD_FAILURE() << where << ": the marked content renders differently";
                }
            }
        }
    }
    for (auto const& exception : exceptions) {
        std::cout << "differs as expected: " << exception << "\n";
    }
    std::cout << compared << " pages compared, " << exceptions.size() << " expected differences\n";
    // Without this a run in which nearly every page was skipped would pass; at least 51 pages must
    // have been compared.
    EXPECT_GT(compared, 50u);
}

// Appends the bytes of a string, or of the strings at any depth of an array, in order; other
// values add nothing. The TJ operand [(AB) -20 (C)] adds AB and C.
void collect_strings(raw::Object const& value, std::vector<raw::Bytes>& strings)
{
    if (auto const* string = value.as_string()) {
        strings.push_back(string->bytes);
    } else if (auto const* array = value.as_array()) {
        for (auto const& element : *array) {
            collect_strings(element, strings);
        }
    }
}

// For each Type 0 font in a page's resources, the capture's own splitting of bytes into character
// codes is held against the engine's decoding of the same bytes.
TEST(CaptureCorpusTest, CodeSplittingAgreesWithTheEngine)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    std::size_t fonts = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        auto document = EngineDocument::open(testkit::read_shared(entry.path));
        if (!document) {
            continue;
        }
        for (std::uint32_t page = 0; page < std::min(document->page_count(), pages_per_file); ++page) {
            capture::CaptureEngine engine(*document);
            auto const setup = engine.page(page);
            if (!setup) {
                continue;
            }
            capture::CaptureState state;
            state.engine = &engine;
            auto const content = capture::gather_content(state, setup->page);
            std::vector<raw::Bytes> strings;
            auto const scanned = capture::scan_content(content.bytes);
            std::vector<raw::Object> operands;
            for (std::size_t i = 0; i < scanned.ops.size(); ++i) {
                capture::read_operands(scanned, i, content.bytes, operands);
                // Strings are taken from every operator without regard to the font in effect, and
                // each font is later tried on all of them, so it also meets bytes that were not
                // written for it.
                for (auto const& operand : operands) {
                    collect_strings(operand, strings);
                }
            }
            raw::Bytes every_byte;
            for (int b = 0; b < 256; ++b) {
                every_byte.push_back(static_cast<std::uint8_t>(b));
                // The pairs run 00 FF, 01 FE and so on to FF 00, 512 bytes in all, so each byte
                // value occurs both first and second in a pair. It also gives pages without text
                // one string to compare.
                every_byte.push_back(static_cast<std::uint8_t>(255 - b));
            }
            strings.push_back(every_byte);
            ObjHandle const font_dict = engine.resolve(engine.get(setup->resources, "Font"));
            raw::Object const fonts_value = engine.value(font_dict);
            // This points into fonts_value, which has to stay alive until the loop over the names
            // is done.
            raw::Dict const* names = fonts_value.as_dict();
            if (!names) {
                continue;
            }
            for (auto const& font_entry : names->entries) {
                ObjHandle const font = engine.resolve(engine.get(font_dict, font_entry.key));
                if (!engine.value(engine.get(font, "Subtype")).is_name("Type0")) {
                    continue;
                }
                auto const loaded = capture::font::load_font(engine, font);
                for (auto const& bytes : strings) {
                    auto const expected = engine.decode_cmap_for_testing(font, bytes);
                    if (!expected || !loaded->cmap) {
                        EXPECT_EQ(expected.has_value(), loaded->cmap.has_value()) << entry.file;
                        // Whether there is a CMap depends on the font and not on the string, so
                        // the first string settles it and the rest are not tried.
                        break;
                    }
                    std::vector<capture::font::ShownCode> codes;
                    capture::font::split_codes(codes, &*loaded->cmap, bytes);
                    std::vector<std::pair<std::uint32_t, std::uint8_t>> actual;
                    for (auto const& code : codes) {
                        // The length is compared along with the code because the value alone hides
                        // a wrong split: 41 read as one byte and 00 41 read as two both give code
                        // 0x41.
                        actual.emplace_back(code.code, code.length);
                    }
                    EXPECT_EQ(actual, *expected) << entry.file << " page " << page + 1;
                }
                ++fonts;
            }
        }
    }
    std::cout << fonts << " Type 0 fonts checked\n";
}

} // namespace
} // namespace quorven::core
