/*
 * Draws a notice card for an open document that carries encryption facts, and turns those facts
 * into the text it shows. The entry point lays the card out from top to bottom: each drawing
 * helper paints at the position it is given and returns the height it used, which moves the next
 * part down. The text functions only read the facts and build strings, so they need no window. The
 * card's background is painted last but lies beneath the content, through two draw channels.
 * Button clicks are kept until the card is complete and only then switch the navigator tab.
 */
#include "states/encrypted_screen.h"

#include "components/buttons.h"
#include "components/draw.h"
#include "components/icons.h"
#include "components/response.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "state/app_state.h"
#include "states/screen_kit.h"
#include "theme/theme.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorven::app::states::encrypted {

namespace {

namespace a11y = platform::a11y;
namespace palette = theme::palette;
using theme::Color32;

constexpr Color32 card_fill = theme::palette::screen_background;
constexpr Color32 card_stroke = palette::control_hovered;
constexpr Color32 panel_fill = palette::near_black;
constexpr Color32 panel_stroke = palette::badge_stroke;
constexpr float column_width = 544.0F;
constexpr float card_margin = 28.0F;
// The card's usual height, which centres it in the area.
constexpr float nominal_card_height = 453.0F;
constexpr float row_height = 25.0F;
constexpr float label_width = 130.0F;
constexpr float line_height = 20.0F;

constexpr std::string_view title = "This file is encrypted";
constexpr std::string_view subtitle = "Its file structure is readable; page content is not.";
constexpr std::string_view paragraph
    = "Encrypted PDFs scramble their streams and strings. quorven can still show the objects, page boxes and "
      "encryption settings, but it can't draw the pages or read tags and text in this version.";

// One entry of the row that tells what works; `available` picks the icon, both colours and the
// spoken words.
struct Capability {
    std::string_view label;
    bool available;
};
// A fixed list that does not depend on the open document. The drawing order is the order here.
constexpr std::array<Capability, 4> capabilities {{
    {"Objects & xref", true},
    {"Page boxes", true},
    {"Rendering", false},
    {"Tags & text", false},
}};

// Only an absent value gives "?"; a stored 0 is shown as "0".
std::string decimal_or_unknown(std::optional<std::uint32_t> value)
{
    return value ? std::to_string(*value) : std::string {"?"};
}

// An absent answer counts as not allowed and gives the cross. A caller that must tell "unknown"
// from "no" has to check first, as fact_rows does.
std::string mark(std::optional<bool> allowed)
{
    return allowed.value_or(false) ? "\u2713" : "\u00D7";
}

// The distance from the top of the text to its baseline at this size. Two fonts share a baseline
// when their tops differ by the difference of their ascents: with 12 for the label and 10 for the
// value, the value starts 2 points lower. A null font gives 0.
float ascent(theme::FontRef font)
{
    return font.font == nullptr ? 0.0F : font.font->GetFontBaked(font.size)->Ascent;
}

// The lines of `text` wrapped at `width`, each drawn `line_height` below the
// one before; returns the height they take.
float draw_paragraph(
    ImDrawList* draw_list, theme::FontRef font, ImVec2 pos, float width, Color32 colour, std::string_view text)
{
    char const* start = text.data();
    char const* const end = text.data() + text.size();
    float y = pos.y;
    // Each pass moves `start` forward, which ends the loop. A null font draws nothing and gives a
    // height of 0.
    while (start < end && font.font != nullptr) {
        char const* cut = font.font->CalcWordWrapPosition(font.size, start, end, width);
        if (cut == start) {
            // Nothing fits, not even one word: the rest goes on one line.
            cut = end;
        }
        std::string_view const line {start, static_cast<std::size_t>(cut - start)};
        // The glyphs are centred in the fixed line height: 16 points of text in a 20 point line
        // leave 2 above and 2 below.
        float const glyphs = components::text_size(font, line).y;
        components::draw_text(draw_list, font, {pos.x, y + (line_height - glyphs) / 2.0F}, colour, line);
        y += line_height;
        start = cut;
        // The blanks at the break are dropped, or the next line would start indented by them.
        while (start < end && (*start == ' ' || *start == '\n')) {
            ++start;
        }
    }
    return y - pos.y;
}

// The tile with the lock and the two lines beside it; returns the row's
// height.
float draw_header(ImDrawList* draw_list, ImVec2 pos)
{
    constexpr float tile = 44.0F;
    theme::FontRef const title_font = theme::font(theme::Face::InterSemiBold, 17.0F);
    theme::FontRef const subtitle_font = inter(12.0F);
    ImVec2 const title_size = components::text_size(title_font, title);
    ImVec2 const subtitle_size = components::text_size(subtitle_font, subtitle);
    // The text block has 6 points of space above the title and none below the subtitle. With a
    // title of 20 and a subtitle of 15 it is 43 high, so the 44 point tile sets the row's height.
    float const block = 4.0F + 2.0F + title_size.y + 2.0F + subtitle_size.y;
    float const height = std::max(tile, block);
    float const cy = pos.y + height / 2.0F;
    ImRect const tile_rect {{pos.x, cy - tile / 2.0F}, {pos.x + tile, cy + tile / 2.0F}};
    components::fill_rect(draw_list, tile_rect, theme::with_alpha(palette::warning, 36), 8.0F);
    icons::paint_icon(draw_list, icons::Icon::Lock, tile_rect.Min.x, tile_rect.Min.y, tile_rect.Max.x, tile_rect.Max.y,
        22.0F, palette::warning);
    float const x = tile_rect.Max.x + 14.0F;
    // The block is centred on the same line as the tile, then its top space is skipped. In the 43
    // point case the block starts 0.5 below the row's top and the title 6.5 below.
    float y = cy - block / 2.0F + 4.0F + 2.0F;
    components::draw_text(draw_list, title_font, {x, y}, palette::strong_text, title);
    ImRect const title_rect {{x, y}, ImVec2 {x, y} + title_size};
    report_label("encrypted-title", std::string {title}, title_rect);
    record("encrypted-title", title_rect);
    y += title_size.y + 2.0F;
    components::draw_text(draw_list, subtitle_font, {x, y}, palette::muted_text, subtitle);
    report_label("encrypted-subtitle", std::string {subtitle}, {{x, y}, ImVec2 {x, y} + subtitle_size});
    return height;
}

// The framed panel with the /Encrypt line and the five rows; returns its
// height.
float draw_facts(ImDrawList* draw_list, EncryptionFacts const& facts, ImVec2 pos)
{
    theme::FontRef const line_font = mono(10.0F);
    theme::FontRef const label_font = inter(12.0F);
    theme::FontRef const value_font = mono(11.0F);
    std::string const line = encrypt_line(facts);
    float const line_extent = components::text_size(line_font, line).y;
    std::array<FactRow, 5> const rows = fact_rows(facts);
    // The height is worked out before anything is drawn, because the fill has to go down before
    // the text. It must match the steps of `y` below: with a line of 13 it is 8 + 13 + 2 + 5 * 25
    // + 8 = 156.
    float const height = 8.0F + line_extent + 2.0F + row_height * static_cast<float>(rows.size()) + 8.0F;
    ImRect const panel {pos, {pos.x + column_width, pos.y + height}};
    components::fill_rect(draw_list, panel, panel_fill, 8.0F);
    components::stroke_rect_inside(draw_list, panel, panel_stroke, 8.0F);
    record("encrypted-facts", panel);
    // This group is nested in the card's group that show has opened, and the close_group at the
    // end of this function pairs with it.
    components::open_group(ImGui::GetID("encrypted-facts"), a11y::Role::Group, "Encryption", panel);

    float const x = panel.Min.x + 12.0F;
    float const right = panel.Max.x - 12.0F;
    float y = panel.Min.y + 8.0F;
    components::draw_text(draw_list, line_font, {x, y}, palette::muted_text, line);
    report_label("encrypted-line", line, {{x, y}, {right, y + line_extent}});
    platform::probe::record_value("encrypted.encrypt", line);
    y += line_extent + 2.0F;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        FactRow const& row = rows[index];
        ImRect const rect {{x, y}, {right, y + row_height}};
        float const cy = rect.GetCenter().y;
        ImVec2 const label_size = components::text_size(label_font, row.label);
        float const label_top = cy - label_size.y / 2.0F;
        components::draw_text(draw_list, label_font, {x, label_top}, palette::muted_text, row.label);
        // The value's first baseline on the label's.
        float const value_top = label_top + ascent(label_font) - ascent(value_font);
        // The colour is chosen by comparing the text itself, so fact_rows and this test must go on
        // using the same constant. No other row can hold that text.
        Color32 const colour = row.value == opens_without_asking ? palette::good : palette::strong_text;
        ImVec2 const value_pos {x + label_width, value_top};
        components::draw_text(draw_list, value_font, value_pos, colour, row.value);
        ImRect const value_rect {value_pos, value_pos + components::text_size(value_font, row.value)};
        // The key comes from the row's position, so reordering fact_rows changes which fact a key
        // stands for.
        std::string const key = "encrypted-row-" + std::to_string(index);
        record(key, value_rect);
        report_label(key.c_str(), fmt::format("{}: {}", row.label, row.value), rect);
        // This name is built from the visible label, for example "encrypted.Filter", so rewording
        // a label renames the recorded value too.
        platform::probe::record_value(fmt::format("encrypted.{}", row.label), row.value);
        y += row_height;
    }
    a11y::close_group();
    return height;
}

// What works and what does not, as marks and labels; returns the row's
// height.
float draw_capabilities(ImDrawList* draw_list, ImVec2 pos)
{
    theme::FontRef const font = inter(11.0F);
    // The sample word only gives the height of one line of this font; the icon's 13 points are the
    // minimum.
    float const height = std::max(13.0F, components::text_size(font, "Tags").y);
    float const cy = pos.y + height / 2.0F;
    float x = pos.x;
    for (Capability const& capability : capabilities) {
        Color32 const mark_colour = capability.available ? palette::good : palette::muted_text;
        icons::paint_icon(draw_list, capability.available ? icons::Icon::Check : icons::Icon::X, x, cy - 6.5F,
            x + 13.0F, cy + 6.5F, 13.0F, mark_colour);
        // Past the icon and its space. A label 40 wide then moves `x` by 19 + 40 + 24 = 83 points
        // in total to the next entry.
        x += 13.0F + 6.0F;
        ImVec2 const size = components::text_size(font, capability.label);
        ImRect const rect {{x, cy - size.y / 2.0F}, {x + size.x, cy + size.y / 2.0F}};
        components::draw_text(
            draw_list, font, rect.Min, capability.available ? palette::text : palette::muted_text, capability.label);
        std::string const id = fmt::format("capability-{}", capability.label);
        report_label(id.c_str(),
            fmt::format("{}: {}", capability.label, capability.available ? "available" : "not available"), rect);
        x += size.x + 6.0F + 12.0F + 6.0F;
    }
    return height;
}

} // namespace

std::string encrypt_line(EncryptionFacts const& facts)
{
    // No reference means that there is no object number to print.
    if (!facts.encrypt_ref) {
        return "/Encrypt  inline";
    }
    return fmt::format("/Encrypt  {} {} R", facts.encrypt_ref->num, facts.encrypt_ref->generation);
}

std::string version_text(EncryptionFacts const& facts)
{
    // Only a text that has a space and ends in "-bit" is split, at its first space: "AESV2
    // 128-bit" becomes "AESV2, 128-bit". Any other text is shown unchanged.
    std::string algorithm = facts.algorithm;
    std::size_t const space = algorithm.find(' ');
    if (space != std::string::npos && algorithm.ends_with("-bit") && algorithm.size() - space - 1 > 3) {
        algorithm = fmt::format("{}, {}", algorithm.substr(0, space), algorithm.substr(space + 1));
    }
    return fmt::format(
        "V {} \u00B7 R {} \u00B7 {}", decimal_or_unknown(facts.v), decimal_or_unknown(facts.r), algorithm);
}

std::array<FactRow, 5> fact_rows(EncryptionFacts const& facts)
{
    // The note is added for the exact name "Standard" only. Other names just get their slash, and
    // an empty name gives "/" alone.
    std::string filter = facts.filter == "Standard" ? "/Standard (password based)" : "/" + facts.filter;
    std::string password;
    switch (facts.user_password) {
    case UserPasswordCheck::Empty:
        password = opens_without_asking;
        break;
    case UserPasswordCheck::Required:
        password = "required";
        break;
    case UserPasswordCheck::Untested:
        password = "unknown";
        break;
    }
    // Stays in place when there is no permissions value, so that missing data is not shown as
    // three crosses.
    std::string permissions = "unknown";
    if (facts.permissions) {
        permissions = fmt::format("print {} \u00B7 copy {} \u00B7 edit {}", mark(facts.allows(Permission::Print)),
            mark(facts.allows(Permission::Copy)), mark(facts.allows(Permission::Modify)));
    }
    // The order of these rows is the order on screen and also numbers the row keys in draw_facts.
    return {{
        {"Filter", std::move(filter)},
        {"Version", version_text(facts)},
        {"User password", std::move(password)},
        {"Permissions", std::move(permissions)},
        {"Metadata", facts.encrypt_metadata ? "encrypted" : "clear"},
    }};
}

void show(state::AppState& state, ImRect const& area)
{
    // Returning here, before the channels are split and the group is opened, leaves nothing to
    // undo.
    if (!state.document || !state.document->encryption) {
        return;
    }
    EncryptionFacts const& facts = *state.document->encryption;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // The panel's origin, which moves when it scrolls.
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    // The gaps below count this spacing twice: with a spacing of 8, gap(16) is 32 points.
    float const spacing = ImGui::GetStyle().ItemSpacing.y;
    // An explicit space between two items, which the layout's item spacing
    // surrounds.
    auto gap = [spacing](float space) { return spacing + space + spacing; };

    float const card_width = column_width + 2.0F * card_margin;
    // Rounded down to a whole point. In an area 1000 wide the 600 point card starts 200 from the
    // origin.
    float const left = std::floor(origin.x + (area.GetWidth() - card_width) / 2.0F);
    // The usual height stands in for the real one, which is not known yet. An area 900 high gives
    // 223.5, one 480 high would give 13.5 and so gets the minimum of 24.
    float const top = origin.y + round_to_32nd(std::max((area.GetHeight() - nominal_card_height) / 2.0F, 24.0F));
    // The card is drawn behind its content once the content's height is
    // known.
    draw_list->ChannelsSplit(2);
    // The content goes to the upper channel. Every path from here must reach ChannelsMerge, so
    // there can be no early return in between.
    draw_list->ChannelsSetCurrent(1);
    a11y::Node group;
    group.id = ImGui::GetID("encrypted-card");
    group.role = a11y::Role::Group;
    group.name = "Encrypted file";
    // Opened without a rectangle, since the card's end is still unknown, and closed after the
    // buttons so that both belong to it.
    a11y::open_group(std::move(group));

    float const x = left + card_margin;
    float y = top + card_margin;
    y += draw_header(draw_list, {x, y}) + gap(16.0F);
    // The height is kept, not added at once, because the label's rectangle needs it with the old
    // `y`.
    float const paragraph_height
        = draw_paragraph(draw_list, inter(13.0F), {x, y}, column_width, palette::text, paragraph);
    report_label("encrypted-paragraph", std::string {paragraph}, {{x, y}, {x + column_width, y + paragraph_height}});
    y += paragraph_height + gap(16.0F);
    y += draw_facts(draw_list, facts, {x, y}) + gap(14.0F);
    y += draw_capabilities(draw_list, {x, y}) + gap(16.0F);

    components::IconButton browse;
    browse.label = "Browse objects";
    browse.icon = icons::Icon::Braces2;
    browse.variant = components::ButtonVariant::Primary;
    components::IconButton boxes;
    boxes.label = "Page boxes";
    boxes.icon = icons::Icon::Frame;
    boxes.variant = components::ButtonVariant::Secondary;
    // The buttons are placed at ImGui's own cursor, which the drawing so far has not moved, so it
    // is set by hand for each.
    ImGui::SetCursorScreenPos({x, y});
    components::Response const browse_response = components::icon_button(browse);
    record("encrypted-browse", browse_response.rect);
    // The second button starts 8 points after the real right edge of the first, whose width is
    // known only once it is drawn.
    ImGui::SetCursorScreenPos({browse_response.rect.Max.x + 8.0F, y});
    components::Response const boxes_response = components::icon_button(boxes);
    record("encrypted-page-boxes", boxes_response.rect);
    y += std::max(browse_response.rect.GetHeight(), boxes_response.rect.GetHeight());
    a11y::close_group();

    // `y` is now the bottom of the taller button, so the card's real height follows from it.
    ImRect const card {{left, top}, {left + card_width, y + card_margin}};
    // Back to the lower channel for the fill and border; in the upper one they would cover the
    // content.
    draw_list->ChannelsSetCurrent(0);
    components::fill_rect(draw_list, card, card_fill, 16.0F);
    components::stroke_rect_inside(draw_list, card, card_stroke, 16.0F);
    draw_list->ChannelsMerge();
    record("encrypted-card", card);

    // The panel scrolls to the card's end when the window is too short.
    ImGui::SetCursorScreenPos(origin);
    // Measured from the panel's origin, not the card's top, so the space above the card counts as
    // well. With the origin at 100 and the card ending at 700 the item is 624 high.
    ImGui::Dummy({1.0F, card.Max.y + 24.0F - origin.y});

    // Done last because `facts` refers into the state that the call receives. At most one tab
    // change happens in a frame.
    if (browse_response.clicked) {
        state::set_navigator_tab(state, state::NavigatorTab::Objects);
    } else if (boxes_response.clicked) {
        state::set_navigator_tab(state, state::NavigatorTab::Pages);
    }
}

} // namespace quorven::app::states::encrypted
