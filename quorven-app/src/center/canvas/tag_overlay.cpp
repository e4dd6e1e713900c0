/*
 * Paints a page's tag boxes, artifact boxes, name chips and numbered reading order, and returns
 * the target that was clicked. paint works in layers: boxes, chips, the order's path and badges,
 * and last the hovered element again on top. Chips, pills, badges and notes keep clear of one
 * another through the shared Placed list, to which each adds its rectangle, so whatever is placed
 * earlier gets the better spot. A hovered badge outranks a hovered chip, and item_at is asked for
 * the box under the pointer only when neither is hovered.
 */
#include "center/canvas/tag_overlay.h"

#include "components/draw.h"
#include "components/response.h"
#include "components/tooltip.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "theme/motion.h"
#include "theme/theme.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace quorven::app::center::canvas {

namespace {

using theme::Color32;

// The innermost clip rectangle in force, in screen coordinates. The draw list's clip stack must
// not be empty.
ImRect clip_rect(ImDrawList* draw_list)
{
    ImVec4 const clip = draw_list->_ClipRectStack.back();
    return {{clip.x, clip.y}, {clip.z, clip.w}};
}

} // namespace

// Makes a hand-drawn rectangle act as a button. ItemAdd refuses a clipped one, which then gets no
// mouse input but is still reported and can still be clicked through accessibility.
Sensed sense(ImGuiID id, ImRect const& rect, std::string const& name)
{
    Sensed sensed;
    if (ImGui::ItemAdd(rect, id)) {
        bool held = false;
        sensed.clicked = ImGui::ButtonBehavior(rect, id, &sensed.hovered, &held);
    }
    // The call stands left of the || so that it runs every time; the other way round, a mouse
    // click would skip it.
    sensed.clicked = components::take_accessibility_actions(id, true) || sensed.clicked;
    if (sensed.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    platform::a11y::Node node;
    components::report_widget(node, id, platform::a11y::Role::Button, name, rect);
    return sensed;
}

void dashed_line(ImDrawList* draw_list, ImVec2 a, ImVec2 b, ImU32 colour, float width, float dash, float gap)
{
    ImVec2 const d = b - a;
    float const length = std::hypot(d.x, d.y);
    // A dash of 0 asks for a solid line. A zero length has no direction to divide out, and an
    // infinite one would keep the loop below from ending, so both go to the toolkit as they are.
    if (!(dash > 0.0F) || !(length > 0.0F) || !std::isfinite(length)) {
        draw_list->AddLine(a, b, colour, width);
        return;
    }
    ImVec2 const u = d / length;
    // For length 20, dash 5 and gap 4 the dashes run 0 to 5, 9 to 14 and 18 to 20, the last cut at
    // the end point. `dash + gap` has to be positive for the loop to advance.
    for (float at = 0.0F; at < length; at += dash + gap) {
        float const end = std::min(at + dash, length);
        draw_list->AddLine(a + u * at, a + u * end, colour, width);
    }
}

// Fills a triangle with its point at `tip` and a base 7 wide, 7 back towards `from`. When the two
// points coincide the direction stays zero and the triangle collapses to nothing; points that are
// not finite draw nothing.
void arrowhead(ImDrawList* draw_list, ImU32 colour, ImVec2 tip, ImVec2 from)
{
    ImVec2 d = from - tip;
    float const length = std::hypot(d.x, d.y);
    if (!std::isfinite(length) || !std::isfinite(d.x) || !std::isfinite(d.y)) {
        return;
    }
    if (length > 0.0F) {
        d = d / length;
    }
    ImVec2 const base = tip + d * 7.0F;
    ImVec2 const side {-d.y * 3.5F, d.x * 3.5F};
    draw_list->AddTriangleFilled(tip, base + side, base - side, colour);
}

ImRect label_chip(ImDrawList* draw_list, std::array<ChipAlign, 2> align, std::string const& text, ImU32 fill,
    ImU32 text_ink, ImVec2 anchor)
{
    theme::FontRef const font = theme::font(theme::Face::MonoSemiBold, 10.0F);
    ImVec2 const size = components::text_size(font, text) + ImVec2 {10.0F, 4.0F};
    // The enum's number counts the half sizes to step back from the anchor: 0 puts the anchor on
    // the left or top edge, 1 in the middle, 2 on the right or bottom edge.
    auto const halves = [](ChipAlign side) { return static_cast<float>(static_cast<std::uint8_t>(side)); };
    ImVec2 min {anchor.x - size.x * halves(align[0]) / 2.0F, anchor.y - size.y * halves(align[1]) / 2.0F};
    ImRect const clip = clip_rect(draw_list);
    // The right edge is pulled in before the left one is checked, so a chip wider than the clip
    // keeps the start of its text in view.
    if (min.x + size.x > clip.Max.x) {
        min.x = clip.Max.x - size.x;
    }
    min.x = std::max(min.x, clip.Min.x);
    min.y = std::max(min.y, clip.Min.y);
    ImRect const box {min, min + size};
    draw_list->AddRectFilled(box.Min, box.Max, fill, 4.0F);
    draw_list->AddText(font.font, font.size, box.Min + ImVec2 {5.0F, 2.0F}, text_ink, text.c_str());
    draw_list->AddRect(box.Min, box.Max, theme::to_imgui(theme::palette::near_black), 4.0F, 1.0F);
    return box;
}

Sensed pill(ImDrawList* draw_list, Placed& placed, std::string const& text, Color32 colour, ImGuiID id, ImVec2 centre,
    std::string const& name)
{
    theme::FontRef const font = theme::font(theme::Face::MonoMedium, 10.0F);
    ImVec2 const size = components::text_size(font, text) + ImVec2 {10.0F, 5.0F};
    // The final place is settled before sensing, so the area that takes the click is the one
    // drawn, and it is recorded so that later labels keep clear of it.
    ImRect box = tag_overlay::place_clear_of(placed, {centre - size / 2.0F, centre + size / 2.0F});
    placed.push_back(box);
    Sensed const sensed = sense(id, box, name);
    draw_list->AddRectFilled(box.Min, box.Max, theme::to_imgui(theme::palette::deepest, 0.92F), 4.0F);
    if (sensed.hovered) {
        draw_list->AddRectFilled(box.Min, box.Max, theme::to_imgui(colour, 0.18F), 4.0F);
    }
    draw_list->AddRect(box.Min, box.Max, theme::to_imgui(colour, 0.6F), 4.0F, 1.0F);
    draw_list->AddText(font.font, font.size, box.Min + ImVec2 {5.0F, 2.5F}, theme::to_imgui(colour), text.c_str());
    return sensed;
}

} // namespace quorven::app::center::canvas

namespace quorven::app::center::canvas::tag_overlay {

namespace {

using theme::Color32;

constexpr Color32 accent = theme::palette::accent;
constexpr Color32 warning = theme::palette::warning;

// Groups follow the nesting flag, artifacts the artifacts flag, and other classes are shown
// regardless. The box painting, the tag chips and item_at all ask here, so a box that is switched
// off cannot be picked by pointing at its area either.
bool shown(TagPart const& part, core::order::RoleClass role_class)
{
    if (role_class == core::order::RoleClass::Group) {
        return part.flags.nesting;
    }
    if (role_class == core::order::RoleClass::Artifact) {
        return part.flags.artifacts;
    }
    return true;
}

// The class's number is the index into the palette, so the palette has to follow the enum's order.
// A class past its end gets the muted text colour.
Color32 class_colour(TagPart const& part, core::order::RoleClass role_class)
{
    auto const index = static_cast<std::size_t>(role_class);
    return index < part.palette.size() ? part.palette[index] : theme::palette::muted_text;
}

// Sorts the two mapped corners, so Min stays no greater than Max even when the mapping flips an
// axis; the overlap tests depend on that.
ImRect screen_rect(PageView const& view, core::Rect const& rect)
{
    ImVec2 const a = view.to_screen(rect.x0, rect.y0);
    ImVec2 const b = view.to_screen(rect.x1, rect.y1);
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

// Edges that merely touch count as an overlap, which is why the placing code moves by a label's
// height plus 1.
bool overlaps_any(Placed const& placed, ImRect const& rect)
{
    return std::ranges::any_of(placed, [&](ImRect const& other) {
        return rect.Min.x <= other.Max.x && other.Min.x <= rect.Max.x && rect.Min.y <= other.Max.y
            && other.Min.y <= rect.Max.y;
    });
}

// The chips placed on a page this frame, by bands of rows, so that a page
// of many chips finds the ones near a place without going through all of
// them; and the rectangles other labels took before the chips.
class ChipSpace {
public:
    // Remembers how many rectangles the list holds now. `taken` goes through those one by one and
    // finds later ones through the bands, so while this object is in use the list may grow only
    // through `add`.
    explicit ChipSpace(Placed const& before)
        : m_before(before.size())
    {
    }

    [[nodiscard]] bool taken(Placed const& placed, ImRect const& rect) const
    {
        auto touches = [&](ImRect const& other) {
            return rect.Min.x <= other.Max.x && other.Min.x <= rect.Max.x && rect.Min.y <= other.Max.y
                && other.Min.y <= rect.Max.y;
        };
        if (std::any_of(placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(m_before), touches)) {
            return true;
        }
        // A chip is filed under each band it crosses, so checking the bands this rectangle crosses
        // cannot miss one. A rectangle from y = 50 to 70 looks in bands 1 and 2, which cover 32 to
        // 64 and 64 to 96.
        for (int band = band_of(rect.Min.y); band <= band_of(rect.Max.y); ++band) {
            auto const found = m_bands.find(band);
            if (found != m_bands.end() && std::ranges::any_of(found->second, touches)) {
                return true;
            }
        }
        return false;
    }

    // Keeps the list and the bands in step. A chip pushed onto the list alone would not be seen by
    // `taken`.
    void add(Placed& placed, ImRect const& rect)
    {
        placed.push_back(rect);
        for (int band = band_of(rect.Min.y); band <= band_of(rect.Max.y); ++band) {
            m_bands[band].push_back(rect);
        }
    }

private:
    static int band_of(float y)
    {
        float const band = std::floor(y / 32.0F);
        // Clamping before the cast keeps the value within int, and NaN or infinity goes to band 0.
        // Far-off places that end up sharing a band do no harm, since the rectangles themselves
        // are still compared.
        return std::isfinite(band) ? static_cast<int>(std::clamp(band, -1.0e6F, 1.0e6F)) : 0;
    }

    std::size_t m_before = 0;
    std::unordered_map<int, std::vector<ImRect>> m_bands;
};

// One chip beside (or, for group boxes, above) its box, inside the page
// and clear of the other labels; nothing when there is no room for it.
Sensed chip(ImDrawList* draw_list, std::string const& text, Color32 colour, ImRect const& anchor, bool above,
    ImGuiID id, Placed& placed, ChipSpace& space, ImRect const& page)
{
    theme::FontRef const font = theme::font(theme::Face::InterBold, 11.0F);
    ImVec2 const size = components::text_size(font, text) + ImVec2 {8.0F, 3.0F};
    // Above, the chip lines up with the box's right edge, 1 over its top; beside, it ends 3 short
    // of the left edge and starts at the box's top.
    ImVec2 const min = above ? ImVec2 {anchor.Max.x - size.x, anchor.Min.y - 1.0F - size.y}
                             : ImVec2 {anchor.Min.x - 3.0F - size.x, anchor.Min.y};
    std::optional<ImRect> const found = tag_overlay::place_chip(
        {min, min + size}, anchor, page, [&](ImRect const& rect) { return space.taken(placed, rect); });
    // A chip without a place is not drawn, sensed or reported, and the empty result reads as
    // neither hovered nor clicked.
    if (!found) {
        return {};
    }
    ImRect const box = *found;
    space.add(placed, box);
    Sensed const sensed = sense(id, box, text);
    draw_list->AddRectFilled(box.Min, box.Max, theme::to_imgui(colour), 4.0F);
    draw_list->AddRect(box.Min, box.Max, theme::to_imgui(theme::palette::near_black), 4.0F, 1.0F);
    draw_list->AddText(
        font.font, font.size, box.Min + ImVec2 {4.0F, 1.5F}, theme::to_imgui(theme::palette::near_black), text.c_str());
    return sensed;
}

// Builds the id from the target's key rather than its place in the list, so it holds when the
// boxes change order. The salt and the page keep the same key apart between kinds of chip and
// between pages.
ImGuiID target_id(char const* salt, std::uint32_t page, core::SelectionTarget const& target)
{
    ImGui::PushID(salt);
    ImGui::PushID(static_cast<int>(page));
    ImGuiID const id = ImGui::GetID(core::target_key(target).c_str());
    ImGui::PopID();
    ImGui::PopID();
    return id;
}

struct OrderKey {
    std::uint8_t source = 0;
    std::uint8_t second = 0;
};

// Draws the reading order; returns the clicked and hovered steps' targets.
void paint_order(ImDrawList* draw_list, std::uint32_t page, PageView const& view, TagPart const& part, Placed& placed,
    std::optional<core::SelectionTarget>& clicked, std::optional<core::SelectionTarget>& hovered)
{
    // The caller has to check that there is a reading order before coming here.
    state::ReadingOrder const& order = *part.reading_order;
    // The key of the order shown: a new one replays the draw-in.
    ImGui::PushID("order-tween");
    // One id stores the key last shown, the other names the animation. The offset keeps them apart
    // for page numbers below a million.
    ImGuiID const key_id = ImGui::GetID(static_cast<int>(page));
    ImGuiID const tween_id = ImGui::GetID(static_cast<int>(page) + 1'000'000);
    ImGui::PopID();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The source sits above the low 8 bits and the preset in them, with 255 for no preset: source
    // 1 with preset 2 gives 258, without a preset 511.
    int const key
        = (static_cast<int>(part.flags.source) << 8) | (part.flags.preset ? static_cast<int>(*part.flags.preset) : 255);
    // The default of -1 stands for a page not shown before, so its first showing plays the draw-in
    // too.
    if (storage->GetInt(key_id, -1) != key) {
        storage->SetInt(key_id, key);
        theme::motion::forget(tween_id);
    }
    // With reduced motion the whole path shows at once.
    float const t = theme::motion::reduce_motion()
        ? 1.0F
        : theme::motion::animate(tween_id, 1.0F, 0.3F, theme::motion::ease_in_out_cubic, true);

    std::vector<ImVec2> centres;
    centres.reserve(order.steps.size());
    for (core::order::ReadingStep const& step : order.steps) {
        ImRect const box = screen_rect(view, step.rect);
        // Right of the box's middle, then above its top right corner, then below its bottom right
        // corner. Each leaves a gap of 2 to the badge of radius 9.
        std::array<ImVec2, 3> const candidates {ImVec2 {box.Max.x + 11.0F, (box.Min.y + box.Max.y) / 2.0F},
            ImVec2 {box.Max.x - 9.0F, box.Min.y - 11.0F}, ImVec2 {box.Max.x - 9.0F, box.Max.y + 11.0F}};
        // Stays in use when all three places are taken: a badge may overlap another label but is
        // not left out, since the path needs a centre for each step.
        ImVec2 centre = candidates[0];
        for (ImVec2 const candidate : candidates) {
            if (!overlaps_any(placed, {candidate - ImVec2 {9.0F, 9.0F}, candidate + ImVec2 {9.0F, 9.0F}})) {
                centre = candidate;
                break;
            }
        }
        // Recorded at once so that the next badge avoids this one. The badges are all placed
        // before the first note, so notes have to keep clear of them.
        placed.emplace_back(centre - ImVec2 {9.0F, 9.0F}, centre + ImVec2 {9.0F, 9.0F});
        centres.push_back(centre);
    }
    // How much of each connector is drawn.
    float total = 0.0F;
    for (std::size_t i = 1; i < centres.size(); ++i) {
        total += std::hypot(centres[i].x - centres[i - 1].x, centres[i].y - centres[i - 1].y);
    }
    // The drawn length is spent along the path in order. With connectors of 30, 50 and 20 and t =
    // 0.5 there are 50 to spend: the first gets 1.0, the second 20 / 50 = 0.4 and the third 0.
    float remaining = t * total;
    // Entry i belongs to the connector from step i - 1 to step i, and entry 0 to none. Starting at
    // 1 leaves the path complete when t has reached 1 and the loop is skipped.
    std::vector<float> fractions(centres.size(), 1.0F);
    for (std::size_t i = 1; i < centres.size() && t < 1.0F; ++i) {
        float const length = std::hypot(centres[i].x - centres[i - 1].x, centres[i].y - centres[i - 1].y);
        // Two badges on the same spot leave no length to divide by, so such a connector is either
        // done or not begun.
        if (length <= std::numeric_limits<float>::epsilon()) {
            fractions[i] = remaining > 0.0F ? 1.0F : 0.0F;
        } else {
            fractions[i] = std::clamp(remaining / length, 0.0F, 1.0F);
        }
        remaining -= length;
    }
    for (std::size_t i = 1; i < centres.size(); ++i) {
        if (!(fractions[i] > 0.0F)) {
            continue;
        }
        core::order::ReadingStep const& next = order.steps[i];
        ImVec2 const a = centres[i - 1];
        ImVec2 const b = a + (centres[i] - a) * fractions[i];
        ImU32 const colour = theme::to_imgui(next.backtrack ? warning : accent);
        // Only a detour is dashed; a dash of 0 makes dashed_line draw a solid line.
        dashed_line(draw_list, a, b, colour, 2.0F, next.kind == core::order::StepKind::Detour ? 5.0F : 0.0F, 4.0F);
        // The note waits until its connector is complete, so it does not appear ahead of the line
        // it explains.
        if (fractions[i] >= 1.0F && next.backtrack) {
            std::string const text
                = fmt::format("\u21B0 goes back up: {} read before {}", order.steps[i - 1].role, next.role);
            theme::FontRef const font = theme::font(theme::Face::MonoMedium, 10.0F);
            ImVec2 const size = components::text_size(font, text) + ImVec2 {14.0F, 8.0F};
            ImVec2 const d = centres[i] - a;
            float const length = std::hypot(d.x, d.y);
            ImVec2 const n = length > 0.0F ? ImVec2 {-d.y / length, d.x / length} : ImVec2 {0.0F, 0.0F};
            // Half the note's extent along the normal, plus 5.5. Beside a horizontal connector a
            // note 100 by 20 moves 10 + 5.5 = 15.5 from the line, which leaves 5.5 between them.
            float const push = std::abs(n.x) * size.x / 2.0F + std::abs(n.y) * size.y / 2.0F + 5.5F;
            ImVec2 const mid = (a + centres[i]) / 2.0F + (length > 0.0F ? n * push : ImVec2 {0.0F, 0.0F});
            ImRect box = place_clear_of(placed, {mid - size / 2.0F, mid + size / 2.0F});
            ImVec4 const clip = draw_list->_ClipRectStack.back();
            ImVec2 shift {0.0F, 0.0F};
            // Moves the note back into the clip rectangle, with the right and bottom edges going
            // first when it sticks out on both sides. This comes after the search for a free
            // place, so being visible outweighs being clear of other labels.
            shift.x = box.Max.x > clip.z ? clip.z - box.Max.x : (box.Min.x < clip.x ? clip.x - box.Min.x : 0.0F);
            shift.y = box.Max.y > clip.w ? clip.w - box.Max.y : (box.Min.y < clip.y ? clip.y - box.Min.y : 0.0F);
            box.Translate(shift);
            placed.push_back(box);
            draw_list->AddRectFilled(box.Min, box.Max, theme::to_imgui(theme::palette::deepest, 0.92F), 4.0F);
            draw_list->AddRect(box.Min, box.Max, theme::to_imgui(warning, 0.6F), 4.0F, 1.0F);
            draw_list->AddText(
                font.font, font.size, box.Min + ImVec2 {7.0F, 4.0F}, theme::to_imgui(warning), text.c_str());
        }
    }
    theme::FontRef const number_font = theme::font(theme::Face::InterBold, 11.0F);
    for (std::size_t i = 0; i < centres.size(); ++i) {
        // A badge appears once its connector arrives. Those after an unfinished connector have no
        // length left to them, so the loop can stop; the first badge has no connector and shows
        // from the start.
        if (i > 0 && fractions[i] < 1.0F) {
            break;
        }
        core::order::ReadingStep const& step = order.steps[i];
        ImVec2 const centre = centres[i];
        draw_list->AddCircleFilled(centre, 9.0F, theme::to_imgui(step.backtrack ? warning : accent));
        draw_list->AddCircle(centre, 9.0F, theme::to_imgui(theme::palette::near_black), 0, 1.5F);
        std::string const number = std::to_string(step.index);
        ImVec2 const size = components::text_size(number_font, number);
        draw_list->AddText(number_font.font, number_font.size, centre - size / 2.0F,
            theme::to_imgui(theme::palette::ink_on_accent), number.c_str());
        ImGui::PushID("order-badge");
        ImGui::PushID(static_cast<int>(page));
        ImGuiID const id = ImGui::GetID(static_cast<int>(step.index));
        ImGui::PopID();
        ImGui::PopID();
        std::string const name = step.backtrack ? fmt::format("Reading order step {}, goes back up", step.index)
                                                : fmt::format("Reading order step {}", step.index);
        // The sensed square is 24 wide around a badge of 18, so a pointer just off the circle
        // still hits it.
        ImRect const square {centre - ImVec2 {12.0F, 12.0F}, centre + ImVec2 {12.0F, 12.0F}};
        Sensed const sensed = sense(id, square, name);
        platform::probe::record_rect(fmt::format("canvas.page{}.badge.{}", page, step.index), square.Min.x,
            square.Min.y, square.Max.x, square.Max.y);
        if (sensed.hovered) {
            // The badge is drawn by hand and has no component response, so the fields for the
            // tooltip are filled in here.
            components::Response response;
            response.id = id;
            response.rect = square;
            response.interact_rect = square;
            response.window = ImGui::GetCurrentWindow();
            response.hovered = true;
            components::hint_tooltip(
                response, step.preview.empty() ? step.role : fmt::format("{} \u00B7 {}", step.role, step.preview));
            hovered = step.id;
        }
        if (sensed.clicked) {
            clicked = step.id;
        }
    }
}

} // namespace

// Tries the wanted place, then just inside the box's top left corner, then above the box, and
// takes the first free spot. From each start it goes up to six rows down and up, which makes at
// most 39 places before it gives up.
std::optional<ImRect> place_chip(
    ImRect const& wanted, ImRect const& box, ImRect const& page, std::function<bool(ImRect const&)> const& taken)
{
    ImVec2 const size = wanted.GetSize();
    // Besides rejecting NaN, this keeps the upper limits of the clamps below from falling under
    // the lower ones, which std::clamp does not allow.
    if (!(size.x <= page.GetWidth()) || !(size.y <= page.GetHeight())) {
        return std::nullopt;
    }
    constexpr int moves = 6;
    // A chip 16 high moves in rows of 17, so from y = 100 it tries 100, 117, 83, 134, 66 and so
    // on, the nearer rows first.
    float const step = size.y + 1.0F;
    for (ImVec2 const start : {wanted.Min, box.Min + ImVec2 {1.0F, 1.0F}, ImVec2 {box.Min.x, box.Min.y - step}}) {
        ImVec2 const inside {
            std::clamp(start.x, page.Min.x, page.Max.x - size.x), std::clamp(start.y, page.Min.y, page.Max.y - size.y)};
        for (int move = 0; move <= moves; ++move) {
            for (float const direction : {1.0F, -1.0F}) {
                // Without a move both directions give the same place, so it is tried once.
                if (move == 0 && direction < 0.0F) {
                    continue;
                }
                float const y = inside.y + direction * static_cast<float>(move) * step;
                if (y < page.Min.y || y + size.y > page.Max.y) {
                    continue;
                }
                ImRect const rect {{inside.x, y}, {inside.x + size.x, y + size.y}};
                if (!taken(rect)) {
                    return rect;
                }
            }
        }
    }
    return std::nullopt;
}

// Moves a label down, by its height plus 1 each time, until nothing overlaps. After eight moves it
// stays where it is, overlapping or not, so a crowded page can neither stall the frame nor push
// the label far from its anchor.
ImRect place_clear_of(Placed const& placed, ImRect rect)
{
    for (int move = 0; move < 8; ++move) {
        if (!overlaps_any(placed, rect)) {
            break;
        }
        rect.Translate({0.0F, rect.GetHeight() + 1.0F});
    }
    return rect;
}

// Works in page coordinates, with the box edges counting as inside.
core::view::TagBox const* item_at(TagPart const& part, double x, double y)
{
    if (!part.tag_boxes) {
        return nullptr;
    }
    core::view::TagBox const* best = nullptr;
    double best_area = 0.0;
    for (core::view::TagBox const& box : *part.tag_boxes) {
        if (!shown(part, box.role_class) || x < box.rect.x0 || x > box.rect.x1 || y < box.rect.y0 || y > box.rect.y1) {
            continue;
        }
        double const area = (box.rect.x1 - box.rect.x0) * (box.rect.y1 - box.rect.y0);
        // The deepest box wins even when it is the larger one; at equal depth the smaller wins,
        // and on a full tie the earlier box is kept.
        if (best == nullptr || box.depth > best->depth || (box.depth == best->depth && area < best_area)) {
            best = &box;
            best_area = area;
        }
    }
    return best;
}

std::optional<core::SelectionTarget> paint(ImDrawList* draw_list, std::uint32_t page, PageView const& view,
    TagPart const& part, std::optional<ImVec2> pointer, Placed& placed)
{
    if (part.empty()) {
        return std::nullopt;
    }
    // Has to outlive `boxes`, which refers to it when there are no tag boxes.
    std::vector<core::view::TagBox> const empty;
    std::vector<core::view::TagBox> const& boxes = part.tag_boxes ? *part.tag_boxes : empty;
    std::vector<ImRect> screen;
    screen.reserve(boxes.size());
    for (core::view::TagBox const& box : boxes) {
        // Added before the visibility test so that screen[i] always belongs to boxes[i]; the chip
        // and highlight loops index both together.
        screen.push_back(screen_rect(view, box.rect));
        if (!shown(part, box.role_class)) {
            continue;
        }
        Color32 const colour = class_colour(part, box.role_class);
        ImRect const& rect = screen.back();
        if (box.role_class == core::order::RoleClass::Group) {
            draw_list->AddRect(rect.Min, rect.Max, theme::to_imgui(colour, 0.55F), 0.0F, 1.0F);
        } else {
            draw_list->AddRectFilled(rect.Min, rect.Max, theme::to_imgui(colour, 0.06F));
            draw_list->AddRect(rect.Min, rect.Max, theme::to_imgui(colour), 0.0F, 1.5F);
        }
    }
    Color32 const artifact_colour = class_colour(part, core::order::RoleClass::Artifact);
    for (ArtifactBox const& artifact : part.artifact_boxes) {
        ImRect const rect = screen_rect(view, artifact.rect);
        draw_list->AddRect(rect.Min, rect.Max, theme::to_imgui(artifact_colour), 0.0F, 1.0F);
    }

    std::optional<core::SelectionTarget> clicked;
    // Badge and chip hovers are kept apart so that the badge can win however the two were found.
    std::optional<core::SelectionTarget> hovered_badge;
    std::optional<core::SelectionTarget> hovered_chip;
    // Made before the first chip, so that what is in the list by now counts as other labels and
    // chips are found by band.
    ChipSpace space(placed);
    std::size_t const first_chip = placed.size();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        core::view::TagBox const& box = boxes[i];
        bool const group = box.role_class == core::order::RoleClass::Group;
        // Group chips depend on the nesting flag alone and show even when tag labels are off.
        if (!shown(part, box.role_class) || (!group && !part.flags.tag_labels)) {
            continue;
        }
        std::string const& text = box.standard.empty() ? box.role : box.standard;
        Sensed const sensed = chip(draw_list, text, class_colour(part, box.role_class), screen[i], group,
            target_id("tag-chip", page, box.id), placed, space, view.rect);
        // A later hit replaces an earlier one, and the order's badges come last, so a badge's
        // click stands over a chip's.
        if (sensed.clicked) {
            clicked = box.id;
        }
        if (sensed.hovered) {
            hovered_chip = box.id;
        }
    }
    for (ArtifactBox const& artifact : part.artifact_boxes) {
        core::SelectionTarget const target = core::SelectionTarget::Artifact {page, artifact.index};
        Sensed const sensed = chip(draw_list, "Art", artifact_colour, screen_rect(view, artifact.rect), false,
            target_id("artifact-chip", page, target), placed, space, view.rect);
        if (sensed.clicked) {
            clicked = target;
        }
        if (sensed.hovered) {
            hovered_chip = target;
        }
    }
    // For tests: where the first chips went.
    for (std::size_t i = first_chip; i < std::min(placed.size(), first_chip + 64); ++i) {
        platform::probe::record_rect(fmt::format("canvas.page{}.chip.{}", page, i - first_chip), placed[i].Min.x,
            placed[i].Min.y, placed[i].Max.x, placed[i].Max.y);
    }
    // Counted before the reading order adds its badges and notes to the same list.
    platform::probe::record_value(
        fmt::format("canvas.page{}.chips", page), static_cast<double>(placed.size() - first_chip));
    if (part.reading_order) {
        paint_order(draw_list, page, view, part, placed, clicked, hovered_badge);
    }

    // The element under the pointer, drawn again over everything.
    std::optional<core::SelectionTarget> hovered = hovered_badge ? hovered_badge : hovered_chip;
    if (!hovered && pointer) {
        std::array<double, 2> const at = view.to_page(*pointer);
        if (core::view::TagBox const* box = item_at(part, at[0], at[1])) {
            hovered = box->id;
        }
    }
    if (hovered) {
        // Goes from the back, so of several boxes with the same id the one painted last is marked.
        // Visibility is not asked here, so hovering a badge also brings out a box whose class is
        // switched off; a target that no tag box carries draws nothing.
        for (std::size_t i = boxes.size(); i-- > 0;) {
            if (boxes[i].id == *hovered) {
                Color32 const colour = class_colour(part, boxes[i].role_class);
                draw_list->AddRectFilled(screen[i].Min, screen[i].Max, theme::to_imgui(colour, 0.18F));
                draw_list->AddRect(screen[i].Min, screen[i].Max, theme::to_imgui(colour), 0.0F, 2.0F);
                break;
            }
        }
    }
    return clicked;
}

} // namespace quorven::app::center::canvas::tag_overlay
