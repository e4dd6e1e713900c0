/*
 * Turns the paint items of a captured page into coloured rectangles and hands them to a sink one
 * by one. `item_marks` walks the items in paint order, asks `invisibility` whether each one can be
 * seen, and colours it by the reason it cannot or by the chosen colouring. `transparency_items`
 * marks only items with a soft mask, a special blend mode or an alpha below 1. Both stop once the
 * sink returns false; `collect` supplies a sink that gathers the marks in a vector. `page_roles`
 * builds the lookup that the role colouring calls, and no state is kept between calls.
 */
#include <quorven/render/xray.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quorven::render::xray {

namespace {

using core::capture::Box;
using core::capture::Colour;
using core::capture::PaintItem;
using core::capture::PaintKind;
using core::order::RoleClass;

constexpr Rgb grey {128, 128, 128};

// `colour_of` picks an entry with the low three bits of a hash, so the size has to stay in step
// with that mask.
constexpr Rgb tag_colours[8] = {
    {31, 119, 180},
    {255, 127, 14},
    {44, 160, 44},
    {148, 103, 189},
    {140, 86, 75},
    {227, 119, 194},
    {23, 190, 207},
    {188, 189, 34},
};

// In `RoleClass` order.
constexpr Rgb role_colours[11] = {
    {180, 140, 255},
    {90, 169, 255},
    {255, 138, 76},
    {244, 114, 182},
    {45, 212, 191},
    {163, 230, 53},
    {250, 204, 21},
    {148, 163, 184},
    {203, 213, 225},
    {138, 147, 163},
    {107, 115, 128},
};

// Boxes that only touch meet.
bool meet(Box const& a, Box const& b)
{
    // A NaN coordinate makes its comparisons false, so it cannot separate two boxes and they count
    // as meeting.
    return !(a.x0 > b.x1 || b.x0 > a.x1 || a.y0 > b.y1 || b.y0 > a.y1);
}

bool is_white(Colour const& colour)
{
    if (colour.family == "Pattern" || colour.pattern) {
        return false;
    }
    auto const& c = colour.components;
    auto const all = [&c](auto test) { return std::all_of(c.begin(), c.end(), test); };
    // The number of components stands in for the colour model: one or three are light, white at 1,
    // and four are ink, white at 0. An empty list has to reach the default, because `all_of` is
    // true for an empty range.
    switch (c.size()) {
    case 1:
    case 3:
        return all([](double v) { return v >= 1; });
    case 4:
        return all([](double v) { return v <= 0; });
    default:
        return false;
    }
}

// Whether the item paints its fill and its stroke colour.
struct Paints {
    bool fill = false;
    bool stroke = false;
};

Paints paints_of(PaintItem const& item)
{
    switch (item.kind) {
    case PaintKind::Fill:
        return {true, false};
    case PaintKind::Stroke:
        return {false, true};
    case PaintKind::FillStroke:
        return {true, true};
    case PaintKind::Glyph: {
        std::uint8_t const mode = item.state() ? item.state()->render_mode : 0;
        // The PDF text render modes: 0 fills, 1 strokes, 2 does both, and 4 to 6 repeat these
        // while also clipping. Modes 3 and 7 paint nothing, so both flags stay false.
        return {mode == 0 || mode == 2 || mode == 4 || mode == 6, mode == 1 || mode == 2 || mode == 5 || mode == 6};
    }
    default:
        return {};
    }
}

bool paints_white(PaintItem const& item)
{
    if (!item.state() || item.kind == PaintKind::Image || item.kind == PaintKind::Shading) {
        return false;
    }
    Paints const paints = paints_of(item);
    // An item that paints neither colour would otherwise pass the test below, where each half is
    // true when its paint is absent.
    if (!paints.fill && !paints.stroke) {
        return false;
    }
    return (!paints.fill || is_white(item.state()->fill)) && (!paints.stroke || is_white(item.state()->stroke));
}

// An earlier item that leaves a white background white.
bool keeps_background_white(PaintItem const& earlier)
{
    // Strokes and glyphs count as leaving the background white whatever their colour; among fills
    // only a white one does. A fill without state has an unknown colour and is taken as a
    // background.
    switch (earlier.kind) {
    case PaintKind::Stroke:
    case PaintKind::Clip:
    case PaintKind::Glyph:
        return true;
    case PaintKind::Fill:
    case PaintKind::FillStroke:
        return earlier.state() && is_white(earlier.state()->fill);
    default:
        return false;
    }
}

// The 64-bit FNV-1a hash. Unlike `std::hash` it gives the same value on every platform, so a tag
// keeps its colour from run to run.
std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char const c : text) {
        // Without the cast, a signed `char` above 0x7f would be sign-extended and change the upper
        // bits of the hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

Rgb colour_of(core::CapturedPage const& page, PaintItem const& item, XrayColouring colouring, RoleLookup const& roles)
{
    // An index past the end of `page.marked` gives null, which the callers below treat as a
    // sequence that is absent.
    auto const sequence = [&page](std::uint32_t index) -> core::capture::MarkedSequence const* {
        return index < page.marked.size() ? &page.marked[index] : nullptr;
    };
    auto const in_artifact = [&] {
        return std::any_of(item.marked().begin(), item.marked().end(), [&](std::uint32_t index) {
            auto const* found = sequence(index);
            return found && found->is_artifact();
        });
    };
    switch (colouring) {
    case XrayColouring::Kind:
        return kind_colour(item.kind);
    case XrayColouring::Tag: {
        auto const* innermost = item.marked().empty() ? nullptr : sequence(item.marked().back());
        return innermost ? tag_colours[fnv1a(innermost->properties.tag) & 7] : grey;
    }
    case XrayColouring::Role:
        if (in_artifact()) {
            return role_colours[static_cast<std::size_t>(RoleClass::Artifact)];
        }
        // The search runs from the last sequence outwards and goes on past one whose mcid has no
        // role, so an enclosing sequence can still give the colour.
        for (auto it = item.marked().rbegin(); it != item.marked().rend(); ++it) {
            auto const* found = sequence(*it);
            if (found && found->properties.mcid && roles) {
                if (auto const role = roles(*found->properties.mcid)) {
                    return role_colours[std::min<std::size_t>(static_cast<std::size_t>(*role), 10)];
                }
            }
        }
        return grey;
    case XrayColouring::Artifact:
        if (in_artifact()) {
            return status_colour(MarkedStatus::Artifact);
        }
        if (std::any_of(item.marked().begin(), item.marked().end(), [&](std::uint32_t index) {
                auto const* found = sequence(index);
                return found && found->properties.mcid;
            })) {
            return status_colour(MarkedStatus::Tagged);
        }
        return status_colour(MarkedStatus::Untagged);
    }
    return grey;
}

std::array<double, 4> rect_of(Box const& box)
{
    return {box.x0, box.y0, box.x1, box.y1};
}

std::uint8_t scaled_alpha(std::uint8_t opacity, unsigned full)
{
    // Adding 127 rounds to the nearest value: opacity 200 with `full` 48 gives 9727 / 255 = 38.
    // With `full` 255 the opacity comes back unchanged.
    return static_cast<std::uint8_t>((unsigned {opacity} * full + 127) / 255);
}

std::uint8_t round_byte(double value)
{
    // Halves away from zero, at most 255.
    return static_cast<std::uint8_t>(std::min(std::round(value), 255.0));
}

} // namespace

Rgb kind_colour(PaintKind kind)
{
    switch (kind) {
    case PaintKind::Glyph:
        return {0, 90, 200};
    case PaintKind::Image:
        return {230, 120, 0};
    case PaintKind::Shading:
        return {150, 0, 200};
    default:
        return {0, 160, 70};
    }
}

Rgb reason_colour(InvisibleReason reason)
{
    switch (reason) {
    case InvisibleReason::OffPage:
        return {230, 0, 230};
    case InvisibleReason::InvisibleText:
        return {220, 0, 0};
    case InvisibleReason::WhiteOnWhite:
        return {240, 190, 0};
    }
    return {230, 0, 230};
}

Rgb status_colour(MarkedStatus status)
{
    switch (status) {
    case MarkedStatus::Artifact:
        return {230, 140, 0};
    case MarkedStatus::Tagged:
        return {0, 140, 130};
    case MarkedStatus::Untagged:
        return {40, 90, 220};
    }
    return {40, 90, 220};
}

Rgb soft_mask_tint()
{
    return {30, 60, 220};
}

Rgb blend_mode_tint()
{
    return {200, 0, 200};
}

Rgb alpha_tint(double alpha)
{
    // Green falls with alpha, from orange at 1 to pure red at 0; alpha 0.5 gives {255, 100, 0}.
    return {255, round_byte(200 * std::clamp(alpha, 0.0, 1.0)), 0};
}

XrayColouring colouring_from_byte(std::uint8_t value)
{
    // Bytes 0 to 2 are cast directly, so the order of the enumerators matters to whoever stores
    // the byte; larger ones all become `Artifact`.
    return value >= 3 ? XrayColouring::Artifact : static_cast<XrayColouring>(value);
}

std::optional<InvisibleReason> invisibility(
    core::CapturedPage const& page, std::array<float, 4> const& page_rect, std::size_t item)
{
    // The order of the tests below ranks the reasons: an invisible glyph off the page is reported
    // as `OffPage`. An empty result means visible, or an index out of range.
    if (item >= page.items.size()) {
        return std::nullopt;
    }
    PaintItem const& painted = page.items[item];
    Box const rect {page_rect[0], page_rect[1], page_rect[2], page_rect[3]};
    if (!meet(painted.box, rect)) {
        return InvisibleReason::OffPage;
    }
    std::uint8_t const mode = painted.state() ? painted.state()->render_mode : 0;
    if (painted.kind == PaintKind::Glyph && (mode == 3 || mode == 7)) {
        return InvisibleReason::InvisibleText;
    }
    // Only white paint looks back, so a page without it costs one pass.
    if (!paints_white(painted)) {
        return std::nullopt;
    }
    // Only items painted before this one can lie behind it. The test compares boxes, not outlines,
    // so one coloured fill whose box merely touches this one makes the item count as visible.
    for (std::size_t k = 0; k < item; ++k) {
        PaintItem const& earlier = page.items[k];
        if (meet(earlier.box, painted.box) && !keeps_background_white(earlier)) {
            return std::nullopt;
        }
    }
    return InvisibleReason::WhiteOnWhite;
}

void item_marks(core::CapturedPage const& page, std::array<float, 4> const& page_rect, XrayOptions options,
    RoleLookup const& roles, std::uint8_t opacity, MarkSink const& sink)
{
    for (std::size_t k = 0; k < page.items.size(); ++k) {
        PaintItem const& item = page.items[k];
        // Items skipped here still count in `invisibility`, which walks `page.items` by itself;
        // `k` must therefore stay an index into the whole list.
        if (!item.paints()) {
            continue;
        }
        Mark mark;
        mark.rect = rect_of(item.box);
        if (auto const reason = invisibility(page, page_rect, k)) {
            // With the option off an invisible item gets no mark at all, rather than one in its
            // ordinary colour.
            if (!options.invisible) {
                continue;
            }
            auto const [r, g, b] = reason_colour(*reason);
            mark.stroke = {r, g, b, opacity};
            mark.stroke_width = 1.5F;
            mark.fill = Rgba {r, g, b, scaled_alpha(opacity, 48)};
        } else {
            auto const [r, g, b] = colour_of(page, item, options.colouring, roles);
            mark.stroke = {r, g, b, scaled_alpha(opacity, 255)};
            mark.stroke_width = 1.0F;
        }
        if (!sink(mark)) {
            return;
        }
    }
}

void transparency_items(std::vector<PaintItem> const& items, MarkSink const& sink)
{
    for (PaintItem const& item : items) {
        if (!item.paints() || !item.state()) {
            continue;
        }
        auto const& state = *item.state();
        Rgba tint;
        // Each item gets at most one mark, and a soft mask outranks a blend mode, which outranks
        // alpha. The first two are marked even when the alpha is 1.
        if (state.soft_mask) {
            auto const [r, g, b] = soft_mask_tint();
            tint = {r, g, b, 90};
        } else if (state.blend_mode != "Normal" && state.blend_mode != "Compatible") {
            auto const [r, g, b] = blend_mode_tint();
            tint = {r, g, b, 90};
        } else {
            Paints const paints = paints_of(item);
            double alpha = state.fill_alpha;
            if (item.kind == PaintKind::Stroke || (item.kind == PaintKind::Glyph && paints.stroke && !paints.fill)) {
                alpha = state.stroke_alpha;
            } else if (paints.fill && paints.stroke) {
                // The more transparent of the two paints decides: fill alpha 1 with stroke alpha
                // 0.4 is tinted as 0.4.
                alpha = std::min(state.fill_alpha, state.stroke_alpha);
            }
            // NaN has to be replaced before the clamp, which would pass it through; it then counts
            // as fully transparent.
            alpha = std::clamp(std::isnan(alpha) ? 0.0 : alpha, 0.0, 1.0);
            if (alpha >= 1) {
                continue;
            }
            auto const [r, g, b] = alpha_tint(alpha);
            // The tint grows stronger as the item fades: alpha 0.5 gives 120 and alpha 0 gives
            // 180.
            tint = {r, g, b, round_byte(60 + 120 * (1 - alpha))};
        }
        Mark const mark {rect_of(item.box), {tint[0], tint[1], tint[2], 255}, 1.0F, tint};
        if (!sink(mark)) {
            return;
        }
    }
}

std::vector<Mark> collect(std::function<void(MarkSink const&)> const& producer)
{
    std::vector<Mark> marks;
    producer([&marks](Mark const& mark) {
        marks.push_back(mark);
        return true;
    });
    return marks;
}

RoleLookup page_roles(core::TagTree const& tags, std::uint32_t page)
{
    // The lookup keeps a reference to `tags`, which must outlive it. The page is part of the key
    // because an mcid is unique only within its page's content.
    return [&tags, page](std::int32_t mcid) -> std::optional<RoleClass> {
        auto const owner = tags.mcid_owners.find({page, mcid});
        if (owner == tags.mcid_owners.end()) {
            return std::nullopt;
        }
        return core::order::role_class(tags, owner->second);
    };
}

} // namespace quorven::render::xray
