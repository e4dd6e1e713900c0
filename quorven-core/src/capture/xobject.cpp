// XObjects, inline images and marked content (ISO 32000-1, 8.8, 8.9, 14.6).

#include "capture/operand_text.h"
#include "capture/state.h"
#include "capture/values.h"

#include <quorven/core/tags.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quorven::core::capture {

namespace {

// Gives a matrix only for an array of exactly six numbers; one bad element rejects the whole. The
// array and its elements may each be references.
std::optional<Matrix> matrix_of(raw::Object const& value, CaptureEngine& engine)
{
    raw::Object const resolved = follow(engine, value);
    auto const* array = resolved.as_array();
    if (!array || array->size() != 6) {
        return std::nullopt;
    }
    Matrix m {};
    for (std::size_t i = 0; i < 6; ++i) {
        auto number = number_of(follow(engine, (*array)[i]));
        if (!number) {
            return std::nullopt;
        }
        m[i] = *number;
    }
    return m;
}

// PDF rectangles may name any two opposite corners, so the result is put in order: [100 200 0 50]
// becomes (0, 50) to (100, 200). Anything but four numbers gives an empty result.
std::optional<Box> box_of(raw::Object const& value, CaptureEngine& engine)
{
    raw::Object const resolved = follow(engine, value);
    auto const* array = resolved.as_array();
    if (!array || array->size() != 4) {
        return std::nullopt;
    }
    double n[4];
    for (std::size_t i = 0; i < 4; ++i) {
        auto number = number_of(follow(engine, (*array)[i]));
        if (!number) {
            return std::nullopt;
        }
        n[i] = *number;
    }
    return Box {std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

// Returns the first image event of the operator, or null when there is no slot or the engine drew
// no image. The pointer leads into the slot's events.
ImageEvent const* first_image(OperatorSlot const* slot)
{
    if (!slot) {
        return nullptr;
    }
    for (auto const& event : slot->events) {
        if (auto const* image = std::get_if<ImageEvent>(&event)) {
            return image;
        }
    }
    return nullptr;
}

// The pending reason of a form that shows text in a font it does not define.
std::optional<DegradedReason> form_font_check(CaptureState& state, ObjHandle& form_resources,
    ObjHandle drawing_resources, std::uint32_t exec, raw::Bytes const& form_name)
{
    // Without a current font name the form has no font to inherit, so there is nothing to report.
    auto const& font_name = state.state.font_name;
    if (!font_name) {
        return std::nullopt;
    }
    // The state keeps the name as text, in which `#` introduces an escape. The resource lookup
    // needs the raw bytes, so such a name is decoded first, and one that can't be decoded gives no
    // reason.
    std::optional<raw::Bytes> name = font_name->find('#') != std::string::npos
        ? decode_name_escapes(*font_name)
        : std::optional<raw::Bytes>(raw::to_bytes(*font_name));
    if (!name) {
        return std::nullopt;
    }
    CaptureEngine& engine = *state.engine;
    ObjHandle const form_fonts = engine.resolve(engine.get(form_resources, "Font"));
    // The form defines this name itself, so text in it has a font from its own resources.
    if (form_fonts != no_object && engine.get(form_fonts, *name) != no_object) {
        return std::nullopt;
    }
    ObjHandle const drawing_fonts = engine.resolve(engine.get(drawing_resources, "Font"));
    raw::Object const form_fonts_value = engine.value(form_fonts);
    // A missing font dictionary, a value that is not a dictionary and one without entries are
    // treated alike: the form has no fonts of its own.
    bool const form_empty
        = form_fonts == no_object || !form_fonts_value.as_dict() || form_fonts_value.as_dict()->entries.empty();
    if (form_empty && drawing_fonts != no_object && engine.get(drawing_fonts, *name) != no_object) {
        // The engine falls back to the drawing content's resources the same
        // way when the form has none of its own.
        if (engine.get(form_resources, "Font") == no_object && form_resources != drawing_resources) {
            return std::nullopt;
        }
        return std::nullopt;
    }
    // Reached when the form has fonts but not this one, or when neither set of resources knows the
    // name. The reason stays pending: `show_text` makes it a degradation, and a `Tf` inside the
    // form withdraws it.
    return InheritedFont {exec, name_text(form_name), *font_name};
}

std::string property_value_text(raw::Object const& value)
{
    return operand_text(value);
}

// An absent entry and one that is not a string both give an empty result.
std::optional<std::string> text_entry(CaptureEngine& engine, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = dict.get(key);
    if (!value) {
        return std::nullopt;
    }
    raw::Object const resolved = follow(engine, *value);
    if (auto const* string = resolved.as_string()) {
        return tags::text_string(string->bytes);
    }
    return std::nullopt;
}

// Finds the property list first, then reads the general entries from it, and last the artifact
// details if the tag asks for them. For a keyword other than `BDC` no list is read, so the result
// holds the tag alone, plus an empty artifact record for an `Artifact` tag.
MarkedProperties marked_content_properties(
    CaptureState& state, std::string_view keyword, std::vector<raw::Object> const& operands, ObjHandle resources)
{
    MarkedProperties properties;
    if (!operands.empty()) {
        if (auto const* name = operands.front().as_name()) {
            properties.tag = name_text(name->bytes);
        }
    }
    raw::Object list;
    bool have_list = false;
    if (keyword == "BDC" && operands.size() >= 2) {
        raw::Object const& second = operands[1];
        if (second.as_dict()) {
            list = second;
            have_list = true;
        } else if (auto const* name = second.as_name()) {
            // The resource name is recorded before the lookup, so it is kept even if the resources
            // lack the list.
            properties.property_resource = name_text(name->bytes);
            CaptureEngine& engine = *state.engine;
            ObjHandle const lists = engine.resolve(engine.get(resources, "Properties"));
            ObjHandle const entry = lists != no_object ? engine.get(lists, name->bytes) : no_object;
            if (entry != no_object) {
                list = engine.value(entry);
                // An entry that is neither a dictionary nor a stream counts as no list.
                have_list = dict_of(list) != nullptr;
            }
        }
    }
    // The pointer leads into `list`, which must therefore stay alive and unchanged until the end
    // of the method.
    raw::Dict const* dict = have_list ? dict_of(list) : nullptr;
    CaptureEngine& engine = *state.engine;
    if (dict) {
        for (auto const& entry : dict->entries) {
            // References are not followed here, unlike in the entries read one by one below.
            properties.properties.emplace_back(name_text(entry.key), property_value_text(entry.value));
        }
        // Sorting by key, then value, makes the result independent of the order in which the file
        // lists the entries.
        std::sort(properties.properties.begin(), properties.properties.end());
        if (raw::Object const* mcid = dict->get("MCID")) {
            raw::Object const value = follow(engine, *mcid);
            // The value is checked before it is narrowed to 32 bits. An MCID of 2147483648 is one
            // too large, so it leaves `mcid` empty instead of wrapping to a negative number.
            if (auto const* integer = value.as_integer(); integer
                && *integer >= std::numeric_limits<std::int32_t>::min()
                && *integer <= std::numeric_limits<std::int32_t>::max()) {
                properties.mcid = static_cast<std::int32_t>(*integer);
            }
        }
        properties.actual_text = text_entry(engine, *dict, "ActualText");
        properties.alt = text_entry(engine, *dict, "Alt");
        properties.lang = text_entry(engine, *dict, "Lang");
    }
    // The record is set even without a property list, so a bare `/Artifact BMC` is still known as
    // an artifact.
    if (properties.tag == "Artifact") {
        ArtifactInfo artifact;
        if (dict) {
            if (raw::Object const* type = dict->get("Type")) {
                artifact.type = name_of(follow(engine, *type));
            }
            if (raw::Object const* subtype = dict->get("Subtype")) {
                artifact.subtype = name_of(follow(engine, *subtype));
            }
            if (raw::Object const* bbox = dict->get("BBox")) {
                artifact.box = box_of(*bbox, engine);
            }
            if (raw::Object const* attached = dict->get("Attached")) {
                raw::Object const array = follow(engine, *attached);
                if (auto const* elements = array.as_array()) {
                    for (auto const& element : *elements) {
                        // Elements that yield no name are skipped, and the rest keep their order.
                        if (auto text = name_of(element)) {
                            artifact.attached.push_back(*text);
                        }
                    }
                }
            }
        }
        properties.artifact = std::move(artifact);
    }
    return properties;
}

} // namespace

// Records an image at once and returns nothing. A form is returned with its content, resources,
// matrix and box, for the caller to walk. An empty result therefore does not mean failure.
std::optional<FormToWalk> draw_xobject(
    CaptureState& state, std::vector<raw::Object> const& operands, OpContext const& op, ContentSource const&)
{
    if (operands.empty() || !operands.front().as_name()) {
        return std::nullopt;
    }
    raw::Name const& name = *operands.front().as_name();
    CaptureEngine& engine = *state.engine;
    ObjHandle const xobjects = engine.resolve(engine.get(op.resources, "XObject"));
    ObjHandle const entry = xobjects != no_object ? engine.get(xobjects, name.bytes) : no_object;
    ObjHandle const xobject = engine.resolve(entry);
    if (xobject == no_object) {
        state.note(fmt::format("XObject {} could not be resolved (missing from the resources, or a reference cycle)",
                       name_text(name.bytes)),
            op.exec);
        return std::nullopt;
    }
    auto const subtype = name_of(engine.value(engine.get(xobject, "Subtype")));
    if (!subtype) {
        return std::nullopt;
    }
    if (*subtype == "Image") {
        // The image is listed before the check that it was drawn, so a hidden one is listed too. A
        // reference appears once however often it is painted, and an image without a reference is
        // not listed.
        if (auto const reference = engine.reference(entry);
            reference && std::find(state.images.begin(), state.images.end(), *reference) == state.images.end()) {
            state.images.push_back(*reference);
        }
        // Position and size come from the engine's event, not from the image dictionary.
        if (ImageEvent const* image = first_image(op.slot)) {
            push_paint_item(state, op.exec, PaintKind::Image, image->box, op.before, PaintItem {},
                ImageData {image->width, image->height, false});
        } else {
            state.note(fmt::format(
                           "image {} was not drawn (hidden by optional content or undecodable)", name_text(name.bytes)),
                op.exec);
        }
        return std::nullopt;
    }
    if (*subtype != "Form") {
        return std::nullopt;
    }
    // A form the engine did not report for this operator is not walked, so its content adds no
    // items.
    if (!op.slot || !op.slot->reported) {
        state.note(fmt::format("form {} was not drawn", name_text(name.bytes)), op.exec);
        return std::nullopt;
    }
    auto data = engine.stream_data(xobject, state.limits.max_content_bytes);
    if (!data) {
        return std::nullopt;
    }
    // A cut form is still walked with the bytes that were read. The note and the `capped` entry
    // record that its end is lost.
    if (data->cut) {
        state.note(
            fmt::format("form {} content was cut at {} bytes", name_text(name.bytes), state.limits.max_content_bytes),
            op.exec);
        state.capped.push_back(CappedContent {engine.reference(entry), name_text(name.bytes)});
    }
    FormToWalk form;
    form.name = name.bytes.to_vector();
    form.content = std::move(data->bytes);
    ObjHandle own = engine.get(xobject, "Resources");
    // A form whose own resources are absent or can't be resolved uses those of the content that
    // draws it.
    form.resources = engine.resolve(own) != no_object ? engine.resolve(own) : op.resources;
    // This has to follow the choice of resources above, and it looks at the font in force when the
    // form is drawn.
    form.pending = form_font_check(state, form.resources, op.resources, op.exec, form.name);
    form.object = engine.reference(entry);
    // Kept in a local because `dict` and the entries read below point into it.
    raw::Object const dict_value = engine.value(xobject);
    if (raw::Dict const* dict = dict_of(dict_value)) {
        if (raw::Object const* matrix = dict->get("Matrix")) {
            // A malformed matrix counts as the identity, so the form is still walked. A malformed
            // `BBox` below leaves the box empty.
            form.matrix = matrix_of(*matrix, engine).value_or(identity_matrix);
        }
        if (raw::Object const* bbox = dict->get("BBox")) {
            form.bbox = box_of(*bbox, engine);
        }
    }
    return form;
}

// Works like the image branch of `draw_xobject`, except that the last `ImageData` value is true
// and there is no reference to add to the image list.
void inline_image(CaptureState& state, OpContext const& op)
{
    if (ImageEvent const* image = first_image(op.slot)) {
        push_paint_item(state, op.exec, PaintKind::Image, image->box, op.before, PaintItem {},
            ImageData {image->width, image->height, true});
    } else {
        state.note("inline image was not drawn (hidden by optional content or undecodable)", op.exec);
    }
}

// Adds a sequence to `marked` and puts its index on the `open_marked` stack, where `end_marked`
// finds it. Indexes stay valid as `marked` grows, which pointers might not.
void begin_marked(CaptureState& state, std::string_view keyword, std::vector<raw::Object> const& operands,
    OpContext const& op, ContentSource const& source)
{
    MarkedSequence sequence;
    sequence.properties = marked_content_properties(state, keyword, operands, op.resources);
    // The list is read as `BDC` would read it only to say what is lost; the
    // sequence keeps the tag alone, as the engine and readers do.
    if (keyword == "BMC" && operands.size() >= 2 && (operands[1].as_dict() || operands[1].as_name())) {
        state.bmc_with_properties.push_back(BmcWithProperties {op.exec, sequence.properties.tag,
            operand_text(operands[1]), marked_content_properties(state, "BDC", operands, op.resources).mcid});
    }
    sequence.source = source;
    sequence.begin = op.exec;
    // The parent is the innermost sequence still open. It has to be read before this one goes on
    // the stack, or the sequence would become its own parent.
    if (!state.open_marked.empty()) {
        sequence.parent = state.open_marked.back();
    }
    auto const index = raw::saturate_u32(state.marked.size());
    sequence.index = index;
    (void)state.record_bytes(sizeof(MarkedSequence), op.exec);
    // The sequence is added whatever `record_bytes` returned, so the stack stays in step with the
    // `BMC` and `EMC` operators.
    state.marked.push_back(std::move(sequence));
    state.open_marked.push_back(index);
}

void end_marked(CaptureState& state, OpContext const& op)
{
    // Sequences below the floor were opened outside this stream and can't be closed from within
    // it. With a floor of 2 and two open sequences, `EMC` is ignored; with three, it closes the
    // third.
    if (state.open_marked.size() <= state.marked_floor) {
        state.note("`EMC` without a matching `BMC`/`BDC` in this stream ignored", op.exec);
        return;
    }
    std::uint32_t const index = state.open_marked.back();
    state.open_marked.pop_back();
    // Guards the access, as an index that was saturated in `begin_marked` may not match an
    // element.
    if (index < state.marked.size()) {
        state.marked[index].end = op.exec;
    }
}

} // namespace quorven::core::capture
