/*
 * Answers two questions about a document, the order in which a page is read and what a speech
 * preset would say, and prints each answer as JSON. Both commands follow the same path: open the
 * document in an inner scope, compute a result, let the document go, then convert the result to a
 * Value and write it. The conversion functions are pure and build nested values from the inside
 * out. What they need must therefore be held by the result itself, not by the document.
 */
#include <quorven/cli/speech_command.h>

#include <quorven/cli/dispatch.h>

#include <utility>

namespace quorven::cli {
namespace {

using core::json::Value;

// Keeps an absent text apart from an empty one: the first becomes null, the second \"\".
Value optional_text(std::optional<std::string> const& text)
{
    return text ? Value(*text) : Value(nullptr);
}

// The single key tells which kind of target it is, as in {"page":3}. A target that matches none of
// the three gives an empty object.
Value link_target_value(core::LinkTarget const& target)
{
    Value value = Value::object();
    if (auto const* uri = std::get_if<core::LinkToUri>(&target)) {
        value.set("uri", uri->uri);
    } else if (auto const* page = std::get_if<core::LinkToPage>(&target)) {
        value.set("page", page->page);
    } else if (auto const* other = std::get_if<core::LinkToOther>(&target)) {
        value.set("other", other->text);
    }
    return value;
}

// The result has two shapes. An item covered by another element gives an object naming that
// element, and every other reason is a plain string, so a reader must check the type first.
Value skip_value(core::SkipReason const& reason)
{
    if (auto const* covered = std::get_if<core::SkipCoveredBy>(&reason)) {
        return Value::object().set("covered_by", core::target_key(covered->element));
    }
    return Value(core::speech::skip_reason_name(reason));
}

// The headers are built first and moved in last. The array is always there, so a cell without
// headers shows [] and not a missing key.
Value cell_value(core::SpeechCell const& cell)
{
    Value headers = Value::array();
    for (auto const& header : cell.headers) {
        headers.push(
            Value::object().set("cell", core::target_key(header.cell)).set("via", core::header_via_name(header.via)));
    }
    return Value::object()
        .set("table", core::target_key(cell.table))
        .set("row", cell.row)
        .set("col", cell.col)
        .set("row_span", cell.row_span)
        .set("col_span", cell.col_span)
        .set("header", cell.header)
        .set("headers", std::move(headers));
}

} // namespace

// Anything other than Paint, including an unexpected value, means the structure order.
core::order::OrderSource core_order_source(OrderSource source)
{
    return source == OrderSource::Paint ? core::order::OrderSource::Paint : core::order::OrderSource::Structure;
}

// The two enumerations are matched by name rather than cast, so their numeric values may differ.
// An unknown value falls back to Structure, the preset that is also listed first.
core::SpeechPreset core_speech_preset(SpeechPreset preset)
{
    switch (preset) {
    case SpeechPreset::Structure:
        return core::SpeechPreset::Structure;
    case SpeechPreset::AcrobatWindows:
        return core::SpeechPreset::AcrobatWindows;
    case SpeechPreset::FirefoxPdfJs:
        return core::SpeechPreset::FirefoxPdfJs;
    case SpeechPreset::ChromiumDefault:
        return core::SpeechPreset::ChromiumDefault;
    }
    return core::SpeechPreset::Structure;
}

// Steps keep the order they were computed in, and each also carries its own index. A page without
// steps still gives a full object with an empty array.
Value reading_order_value(core::order::ReadingOrder const& order)
{
    Value steps = Value::array();
    for (auto const& step : order.steps) {
        steps.push(Value::object()
                .set("index", step.index)
                .set("id", core::target_key(step.id))
                .set("role", step.role)
                .set("class", core::order::role_class_name(step.role_class))
                .set("kind", core::order::step_kind_name(step.kind))
                .set("backtrack", step.backtrack)
                .set("preview", step.preview)
                .set("rect",
                    Value::object()
                        .set("x0", step.rect.x0)
                        .set("y0", step.rect.y0)
                        .set("x1", step.rect.x1)
                        .set("y1", step.rect.y1)));
    }
    return Value::object()
        .set("page", order.page)
        .set("from", core::order::order_source_name(order.from))
        .set("backtracks", order.backtracks)
        .set("steps", std::move(steps));
}

// Most optional members are left out when absent, but `role` is always written and becomes null,
// so an item without a role stands out. The tests ask whether a value is present, not whether it
// is empty or zero.
Value speech_item_value(core::SpeechItem const& item)
{
    Value value = Value::object();
    value.set("index", item.index);
    value.set("node", core::target_key(item.node));
    // An empty list is left out altogether, so a reader must take a missing key to mean no marked
    // content.
    if (!item.marked_content.empty()) {
        Value marked = Value::array();
        for (auto const& target : item.marked_content) {
            marked.push(core::target_key(target));
        }
        value.set("marked_content", std::move(marked));
    }
    if (item.page) {
        value.set("page", *item.page);
    }
    value.set("declared_role", item.declared_role);
    value.set("role", optional_text(item.role));
    value.set("class", core::order::role_class_name(item.role_class));
    if (item.level) {
        value.set("level", *item.level);
    }
    value.set("text", item.text);
    if (item.painted) {
        value.set("painted", *item.painted);
    }
    if (item.substituted_by) {
        value.set("substituted_by", core::speech::substitution_name(*item.substituted_by));
    }
    if (item.also_actual_text) {
        value.set("also_actual_text", *item.also_actual_text);
    }
    if (item.lang) {
        value.set("lang", *item.lang);
    }
    // Either side may be null: an item that goes from no language to German gives
    // {"from":null,"to":"de"}.
    if (item.lang_change) {
        value.set("lang_change",
            Value::object()
                .set("from", optional_text(item.lang_change->from))
                .set("to", optional_text(item.lang_change->to)));
    }
    if (item.cell) {
        value.set("cell", cell_value(*item.cell));
    }
    if (item.note) {
        value.set("note",
            Value::object()
                .set("role", core::speech::note_role_name(item.note->role))
                .set("other", core::target_key(item.note->other))
                .set("via", core::speech::note_via_name(item.note->via))
                .set("items_apart", item.note->items_apart));
    }
    if (item.link) {
        // The subtype is always given for a link, while target and contents appear only when
        // known, so a link without a target still shows up.
        Value link = Value::object().set("subtype", item.link->subtype);
        if (item.link->target) {
            link.set("target", link_target_value(*item.link->target));
        }
        if (item.link->contents) {
            link.set("contents", *item.link->contents);
        }
        value.set("link", std::move(link));
    }
    value.set("invisible", item.invisible);
    // Appears only in items that are not spoken, and speech_value lets those through only on
    // request.
    if (item.skipped) {
        value.set("skipped", skip_value(*item.skipped));
    }
    return value;
}

// The rules are looked up from the preset stored in the speech, not from the command, so they
// match the items they stand beside.
Value speech_value(core::Speech const& speech, bool show_skipped)
{
    Value rules = Value::array();
    for (auto const& rule : core::speech::preset_rules(speech.preset)) {
        rules.push(
            Value::object().set("topic", rule.topic).set("behaviour", rule.behaviour).set("evidence", rule.evidence));
    }
    Value items = Value::array();
    for (auto const& item : speech.items) {
        // Dropped items leave gaps, because the rest keep the index they had: with items 0, 1 and
        // 2 and item 1 skipped, the output lists 0 and 2.
        if (item.skipped && !show_skipped) {
            continue;
        }
        items.push(speech_item_value(item));
    }
    return Value::object()
        .set("preset", core::speech::preset_name(speech.preset))
        .set("label", core::speech::preset_label(speech.preset))
        .set("approximation", speech.approximation)
        .set("rules", std::move(rules))
        .set("items", std::move(items));
}

std::expected<void, Error> run_reading_order(command::ReadingOrder const& command, Output& out, bool pretty)
{
    // Declared outside the block so that it survives the document. It must hold no reference into
    // the document, since it is converted after the document is gone.
    core::order::ReadingOrder order;
    {
        auto document = open_page(command.file, command.page);
        if (!document) {
            return std::unexpected(std::move(document.error()));
        }
        order = core::order::reading_order(document->tags, *document, command.page, core_order_source(command.from));
        // The document is dropped here, before anything is written.
    }
    return write_value(out, reading_order_value(order), pretty);
}

std::expected<void, Error> run_speech(command::Speech const& command, Output& out, bool pretty)
{
    core::Speech speech;
    {
        // Speech is built from the document as a whole, so this opens it with the scope for a full
        // walk, where the reading order opens a single page.
        auto document = open_document(command.file, whole_walk_scope());
        if (!document) {
            return std::unexpected(std::move(document.error()));
        }
        speech = core::build_speech(*document, core_speech_preset(command.preset));
    }
    // Skipped items are still in the result at this point; the flag only decides whether they are
    // printed.
    return write_value(out, speech_value(speech, command.show_skipped), pretty);
}

} // namespace quorven::cli
