// The text walk: text objects, the text state, font selection, and one
// Glyph item per glyph the engine drew (ISO 32000-1, 9.2 to 9.4).

#include "capture/operand_text.h"
#include "capture/state.h"
#include "capture/values.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace quorven::core::capture {

namespace {

// The offset is measured in the line's own space, so it passes through the line matrix. With line
// [2 0 0 2 10 20], a move of (5, 0) gives [2 0 0 2 20 20]. Copying the line into the text matrix
// discards the advances of text shown since the line began.
void move_text(CaptureState& state, double tx, double ty)
{
    Matrix& line = state.text_place.line;
    line[4] += tx * line[0] + ty * line[2];
    line[5] += tx * line[1] + ty * line[3];
    state.text_place.matrix = line;
}

// Leading is positive downwards, hence the minus sign: a leading of 14 moves the line by (0, -14).
void next_line(CaptureState& state)
{
    move_text(state, 0, -state.state.leading);
}

// Looks the name up under `Font` in the given resources and makes the result the current font.
// Without a name as first operand the previous font and size stay in force. A font that can't be
// found, or whose target is not a dictionary, becomes the fallback font, while the name and size
// are still taken from the operands.
void select_font(
    CaptureState& state, std::vector<raw::Object> const& operands, Numbers const& numbers, ObjHandle resources)
{
    if (operands.empty() || !operands.front().as_name()) {
        return;
    }
    raw::Name const& name = *operands.front().as_name();
    double const size = numbers.empty() ? 0 : numbers.back();
    CaptureEngine& engine = *state.engine;
    ObjHandle const fonts = engine.resolve(engine.get(resources, "Font"));
    ObjHandle const entry = fonts != no_object ? engine.get(fonts, name.bytes) : no_object;
    // Cleared before the lookup, so that a missing font or one written directly in the resources
    // does not keep the reference of the font before it.
    state.state.font_object.reset();
    if (entry == no_object) {
        state.font = font::fallback_font();
    } else if (auto reference = engine.reference(entry)) {
        state.state.font_object = *reference;
        ObjHandle const resolved = engine.resolve(entry);
        if (resolved == no_object || !dict_of(engine.value(resolved))) {
            state.font = font::fallback_font();
        } else if (auto cached = state.font_cache.find(*reference); cached != state.font_cache.end()) {
            state.font = cached->second;
        } else {
            state.font = font::load_font(engine, resolved);
            state.font_cache.emplace(*reference, state.font);
        }
    } else {
        state.font = font::load_font(engine, entry);
    }
    // The pending reason concerns text shown before a font is selected. It has to go here, or the
    // next call of `show_text` would turn it into a degradation.
    state.pending_reason.reset();
    state.state.font_name = name_text(name.bytes);
    state.state.font_size = size;
    drop_snapshot(state);
}

// Picks the run that stands for the operator's glyphs: the first one that paints, else the first
// clip run, else null. The pointer leads into the slot's events and is valid as long as they are.
GlyphRunEvent const* first_glyph_run(OperatorSlot const* slot, std::uint8_t render_mode)
{
    if (!slot) {
        return nullptr;
    }
    // Clip-only runs stand for the glyphs only when nothing else drew them
    // (modes 4 to 7, and text filled with a pattern).
    GlyphRunEvent const* clip = nullptr;
    for (auto const& event : slot->events) {
        if (auto const* run = std::get_if<GlyphRunEvent>(&event)) {
            if (run->paint != GlyphPaint::Clip) {
                return run;
            }
            if (!clip) {
                clip = run;
            }
        }
    }
    (void)render_mode;
    return clip;
}

double hypot2(double a, double b)
{
    return std::sqrt(a * a + b * b);
}

// Decodes the operands into codes, checks them against the run the engine drew, pushes one item
// per drawn glyph, then advances the text matrix by the codes. The caller passes the snapshot
// because some operators change the state before they show text.
void show_text(CaptureState& state, std::string_view keyword, std::vector<raw::Object> const& operands,
    OpContext const& op, GraphicsSnapshot const& snapshot)
{
    font::FontRef const font = state.font ? state.font : font::fallback_font();
    // The first reason is kept. A pending one takes effect here, when text is really shown, and
    // does not replace an earlier degradation.
    if (!state.degraded && state.pending_reason) {
        state.degraded = state.pending_reason;
    }
    std::vector<font::ShownCode> codes;
    // Both are in thousandths of the font size. `leading` shifts the place expected for the first
    // glyph, and `adjustment` goes into the total advance at the end.
    double adjustment = 0;
    double leading = 0;
    if (keyword == "TJ") {
        if (!operands.empty()) {
            if (auto const* array = operands.front().as_array()) {
                for (auto const& element : *array) {
                    font::push_shown_element(codes, *font, adjustment, leading, element);
                }
            }
        }
    } else {
        // The `"` operator carries word and character spacing before its string, so the string is
        // its third operand.
        std::size_t const index = keyword == "\"" ? 2 : 0;
        if (operands.size() > index) {
            font::push_shown_element(codes, *font, adjustment, leading, operands[index]);
        }
    }
    GraphicsState const& gs = state.state;
    bool const vertical = font->cmap && font->cmap->wmode == 1;
    double const size = gs.font_size;
    double const scale = gs.horizontal_scaling / 100;
    GlyphRunEvent const* run = first_glyph_run(op.slot, gs.render_mode);
    std::size_t const glyph_count = run ? run->size() : 0;
    if (!run) {
        state.note(
            "text operator produced no glyphs (empty string, hidden by optional content, or unusable font)", op.exec);
    } else {
        // A mismatch degrades the capture but does not stop it: the drawn glyphs are still
        // recorded, without their codes.
        if (glyph_count != codes.size()) {
            state.degrade(GlyphCountMismatch {op.exec, glyph_count, codes.size()});
        }
        if (glyph_count > 0) {
            // Vertical writing (ISO 32000-1, 9.7.4.3) moves down by the
            // adjustment instead of right.
            double const shift = leading * size / 1000;
            // With a leading of 120, size 10 and 50 percent horizontal scaling, the shift is 1.2
            // and `tx` is 0.6. The scaling applies to horizontal writing alone.
            double const tx = vertical ? 0 : shift * scale;
            double const ty = vertical ? -shift + gs.rise : gs.rise;
            Matrix const& tm = state.text_place.matrix;
            // The expected point goes through the text matrix first and the current transformation
            // matrix second, to reach the space of the engine's glyph transforms. Both must still
            // be as they were before this text, so the advance comes later.
            double const ux = tx * tm[0] + ty * tm[2] + tm[4];
            double const uy = tx * tm[1] + ty * tm[3] + tm[5];
            Matrix const& ctm = gs.ctm;
            double const px = ux * ctm[0] + uy * ctm[2] + ctm[4];
            double const py = ux * ctm[1] + uy * ctm[3] + ctm[5];
            Matrix const first = run->glyph(0).transform;
            double const ex = first[4];
            double const ey = first[5];
            // Vertical glyphs are placed by their vertical origin, which the
            // engine moves off the tracked point; only horizontal text is
            // checked.
            if (!vertical && hypot2(ex - px, ey - py) > std::max(std::abs(px), std::abs(py)) * 0.00001 + 0.02) {
                state.degrade(GlyphPositionMismatch {op.exec, ex, ey, px, py});
            }
        }
    }
    bool const counts_agree = glyph_count == codes.size();
    // Widths are stored from `first_char` on. If that is 32 and there are 95 widths, code 65 reads
    // entry 33, and code 200 gives index 168, outside the table, so its width is 0. The signed
    // 64-bit subtraction keeps a code below `first_char` negative instead of letting it wrap.
    auto font_width = [&](std::uint32_t code) {
        std::int64_t const index = static_cast<std::int64_t>(code) - font->first_char;
        if (index < 0 || static_cast<std::uint64_t>(index) >= font->widths.size()) {
            return 0.0;
        }
        return font->widths[static_cast<std::size_t>(index)];
    };
    double const half_width = std::max(gs.line_width, 0.0) / 2;
    bool const stroking = gs.render_mode == 1 || gs.render_mode == 2 || gs.render_mode == 5 || gs.render_mode == 6;
    bool const clipping = gs.render_mode >= 4;
    for (std::size_t i = 0; i < glyph_count; ++i) {
        GlyphEvent const glyph = run->glyph(i);
        // When the counts differ, glyph i need not belong to code i, so 0 is recorded rather than
        // a wrong code. The box and width lookups below then go by code 0 too.
        std::uint32_t const code = counts_agree ? codes[i].code : 0;
        double const w = glyph.width ? *glyph.width : font_width(code);
        Box space;
        auto const boxed = font->glyph_boxes.find(code);
        // A stored box is used if it has a positive width and height. Otherwise the box spans the
        // advance width and the font's ascent and descent: width 500, ascent 750 and descent -250
        // give (0, -250) to (500, 750). Taking min and max keeps it upright if the two font values
        // are swapped.
        if (boxed != font->glyph_boxes.end() && boxed->second.x0 < boxed->second.x1
            && boxed->second.y0 < boxed->second.y1) {
            space = boxed->second;
        } else {
            space = Box {0, std::min(font->ascent, font->descent), w, std::max(font->ascent, font->descent)};
        }
        // The outline can enlarge the box but not shrink it, so ink that reaches beyond the font's
        // metrics is covered.
        if (glyph.outline) {
            space.x0 = std::min(space.x0, glyph.outline->x0);
            space.y0 = std::min(space.y0, glyph.outline->y0);
            space.x1 = std::max(space.x1, glyph.outline->x1);
            space.y1 = std::max(space.y1, glyph.outline->y1);
        }
        Matrix const& m = glyph.transform;
        // All four corners are transformed because rotation or skew can make any of them the
        // extreme one; two opposite corners would not be enough.
        double const corners[4][2]
            = {{space.x0, space.y0}, {space.x1, space.y0}, {space.x0, space.y1}, {space.x1, space.y1}};
        Box box {m[4], m[5], m[4], m[5]};
        bool first = true;
        bool finite = true;
        for (auto const& corner : corners) {
            double const x = m[0] * corner[0] + m[2] * corner[1] + m[4];
            double const y = m[1] * corner[0] + m[3] * corner[1] + m[5];
            finite = finite && std::isfinite(x) && std::isfinite(y);
            if (first) {
                box = Box {x, y, x, y};
                first = false;
            } else {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
            }
        }
        // One infinite or NaN corner makes the minima and maxima meaningless, so the box shrinks
        // to the glyph's origin.
        if (!finite) {
            box = Box {m[4], m[5], m[4], m[5]};
        }
        // A stroke reaches half the line width past the outline, measured through the current
        // transformation matrix. For line width 2 and a matrix with entries 3 and 4 at indexes 0
        // and 2, the box grows by 1 * 5 = 5 on the left and right.
        if (stroking) {
            Matrix const& ctm = gs.ctm;
            double const gx = half_width * hypot2(ctm[0], ctm[2]);
            double const gy = half_width * hypot2(ctm[1], ctm[3]);
            box.x0 -= gx;
            box.x1 += gx;
            box.y0 -= gy;
            box.y1 += gy;
        }
        // Clipping glyphs add up, so their boxes are united here. The clip takes effect at `ET`,
        // in `handle_text`.
        if (clipping) {
            state.text_clip = state.text_clip
                ? Box {std::min(state.text_clip->x0, box.x0), std::min(state.text_clip->y0, box.y0),
                      std::max(state.text_clip->x1, box.x1), std::max(state.text_clip->y1, box.y1)}
                : box;
        }
        PaintItem item;
        item.glyph.text = state.shared_text(glyph.text);
        item.glyph.origin_x = m[4];
        item.glyph.origin_y = m[5];
        // The transform maps thousandths of the em; vertical writing runs
        // down the glyph space's y axis.
        double const along = vertical ? hypot2(m[2], m[3]) : hypot2(m[0], m[1]);
        item.glyph.advance = std::abs(w) * along;
        // The frame divides by `along`, so a collapsed or infinite transform leaves the item
        // without one. The frame's size is measured across the writing direction: a length of
        // 0.012 there gives size 12.
        if (along > 0 && std::isfinite(along)) {
            GlyphFrame const frame {1000 * (vertical ? hypot2(m[0], m[1]) : hypot2(m[2], m[3])),
                vertical ? -m[2] / along : m[0] / along, vertical ? -m[3] / along : m[1] / along};
            // Shared only when equal to the bit, as the states are.
            auto const bits = [](GlyphFrame const& f) {
                return std::array {std::bit_cast<std::uint64_t>(f.size), std::bit_cast<std::uint64_t>(f.direction_x),
                    std::bit_cast<std::uint64_t>(f.direction_y)};
            };
            // The comparison is with the latest frame alone, so frames in the order A, B, A are
            // counted three times.
            if (!state.shared_frame || bits(*state.shared_frame) != bits(frame)) {
                state.shared_frame = frame;
                state.recorded_bytes += sizeof(GlyphFrame) + sizeof(std::size_t);
            }
            item.glyph.frame = state.shared_frame;
        }
        item.glyph.index = raw::saturate_u32(i);
        item.glyph.code = code;
        push_paint_item(state, op.exec, PaintKind::Glyph, box, snapshot, std::move(item));
    }
    // Advance the text matrix (ISO 32000-1, 9.4.4).
    double advance = adjustment * size / 1000;
    if (!vertical) {
        advance *= scale;
    }
    // This loop runs over the codes, not the drawn glyphs, so text the engine did not draw still
    // moves the position of what follows.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        double w = 0;
        if (auto const width = i < glyph_count ? run->width(i) : std::nullopt) {
            w = *width;
        } else {
            w = font_width(codes[i].code);
        }
        // Word spacing belongs to the single-byte code 32; a longer code with the value 32 does
        // not get it.
        double const word = codes[i].length == 1 && codes[i].code == 32 ? gs.word_spacing : 0;
        // Width 500, size 12 and character spacing 1 make a step of 7. At 50 percent scaling,
        // horizontal text advances 3.5, as the scaling covers the spacing too.
        double const step = w / 1000 * size + gs.char_spacing + word;
        advance += vertical ? step : step * scale;
    }
    // The line matrix stays as it is, so the next `Td` or `T*` starts from the beginning of the
    // line and not from the end of this text.
    Matrix& tm = state.text_place.matrix;
    if (vertical) {
        // Vertical advances move down the text space's y axis.
        tm[4] -= advance * tm[2];
        tm[5] -= advance * tm[3];
    } else {
        tm[4] += advance * tm[0];
        tm[5] += advance * tm[1];
    }
}

} // namespace

// Returns false for a keyword that is not handled here, with the state unchanged. A text operator
// with unusable operands still returns true.
bool handle_text(CaptureState& state, std::string_view keyword, std::vector<raw::Object> const& operands,
    Numbers const& numbers, OpContext const& op)
{
    GraphicsState& gs = state.state;
    double const first = numbers.empty() ? 0 : numbers.front();
    if (keyword == "BT") {
        state.text_place = TextPlace {};
        state.text_clip.reset();
    } else if (keyword == "ET") {
        // The clip item is pushed with the state from before `ET`, and the clip is narrowed
        // afterwards. Without a clipping render mode there is no box and nothing happens.
        if (state.text_clip) {
            push_paint_item(state, op.exec, PaintKind::Clip, *state.text_clip, op.before);
            clip_to_box(state, *state.text_clip);
            state.text_clip.reset();
        }
    } else if (keyword == "Tc") {
        gs.char_spacing = first;
        drop_snapshot(state);
    } else if (keyword == "Tw") {
        gs.word_spacing = first;
        drop_snapshot(state);
    } else if (keyword == "Tz") {
        gs.horizontal_scaling = first;
        drop_snapshot(state);
    } else if (keyword == "TL") {
        gs.leading = first;
        drop_snapshot(state);
    } else if (keyword == "Ts") {
        gs.rise = first;
        drop_snapshot(state);
    } else if (keyword == "Tr") {
        // The cap at 7 lets `show_text` treat 4 and above as clipping modes.
        gs.render_mode = std::min<std::uint8_t>(small_unsigned(first), 7);
        drop_snapshot(state);
    } else if (keyword == "Td" || keyword == "TD") {
        double const tx = numbers.empty() ? 0 : numbers[0];
        double const ty = numbers.size() > 1 ? numbers[1] : 0;
        if (keyword == "TD") {
            // `0 -14 TD` sets the leading to 14, so a later `T*` moves down by the same distance.
            gs.leading = -ty;
            drop_snapshot(state);
        }
        move_text(state, tx, ty);
    } else if (keyword == "T*") {
        next_line(state);
    } else if (keyword == "Tm") {
        // With fewer than six numbers both matrices keep their values.
        if (numbers.size() >= 6) {
            state.text_place.matrix = Matrix {numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
            state.text_place.line = state.text_place.matrix;
        }
    } else if (keyword == "Tf") {
        select_font(state, operands, numbers, op.resources);
    } else if (keyword == "Tj" || keyword == "TJ") {
        show_text(state, keyword, operands, op, op.before);
    } else if (keyword == "'") {
        next_line(state);
        show_text(state, keyword, operands, op, gstate_snapshot(state));
    } else if (keyword == "\"") {
        // The spacings are set before the text is shown, so they apply to this string and stay in
        // force after it. `op.before` would still hold the old ones, which is why a new snapshot
        // is passed below.
        gs.word_spacing = numbers.empty() ? 0 : numbers[0];
        gs.char_spacing = numbers.size() > 1 ? numbers[1] : 0;
        drop_snapshot(state);
        next_line(state);
        show_text(state, keyword, operands, op, gstate_snapshot(state));
    } else {
        return false;
    }
    return true;
}

} // namespace quorven::core::capture
