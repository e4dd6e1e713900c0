/*
 * Cuts a content stream into operators, has the engine run a marked copy of it, and records an
 * entry per operator with the state around it. rewrite_and_walk_ops does this for the page and,
 * through walk_form, again for a form that a Do draws; the two call each other until the content
 * or a limit ends it. An operator's index in the scan ties the markers, the form flags and the
 * engine's slots together, so all must come from the same scan. CaptureState is shared by all
 * levels, and walk_form puts the caller's graphics state back after a form.
 */
#include "capture/ops.h"

#include "capture/operand_text.h"
#include "capture/values.h"

#include <quorven/raw/lexer.h>
#include <quorven/raw/parser.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace quorven::core::capture {

namespace {

bool is_space(std::uint8_t byte)
{
    return raw::lexer::is_whitespace(byte);
}

// The first byte at or after `from` that is neither white space nor inside
// a comment, but never past `limit`.
std::uint64_t skip_filler(raw::ByteView bytes, std::uint64_t from, std::uint64_t limit)
{
    std::uint64_t position = from;
    while (position < limit && position < bytes.size()) {
        std::uint8_t const byte = bytes[position];
        if (is_space(byte)) {
            ++position;
        } else if (byte == '%') {
            // A comment may run on beyond `limit`; the min at the end pulls the result back.
            while (position < bytes.size() && bytes[position] != '\r' && bytes[position] != '\n') {
                ++position;
            }
        } else {
            break;
        }
    }
    return std::min(position, limit);
}

// The End token is returned like any other, so the loop also finishes when nothing but comments is
// left.
raw::Token next_significant(raw::Lexer& lexer)
{
    for (;;) {
        raw::Token token = raw::lexer::next_token(lexer);
        if (token.kind != raw::TokenKind::Comment) {
            return token;
        }
    }
}

// The second key is tried only when the first is absent: a first key whose value is no number
// gives nothing, even if the second would do. A real loses its fraction, so 8.9 reads as 8.
std::optional<std::int64_t> integer_entry(raw::Dict const& dict, std::string_view a, std::string_view b)
{
    raw::Object const* value = dict.get(a);
    if (!value) {
        value = dict.get(b);
    }
    if (!value) {
        return std::nullopt;
    }
    if (auto const* integer = value->as_integer()) {
        return *integer;
    }
    if (auto const* real = value->as_real(); real && std::isfinite(*real)) {
        return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

// The byte length of an unfiltered inline image, when its dictionary says
// enough to compute it (ISO 32000-1, 8.9.7).
std::optional<std::uint64_t> inline_data_length(raw::Dict const& dict)
{
    // A filter makes the stored length independent of the pixel count, so nothing can be computed.
    if (dict.get("F") || dict.get("Filter")) {
        return std::nullopt;
    }
    auto const width = integer_entry(dict, "W", "Width");
    auto const height = integer_entry(dict, "H", "Height");
    // The caps keep the product at the end within 64 bits: a row has at most 1,000,000 * 4 * 16
    // bits, which is 8,000,000 bytes, and there are at most a million rows.
    if (!width || !height || *width <= 0 || *height <= 0 || *width > 1'000'000 || *height > 1'000'000) {
        return std::nullopt;
    }
    bool mask = false;
    if (raw::Object const* im = dict.get("IM") ? dict.get("IM") : dict.get("ImageMask")) {
        mask = im->as_bool() && *im->as_bool();
    }
    // A mask has one bit per sample and one component, whatever else the dictionary says. For
    // other images a missing or unusable depth counts as 8.
    std::int64_t bpc = mask ? 1 : integer_entry(dict, "BPC", "BitsPerComponent").value_or(8);
    std::int64_t components = 1;
    if (!mask) {
        raw::Object const* space = dict.get("CS") ? dict.get("CS") : dict.get("ColorSpace");
        if (!space) {
            return std::nullopt;
        }
        std::string_view name;
        if (auto const* n = space->as_name()) {
            name = raw::as_text(n->bytes);
        } else if (auto const* array = space->as_array(); array && !array->empty() && array->front().as_name()) {
            // An array is judged by its first element, so [/Indexed /DeviceRGB ...] counts one
            // component: its samples are palette indexes, not colours.
            name = raw::as_text(array->front().as_name()->bytes);
        }
        if (name == "G" || name == "DeviceGray" || name == "I" || name == "Indexed" || name == "CalGray") {
            components = 1;
        } else if (name == "RGB" || name == "DeviceRGB" || name == "CalRGB" || name == "Lab") {
            components = 3;
        } else if (name == "CMYK" || name == "DeviceCMYK") {
            components = 4;
        } else {
            // The component count of other spaces cannot be told from the name, so the caller has
            // to look for "EI" instead.
            return std::nullopt;
        }
    }
    if (bpc <= 0 || bpc > 16) {
        return std::nullopt;
    }
    // Each row is padded to whole bytes, so the rounding is done per row and not on the total. Ten
    // pixels of 1 bit take (10 + 7) / 8 = 2 bytes, and four such rows 8 bytes, where 40 bits
    // without padding would give 5.
    auto const row
        = (static_cast<std::uint64_t>(*width) * static_cast<std::uint64_t>(components) * static_cast<std::uint64_t>(bpc)
              + 7)
        / 8;
    return row * static_cast<std::uint64_t>(*height);
}

// Serves the search when the data length is unknown. The pair must stand alone, because image data
// can hold these two letters by chance: in "xEI" the byte before them rules it out. The start and
// the end of the content count as separators.
bool is_ei_at(raw::ByteView bytes, std::uint64_t at)
{
    if (at + 2 > bytes.size() || bytes[at] != 'E' || bytes[at + 1] != 'I') {
        return false;
    }
    bool const before = at == 0 || is_space(bytes[at - 1]);
    bool const after = at + 2 == bytes.size() || raw::lexer::is_boundary(bytes[at + 2]);
    return before && after;
}

// An inline image read after its "BI": the image as an operand, and where
// the scan goes on.
struct InlineImage {
    raw::Object image;
    std::uint64_t end = 0;
    // False when no "EI" follows the data; `end` is then the end of the data.
    bool closed = true;
};

// Reads an inline image after its "BI": the dictionary up to "ID", then the
// data, and finds the "EI" after it. An image whose data length the
// dictionary gives and that has no "EI" ends with its data; nothing when
// the end of the data cannot be found.
std::optional<InlineImage> scan_inline_image(raw::Lexer& lexer, raw::ByteView bytes)
{
    raw::Stream image;
    std::uint64_t const dict_start = lexer.pos;
    for (;;) {
        auto key = raw::document::parse_value(lexer, 1);
        // The parser stops in front of a keyword without taking it. The one accepted here is "ID";
        // another keyword, or any other kind of stop, gives up on the image.
        if (!key) {
            if (key.error() != raw::ParseStop::Keyword) {
                return std::nullopt;
            }
            raw::Token const token = next_significant(lexer);
            if (raw::lexer::token_text(lexer, token) != "ID") {
                return std::nullopt;
            }
            std::uint64_t data_start = token.span.end;
            if (data_start < bytes.size()) {
                // One separator stands between "ID" and the data. CR LF counts as one; otherwise a
                // single byte is skipped, since a further white-space byte may already be the
                // first sample.
                if (bytes[data_start] == '\r' && data_start + 1 < bytes.size() && bytes[data_start + 1] == '\n') {
                    data_start += 2;
                } else {
                    data_start += 1;
                }
            }
            std::uint64_t search_from = data_start;
            auto const length = inline_data_length(image.dict);
            std::optional<std::uint64_t> ei;
            // With a known length the search begins after the data, so the letters "EI" among the
            // samples cannot end the image early.
            if (length) {
                std::uint64_t const data_end = data_start + *length;
                // Samples that would run past the content mean the dictionary does not fit the
                // data, so the end of the image stays unknown.
                if (*length > bytes.size() || data_end > bytes.size()) {
                    return std::nullopt;
                }
                search_from = data_end;
                for (std::uint64_t at = search_from; at + 2 <= bytes.size(); ++at) {
                    if (bytes[at] == 'E' && bytes[at + 1] == 'I') {
                        ei = at;
                        break;
                    }
                }
                if (!ei) {
                    image.data_start = data_start;
                    image.data_end = data_end;
                    // Puts the lexer after the data, so that scan_content goes on with what
                    // follows and does not read samples as tokens.
                    lexer.pos = data_end;
                    InlineImage open;
                    open.image.span = raw::Span {dict_start, data_end};
                    open.image.value = std::move(image);
                    open.end = data_end;
                    open.closed = false;
                    return open;
                }
            } else {
                for (std::uint64_t at = search_from; at + 2 <= bytes.size(); ++at) {
                    if (is_ei_at(bytes, at)) {
                        ei = at;
                        break;
                    }
                }
            }
            if (!ei) {
                return std::nullopt;
            }
            image.data_start = data_start;
            // The data range ends where "EI" begins, so white space in front of it is counted in,
            // while the lexer and `end` move on past the two letters.
            image.data_end = *ei;
            lexer.pos = *ei + 2;
            InlineImage closed;
            closed.image.span = raw::Span {dict_start, *ei + 2};
            closed.image.value = std::move(image);
            closed.end = *ei + 2;
            return closed;
        }
        raw::Name const* name = key->as_name();
        // A value that stands where a key should be is dropped, and reading goes on after it.
        if (!name) {
            continue;
        }
        auto value = raw::document::parse_value(lexer, 1);
        if (!value) {
            // A key directly before a keyword has no value and is dropped; the next turn of the
            // loop then meets the keyword itself.
            if (value.error() == raw::ParseStop::Keyword) {
                continue;
            }
            return std::nullopt;
        }
        raw::DictEntry entry;
        entry.key = name->bytes;
        entry.key_span = key->span;
        entry.value = std::move(*value);
        image.dict.entries.push_back(std::move(entry));
    }
}

// How many numbers each operator takes; the last ones count.
std::size_t numbers_taken(std::string_view keyword)
{
    static constexpr std::array<std::pair<std::string_view, std::size_t>, 26> table {{
        {"G", 1},
        {"J", 1},
        {"M", 1},
        {"g", 1},
        {"i", 1},
        {"j", 1},
        {"w", 1},
        {"Tc", 1},
        {"Tw", 1},
        {"Tz", 1},
        {"TL", 1},
        {"Ts", 1},
        {"Tr", 1},
        {"l", 2},
        {"m", 2},
        {"\"", 2},
        {"Td", 2},
        {"TD", 2},
        {"rg", 3},
        {"RG", 3},
        {"K", 4},
        {"k", 4},
        {"y", 4},
        {"v", 4},
        {"re", 4},
        {"c", 6},
    }};
    if (keyword == "cm" || keyword == "Tm") {
        return 6;
    }
    for (auto const& [name, count] : table) {
        if (name == keyword) {
            return count;
        }
    }
    return 0;
}

// Tells whether an operator that the engine did not reach could have left something on the page.
bool paints(std::string_view keyword)
{
    static constexpr std::array<std::string_view, 16> painting {
        "f*", "B*", "b*", "Tj", "TJ", "Do", "sh", "BI", "\"", "'", "B", "F", "S", "b", "f", "s"};
    return std::find(painting.begin(), painting.end(), keyword) != painting.end();
}

bool is_tr_seven(std::string_view keyword, std::vector<raw::Object> const& operands)
{
    if (keyword != "Tr" || operands.size() != 1) {
        return false;
    }
    auto const number = number_of(operands.front());
    // The fraction is cut off before the comparison, so 7.9 counts as mode 7 too.
    return number && std::isfinite(*number) && std::trunc(*number) == 7;
}

// Reads the values before the next keyword, keeping them in `operands`
// when given; true when a keyword follows them. Returns their count.
std::size_t read_values(raw::Lexer& lexer, std::vector<raw::Object>* operands, bool& keyword_follows)
{
    std::size_t count = 0;
    for (;;) {
        auto value = raw::document::parse_value(lexer, 0);
        if (value) {
            ++count;
            if (operands) {
                operands->push_back(std::move(*value));
            }
            continue;
        }
        // A stray closing bracket does not end the operand list. The parser leaves it unread, so
        // it has to be taken here; otherwise the loop would meet it again and never move on.
        if (value.error() == raw::ParseStop::Closer) {
            (void)raw::lexer::next_token(lexer);
            continue;
        }
        // Stays false at the end of the input and at other stops, which scan_content takes as the
        // end of the operators.
        keyword_follows = value.error() == raw::ParseStop::Keyword;
        return count;
    }
}

} // namespace

// Each operator owns the bytes from the end of the one before it to the end of its own keyword, so
// the ranges join without gaps. In "q 1 0 0 1 5 5 cm", q has start 0 and end 1, and cm has
// previous_end 1, start 2 and end 16. Operands are counted here but not kept; read_operands parses
// them again when they are needed.
ScannedContent scan_content(raw::ByteView content)
{
    ScannedContent result;
    raw::Lexer lexer(content);
    std::uint64_t previous_end = 0;
    for (;;) {
        bool keyword_follows = false;
        std::size_t const operands = read_values(lexer, nullptr, keyword_follows);
        if (!keyword_follows) {
            break;
        }
        raw::Token const token = next_significant(lexer);
        if (token.kind == raw::TokenKind::End) {
            break;
        }
        ScannedOp op;
        op.keyword = raw::lexer::token_text(lexer, token);
        std::uint64_t end = token.span.end;
        if (op.keyword == "BI") {
            auto image = scan_inline_image(lexer, content);
            if (!image) {
                result.boundaries_known = false;
                // The image that could not be read gets an empty range at the end of the operator
                // before it. With boundaries_known false the content is neither rewritten nor run.
                end = previous_end;
                // Without the image's end the rest cannot be cut into
                // operators reliably; the walk lists what was read.
                op.previous_end = previous_end;
                op.start = skip_filler(content, previous_end, std::max(end, previous_end));
                op.end = std::max(end, previous_end);
                result.ops.push_back(std::move(op));
                return result;
            }
            // Without its "EI" the image cannot be cut out of the content
            // for the rewrite, but the scan goes on after its data, so that
            // the operators after it are still listed.
            if (!image->closed) {
                result.boundaries_known = false;
            }
            // Taken before the push_back, so it is the index that the image is about to get.
            op.image = raw::saturate_u32(result.images.size());
            result.images.push_back(std::move(image->image));
            end = image->end;
        } else if (operands > max_operands) {
            result.cut_operands.push_back(result.ops.size());
        }
        // Keeps the ranges from running backwards, which the unsigned differences in
        // rewrite_content rely on.
        end = std::max(end, previous_end);
        op.previous_end = previous_end;
        op.start = skip_filler(content, previous_end, end);
        op.end = end;
        previous_end = end;
        result.ops.push_back(std::move(op));
    }
    // Anything other than white space and comments after the last operator marks where reading
    // stopped. In "q 5" the 5 has no operator, so stopped_at is 2.
    std::uint64_t const rest = skip_filler(content, previous_end, content.size());
    if (rest < content.size()) {
        result.stopped_at = rest;
    }
    return result;
}

// Parses again from the end of the operator before, so `content` must be the bytes that were
// scanned and `index` must lie within scanned.ops. The vector is cleared first, which lets a
// caller reuse one for many operators. An inline image comes back as a single operand.
void read_operands(
    ScannedContent const& scanned, std::size_t index, raw::ByteView content, std::vector<raw::Object>& operands)
{
    operands.clear();
    ScannedOp const& op = scanned.ops[index];
    if (op.keyword == "BI") {
        if (op.image != no_image) {
            operands.push_back(scanned.images[op.image]);
        }
        return;
    }
    raw::Lexer lexer(content, op.previous_end);
    bool keyword_follows = false;
    (void)read_values(lexer, &operands, keyword_follows);
    // Surplus operands are cut from the front, because those nearest the keyword are the ones it
    // uses.
    if (operands.size() > max_operands) {
        operands.erase(operands.begin(), operands.end() - static_cast<std::ptrdiff_t>(max_operands));
    }
}

std::string rewrite_content(ScannedContent const& scanned, raw::ByteView content, std::string_view prefix)
{
    std::string out;
    // A marker is 33 characters plus the digits of the index, so 40 per operator is enough for
    // indexes of up to seven digits. The 1 is for the last newline.
    out.reserve(prefix.size() + content.size() + 40 * scanned.ops.size() + 1);
    out += prefix;
    auto const text = raw::as_text(content);
    std::vector<raw::Object> operands;
    for (std::size_t i = 0; i < scanned.ops.size(); ++i) {
        ScannedOp const& op = scanned.ops[i];
        // An empty marked-content pair in front of each operator carries its index, so that a run
        // of the new text can be matched to the scan. The newlines keep the marker apart from the
        // tokens on both sides.
        out += "\n/QuorvenOp << /MCID ";
        out += std::to_string(i);
        out += " >> BDC EMC\n";
        // Operands are parsed only for Tr, the one operator that may be changed. For others the
        // vector can hold older values, which do no harm because is_tr_seven tests the keyword
        // first.
        if (op.keyword == "Tr") {
            read_operands(scanned, i, content, operands);
        }
        // The engine reports no glyphs for clip-only text (mode 7); mode 3
        // draws the same glyphs invisibly, so the capture sees them.
        if (is_tr_seven(op.keyword, operands)) {
            // Copies the space and comments in front of the operator and replaces just its operand
            // and keyword.
            out += text.substr(op.previous_end, op.start - op.previous_end);
            out += "3 Tr";
        } else {
            out += text.substr(op.previous_end, op.end - op.previous_end);
        }
    }
    out += '\n';
    return out;
}

namespace {

// The text state a form inherits, written for its own engine run, with the
// stroke state that its stroke boxes depend on.
std::string form_prefix(CaptureState& state, ObjHandle resources)
{
    GraphicsState const& gs = state.state;
    // plain_number is needed because PDF syntax has no exponent form: 1e-05 has to be written as
    // 0.00001. Mode 7 becomes 3 for the same reason as in rewrite_content.
    std::string prefix = fmt::format("{} Tc {} Tw {} Tz {} TL {} Ts {} Tr\n", plain_number(gs.char_spacing),
        plain_number(gs.word_spacing), plain_number(gs.horizontal_scaling), plain_number(gs.leading),
        plain_number(gs.rise), gs.render_mode == 7 ? 3 : gs.render_mode);
    prefix += fmt::format("{} w {} J {} j {} M\n", plain_number(std::max(gs.line_width, 0.0)), gs.line_cap,
        gs.line_join, plain_number(std::max(gs.miter_limit, 1.0)));
    // The placeholder stands for a name whose bytes were not UTF-8. It cannot be turned back into
    // the real key, so no font is written for it.
    if (gs.font_name && *gs.font_name != non_ascii_key) {
        std::optional<raw::Bytes> name = gs.font_name->find('#') != std::string::npos
            ? decode_name_escapes(*gs.font_name)
            : std::optional<raw::Bytes>(raw::to_bytes(*gs.font_name));
        if (name) {
            ObjHandle const fonts = state.engine->resolve(state.engine->get(resources, "Font"));
            // The name was set outside the form, so Tf is written only when the form's own
            // resources have a font under it. Otherwise the prefix leaves the font unset.
            if (fonts != no_object && state.engine->get(fonts, *name) != no_object) {
                prefix += fmt::format("{} {} Tf\n", raw::object::write_name(*name), plain_number(gs.font_size));
            }
        }
    }
    return prefix;
}

// A missing link on the way from the operand to the subtype gives false, so an image or an unknown
// name is not flagged as a form.
bool is_form_do(CaptureState& state, std::vector<raw::Object> const& operands, ObjHandle resources)
{
    if (operands.empty()) {
        return false;
    }
    raw::Name const* name = operands.front().as_name();
    if (!name) {
        return false;
    }
    ObjHandle const xobjects = state.engine->resolve(state.engine->get(resources, "XObject"));
    if (xobjects == no_object) {
        return false;
    }
    ObjHandle const xobject = state.engine->get(xobjects, name->bytes);
    if (xobject == no_object) {
        return false;
    }
    ObjHandle const subtype = state.engine->get(state.engine->resolve(xobject), "Subtype");
    return state.engine->value(subtype).is_name("Form");
}

// Skips operands that are not numbers, then drops the surplus from the front: "9 1 0 0 rg" gives
// 1, 0, 0.
Numbers collect_numbers(std::string_view keyword, std::vector<raw::Object> const& operands)
{
    Numbers numbers;
    for (auto const& operand : operands) {
        if (auto number = number_of(operand)) {
            numbers.push_back(*number);
        }
    }
    std::size_t const taken = numbers_taken(keyword);
    if (taken > 0 && numbers.size() > taken) {
        numbers.erase(numbers.begin(), numbers.end() - static_cast<std::ptrdiff_t>(taken));
    }
    return numbers;
}

std::optional<Box> transformed_box(Box const& box, Matrix const& m)
{
    // All four corners are mapped, because under rotation or skew any of them can be the
    // outermost. With the matrix 0 1 -1 0 0 0 the box 0 0 10 20 becomes -20 0 0 10.
    double const corners[4][2] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x0, box.y1}, {box.x1, box.y1}};
    Box out {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (auto const& corner : corners) {
        double const x = m[0] * corner[0] + m[2] * corner[1] + m[4];
        double const y = m[1] * corner[0] + m[3] * corner[1] + m[5];
        out.x0 = std::min(out.x0, x);
        out.y0 = std::min(out.y0, y);
        out.x1 = std::max(out.x1, x);
        out.y1 = std::max(out.y1, y);
    }
    // An edge that overflowed to infinity leaves no usable box; walk_form then records the form
    // without a page box and does not clip to it.
    if (!std::isfinite(out.x0) || !std::isfinite(out.y0) || !std::isfinite(out.x1) || !std::isfinite(out.y1)) {
        return std::nullopt;
    }
    return out;
}

std::string form_name_text(raw::Bytes const& name)
{
    return name_text(name);
}

void walk_form(
    CaptureState& state, FormToWalk form, std::uint32_t do_index, ContentSource const& do_source, std::uint32_t depth)
{
    // state.guard holds the objects of the forms that are open now, so a form may be drawn many
    // times in a row but not inside itself. One without an object passes this test and is held
    // back by max_form_depth alone.
    if (form.object && std::find(state.guard.begin(), state.guard.end(), *form.object) != state.guard.end()) {
        state.note(
            fmt::format("Form XObject {} invokes itself; recursion skipped", form_name_text(form.name)), do_index);
        return;
    }
    // Visits are counted, not distinct forms, because nesting multiplies them: twenty levels that
    // each draw the next one twice make over a million visits.
    if (++state.form_visits > state.limits.max_form_visits) {
        state.degrade(WalkBudgetSpent {do_index});
        state.stopped = true;
        return;
    }
    // The matrix in force inside the form; the recorded page box, the new ctm and the engine run
    // all use this one value.
    Matrix const inside = multiply(form.matrix, state.state.ctm);
    CapturedForm record;
    record.name = form_name_text(form.name);
    FormContent source_content;
    source_content.name = form.name;
    source_content.drawn_from = SharedRef<ContentSource>(do_source);
    source_content.object = form.object;
    record.source = source_content;
    record.object = form.object;
    record.matrix = form.matrix;
    record.bbox = form.bbox;
    record.ctm_inside = inside;
    if (form.bbox) {
        record.page_box = transformed_box(*form.bbox, inside);
    }
    record.do_index = do_index;
    if (!state.open_forms.empty()) {
        record.parent = state.open_forms.back();
    }
    // Copied out here because `record` is moved into state.forms before these two are needed.
    std::optional<Box> const page_box = record.page_box;
    ContentSource const form_source = record.source;
    if (form.object) {
        state.guard.push_back(*form.object);
    }
    // Kept as an index and not as a reference, because forms inside this one append to state.forms
    // and may move its elements.
    auto const form_index = raw::saturate_u32(state.forms.size());
    state.forms.push_back(std::move(record));
    state.open_forms.push_back(form_index);

    // Taken before the ctm, the clip and the snapshot change below, since restore_state must bring
    // back the caller's values.
    SavedState saved_state {state.state, state.text_place, state.font, state.snapshot};
    std::size_t const saved_floor = state.saved_floor;
    std::size_t const saved_depth = state.saved.size();
    std::size_t const marked_floor = state.marked_floor;
    std::size_t const open_depth = state.open_marked.size();
    std::optional<DegradedReason> const saved_pending = state.pending_reason;
    // The floors record the stack heights on entry and so separate the form's own saved states and
    // marked content from those of its caller.
    state.saved_floor = saved_depth;
    state.marked_floor = open_depth;
    state.pending_reason = std::move(form.pending);

    state.state.ctm = inside;
    if (page_box) {
        clip_to_box(state, *page_box);
    }
    state.path.clear();
    state.pending_clip = false;
    // The current snapshot describes the state before the new ctm and clip, so it is dropped once
    // both are set. The caller's copy is already in saved_state.
    drop_snapshot(state);

    std::size_t const ops_before = state.ops.size();
    WalkContent content;
    content.bytes = form.content;
    content.source = form_source;
    // This may return early at a limit or on a cancel. The clean-up below still runs then, so the
    // caller gets its own state and stacks back.
    rewrite_and_walk_ops(state, content, form.resources, inside, depth + 1);

    // The range takes in the operators of nested forms as well, since all levels append to
    // state.ops. A form that added none leaves both fields untouched.
    if (state.ops.size() > ops_before) {
        state.forms[form_index].first_op = raw::saturate_u32(ops_before);
        state.forms[form_index].last_op = raw::saturate_u32(state.ops.size() - 1);
    }
    if (form.object) {
        state.guard.pop_back();
    }
    state.open_forms.pop_back();
    // Marked content that the form left open is cut off, and its surplus saved states below, so an
    // unbalanced form does not affect its caller.
    if (state.open_marked.size() > open_depth) {
        state.open_marked.resize(open_depth);
    }
    state.marked_floor = marked_floor;
    if (state.saved.size() > saved_depth) {
        state.saved.resize(saved_depth);
    }
    state.saved_floor = saved_floor;
    restore_state(state, std::move(saved_state));
    state.pending_reason = saved_pending;
}

} // namespace

void rewrite_and_walk_ops(
    CaptureState& state, WalkContent const& content, ObjHandle resources, Matrix const& ctm, std::uint32_t depth)
{
    // The page has depth 0 and each form adds one. This also ends a chain of forms that the object
    // guard in walk_form cannot see.
    if (depth > max_form_depth) {
        state.note("Form XObject nesting too deep; inner content skipped", std::nullopt);
        return;
    }
    // `stopped` ends the walk at every level. `runs_stopped` bars only forms not yet entered, so
    // streams already being walked are still listed.
    if (state.stopped || (depth > 0 && state.runs_stopped)) {
        return;
    }
    ScannedContent scanned = scan_content(content.bytes);
    for (std::size_t const index : scanned.cut_operands) {
        state.note(fmt::format("operator {} of this stream has more than {} operands; only the last {} are kept", index,
                       max_operands, max_operands),
            std::nullopt);
    }
    // Room for the page's own operators at once, rather than growing by
    // doubling and copying through a long page. Forms grow it as needed:
    // an exact reserve for each of many small forms would copy every time.
    if (depth == 0) {
        state.ops.reserve(state.ops.size() + scanned.ops.size());
    }
    // One flag per scanned operator, in the same numbering as the markers. They are worked out
    // before the run because the engine receives them along with the content.
    std::vector<bool> form_flags(scanned.ops.size(), false);
    std::vector<raw::Object> operands;
    DeviceRun run;
    if (scanned.boundaries_known) {
        for (std::size_t i = 0; i < scanned.ops.size(); ++i) {
            if (scanned.ops[i].keyword == "Do") {
                read_operands(scanned, i, content.bytes, operands);
                form_flags[i] = is_form_do(state, operands, resources);
            }
        }
        // A source is set for a form and not for the page, which inherits nothing and so gets no
        // prefix.
        std::string const prefix = content.source ? form_prefix(state, resources) : std::string();
        std::string const rewritten = rewrite_content(scanned, content.bytes, prefix);
        if (scanned.stopped_at) {
            state.degrade(TokenizeStopped {*scanned.stopped_at});
        }
        RunLimits limits;
        // What is left of a budget that the page and its forms share. The min keeps the unsigned
        // subtraction from wrapping: with 1000 allowed and 1200 used, 0 is left and not a huge
        // number.
        limits.max_reports = state.limits.max_reports - std::min(state.reports, state.limits.max_reports);
        limits.max_engine_ops = state.limits.max_engine_ops - std::min(state.engine_ops, state.limits.max_engine_ops);
        limits.cancel = state.cancel;
        if (limits.max_reports == 0 || limits.max_engine_ops == 0) {
            state.degrade(WalkBudgetSpent {state.ops.size()});
            state.stopped = true;
            return;
        }
        run = state.engine->run(raw::as_bytes(rewritten), resources, ctm, state.page_box, form_flags, limits);
        state.reports += run.reports;
        state.engine_ops += run.engine_ops;
        if (run.budget_spent) {
            // What the engine reported before it was stopped is kept; the
            // walk stops at the first operator it did not reach.
            state.degrade(WalkBudgetSpent {state.ops.size() + run.seen});
            state.runs_stopped = true;
        } else if (run.cancelled) {
            state.degrade(WalkCancelled {state.ops.size() + run.seen});
            state.runs_stopped = true;
        }
        if (run.failure) {
            state.degrade(EngineFailedAfter {run.seen});
        }
        if (run.outside != 0) {
            state.degrade(ContentOutsideOperators {});
        }
        // Operators that the engine did not reach matter only if one of them paints. With ten
        // operators and `seen` at 8, a Q followed by an S reports the S; a Q followed by an ET
        // reports nothing.
        if (run.seen < scanned.ops.size()) {
            for (std::size_t i = static_cast<std::size_t>(run.seen); i < scanned.ops.size(); ++i) {
                if (paints(scanned.ops[i].keyword)) {
                    state.degrade(StoppedAt {run.seen, scanned.ops.size(), std::string(scanned.ops[i].keyword)});
                    break;
                }
            }
        }
    } else {
        state.degrade(NoOperatorBoundaries {});
    }
    // Gives every operator a slot, also when there was no run or it ended early. The loop takes
    // pointers into this vector, so it must not be resized after this.
    run.slots.resize(scanned.ops.size());

    for (std::size_t k = 0; k < scanned.ops.size(); ++k) {
        if (state.stopped) {
            return;
        }
        ScannedOp const& scanned_op = scanned.ops[k];
        auto const exec = raw::saturate_u32(state.ops.size());
        // Counted across the page and its forms, and before anything is recorded, so the operator
        // that goes over the limit is not listed.
        if (++state.walked_ops > state.limits.max_ops) {
            state.degrade(WalkBudgetSpent {exec});
            state.stopped = true;
            return;
        }
        // The flag is read once in 1024 operators to keep the check cheap. Relaxed order is
        // enough, as no other data is read on the strength of it.
        if ((state.walked_ops & 1023) == 0 && state.cancel && state.cancel->load(std::memory_order_relaxed)) {
            state.degrade(WalkCancelled {exec});
            state.stopped = true;
            return;
        }
        CapturedOp op;
        if (content.source) {
            op.source = *content.source;
            op.span = raw::Span {scanned_op.start, scanned_op.end};
        } else {
            auto const& starts = content.stream_starts;
            auto stream_of = [&](std::uint64_t offset) {
                // Needs sorted starts. upper_bound finds the first start beyond the offset, and
                // the stream before that one holds it. With starts 0, 100 and 250, offset 120 lies
                // in stream 1, and an operator from 120 to 260 gets the span 20 to 160.
                auto it = std::upper_bound(starts.begin(), starts.end(), offset);
                return it == starts.begin() ? std::size_t {0} : static_cast<std::size_t>(it - starts.begin() - 1);
            };
            // The streams of a /Contents array form one content stream, so
            // an operator may begin in one and end in the next (ISO 32000-1,
            // 7.8.2). It belongs to the stream it begins in, and its end is
            // counted from that stream's start too: past the stream's own
            // bytes, over the space that joins them, into the next.
            std::size_t const start_stream = stream_of(scanned_op.start);
            std::uint64_t const start = scanned_op.start - std::min(scanned_op.start, starts[start_stream]);
            std::uint64_t const end = scanned_op.end - std::min(scanned_op.end, starts[start_stream]);
            op.source = PageStream {raw::saturate_u32(start_stream)};
            op.span = raw::Span {start, std::max(start, end)};
        }
        OpContext context;
        context.exec = exec;
        context.slot = &run.slots[k];
        // Must be taken before the operator is handled; op.state further down is the same record
        // taken afterwards.
        context.before = gstate_snapshot(state);
        context.resources = resources;
        read_operands(scanned, k, content.bytes, operands);
        Numbers const numbers = collect_numbers(scanned_op.keyword, operands);
        std::size_t const items_before = state.items.size();
        std::string_view const keyword = scanned_op.keyword;
        // Set when a Do draws a form. The form is walked only after its Do has been added to
        // state.ops, so do_index refers to an entry that exists and the form's operators follow it
        // directly.
        std::optional<FormToWalk> form;
        if (keyword == "Do") {
            form = draw_xobject(state, operands, context, op.source);
        } else if (keyword == "BI") {
            inline_image(state, context);
        } else if (keyword == "BMC" || keyword == "BDC") {
            begin_marked(state, keyword, operands, context, op.source);
        } else if (keyword == "EMC") {
            end_marked(state, context);
        } else if (!handle_graphics(state, keyword, operands, numbers, context)) {
            (void)handle_text(state, keyword, operands, numbers, context);
        }
        op.name = state.shared_keyword(scanned_op.keyword);
        std::vector<std::string> texts;
        texts.reserve(operands.size());
        for (auto const& operand : operands) {
            texts.push_back(operand_text(operand));
        }
        op.operands = OperandList(texts);
        // The innermost open form, which is the one walk_form pushed last; operators of the page
        // have none.
        if (!state.open_forms.empty()) {
            op.form = state.open_forms.back();
        }
        // An operator counts as painting when handling it added items. first_item is set even when
        // there are none and then points to where they would have begun.
        op.painted = state.items.size() > items_before;
        op.first_item = raw::saturate_u32(items_before);
        op.item_count = raw::saturate_u32(state.items.size() - items_before);
        op.state = gstate_snapshot(state);
        op.text_matrix = text_matrix_record(state);
        op.exec_index = exec;
        op.index_in_stream = raw::saturate_u32(k);
        op.marked_depth = raw::saturate_u32(state.open_marked.size());
        // Copied because `op` is moved into state.ops before walk_form needs its source.
        ContentSource const do_source = op.source;
        // Past the budget the operator is still recorded, and the walk
        // stops before the next one.
        (void)state.record_bytes(sizeof(CapturedOp) + op.operands.footprint(), exec);
        state.ops.push_back(std::move(op));
        if (form) {
            walk_form(state, std::move(*form), exec, do_source, depth);
        }
    }
}

} // namespace quorven::core::capture
