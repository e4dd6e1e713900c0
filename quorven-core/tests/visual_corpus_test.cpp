// Object facts of real-world files against what other readers and the
// files themselves say, in one pass over the corpus: every image's visual
// against poppler's pdfimages -list, every shading function's values
// against an evaluation written here from the function dictionaries, and
// the widths of glyph facts against the fonts' /Widths and the advances
// the capture measured. Every difference is listed; those with a known
// reason are kept in a table beside the test, any other fails.

#include <quorven/core/glyph.h>
#include <quorven/core/visual.h>

#include <quorven/raw/text.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/poppler.h>
#include <quorven/testing/process.h>

#include "corpus_differences.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::core {
namespace {

using testing::check_differences;
using testing::DifferenceKey;
using testkit::CorpusEntry;

using Differences = std::vector<std::pair<DifferenceKey, std::string>>;

using testkit::poppler_color;
using testkit::poppler_encoding;
using testkit::PopplerImage;

// Images of the corpus whose visual differs from pdfimages, with the
// reason. There are none: every image row of the corpus agrees, inline
// images included (on their size, the one fact the capture keeps of them).
std::map<DifferenceKey, std::string_view> const image_explained = {};

// Walks the rows of pdfimages in their listed order and takes one of two paths. A row without an
// object number is matched by position to the capture's inline images and checked on size alone; a
// row with one is looked up in the object table and its visual checked column by column. A row
// that cannot be matched is itself recorded as a difference, so a missing image cannot pass
// unnoticed. `compared` counts the rows that got as far as a comparison, which the test later
// holds against a minimum.
void compare_images(CorpusEntry const& entry, Document const& document, std::vector<PopplerImage> const& theirs,
    Differences& out, std::size_t& compared)
{
    ObjectTable const& objects = document.objects;
    // pdfimages lists an image again for each place it is drawn, while the facts belong to the
    // object, so one comparison per object is enough. The reference goes in before the stream is
    // looked up, which also keeps a failed lookup from being reported twice.
    std::set<raw::ObjRef> seen;
    // Inline images in paint order, page by page, as pdfimages lists them.
    std::map<std::uint32_t, std::size_t> inline_seen;
    for (auto const& image : theirs) {
        // The column becomes part of the key, so one object can have several differences, each
        // explained separately in the table.
        auto const note = [&](std::uint32_t object, std::string column, std::string text) {
            out.push_back({{entry.file, object, std::move(column)}, std::move(text)});
        };
        if (!image.object) {
            // Not an object: the visual cannot describe it; the capture's
            // image items give its size.
            std::uint32_t const page = image.page - 1;
            // The position is taken before the page is checked, so each inline row of an
            // uncaptured page still gets a key of its own.
            std::size_t const nth = inline_seen[page]++;
            std::string const where = fmt::format("inline p{} #{}", image.page, nth);
            if (page >= document.captured.size() || !document.captured[page]) {
                note(0, where, "page not captured");
                continue;
            }
            std::size_t count = 0;
            capture::PaintItem const* item = nullptr;
            for (auto const& candidate : document.captured.at(page)->items) {
                // The counter sits last in the condition, so it advances on inline images alone.
                // With `nth` 1, the first inline image compares 0 with 1 and moves the counter to
                // 1, and the second matches; other paint items in between do not disturb the
                // count.
                if (candidate.kind == capture::PaintKind::Image && candidate.image().inline_image && count++ == nth) {
                    item = &candidate;
                    break;
                }
            }
            ++compared;
            if (!item) {
                note(0, where, "the capture has no such inline image");
            } else if (item->image().width != image.width || item->image().height != image.height) {
                note(0, where,
                    fmt::format("pdfimages {} × {}, capture {} × {}", image.width, image.height, item->image().width,
                        item->image().height));
            }
            continue;
        }
        if (!seen.insert(*image.object).second) {
            continue;
        }
        std::uint32_t const number = image.object->num;
        auto const found = objects.objects.find(*image.object);
        raw::Stream const* stream = found == objects.objects.end() ? nullptr : found->second.object.as_stream();
        if (!stream) {
            note(number, "object", "pdfimages reads an image where the object table has no stream");
            continue;
        }
        ++compared;
        // Through the object view's choice of builder, which must take the
        // image for an image.
        auto const chosen = visual::object_visual(document, *image.object);
        auto const* visual = chosen ? std::get_if<visual::ImageVisual>(&*chosen) : nullptr;
        if (!visual) {
            note(number, "visual", "no image visual");
            continue;
        }
        if (visual->width != image.width || visual->height != image.height) {
            note(number, "size",
                fmt::format(
                    "pdfimages {} × {}, visual {} × {}", image.width, image.height, visual->width, visual->height));
        }
        if (visual->image_mask != (image.type == "stencil")) {
            note(number, "type", fmt::format("pdfimages {}, image mask {}", image.type, visual->image_mask));
        }
        std::string color = "-";
        // A stencil has no colour space of its own, so a dash and one component are what its row
        // is expected to show. The block below replaces both values for ordinary images.
        std::uint32_t components = 1;
        if (!visual->image_mask) {
            std::string const summary = visual->color_space.value_or("(none)");
            // The summary is cut at the first " (" so that just the family name is translated into
            // poppler's term. A summary without a parenthesis is kept whole, because `substr`
            // accepts the `npos` that `find` then returns.
            color = visual->color_space ? poppler_color(summary.substr(0, summary.find(" ("))) : summary;
            raw::Object const* space = dict_resolved(objects, stream->dict, "ColorSpace");
            auto const facts = space ? color_space_rows(objects, *space, 0) : ColorSpaceFacts {};
            // An unknown component count becomes 0 and so shows up as a difference against a row
            // that states a positive number.
            components = static_cast<std::uint32_t>(facts.components.value_or(0));
        }
        if (color != image.color) {
            note(number, "color",
                fmt::format("pdfimages {}, visual {}", image.color, visual->color_space.value_or("(none)")));
        }
        if (components != image.components) {
            note(number, "comp", fmt::format("pdfimages {}, colour space {}", image.components, components));
        }
        // A visual without a bit depth counts as 0 here, while the message spells it out as
        // "(none)".
        if (visual->bits_per_component.value_or(0) != image.bits) {
            note(number, "bpc",
                fmt::format("pdfimages {}, visual {}", image.bits,
                    visual->bits_per_component ? std::to_string(*visual->bits_per_component) : "(none)"));
        }
        auto const filters = filter_names(objects, stream->dict);
        if (poppler_encoding(filters) != image.encoding) {
            note(number, "enc", fmt::format("pdfimages {}, filters [{}]", image.encoding, fmt::join(filters, " ")));
        }
    }
}

// Function evaluation written from ISO 32000-1, 7.10 for the test: a
// second reading of the same dictionaries, to compare with the visuals'.
struct Evaluator {
    // Borrowed from the document, which must outlive the evaluator.
    ObjectTable const& objects;

    // Follows a chain of references to the value at its end. A missing object, a null and an
    // absent value all come back as a null pointer, so callers need one test for "not there". The
    // limit of 32 hops ends a chain that refers back to itself.
    raw::Object const* resolve(raw::Object const* value) const
    {
        for (int hops = 0; value && hops < 32; ++hops) {
            auto const* reference = value->as_reference();
            if (!reference) {
                return value->is_null() ? nullptr : value;
            }
            auto const found = objects.objects.find(*reference);
            value = found == objects.objects.end() ? nullptr : &found->second.object;
        }
        return nullptr;
    }

    raw::Object const* entry(raw::Dict const& dict, std::string_view key) const
    {
        return resolve(raw::object::dict_get(dict, key));
    }

    // The numbers of an array entry, elements as stored.
    std::optional<std::vector<double>> numbers(raw::Dict const& dict, std::string_view key) const
    {
        raw::Object const* value = entry(dict, key);
        if (!value || !value->as_array()) {
            return std::nullopt;
        }
        std::vector<double> out;
        for (auto const& element : *value->as_array()) {
            if (auto const* i = element.as_integer()) {
                out.push_back(static_cast<double>(*i));
            } else if (auto const* r = element.as_real()) {
                out.push_back(*r);
            }
        }
        return out;
    }

    // Evaluates a function at one input and returns its output components, or nothing when it
    // cannot. Arrays and stitching functions call back into it with `depth` raised by one, and the
    // limit stops functions that contain themselves. `function` must already be resolved, as a
    // bare reference is neither an array, a dictionary nor a stream and gives no value.
    std::optional<std::vector<double>> operator()(raw::Object const& function, int depth, double x) const
    {
        if (depth > 4) {
            return std::nullopt;
        }
        // An array holds one function per group of colour components, all fed the same input, with
        // the outputs joined in order. If one member fails the whole result is dropped, since a
        // shorter colour would put later components in the wrong place.
        if (auto const* array = function.as_array()) {
            std::vector<double> all;
            for (auto const& element : *array) {
                raw::Object const* resolved = resolve(&element);
                auto const part = resolved ? (*this)(*resolved, depth + 1, x) : std::nullopt;
                if (!part) {
                    return std::nullopt;
                }
                all.insert(all.end(), part->begin(), part->end());
            }
            return all;
        }
        raw::Dict const* dict = function.as_dict() ? function.as_dict()
            : function.as_stream()                 ? &function.as_stream()->dict
                                                   : nullptr;
        if (!dict) {
            return std::nullopt;
        }
        auto domain = numbers(*dict, "Domain");
        if (!domain || domain->size() != 2) {
            domain = std::vector {0.0, 1.0};
        }
        double const d0 = (*domain)[0];
        double const d1 = (*domain)[1];
        // Clamps the input to the domain, whichever way round its ends are stored. For the domain
        // 0 to 1 an input of 1.2 becomes 1. Nested functions clamp again, to their own domain.
        x = std::max(std::min(d0, d1), std::min(std::max(d0, d1), x));
        raw::Object const* type = entry(*dict, "FunctionType");
        std::int64_t const kind = type && type->as_integer() ? *type->as_integer() : -1;
        // Exponential interpolation, component by component. With C0 [1 0], C1 [0 0.5], N 2 and x
        // 0.5 the power is 0.25, which gives 0.75 and 0.125. A missing N counts as 1, a straight
        // line from C0 to C1.
        if (kind == 2) {
            auto const c0 = numbers(*dict, "C0").value_or(std::vector {0.0});
            auto const c1 = numbers(*dict, "C1").value_or(std::vector {1.0});
            raw::Object const* n = entry(*dict, "N");
            double const exponent = n && n->as_integer() ? static_cast<double>(*n->as_integer())
                : n && n->as_real()                      ? *n->as_real()
                                                         : 1.0;
            // The loop indexes both arrays by the size of C0, so unequal sizes have to stop here.
            if (c0.size() != c1.size()) {
                return std::nullopt;
            }
            std::vector<double> out;
            for (std::size_t i = 0; i < c0.size(); ++i) {
                out.push_back(c0[i] + std::pow(x, exponent) * (c1[i] - c0[i]));
            }
            return out;
        }
        // Stitching: the bounds pick a subfunction, and the input is mapped from that segment onto
        // the segment's Encode pair. With domain 0 to 1, Bounds [0.25], Encode [0 1 1 0] and x
        // 0.4, segment 1 runs from 0.25 to 1 and its pair is 1 to 0, so the subfunction receives 1
        // + 0.15 / 0.75 × (0 − 1) = 0.8.
        if (kind == 3) {
            raw::Object const* functions = entry(*dict, "Functions");
            if (!functions || !functions->as_array()) {
                return std::nullopt;
            }
            auto const bounds = numbers(*dict, "Bounds").value_or(std::vector<double> {});
            auto const encode = numbers(*dict, "Encode").value_or(std::vector<double> {});
            std::size_t segment = 0;
            for (double const bound : bounds) {
                // The comparison is strict, so an input equal to a bound belongs to the segment
                // that starts there.
                if (x < bound) {
                    break;
                }
                ++segment;
            }
            double const low = segment == 0 ? d0 : bounds[segment - 1];
            double const high = segment == bounds.size() ? d1 : bounds[segment];
            // Each segment owns two consecutive Encode values. Where the array is too short, the
            // missing end falls back to 0 or 1.
            double const e0 = encode.size() > 2 * segment ? encode[2 * segment] : 0.0;
            double const e1 = encode.size() > 2 * segment + 1 ? encode[2 * segment + 1] : 1.0;
            // A segment of practically no width maps to the start of its Encode pair, which avoids
            // dividing by zero.
            double const t
                = std::abs(high - low) < 2.220446049250313e-16 ? e0 : e0 + (x - low) / (high - low) * (e1 - e0);
            // There is one more segment than there are bounds, so two bounds call for three
            // functions. A shorter Functions array gives no value instead of an index past its
            // end.
            if (segment >= functions->as_array()->size()) {
                return std::nullopt;
            }
            raw::Object const* next = resolve(&(*functions->as_array())[segment]);
            return next ? (*this)(*next, depth + 1, t) : std::nullopt;
        }
        // Function types other than 2 and 3 have no value here. In the sampling comparison that
        // counts as agreement only if the visual's evaluation yields none either.
        return std::nullopt;
    }
};

// The tolerance is absolute for values up to 1 and relative to `b` above that: 1e-9 near 0.5, but
// 5e-7 near 500. The condition is written as a negated "within" so that a NaN on either side
// counts as different.
bool close_to(std::vector<double> const& a, std::vector<double> const& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(std::abs(a[i] - b[i]) <= 1e-9 * std::max(1.0, std::abs(b[i])))) {
            return false;
        }
    }
    return true;
}

// Every shading of the file with a function: the function at nine points of
// the shading's domain, and each colour stop of its visual.
// Shadings by the type of their function: 2, 3, an array, any other.
using FunctionKinds = std::array<std::size_t, 4>;

// Checks the visual's evaluation twice: directly, by calling both evaluators at the same inputs,
// and through the colour stops the visual finally holds. The second catches a stop that carries
// the wrong colour for its position even where the evaluation itself is right.
void compare_functions(
    CorpusEntry const& entry, Document const& document, Differences& out, std::size_t& samples, FunctionKinds& kinds)
{
    ObjectTable const& objects = document.objects;
    Evaluator const evaluate {objects};
    for (auto const& [reference, indirect] : objects.objects) {
        raw::Dict const* dict = dict_of(indirect.object);
        if (!dict || !raw::object::dict_get(*dict, "ShadingType")) {
            continue;
        }
        raw::Object const* function = evaluate.entry(*dict, "Function");
        if (!function) {
            continue;
        }
        auto const type = visual::shading_visual(objects, *dict).function_type;
        // The array test comes first, so a shading with an array of functions is counted as such
        // whatever type the visual reports.
        ++kinds[function->as_array() ? 2 : type == 2 ? 0 : type == 3 ? 1 : 3];
        auto domain = evaluate.numbers(*dict, "Domain");
        if (!domain || domain->size() != 2) {
            domain = std::vector {0.0, 1.0};
        }
        for (int i = 0; i <= 8; ++i) {
            // Nine evenly spaced points, both ends included. For a domain of 1 to 3, `i` 2 gives
            // 1.5.
            double const t = (*domain)[0] + ((*domain)[1] - (*domain)[0]) * i / 8.0;
            auto const ours = visual::evaluate_function(objects, *function, 0, t);
            auto const theirs = evaluate(*function, 0, t);
            ++samples;
            // The first test establishes that both sides have a value or neither has, which is
            // what makes dereferencing both in the second one valid. Two missing values agree.
            if (ours.has_value() != theirs.has_value() || (ours && !close_to(*ours, *theirs))) {
                out.push_back({{entry.file, reference.num, fmt::format("function at {}", t)},
                    fmt::format("visual [{}], test [{}]", fmt::join(ours.value_or(std::vector<double> {}), " "),
                        fmt::join(theirs.value_or(std::vector<double> {}), " "))});
            }
        }
        for (auto const& stop : visual::shading_visual(objects, *dict).stops) {
            // A missing value becomes an empty colour, so a stop that does hold a colour then
            // fails on the size.
            auto const theirs = evaluate(*function, 0, stop.t).value_or(std::vector<double> {});
            if (!close_to(stop.color, theirs)) {
                out.push_back({{entry.file, reference.num, fmt::format("stop at {}", stop.t)},
                    fmt::format("visual [{}], test [{}]", fmt::join(stop.color, " "), fmt::join(theirs, " "))});
            }
        }
    }
}

// At most this many distinct codes of each font are compared.
constexpr std::size_t codes_per_font = 64;

// For the glyphs of simple fonts: a width the facts take from the font
// equals the font's /Widths entry for the code, read here from the font
// dictionary. For those and for the glyphs of CID fonts whose width the
// facts take from /W: the width measured from the capture's advance (the
// engine's own reading of the font) agrees within a unit.
void compare_widths(
    CorpusEntry const& entry, Document const& document, Differences& out, std::size_t& glyphs, std::size_t& from_font)
{
    ObjectTable const& objects = document.objects;
    // Serves here just for its dictionary lookups; no function is evaluated.
    Evaluator const read {objects};
    std::map<raw::ObjRef, std::set<std::uint32_t>> checked;
    // Per font, the codes whose advance differs: "code: /Widths w, measured m".
    std::map<raw::ObjRef, std::vector<std::string>> measured_off;
    for (std::uint32_t page = 0; page < document.captured.size(); ++page) {
        auto const& captured = document.captured[page];
        if (!captured || captured->degraded) {
            continue;
        }
        for (auto const& item : captured->items) {
            if (item.kind != capture::PaintKind::Glyph || !item.state() || !item.state()->font_object) {
                continue;
            }
            raw::ObjRef const font = *item.state()->font_object;
            auto& codes = checked[font];
            // The size is tested before the insertion, so a font's set stops growing at the limit.
            // A code stays in the set even if a later step skips it, so it is not tried again on
            // another page.
            if (codes.size() >= codes_per_font || !codes.insert(item.glyph.code).second) {
                continue;
            }
            auto const facts = glyph::glyph_facts(document, SelectionTarget::Glyph {page, item.op, item.glyph.index});
            if (!facts) {
                out.push_back(
                    {{entry.file, font.num, "facts"}, fmt::format("no facts for a glyph of page {}", page + 1)});
                continue;
            }
            ++glyphs;
            auto const found = objects.objects.find(font);
            raw::Dict const* dict = found == objects.objects.end() ? nullptr : dict_of(found->second.object);
            raw::Object const* subtype = dict ? read.entry(*dict, "Subtype") : nullptr;
            // Type 3 widths are in the font's own glyph space, set by its FontMatrix, and not in
            // thousandths of the em, so the reckoning below would not fit them.
            if (!dict || !subtype || subtype->is_name("Type3")) {
                continue;
            }
            double width = 0;
            if (subtype->is_name("Type0")) {
                // The /W ranges of a CID font are compared with the engine's
                // advance only.
                if (!facts->width_from_font) {
                    continue;
                }
                width = facts->width;
            } else {
                auto const widths = read.numbers(*dict, "Widths");
                raw::Object const* first = read.entry(*dict, "FirstChar");
                if (!widths || !first || !first->as_integer()) {
                    continue;
                }
                // Signed 64-bit arithmetic lets a code below FirstChar come out negative instead
                // of wrapping round. With FirstChar 32, code 65 reads entry 33; codes outside the
                // array are skipped.
                std::int64_t const index = std::int64_t {item.glyph.code} - *first->as_integer();
                if (index < 0 || index >= static_cast<std::int64_t>(widths->size())) {
                    continue;
                }
                width = (*widths)[static_cast<std::size_t>(index)];
                // Compared exactly, as both sides should be the same stored number. The advance
                // check below still runs after a mismatch.
                if (!facts->width_from_font || facts->width != width) {
                    out.push_back({{entry.file, font.num, fmt::format("width of {}", item.glyph.code)},
                        fmt::format("/Widths {}, facts {} ({})", width, facts->width,
                            facts->width_from_font ? "from the font" : "measured")});
                }
            }
            ++from_font;
            // What the capture measured, by the same reckoning as a width
            // without a table.
            auto const& s = *item.state();
            auto const& tm = item.text_matrix();
            // The length of the text matrix's horizontal axis after the CTM is applied. Taking the
            // length makes rotation irrelevant: a text matrix scaled by 0.5 under a CTM scaled by
            // 2 gives 1.
            double const scale = std::hypot(tm[0] * s.ctm[0] + tm[1] * s.ctm[2], tm[0] * s.ctm[1] + tm[1] * s.ctm[3]);
            double const em = scale * s.horizontal_scaling / 100 * s.font_size;
            // Text of zero size or zero scaling has no em to divide by, so its advance says
            // nothing about the width.
            if (std::abs(em) < 1e-9) {
                continue;
            }
            // Back to thousandths of the em: an advance of 6 at an em of 12 is 500. The magnitude
            // of the em is used because a negative font size or scaling would flip the sign.
            double const measured = item.glyph.advance / std::abs(em) * 1000;
            if (std::abs(measured - std::abs(width)) > 1.0) {
                measured_off[font].push_back(
                    fmt::format("{}: /Widths {}, measured {:.3f}", item.glyph.code, width, measured));
            }
        }
    }
    for (auto const& [font, codes] : measured_off) {
        // The second number is the count of distinct codes taken from the font, including those
        // that had no width to compare.
        out.push_back({{entry.file, font.num, "advance"},
            fmt::format("{} of {} codes advance other than /Widths says ({})", codes.size(), checked[font].size(),
                fmt::join(codes, "; "))});
    }
}

// Differences of functions and widths with a reason; each still occurs, or
// the test fails.
constexpr std::string_view program_advance
    = "the capture measures the advance the engine draws by, the embedded program's own, which is one unit "
      "below the /Widths entry that the facts report";
// The key is the file, the font's object number and the column, and must match what the width
// comparison pushes. The count and the list of codes are in the text, not in the key.
std::map<DifferenceKey, std::string_view> const facts_explained = {
    {{"multipage/pypdf__multicolumn.pdf", 5, "advance"}, program_advance},
    {{"multipage/pypdf__GeoTopo-komprimiert.pdf", 1883, "advance"}, program_advance},
    {{"multipage/pypdf__GeoTopo-komprimiert.pdf", 1924, "advance"}, program_advance},
};

// Loads each PDF of the corpus once and runs the comparisons on the same document, adding to
// shared lists and counters. The verdict on the differences comes after the loop, so one run lists
// those of the whole corpus.
TEST(ObjectFactsCorpusTest, ImagesFunctionsAndGlyphWidths)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    bool const poppler = testkit::has_tool("pdfimages");
    // Kept apart from the other differences because the image list is judged only when pdfimages
    // is installed, while functions and widths are checked regardless.
    Differences image_differences;
    Differences other_differences;
    std::size_t images = 0;
    std::size_t samples = 0;
    FunctionKinds function_kinds {};
    std::size_t glyphs = 0;
    std::size_t widths = 0;
    // By kind: image, font, form, colour space, shading, pattern.
    std::array<std::size_t, std::variant_size_v<visual::ObjectVisual>> visuals {};
    // Files pdfimages refuses (no /Root, damage it does not repair).
    std::size_t refused = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto bytes = testkit::read_file(entry.path);
        ASSERT_TRUE(bytes);
        auto const document = load_document(entry.file, std::move(*bytes));
        // A file that does not load as a document is passed over without failing the test.
        if (!document) {
            continue;
        }
        if (poppler) {
            if (auto const theirs = testkit::pdfimages(entry.path)) {
                compare_images(entry, *document, *theirs, image_differences, images);
            } else {
                // A refusal is expected to carry no error text. If it does, the test fails, but
                // the remaining checks still run on this file.
                EXPECT_EQ(theirs.error(), "");
                ++refused;
            }
        }
        // Every object's visual builds, whatever the file holds.
        for (auto const& [reference, object] : document->objects.objects) {
            // The variant's index selects the counter, so the order of kinds printed below has to
            // follow the order of the variant's alternatives.
            if (auto const visual = visual::object_visual(*document, reference)) {
                ++visuals[visual->index()];
            }
        }
        compare_functions(entry, *document, other_differences, samples, function_kinds);
        compare_widths(entry, *document, other_differences, glyphs, widths);
    }
    std::cout << images << " images compared with pdfimages (" << refused << " files it refused), "
              << image_differences.size() << " differences\n"
              << samples << " function samples of shadings whose function is of type 2, 3, an array or other: "
              << fmt::format("{}", fmt::join(function_kinds, ", ")) << "; " << glyphs << " glyphs (" << widths
              << " with a width from /Widths or /W), " << other_differences.size() << " differences\n"
              << "visuals by kind (image, font, form, colour space, shading, pattern): "
              << fmt::format("{}", fmt::join(visuals, ", ")) << "\n";
    if (poppler) {
        // The minimum counts guard against a run that compares next to nothing and would therefore
        // find no differences.
        EXPECT_GT(images, 200U);
        check_differences(image_differences, image_explained);
    }
    // The corpus's exponential functions all sit inside stitching ones.
    EXPECT_GT(function_kinds[1], 0U);
    EXPECT_GT(widths, 1000U);
    check_differences(other_differences, facts_explained);
}

} // namespace
} // namespace quorven::core
