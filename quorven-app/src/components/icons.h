#pragma once

// The icon set: Lucide line drawings, written as a small SVG document in the
// requested colour and rasterised at the exact pixel size on screen.

#include "theme/color.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;

namespace quorven::app::icons {

enum class Icon : std::uint8_t {
    Network,
    Layers,
    Ghost,
    Boxes,
    Braces,
    FileClock,
    RotateCcwClock,
    FileScan,
    ShieldCheck,
    TriangleAlert,
    SlidersHorizontal,
    Scan,
    Focus,
    EyeOff,
    ListOrdered,
    Crop,
    Blend,
    Ruler,
    Frame,
    ZoomIn,
    ZoomOut,
    Maximize,
    Copy,
    Check,
    ChevronRight,
    ChevronDown,
    ChevronLeft,
    FileText,
    FolderOpen,
    FlaskConical,
    Lock,
    MousePointer2,
    Timer,
    Search,
    X,
    ChevronsDownUp,
    ChevronsUpDown,
    SkipBack,
    SkipForward,
    Braces2,
    FileCode,
    Type,
    Image,
    Palette,
    Shapes,
    Hash,
    CircleQuestionMark,
    Pin,
    Eye,
    Info,
    CornerDownRight,
};
inline constexpr std::size_t icon_count = 51;

// The number of the Lucide entry an icon draws (Braces and Braces2 share one).
std::size_t lucide_entry(Icon icon);
std::string_view lucide_name(Icon icon);
std::string_view lucide_drawing(Icon icon);

// The stroke colour as the document writes it: "#rrggbb" for an opaque
// colour, else "rgba(r,g,b,a)" with the stored bytes and alpha / 255 to four
// decimals.
std::string colour_text(theme::Color32 colour);

// The generated document of an icon in a colour, stroke width 1.75.
std::string svg_document(Icon icon, theme::Color32 colour);

// The application's icon: the "file-scan" drawing in the accent colour on a
// rounded square of the panel colour.
std::string application_icon_document();

// "bytes://lucide/{name}.c={RRGGBBAA}.sw={bits of 1.75}.svg": the key under
// which the document and its rasterisations are kept.
std::string icon_uri(Icon icon, theme::Color32 colour);

// The document that is rasterised, from the process-wide cache. SVG reads
// rgba() as a straight colour, so a translucent colour is written with its
// channels un-premultiplied; an opaque colour gives `svg_document` exactly.
std::shared_ptr<std::string const> cached_document(Icon icon, theme::Color32 colour);
// How many documents the cache holds.
std::size_t cached_document_count();

// Rasterises an SVG document at width by height pixels into straight-alpha
// RGBA rows (top row first). Empty on a document that does not parse.
std::vector<std::uint8_t> rasterise(std::string_view svg, int width, int height);

// Makes a GUI texture from straight-alpha RGBA pixels; the program installs
// one that uploads to OpenGL. The default makes no texture (ImTextureID_Invalid).
using TextureFactory = std::function<ImTextureID(std::uint8_t const* rgba, int width, int height)>;
void set_texture_factory(TextureFactory factory);
// A texture of width by height straight-alpha RGBA pixels from the installed
// factory, for images other than icons; ImTextureID_Invalid without one.
ImTextureID make_texture(std::uint8_t const* rgba, int width, int height);

// Marks the rasteriser as the program's image loader; repeated calls do
// nothing.
void install_rasteriser();
bool rasteriser_installed();

// The square an icon of `size` points occupies when centred in the
// rectangle, on whole physical pixels at `pixels_per_point`.
struct Square {
    float x0, y0, x1, y1;
};
Square icon_square(float x0, float y0, float x1, float y1, float size, float pixels_per_point);

// Draws `icon` centred in the rectangle at `size` points in `colour`
// (premultiplied) into the current window. Takes no layout space and no
// input. Needs `install_rasteriser`. An icon not yet rasterised at this
// size and colour may first show a frame or two later, when the frame has
// spent its time for new rasterisations.
void paint_icon(Icon icon, float x0, float y0, float x1, float y1, float size, theme::Color32 colour);
void paint_icon(
    ImDrawList* draw_list, Icon icon, float x0, float y0, float x1, float y1, float size, theme::Color32 colour);

// How many rasterisations (textures) have been made.
std::size_t rasterisation_count();

} // namespace quorven::app::icons
