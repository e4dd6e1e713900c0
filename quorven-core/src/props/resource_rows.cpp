/*
 * Turns PDF resources (fonts, XObjects, colour spaces, patterns, shadings and plain dictionaries)
 * into groups of labelled rows. resource_object_groups resolves the entry's value, picks a builder
 * by resource kind, and falls back to one generic row when the value has the wrong type for that
 * kind. The builders read most values through lookups that follow references, then go back to the
 * raw dictionary entry when they need the reference itself as a link target. The functions share
 * no mutable state, so they can be called in any order.
 */
#include <quorven/core/describe.h>
#include <quorven/core/glyph.h>
#include <quorven/core/props.h>
#include <quorven/raw/filters.h>
#include <quorven/raw/text.h>

#include <algorithm>

#include <fmt/format.h>

namespace quorven::core::props {

namespace {

std::string ref_text(ObjRef reference)
{
    return raw::object::write_reference(reference);
}

// Reads the entry as it is written in the dictionary, without following it, and gives nothing for
// a missing key or a direct value. Callers pair it with dict_resolved on the same key: that one
// supplies the text to show, this one the object to link to.
std::optional<ObjRef> entry_reference(raw::Dict const& dict, std::string_view key)
{
    if (raw::Object const* entry = raw::object::dict_get(dict, key)) {
        if (auto const* reference = entry->as_reference()) {
            return *reference;
        }
    }
    return std::nullopt;
}

// Lets a caller add a value without caring whether it was direct or indirect: the row looks the
// same and differs in having a link.
void push_maybe_linked(PropGroup& group, std::string key, std::string value, std::optional<ObjRef> reference)
{
    if (reference) {
        group.link_row(std::move(key), std::move(value), SelectionTarget::Object {*reference});
    } else {
        group.row(std::move(key), std::move(value));
    }
}

// The text of a /CIDSystemInfo member: a string's bytes, else PDF syntax.
std::string system_info_text(ObjectTable const& objects, raw::Dict const& info, std::string_view key)
{
    raw::Object const* value = dict_resolved(objects, info, key);
    if (!value) {
        return {};
    }
    if (auto const* string = value->as_string()) {
        return raw::object::text_lossy(string->bytes);
    }
    return raw::object::write_syntax(value->value);
}

// The table counts bits from 1 for the lowest, hence the shift by bit - 1. For example, 34 is 2 +
// 32, so bits 2 and 6 are set and the text is "34 (Serif, Nonsymbolic)". When no named bit is set
// the bare number is returned: 0 gives "0", and 16, which is bit 5, gives "16". The number is kept
// in front of the names so that unnamed bits are not lost.
std::string flag_text(std::int64_t flags)
{
    static constexpr std::array<std::pair<int, std::string_view>, 9> names {
        {{1, "FixedPitch"}, {2, "Serif"}, {3, "Symbolic"}, {4, "Script"}, {6, "Nonsymbolic"}, {7, "Italic"},
            {17, "AllCap"}, {18, "SmallCap"}, {19, "ForceBold"}}};
    std::vector<std::string_view> set;
    for (auto const& [bit, name] : names) {
        if ((static_cast<std::uint64_t>(flags) >> (bit - 1)) & 1U) {
            set.push_back(name);
        }
    }
    if (set.empty()) {
        return std::to_string(flags);
    }
    return fmt::format("{} ({})", flags, fmt::join(set, ", "));
}

// A missing key adds no row, so callers can pass optional keys without testing for them first.
void value_row_if_present(PropGroup& group, ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    if (raw::Object const* value = dict_resolved(objects, dict, key)) {
        group.row(std::string(key), value_text(*value));
    }
}

std::string own_resources_text(raw::Dict const& resources)
{
    return fmt::format("own ({})", fmt::join(key_texts(resources), ", "));
}

PropGroup form_group(Document const& document, raw::Stream const& stream)
{
    ObjectTable const& objects = document.objects;
    raw::Dict const& dict = stream.dict;
    PropGroup group = PropGroup::make("Form");
    value_row_if_present(group, objects, dict, "BBox");
    value_row_if_present(group, objects, dict, "Matrix");
    if (raw::Dict const* transparency = dict_get_dict(objects, dict, "Group")) {
        std::vector<std::string> parts;
        for (auto const& entry : transparency->entries) {
            // /Type tells nothing about how the group behaves, so it is left out; a dictionary
            // holding /Type alone therefore shows as "empty". The other values are written as they
            // stand, without following references.
            if (raw::as_text(entry.key) == "Type") {
                continue;
            }
            parts.push_back(fmt::format("{} {}", raw::object::write_name(entry.key), value_text(entry.value)));
        }
        group.row("Group", parts.empty() ? std::string("empty") : fmt::format("{}", fmt::join(parts, ", ")));
    }
    // The row is written even when the form has no /Resources, because the names in its content
    // then depend on where it is painted, which a reader of the rows needs to know.
    if (raw::Dict const* resources = dict_get_dict(objects, dict, "Resources")) {
        group.row("Resources", own_resources_text(*resources));
    } else {
        group.row("Resources", "none: uses the resources of whatever paints it");
    }
    // Optional content is shown when it is an indirect reference, since the row consists of
    // nothing but that reference and its link.
    if (auto const oc = entry_reference(dict, "OC")) {
        group.link_row("OC", ref_text(*oc), SelectionTarget::Object {*oc});
    }
    // The size is that of the data as stored, before any filter is undone. An end that lies before
    // the start counts as 0 bytes.
    group.row("Encoded size",
        fmt::format("{} bytes", stream.data_end >= stream.data_start ? stream.data_end - stream.data_start : 0));
    return group;
}

PropGroup image_group(Document const& document, raw::Stream const& stream)
{
    ObjectTable const& objects = document.objects;
    raw::Dict const& dict = stream.dict;
    PropGroup group = PropGroup::make("Image");
    for (std::string_view key : {"Width", "Height", "BitsPerComponent"}) {
        if (auto const value = dict_get_int(objects, dict, key)) {
            group.row(std::string(key), std::to_string(*value));
        }
    }
    if (raw::Object const* space = dict_resolved(objects, dict, "ColorSpace")) {
        auto const facts = color_space_rows(objects, *space, 0);
        group.row("ColorSpace", color_space_summary(facts));
        // The component count is optional, so a colour space for which it could not be worked out
        // has a summary row but no count.
        if (facts.components) {
            group.row("Components", std::to_string(*facts.components));
        }
    }
    if (auto const names = filter_names(objects, dict); !names.empty()) {
        group.row("Filter", fmt::format("{}", fmt::join(names, ", ")));
    }
    if (raw::Object const* mask = dict_resolved(objects, dict, "ImageMask")) {
        // The first test asks whether the value is a boolean at all, the second reads it, so the
        // order matters. A value of another type shows as "no", while a missing key gives no row.
        group.row("ImageMask", mask->as_bool() && *mask->as_bool() ? "yes" : "no");
    }
    // The entry is read raw instead of resolved, because a resolved value would no longer show
    // which object holds the mask and there would be nothing to link to.
    if (raw::Object const* smask = raw::object::dict_get(dict, "SMask")) {
        if (auto const* reference = smask->as_reference()) {
            group.link_row(
                "SMask", fmt::format("yes ({})", ref_text(*reference)), SelectionTarget::Object {*reference});
        } else {
            group.row("SMask", "yes");
        }
    } else {
        group.row("SMask", "no");
    }
    if (raw::object::dict_get(dict, "Mask")) {
        group.row("Mask", "yes");
    }
    value_row_if_present(group, objects, dict, "Interpolate");
    value_row_if_present(group, objects, dict, "Decode");
    group.row("Encoded size",
        fmt::format("{} bytes", stream.data_end >= stream.data_start ? stream.data_end - stream.data_start : 0));
    // The whole image is decoded just to learn its size, which makes this the costly step for
    // large images. A failure is turned into a row of its own, so the rows gathered above are
    // still returned. Notes on a successful result mark the byte count as that of partly decoded
    // data.
    auto decoded = raw::document::decode_stream(document.raw, stream);
    if (decoded) {
        group.row("Decoded size",
            fmt::format("{} bytes{}", decoded->data.size(),
                decoded->notes.empty() ? "" : " (incomplete: not all filters could be applied)"));
    } else {
        group.row("Decoded size", "unavailable: " + raw::stream_error_text(decoded.error()));
    }
    return group;
}

PropGroup color_space_group(ObjectTable const& objects, raw::Object const& value)
{
    auto const facts = color_space_rows(objects, value, 0);
    PropGroup group = PropGroup::make("Color space");
    group.row("Family", facts.family);
    if (facts.components) {
        group.row("Components", std::to_string(*facts.components));
    }
    // The parameters depend on the family, so color_space_rows supplies both their labels and
    // texts and they are added in the order it gives.
    for (auto const& [key, text] : facts.params) {
        group.row(key, text);
    }
    return group;
}

// Tiling and shading patterns share this one path: each row depends on whether its key exists, not
// on /PatternType. A pattern with a missing or unknown type thus still shows everything it has.
PropGroup pattern_group(ObjectTable const& objects, raw::Dict const& dict)
{
    PropGroup group = PropGroup::make("Pattern");
    auto const pattern_type = dict_get_int(objects, dict, "PatternType");
    if (!pattern_type) {
        group.row("PatternType", "missing");
    } else if (*pattern_type == 1) {
        group.row("PatternType", "1 (tiling)");
    } else if (*pattern_type == 2) {
        group.row("PatternType", "2 (shading)");
    } else {
        group.row("PatternType", std::to_string(*pattern_type));
    }
    if (auto const paint_type = dict_get_int(objects, dict, "PaintType")) {
        // Each branch has to yield a std::string, as the conditional operator needs a common type.
        // Values other than 1 and 2 are shown as the bare number.
        group.row("PaintType",
            *paint_type == 1       ? std::string("1 (coloured)")
                : *paint_type == 2 ? std::string("2 (uncoloured)")
                                   : std::to_string(*paint_type));
    }
    if (auto const tiling_type = dict_get_int(objects, dict, "TilingType")) {
        group.row("TilingType", std::to_string(*tiling_type));
    }
    for (std::string_view key : {"BBox", "XStep", "YStep", "Matrix"}) {
        value_row_if_present(group, objects, dict, key);
    }
    if (raw::Dict const* resources = dict_get_dict(objects, dict, "Resources")) {
        group.row("Resources", own_resources_text(*resources));
    }
    if (raw::Dict const* shading = dict_get_dict(objects, dict, "Shading")) {
        auto text = shading_description(objects, *shading);
        // The description comes from the resolved dictionary, the link from the raw entry. A
        // shading written directly inside the pattern has no object of its own, so its row has no
        // link.
        if (auto const reference = entry_reference(dict, "Shading")) {
            group.link_row(
                "Shading", fmt::format("{} ({})", text, ref_text(*reference)), SelectionTarget::Object {*reference});
        } else {
            group.row("Shading", std::move(text));
        }
    }
    if (auto const reference = entry_reference(dict, "ExtGState")) {
        group.link_row("ExtGState", ref_text(*reference), SelectionTarget::Object {*reference});
    }
    return group;
}

PropGroup shading_group(ObjectTable const& objects, raw::Dict const& dict)
{
    static constexpr std::array<std::string_view, 7> names {"function-based", "axial", "radial",
        "free-form triangle mesh", "lattice-form triangle mesh", "Coons patch mesh", "tensor-product patch mesh"};
    PropGroup group = PropGroup::make("Shading");
    if (auto const type = dict_get_int(objects, dict, "ShadingType")) {
        // The range test must come before the lookup, since the type is read from the document and
        // may be any integer. Type 2 uses index 1 and shows "2 (axial)"; type 9 shows "9
        // (unknown)".
        std::string_view const name
            = *type >= 1 && *type <= 7 ? names[static_cast<std::size_t>(*type - 1)] : std::string_view("unknown");
        group.row("ShadingType", fmt::format("{} ({})", *type, name));
    }
    if (raw::Object const* space = dict_resolved(objects, dict, "ColorSpace")) {
        group.row("ColorSpace", color_space_summary(color_space_rows(objects, *space, 0)));
    }
    for (std::string_view key : {"Coords", "Domain", "Extend", "BBox", "Background", "Matrix"}) {
        value_row_if_present(group, objects, dict, key);
    }
    if (raw::Object const* function = dict_resolved(objects, dict, "Function")) {
        if (auto const* array = function->as_array()) {
            group.row("Function", fmt::format("array of {} functions", array->size()));
        } else {
            // The text starts as "present" and is replaced once a /FunctionType is found, so a
            // function that cannot be described further still gets a row.
            std::string text = "present";
            if (raw::Dict const* function_dict = dict_of(*function)) {
                if (auto const type = dict_get_int(objects, *function_dict, "FunctionType")) {
                    text = fmt::format("type {}", *type);
                }
            }
            if (auto const reference = entry_reference(dict, "Function")) {
                group.link_row("Function", fmt::format("{} ({})", text, ref_text(*reference)),
                    SelectionTarget::Object {*reference});
            } else {
                group.row("Function", std::move(text));
            }
        }
    }
    return group;
}

} // namespace

// Shows one level of the dictionary, a row per entry in stored order. References are linked
// instead of followed, so cycles between objects do no harm here.
PropGroup dict_group(std::string name, ObjectTable const& /*objects*/, raw::Dict const& dict)
{
    PropGroup group = PropGroup::make(std::move(name));
    for (auto const& entry : dict.entries) {
        auto key = raw::object::write_name(entry.key);
        if (auto const* reference = entry.value.as_reference()) {
            group.link_row(std::move(key), ref_text(*reference), SelectionTarget::Object {*reference});
        } else {
            group.row(std::move(key), value_text(entry.value));
        }
    }
    return group;
}

// Returns the "Font" group first, then "Descendant font" for a Type0 font that has one, then "Font
// descriptor" if one was found. The font's own subtype steers the path: Type3 skips the search for
// a font program, and Type0 skips the width rows.
std::vector<PropGroup> font_dict_rows(ObjectTable const& objects, raw::Dict const& font)
{
    std::vector<PropGroup> groups;
    PropGroup group = PropGroup::make("Font");
    auto const subtype = dict_get_name(objects, font, "Subtype");
    // The subtype is an optional, and an empty one compares unequal to both names. A font without
    // /Subtype is therefore treated like a simple font.
    bool const type3 = subtype == "Type3";
    bool const type0 = subtype == "Type0";
    // Warnings are collected while the rows are built and added at the end, so that they stand
    // together below the facts they are about.
    std::vector<std::string> warnings;
    group.row("Subtype", subtype.value_or("missing"));
    if (auto const base_font = dict_get_name(objects, font, "BaseFont")) {
        group.row("BaseFont", *base_font);
    }
    if (raw::Object const* encoding = dict_resolved(objects, font, "Encoding")) {
        std::string text;
        if (auto const* name = encoding->as_name()) {
            text = raw::object::write_name(name->bytes);
        } else if (auto const* dict = encoding->as_dict()) {
            std::size_t differences = 0;
            if (raw::Array const* list = dict_get_array(objects, *dict, "Differences")) {
                // A /Differences array mixes character codes with glyph names, and just the names
                // are counted: [65 /A /B 97 /a] has 3 differences, not 5.
                differences = static_cast<std::size_t>(
                    std::count_if(list->begin(), list->end(), [](raw::Object const& e) { return e.as_name(); }));
            }
            auto const base = dict_get_name(objects, *dict, "BaseEncoding");
            text = fmt::format("dictionary ({}{} differences)",
                base ? fmt::format("BaseEncoding /{}, ", *base) : std::string(), differences);
        } else if (encoding->as_stream()) {
            text = "CMap stream";
        } else {
            text = value_text(*encoding);
        }
        push_maybe_linked(group, "Encoding", std::move(text), entry_reference(font, "Encoding"));
    }
    auto const descriptor = glyph::font_descriptor(objects, font);
    // A Type 3 font draws its glyphs with content procedures, so no program is looked up for it.
    // For other fonts the dictionary pointer is null when there is no descriptor, so
    // glyph::font_program has to accept null.
    auto const program = type3 ? std::nullopt : glyph::font_program(objects, descriptor ? descriptor->dict : nullptr);
    if (type3) {
        group.row("Embedded", "n/a (Type 3 glyph procedures)");
    } else {
        group.row("Embedded", program ? "yes" : "no");
        if (program) {
            // The text grows in steps: the key the program was found under, then its subtype if
            // there is one, then the reference in brackets.
            std::string text(program->key());
            if (program->subtype) {
                text += " /" + *program->subtype;
            }
            if (program->reference) {
                text = fmt::format("{} ({})", text, ref_text(*program->reference));
            }
            push_maybe_linked(group, "Font program", std::move(text), program->reference);
        } else {
            warnings.emplace_back("font program is not embedded");
        }
        auto const base_font = dict_get_name(objects, font, "BaseFont");
        auto const prefix = base_font ? glyph::subset_prefix(*base_font) : std::nullopt;
        // A missing /BaseFont and a name without a subset prefix both end up as "no".
        group.row("Subset", prefix.value_or("no"));
    }
    raw::Object const* to_unicode = dict_resolved(objects, font, "ToUnicode");
    // The map has to be a stream to count. A name such as /Identity-H gives "no" and adds the
    // warning, as a missing key does.
    if (to_unicode && to_unicode->as_stream()) {
        auto const reference = entry_reference(font, "ToUnicode");
        push_maybe_linked(
            group, "ToUnicode", reference ? fmt::format("yes ({})", ref_text(*reference)) : "yes", reference);
    } else {
        group.row("ToUnicode", "no");
        warnings.emplace_back("no /ToUnicode map: text extraction depends on the encoding alone");
    }
    // Type0 fonts are left out because their widths belong to the descendant font, not to this
    // dictionary.
    if (!type0) {
        auto const first = dict_get_int(objects, font, "FirstChar");
        auto const last = dict_get_int(objects, font, "LastChar");
        if (raw::Array const* widths = dict_get_array(objects, font, "Widths")) {
            std::string text = fmt::format("{} entries", widths->size());
            if (first && last) {
                text += fmt::format(", FirstChar {}, LastChar {}", *first, *last);
                // The span without overflow: both ends fit in 64 bits, their
                // difference may not.
                std::int64_t difference = 0;
                if (!__builtin_sub_overflow(*last, *first, &difference) && difference >= 0 && difference < INT64_MAX) {
                    // Both ends are included, hence the 1: FirstChar 32 and LastChar 126 differ by
                    // 94 and span 95 codes, so 95 widths pass and 90 give a warning. If LastChar
                    // is below FirstChar the difference is negative and the comparison is skipped.
                    auto const span = static_cast<std::uint64_t>(difference) + 1;
                    if (span != widths->size()) {
                        warnings.push_back(fmt::format("/Widths has {} entries but FirstChar {}..LastChar {} spans {}",
                            widths->size(), *first, *last, span));
                    }
                }
            }
            group.row("Widths", std::move(text));
        } else {
            // Without /Widths there is no row to carry the two limits, so whichever exists gets
            // its own.
            if (first) {
                group.row("FirstChar", std::to_string(*first));
            }
            if (last) {
                group.row("LastChar", std::to_string(*last));
            }
        }
    }
    if (type3) {
        value_row_if_present(group, objects, font, "FontMatrix");
        value_row_if_present(group, objects, font, "FontBBox");
        if (raw::Dict const* procs = dict_get_dict(objects, font, "CharProcs")) {
            group.row("CharProcs", fmt::format("{} glyph procedures", procs->entries.size()));
        }
        if (raw::Dict const* resources = dict_get_dict(objects, font, "Resources")) {
            group.row("Resources", fmt::format("own ({} categories)", resources->entries.size()));
        }
    }
    for (auto& warning : warnings) {
        group.row("Warning", std::move(warning));
    }
    // The group is moved from here, so rows for the font itself, warnings included, must be added
    // before this point. The parts below build groups of their own.
    groups.push_back(std::move(group));

    if (type0) {
        if (auto const descendant = glyph::descendant_font(objects, font)) {
            PropGroup child = PropGroup::make("Descendant font");
            if (descendant->reference) {
                child.link_row(
                    "Object", ref_text(*descendant->reference), SelectionTarget::Object {*descendant->reference});
            } else {
                child.row("Object", "direct");
            }
            if (auto const value = dict_get_name(objects, *descendant->dict, "Subtype")) {
                child.row("Subtype", *value);
            }
            if (auto const value = dict_get_name(objects, *descendant->dict, "BaseFont")) {
                child.row("BaseFont", *value);
            }
            if (raw::Dict const* info = dict_get_dict(objects, *descendant->dict, "CIDSystemInfo")) {
                // Missing members do not suppress the row: system_info_text gives an empty string
                // and the supplement becomes 0, so an empty dictionary shows as "--0".
                child.row("CIDSystemInfo",
                    fmt::format("{}-{}-{}", system_info_text(objects, *info, "Registry"),
                        system_info_text(objects, *info, "Ordering"),
                        dict_get_int(objects, *info, "Supplement").value_or(0)));
            }
            if (raw::Object const* map = dict_resolved(objects, *descendant->dict, "CIDToGIDMap")) {
                child.row("CIDToGIDMap", map->as_name() ? raw::object::write_name(map->as_name()->bytes) : "stream");
            }
            value_row_if_present(child, objects, *descendant->dict, "DW");
            groups.push_back(std::move(child));
        }
    }

    // Uses the descriptor found earlier for the font program search, so the rows here and the
    // "Embedded" row rest on the same descriptor.
    if (descriptor) {
        PropGroup group_descriptor = PropGroup::make("Font descriptor");
        if (descriptor->reference) {
            group_descriptor.link_row(
                "Object", ref_text(*descriptor->reference), SelectionTarget::Object {*descriptor->reference});
        } else {
            group_descriptor.row("Object", "direct");
        }
        if (auto const name = dict_get_name(objects, *descriptor->dict, "FontName")) {
            group_descriptor.row("FontName", *name);
        }
        if (auto const flags = dict_get_int(objects, *descriptor->dict, "Flags")) {
            group_descriptor.row("Flags", flag_text(*flags));
        }
        for (std::string_view key : {"Ascent", "Descent", "CapHeight", "XHeight", "FontBBox", "ItalicAngle", "StemV"}) {
            value_row_if_present(group_descriptor, objects, *descriptor->dict, key);
        }
        groups.push_back(std::move(group_descriptor));
    }
    return groups;
}

// Each returned list has at least one group, whatever the entry holds, because a value of the
// wrong type goes to the fallback.
std::vector<PropGroup> resource_object_groups(
    Document const& document, ResourceKind kind, resources::ResourceEntry const& entry)
{
    ObjectTable const& objects = document.objects;
    // Stands in for an entry that cannot be resolved, so the code below can use a reference
    // without testing for null. It is static and const because it is shared by all calls and never
    // changes.
    static raw::Object const null_value {};
    raw::Object const* resolved = resolve_value(objects, entry.value);
    raw::Object const& value = resolved ? *resolved : null_value;
    auto fallback = [&] {
        std::vector<PropGroup> groups;
        // The temporary group lives until the end of this statement, so it is still there when
        // push_back moves from it.
        groups.push_back(
            std::move(PropGroup::make(std::string(resource_kind_word(kind))).row("Value", value_text(value))));
        return groups;
    };
    switch (kind) {
    case ResourceKind::Font:
        if (auto const* dict = value.as_dict()) {
            return font_dict_rows(objects, *dict);
        }
        return fallback();
    case ResourceKind::XObject: {
        auto const* stream = value.as_stream();
        // Both builders below need the stream for its data range and for decoding, so an XObject
        // that is a plain dictionary goes to the fallback.
        if (!stream) {
            return fallback();
        }
        auto const subtype = dict_get_name(objects, stream->dict, "Subtype");
        std::vector<PropGroup> groups;
        if (subtype == "Form") {
            groups.push_back(form_group(document, *stream));
        } else if (subtype == "Image") {
            groups.push_back(image_group(document, *stream));
        } else {
            // Any other subtype, or none, still gives a group, with the subtype as its one row.
            groups.push_back(std::move(PropGroup::make("XObject").row("Subtype", subtype.value_or("missing"))));
        }
        return groups;
    }
    case ResourceKind::ColorSpace:
        // No type test is needed here: color_space_group takes an object of any type, the null
        // placeholder included.
        return {color_space_group(objects, value)};
    case ResourceKind::Pattern:
        if (raw::Dict const* dict = dict_of(value)) {
            return {pattern_group(objects, *dict)};
        }
        return fallback();
    case ResourceKind::Shading:
        if (raw::Dict const* dict = dict_of(value)) {
            return {shading_group(objects, *dict)};
        }
        return fallback();
    case ResourceKind::ExtGState:
    case ResourceKind::Properties:
        if (auto const* dict = value.as_dict()) {
            return {dict_group(std::string(resource_kind_word(kind)), objects, *dict)};
        }
        return fallback();
    }
    // Each case above returns, so this is reached for a kind that has no case, and it keeps the
    // function from ending without a value.
    return fallback();
}

} // namespace quorven::core::props
