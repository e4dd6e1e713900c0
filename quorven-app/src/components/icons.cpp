/*
 * Draws icons by turning their SVG elements into textures. paint_icon gets the document from
 * cached_document, snaps the icon's square to whole pixels, and on first use passes the document
 * through rasterise and the texture factory; later frames find the texture by URI and pixel size.
 * Nothing is painted until install_rasteriser has run, and set_texture_factory should come before
 * the first painting. The document cache is shared between threads under a mutex; the textures and
 * the frame budget have no lock.
 */
#include "components/icons.h"

#include "theme/theme.h"

#include "components/icon_data.h"
#include "platform/repaint.h"

#include <cairo.h>
#include <imgui.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace quorven::app::icons {

namespace {

// Only the cache key and the URI read this constant; document_with writes the same 1.75 as text,
// so the two must change together.
constexpr float stroke_width = 1.75F;

// Icon value -> Lucide entry. Braces2 draws the same icon as Braces; every
// other icon after it sits one entry lower.
std::size_t entry_of(Icon icon)
{
    auto const value = static_cast<std::size_t>(icon);
    if (icon == Icon::Braces2) {
        return static_cast<std::size_t>(Icon::Braces);
    }
    // If Braces2 had the value 10, icon 9 would keep entry 9 and icon 11 would take entry 10.
    return value > static_cast<std::size_t>(Icon::Braces2) ? value - 1 : value;
}

// Holds the table entry rather than the icon, so Braces and Braces2 share one document. The stroke
// is kept as the float's bits, which gives an exact order for the map.
struct CacheKey {
    std::uint16_t entry;
    std::uint32_t colour;
    std::uint32_t stroke;
    friend auto operator<=>(CacheKey const&, CacheKey const&) = default;
};

// Guards the documents only.
std::mutex cache_mutex;
std::map<CacheKey, std::shared_ptr<std::string const>> documents;

TextureFactory texture_factory;
bool installed = false;
// Rasterisations by URI and pixel size; GUI thread only.
std::map<std::tuple<std::string, int, int>, ImTextureID> textures;

// A frame rasterises new icons for at most this long, and always one; the
// rest wait for the frames that follow. A panel that first shows a row of
// new icons, or the first screen, spreads them over a few frames instead
// of stalling one.
constexpr std::chrono::microseconds rasterise_budget {750};
// No frame has this number, so the first call starts a fresh budget.
int budget_frame = -1;
std::chrono::steady_clock::duration rasterised_this_frame {};
bool rasterised_one_this_frame = false;

// Whether the frame may rasterise another icon now; asks for the next frame
// when not.
bool may_rasterise()
{
    int const frame = ImGui::GetFrameCount();
    if (frame != budget_frame) {
        budget_frame = frame;
        rasterised_this_frame = {};
        rasterised_one_this_frame = false;
    }
    // The time is checked before an icon starts, not during it, so the last one may overrun. With
    // icons of 300 microseconds each, the third starts at 600 and ends at 900, and the fourth
    // waits.
    if (rasterised_one_this_frame && rasterised_this_frame >= rasterise_budget) {
        platform::request_repaint();
        return false;
    }
    return true;
}

std::string hex_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // Room for the hash sign, six digits and the closing zero.
    std::array<char, 8> text {};
    std::snprintf(text.data(), text.size(), "#%02x%02x%02x", r, g, b);
    return text.data();
}

// The child elements inherit the stroke from the root element. The colour goes in unescaped, so it
// must be a plain colour text without quotes.
std::string document_with(Icon icon, std::string const& colour)
{
    std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24")";
    text += R"( fill="none" stroke=")";
    text += colour;
    text += R"(" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round">)";
    text += lucide_drawing(icon);
    text += "</svg>";
    return text;
}

// The colour text of a colour whose channels are written as stored.
std::string stored_colour_text(theme::Color32 colour)
{
    // Opaque colours take the short hex form; others carry alpha as a fraction, so 128 becomes
    // 0.5020.
    if (colour.a == 255) {
        return hex_colour(colour.r, colour.g, colour.b);
    }
    std::array<char, 48> text {};
    std::snprintf(text.data(), text.size(), "rgba(%u,%u,%u,%.4f)", unsigned {colour.r}, unsigned {colour.g},
        unsigned {colour.b}, static_cast<double>(colour.a) / 255.0);
    return text.data();
}

// Halves go away from zero, whatever the rounding mode: 2.5 gives 3 and -2.5 gives -3.
long round_half_away(float value)
{
    return std::lround(value);
}

} // namespace

std::size_t lucide_entry(Icon icon)
{
    return entry_of(icon);
}
std::string_view lucide_name(Icon icon)
{
    return lucide_entries[entry_of(icon)].name;
}
std::string_view lucide_drawing(Icon icon)
{
    return lucide_entries[entry_of(icon)].drawing;
}

std::string colour_text(theme::Color32 colour)
{
    return stored_colour_text(colour);
}

// Writes the channels just as given, whereas cached_document first undoes the premultiplication;
// for translucent colours the two documents differ.
std::string svg_document(Icon icon, theme::Color32 colour)
{
    return document_with(icon, colour_text(colour));
}

// The drawing shrinks to 24 x 0.625 = 15 units, and the shift of 4.5 leaves equal margins: 4.5 +
// 15 + 4.5 = 24.
std::string application_icon_document()
{
    return std::string {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"}
    + "<rect x=\"0.5\" y=\"0.5\" width=\"23\" height=\"23\" rx=\"5\" fill=\"" + colour_text(theme::palette::panel)
        + "\" stroke=\"" + colour_text(theme::palette::badge_stroke)
        + "\" stroke-width=\"0.5\"/><g transform=\"translate(4.5 4.5) scale(0.625)\" fill=\"none\" stroke=\""
        + colour_text(theme::palette::accent)
        + "\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
        + std::string {lucide_drawing(Icon::FileScan)} + "</g></svg>";
}

// Names all that tells one document from another, but not the pixel size, which the texture key
// adds.
std::string icon_uri(Icon icon, theme::Color32 colour)
{
    std::array<char, 128> text {};
    std::snprintf(text.data(), text.size(), "bytes://lucide/%s.c=%08x.sw=%08x.svg", lucide_entries[entry_of(icon)].name,
        theme::rrggbbaa(colour), std::bit_cast<std::uint32_t>(stroke_width));
    return text.data();
}

std::shared_ptr<std::string const> cached_document(Icon icon, theme::Color32 colour)
{
    CacheKey const key {static_cast<std::uint16_t>(entry_of(icon)), theme::rrggbbaa(colour),
        std::bit_cast<std::uint32_t>(stroke_width)};
    {
        std::lock_guard const lock {cache_mutex};
        if (auto const found = documents.find(key); found != documents.end()) {
            return found->second;
        }
    }
    // SVG expects colours that are not premultiplied. The text is built without the lock, so other
    // threads need not wait for it; if two build the same one, both texts are equal and either may
    // be returned.
    auto fresh = std::make_shared<std::string const>(document_with(icon, stored_colour_text(theme::straight(colour))));
    std::lock_guard const lock {cache_mutex};
    // Another thread may have stored it meanwhile; its entry stays.
    documents.try_emplace(key, fresh);
    return fresh;
}

std::size_t cached_document_count()
{
    std::lock_guard const lock {cache_mutex};
    return documents.size();
}

// Gives tightly packed RGBA rows, top row first, with alpha not premultiplied. A size of zero or
// less, a document that does not parse or a failed drawing gives an empty vector.
std::vector<std::uint8_t> rasterise(std::string_view svg, int width, int height)
{
    if (width <= 0 || height <= 0) {
        return {};
    }
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<guint8 const*>(svg.data()), svg.size(), &error);
    if (handle == nullptr) {
        if (error != nullptr) {
            g_error_free(error);
        }
        return {};
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cairo = cairo_create(surface);
    // The document is fitted to this viewport, so its own 24 by 24 size does not limit the result.
    RsvgRectangle const viewport {0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
    bool const drawn = rsvg_handle_render_document(handle, cairo, &viewport, &error) != 0;
    if (error != nullptr) {
        g_error_free(error);
    }
    cairo_destroy(cairo);
    // Cairo must finish pending drawing before its pixels are read directly.
    cairo_surface_flush(surface);
    std::vector<std::uint8_t> pixels;
    if (drawn) {
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4U);
        unsigned char const* data = cairo_image_surface_get_data(surface);
        // Cairo may pad its rows, so the source steps by the stride while the output steps by
        // width x 4.
        auto const stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
        for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                // Cairo's ARGB32 is a native-endian premultiplied word.
                std::uint32_t word = 0;
                std::memcpy(&word, data + y * stride + x * 4U, sizeof word);
                // The word 0x80400000 splits into alpha 128, red 64, green 0 and blue 0; undoing
                // the premultiplication brings red to about 128.
                theme::Color32 const plain
                    = theme::straight({static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                        static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 24)});
                std::uint8_t* out = pixels.data() + (y * static_cast<std::size_t>(width) + x) * 4U;
                out[0] = plain.r;
                out[1] = plain.g;
                out[2] = plain.b;
                out[3] = plain.a;
            }
        }
    }
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return pixels;
}

// Textures already made are kept when the factory changes.
void set_texture_factory(TextureFactory factory)
{
    texture_factory = std::move(factory);
}

ImTextureID make_texture(std::uint8_t const* rgba, int width, int height)
{
    if (!texture_factory || rgba == nullptr || width <= 0 || height <= 0) {
        return ImTextureID_Invalid;
    }
    return texture_factory(rgba, width, height);
}

void install_rasteriser()
{
    installed = true;
}
bool rasteriser_installed()
{
    return installed;
}

// Centres the square in the box, then snaps each edge to a physical pixel. In a box from 0 to 25
// at one pixel per point, size 16 gives 4.5 and 20.5, snapped to 5 and 21. The scale must not be
// zero, since the result is divided by it.
Square icon_square(float x0, float y0, float x1, float y1, float size, float pixels_per_point)
{
    float const cx = (x0 + x1) / 2.0F;
    float const cy = (y0 + y1) / 2.0F;
    float const half = size / 2.0F;
    auto snap = [pixels_per_point](float value) {
        return static_cast<float>(round_half_away(value * pixels_per_point)) / pixels_per_point;
    };
    return {snap(cx - half), snap(cy - half), snap(cx + half), snap(cy + half)};
}

void paint_icon(Icon icon, float x0, float y0, float x1, float y1, float size, theme::Color32 colour)
{
    paint_icon(ImGui::GetWindowDrawList(), icon, x0, y0, x1, y1, size, colour);
}

void paint_icon(
    ImDrawList* draw_list, Icon icon, float x0, float y0, float x1, float y1, float size, theme::Color32 colour)
{
    // The range check must come before the icon is used to index the table.
    if (static_cast<std::size_t>(icon) >= icon_count || !installed) {
        return;
    }
    std::shared_ptr<std::string const> const document = cached_document(icon, colour);
    std::string uri = icon_uri(icon, colour);
    float const scale
        = ImGui::GetIO().DisplayFramebufferScale.x > 0.0F ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0F;
    Square const square = icon_square(x0, y0, x1, y1, size, scale);
    // Measured from the snapped square, so one texture pixel lands on one screen pixel: 14 points
    // at scale 2 make 28 pixels.
    int const width = static_cast<int>(round_half_away((square.x1 - square.x0) * scale));
    int const height = static_cast<int>(round_half_away((square.y1 - square.y0) * scale));
    auto const key = std::make_tuple(std::move(uri), width, height);
    ImTextureID texture = ImTextureID_Invalid;
    if (auto const found = textures.find(key); found != textures.end()) {
        // When the budget is spent, nothing is stored or drawn, and the repaint asked for tries
        // again.
        texture = found->second;
    } else if (may_rasterise()) {
        auto const start = std::chrono::steady_clock::now();
        std::vector<std::uint8_t> const pixels = rasterise(*document, width, height);
        if (!pixels.empty() && texture_factory) {
            texture = texture_factory(pixels.data(), width, height);
        }
        // A failure is stored too, as an invalid texture, so that it does not use up the budget
        // again in every frame.
        textures.emplace(key, texture);
        rasterised_this_frame += std::chrono::steady_clock::now() - start;
        rasterised_one_this_frame = true;
    }
    if (texture != ImTextureID_Invalid) {
        draw_list->AddImage(texture, {square.x0, square.y0}, {square.x1, square.y1});
    }
}

// Counts failed attempts as well, since they stay in the map.
std::size_t rasterisation_count()
{
    return textures.size();
}

} // namespace quorven::app::icons
