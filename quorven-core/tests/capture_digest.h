/*
 * Turns a captured page into lines of text: the page number first, then its operators, items,
 * marked sequences, forms and notes in stored order, and the degraded state last. capture_text
 * drives this and calls the smaller functions for values nested within a line. They keep no state,
 * so the same capture gives the same text, and a changed value can be traced to its line in a text
 * diff.
 */
#pragma once

// A text form of a page's capture that holds every recorded value (numbers
// in their shortest exact form), so that two captures can be compared whole.

#include <quorven/core/capture.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>

namespace quorven::core::testing_support {

inline std::string box_text(capture::Box const& box)
{
    return fmt::format("[{} {} {} {}]", box.x0, box.y0, box.x1, box.y1);
}

// A missing box becomes a dash, which no present box can produce, since those start with a
// bracket.
inline std::string optional_box_text(std::optional<capture::Box> const& box)
{
    return box ? box_text(*box) : std::string("-");
}

// Follows a form outwards through drawn_from until it reaches a page stream or a form with no
// recorded origin. A form with a three-byte name and object number 12, drawn from page stream 0,
// gives "f(3 12 s0)"; a form without an object shows 0.
inline std::string source_text(capture::ContentSource const& source)
{
    if (auto const* stream = std::get_if<capture::PageStream>(&source)) {
        return fmt::format("s{}", stream->index);
    }
    auto const& form = std::get<capture::FormContent>(source);
    return fmt::format("f({} {} {})", form.name.size(), form.object ? form.object->num : 0,
        form.drawn_from ? source_text(*form.drawn_from) : std::string("-"));
}

inline std::string state_text(capture::GraphicsSnapshot const& state)
{
    // An operator may carry no snapshot, so this test has to come before the dereference.
    if (!state) {
        return "-";
    }
    auto const& s = *state;
    return fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {}", optional_box_text(s.clip),
        s.fill.family, s.fill.components, s.stroke.family, s.stroke.components, s.dash_array, s.blend_mode,
        s.font_name.value_or("-"), s.font_size, s.char_spacing, s.word_spacing, s.horizontal_scaling, s.leading, s.rise,
        s.render_mode, s.ctm, s.line_width, s.miter_limit, s.fill_alpha, s.stroke_alpha, s.soft_mask,
        s.ext_gstate.value_or("-"));
}

inline std::string capture_text(CapturedPage const& page)
{
    std::string out = fmt::format("page {}\n", page.page);
    for (auto const& op : page.ops) {
        // The largest unsigned value stands for an absent form, because 0 is a valid index and
        // would hide the difference.
        out += fmt::format("op {} {} {} [{} {}] {} {} {} {} {} {} {} | {} {}\n", op.exec_index, op.name,
            fmt::join(op.operands, " "), op.span.start, op.span.end, source_text(op.source), op.form.value_or(~0u),
            op.painted, op.first_item, op.item_count, op.index_in_stream, op.marked_depth, state_text(op.state),
            capture::text_matrix_or_identity(op.text_matrix));
    }
    for (auto const& item : page.items) {
        // The kind is cast because fmt does not format a scoped enum by itself. Glyph and image
        // fields are written for every item whatever its kind, so all item lines have one layout.
        out += fmt::format(
            "item {} op {} kind {} {} clip {} tm {} marked {} forms {} glyph {} {} {} {} {} {} image {} {} {}\n",
            item.index, item.op, static_cast<int>(item.kind), box_text(item.box), optional_box_text(item.clip()),
            item.text_matrix(), item.marked(), item.forms(), item.glyph.text.value_or("-"), item.glyph.origin_x,
            item.glyph.origin_y, item.glyph.advance, item.glyph.index, item.glyph.code, item.image().width,
            item.image().height, item.image().inline_image);
    }
    for (auto const& sequence : page.marked) {
        // An absent mcid is written as -1, as 0 is a valid identifier.
        out += fmt::format("marked {} {} {} {} {} {} {} {}\n", sequence.index, sequence.properties.tag,
            sequence.properties.mcid.value_or(-1), sequence.begin, sequence.end.value_or(~0u),
            sequence.parent.value_or(~0u), optional_box_text(sequence.box), sequence.properties.properties);
    }
    for (auto const& form : page.forms) {
        out += fmt::format("form {} {} {} {} {} {} {}\n", form.name, form.do_index, form.parent.value_or(~0u),
            form.first_op.value_or(~0u), form.last_op.value_or(~0u), form.ctm_inside, optional_box_text(form.page_box));
    }
    for (auto const& note : page.notes) {
        out += fmt::format("note {} {}\n", note.op.value_or(~0u), note.message);
    }
    // Written even when nothing is degraded, so a page that becomes degraded changes this line.
    out += fmt::format("degraded {}\n", page.degraded.value_or("-"));
    return out;
}

} // namespace quorven::core::testing_support
