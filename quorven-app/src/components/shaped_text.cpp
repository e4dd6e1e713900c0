/*
 * Shapes and draws text that needs more than one glyph per character: bidirectional, joining and
 * mark-bearing scripts. Text without such characters is handed to the plain component functions.
 * The rest goes through shape(), where a Layouter splits it into paragraphs, runs and lines with
 * FriBidi and HarfBuzz and the result is cached; draw_text() then rasterises the glyphs with
 * FreeType into one shared texture. A single Engine holds the faces, layouts and glyphs for the
 * whole process, without a lock. Its start_frame() must run before glyph() in each drawing call,
 * since it creates or clears the texture that the glyph slots point into.
 */
#include "components/shaped_text.h"

#include "components/draw.h"
#include "platform/probe.h"
#include "platform/repaint.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>

namespace quorven::app::components::shaped {

namespace {

constexpr std::string_view ellipsis = "\u2026";

// The ranges must stay sorted and apart, because the search stops at the first range that begins
// above the character. U+00E9 lies below 0x0300 and is rejected at once; U+05D0 passes two ranges
// and is found in 0x0590 to 0x08FF; U+4E2D is rejected on reaching 0xA800.
bool complex_code_point(char32_t c)
{
    struct Range {
        char32_t first;
        char32_t last;
    };
    // Combining marks, the right-to-left and joining scripts, the Indic and
    // South-East Asian scripts, Hangul jamo, bidirectional controls and
    // the presentation forms.
    static constexpr Range ranges[] = {
        {0x0300, 0x036F},
        {0x0483, 0x0489},
        {0x0590, 0x08FF},
        {0x0900, 0x0DFF},
        {0x0E00, 0x0FFF},
        {0x1000, 0x109F},
        {0x1100, 0x11FF},
        {0x1780, 0x18AF},
        {0x1A00, 0x1CFF},
        {0x1DC0, 0x1DFF},
        {0x200C, 0x200F},
        {0x202A, 0x202E},
        {0x2066, 0x2069},
        {0x20D0, 0x20FF},
        {0xA800, 0xAAFF},
        {0xABC0, 0xABFF},
        {0xD7B0, 0xD7FF},
        {0xFB1D, 0xFDFF},
        {0xFE20, 0xFE2F},
        {0xFE70, 0xFEFE},
        {0x10800, 0x11FFF},
        {0x1E800, 0x1EFFF},
    };
    for (Range const& range : ranges) {
        if (c < range.first) {
            return false;
        }
        if (c <= range.last) {
            return true;
        }
    }
    return false;
}

struct CodePoint {
    char32_t value;
    std::uint32_t offset;
};

// Each character keeps the byte offset where it starts, so that layout can work on indices and
// still report positions in the UTF-8 text. The text's byte count is an upper bound for the
// characters, so the reservation is enough.
std::vector<CodePoint> decode(std::string_view text)
{
    std::vector<CodePoint> points;
    points.reserve(text.size());
    char const* const begin = text.data();
    char const* const end = begin + text.size();
    char const* cursor = begin;
    while (cursor < end) {
        unsigned int value = 0;
        int const length = ImTextCharFromUtf8(&value, cursor, end);
        points.push_back({static_cast<char32_t>(value), static_cast<std::uint32_t>(cursor - begin)});
        // At least one byte is consumed each time, so the loop ends even if the decoder reports no
        // length.
        cursor += std::max(length, 1);
    }
    return points;
}

// Framebuffer pixels per point. It falls back to 1 without a GUI context or with a scale that is
// not positive, because the layout and drawing code divides by it.
float density()
{
    float const scale = ImGui::GetCurrentContext() != nullptr ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0F;
    return scale > 0.0F ? scale : 1.0F;
}

// A font file of a chain at one pixel size: a FreeType face sized as the
// atlas sizes its sources (the line height, ascent to descent, is the size)
// and HarfBuzz's font over it.
struct SizedFont {
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
};

// A slot is kept even when there is nothing to draw, as for a space or a glyph that failed to
// load; drawable then stays false and the glyph is not tried again until the slots are cleared.
struct GlyphSlot {
    bool drawable = false;
    // The bitmap's corner from the glyph's origin, and its size, in pixels.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    ImVec2 uv0 {};
    ImVec2 uv1 {};
};

constexpr int texture_side = 1024;
// On reaching this many layouts the whole cache is dropped, not just its oldest entries.
constexpr std::size_t layout_limit = 4096;
// Rasterising time a frame may spend before further glyphs wait for the
// next frame.
constexpr double frame_budget_ms = 6.0;

struct Engine {
    FT_Library library = nullptr;
    // By file bytes, face index and 26.6 pixel height.
    std::map<std::tuple<void const*, unsigned, long>, SizedFont> sized;
    // By file bytes and face index: a face that only answers coverage.
    std::map<std::pair<void const*, unsigned>, FT_Face> coverage;
    std::unordered_map<std::string, ShapedText> layouts;

    // The glyph texture, registered with the GUI context that drew last.
    ImGuiContext* owner = nullptr;
    std::unique_ptr<ImTextureData> texture;
    std::map<std::pair<FT_Face, std::uint32_t>, GlyphSlot> glyphs;
    int shelf_x = 0;
    int shelf_y = 0;
    int shelf_height = 0;
    bool full = false;
    int frame = -1;
    double spent_ms = 0.0;
    // Running totals since the process began: one counts glyph requests put off to a later frame,
    // the other glyphs drawn. Unlike spent_ms they are not reset per frame.
    std::size_t deferred = 0;
    std::size_t drawn = 0;

    Engine() { FT_Init_FreeType(&library); }
    Engine(Engine const&) = delete;
    Engine& operator=(Engine const&) = delete;
    // Lives as long as the process; the atlas keeps the font bytes mapped.
    ~Engine() = default;

    // Coverage questions do not depend on size, so one unsized face per font file and index serves
    // them all. A face that fails to open is stored as null, which keeps it from being opened
    // again for every character. FreeType reads the bytes in place, so they must outlive the face.
    FT_Face coverage_face(theme::FontSource const& source)
    {
        auto const key = std::make_pair(static_cast<void const*>(source.bytes.data()), source.index);
        if (auto const found = coverage.find(key); found != coverage.end()) {
            return found->second;
        }
        FT_Face face = nullptr;
        if (library == nullptr
            || FT_New_Memory_Face(library, reinterpret_cast<FT_Byte const*>(source.bytes.data()),
                   static_cast<FT_Long>(source.bytes.size()), static_cast<FT_Long>(source.index), &face)
                != 0) {
            face = nullptr;
        }
        if (face != nullptr) {
            FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        }
        coverage.emplace(key, face);
        return face;
    }

    SizedFont const* sized_font(theme::FontSource const& source, float pixels)
    {
        // FreeType counts in 64ths of a pixel, so 13.5 pixels become 864. Rounding to that unit
        // also makes sizes that differ by less share one entry.
        long const height = std::lround(pixels * 64.0F);
        auto const key = std::make_tuple(static_cast<void const*>(source.bytes.data()), source.index, height);
        if (auto const found = sized.find(key); found != sized.end()) {
            return found->second.font != nullptr ? &found->second : nullptr;
        }
        SizedFont entry;
        if (library != nullptr
            && FT_New_Memory_Face(library, reinterpret_cast<FT_Byte const*>(source.bytes.data()),
                   static_cast<FT_Long>(source.bytes.size()), static_cast<FT_Long>(source.index), &entry.face)
                == 0) {
            FT_Select_Charmap(entry.face, FT_ENCODING_UNICODE);
            FT_Size_RequestRec request {};
            request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
            request.height = height;
            FT_Request_Size(entry.face, &request);
            // HarfBuzz takes its own reference to the face, which is also used directly for
            // rasterising; both therefore work at the size requested just above.
            entry.font = hb_ft_font_create_referenced(entry.face);
            // Advances as the outlines give them, as HarfBuzz's own tools
            // lay text out.
            hb_ft_font_set_load_flags(entry.font, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING);
        }
        // Map nodes do not move on insertion, so the returned pointer stays good while other sizes
        // are added. A failed font is stored too, with a null font, and answers null from then on.
        auto const [at, inserted] = sized.emplace(key, entry);
        return at->second.font != nullptr ? &at->second : nullptr;
    }

    void start_frame()
    {
        ImGuiContext* const context = ImGui::GetCurrentContext();
        // Comparing context addresses is not enough: a new context can be allocated where a
        // destroyed one was. Looking for the texture in the context's own list tells the two
        // apart.
        bool const registered = texture && context != nullptr && context->UserTextures.contains(texture.get());
        if (context != owner || (texture && !registered)) {
            // A new GUI context (the tests make one per case): a texture of
            // its own, and every glyph rasterised again into it.
            texture.reset();
            owner = context;
            reset_glyphs();
        }
        int const now = ImGui::GetFrameCount();
        if (now != frame) {
            frame = now;
            spent_ms = 0.0;
            // A texture that filled up last frame starts afresh: nothing
            // drawn this frame points into it yet.
            if (full) {
                reset_glyphs();
            }
        }
        // This comes after the resets above, so a change of context gets its new texture within
        // the same call. At 1024 by 1024 with four bytes a pixel it takes 4 MB.
        if (!texture && owner != nullptr) {
            texture = std::make_unique<ImTextureData>();
            texture->Create(ImTextureFormat_RGBA32, texture_side, texture_side);
            // White glyphs whose coverage is the alpha, tinted when drawn.
            auto* pixels = static_cast<std::uint32_t*>(texture->GetPixels());
            std::fill_n(pixels, texture_side * texture_side, IM_COL32(255, 255, 255, 0));
            ImGui::RegisterUserTexture(texture.get());
        }
    }

    // The slots and the shelf position must be cleared together: slots kept from before would show
    // whatever glyph is placed there next. The pixels are wiped as well, so no remains of old
    // glyphs show around smaller new ones.
    void reset_glyphs()
    {
        glyphs.clear();
        shelf_x = shelf_y = shelf_height = 0;
        full = false;
        if (texture && texture->Pixels != nullptr) {
            auto* pixels = static_cast<std::uint32_t*>(texture->GetPixels());
            std::fill_n(pixels, texture_side * texture_side, IM_COL32(255, 255, 255, 0));
            // A texture still waiting to be created is sent whole at that point, so only one that
            // already exists needs the wipe queued.
            if (texture->Status != ImTextureStatus_WantCreate) {
                ImTextureDataQueueUpload(texture.get(), 0, 0, texture_side, texture_side);
            }
        }
    }

    // The glyph's place in the texture, rasterising it first when this
    // frame's budget allows; none for a blank glyph or one that must wait.
    GlyphSlot const* glyph(SizedFont const& font, std::uint32_t id)
    {
        // The face belongs to one font file at one pixel size, so the same glyph id at two sizes
        // has two slots.
        auto const key = std::make_pair(font.face, id);
        if (auto const found = glyphs.find(key); found != glyphs.end()) {
            return &found->second;
        }
        // Time is checked before a glyph, not during it, so the last one may run past the budget:
        // at 5.9 ms another is still begun. Glyphs already in the texture are found above and go
        // on being drawn. The repaint request brings the next frame, where the waiting ones get
        // their turn.
        if (!texture || full || spent_ms > frame_budget_ms) {
            ++deferred;
            platform::request_repaint();
            return nullptr;
        }
        auto const start = std::chrono::steady_clock::now();
        GlyphSlot slot;
        // Hinted only vertically: the shaper places glyphs by their unhinted
        // advances, so their outlines keep the widths it counted with.
        if (FT_Load_Glyph(font.face, id, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) == 0
            && FT_Render_Glyph(font.face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            FT_Bitmap const& bitmap = font.face->glyph->bitmap;
            slot.left = font.face->glyph->bitmap_left;
            slot.top = font.face->glyph->bitmap_top;
            slot.width = static_cast<int>(bitmap.width);
            slot.height = static_cast<int>(bitmap.rows);
            if (slot.width > 0 && slot.height > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                // The glyph is left out of the map here so that it is tried again. The full flag
                // stops further placing in this frame and makes start_frame() clear the texture in
                // the next one.
                if (!place(bitmap, slot)) {
                    full = true;
                    ++deferred;
                    platform::request_repaint();
                    return nullptr;
                }
            }
        }
        spent_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return &glyphs.emplace(key, slot).first->second;
    }

    // Glyphs are packed left to right on shelves, each as high as its tallest glyph. With the gap,
    // a 10 by 12 glyph takes 11 by 13 pixels, so its neighbour starts at x = 11. At shelf_x 1010 a
    // glyph needing 20 would reach 1030 and opens a new shelf. A false result means that the
    // texture has no room left.
    bool place(FT_Bitmap const& bitmap, GlyphSlot& slot)
    {
        // An empty pixel to the right and below keeps texture filtering from mixing in the
        // neighbouring glyph.
        constexpr int gap = 1;
        int const width = slot.width + gap;
        int const height = slot.height + gap;
        // A glyph larger than the whole texture would not fit after a clear either. Answering true
        // stores it as not drawable; false would have the texture emptied for it again and again.
        if (width > texture_side || height > texture_side) {
            return true;
        }
        if (shelf_x + width > texture_side) {
            shelf_x = 0;
            shelf_y += shelf_height;
            shelf_height = 0;
        }
        if (shelf_y + height > texture_side) {
            return false;
        }
        int const x = shelf_x;
        int const y = shelf_y;
        shelf_x += width;
        shelf_height = std::max(shelf_height, height);
        for (int row = 0; row < slot.height; ++row) {
            // Rows are stepped by the pitch, since FreeType may pad them beyond the glyph's width.
            auto const* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
            auto* target = static_cast<std::uint32_t*>(texture->GetPixelsAt(x, y + row));
            for (int column = 0; column < slot.width; ++column) {
                target[column] = IM_COL32(255, 255, 255, source[column]);
            }
        }
        ImTextureDataQueueUpload(texture.get(), x, y, slot.width, slot.height);
        slot.drawable = true;
        slot.uv0 = {static_cast<float>(x) / texture_side, static_cast<float>(y) / texture_side};
        slot.uv1
            = {static_cast<float>(x + slot.width) / texture_side, static_cast<float>(y + slot.height) / texture_side};
        return true;
    }
};

Engine& engine()
{
    // Never destroyed: detached threads of the program may outlive static
    // destructors, and the fonts' bytes stay mapped anyway.
    static Engine* const instance = new Engine;
    return *instance;
}

// Finds which face a font handle stands for by asking the theme for each face at the same size and
// comparing pointers. The face is needed to reach the chain of font files; without a match shape()
// yields an empty layout and draw_text() draws nothing.
std::optional<theme::Face> face_of(theme::FontRef font)
{
    if (font.font == nullptr) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < theme::face_count; ++index) {
        auto const face = static_cast<theme::Face>(index);
        if (theme::font(face, font.size).font == font.font) {
            return face;
        }
    }
    return std::nullopt;
}

// Characters that belong to no script of their own: punctuation, digits and spaces are common,
// combining marks are inherited.
bool is_common(hb_script_t script)
{
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// A stretch of one paragraph in one font, script and embedding level.
struct Run {
    std::size_t first;
    std::size_t last;
    std::uint16_t source;
    hb_script_t script;
    FriBidiLevel level;
};

class Layouter {
public:
    Layouter(theme::FontRef font, std::span<theme::FontSource const> chain, std::string_view text)
        : m_chain(chain)
        , m_text(text)
        , m_pixels(font.size * density())
    {
    }

    // The loop goes one past the last character so that the final paragraph is closed without a
    // newline. "a\n" gives two lines, the second empty, and empty text gives one empty line, so
    // the height still counts them.
    ShapedText run(std::vector<CodePoint> const& points, float wrap_width)
    {
        ShapedText result;
        std::size_t start = 0;
        for (std::size_t index = 0; index <= points.size(); ++index) {
            if (index == points.size() || points[index].value == U'\n') {
                paragraph(points, start, index, wrap_width, result);
                start = index + 1;
            }
        }
        return result;
    }

private:
    bool has_glyph(std::uint16_t source, char32_t c)
    {
        FT_Face const face = engine().coverage_face(m_chain[source]);
        // Glyph 0 is the font's missing-glyph box, so it counts as not covered.
        return face != nullptr && FT_Get_Char_Index(face, c) != 0;
    }

    // The atlas's embedded faces when they have the letter, else the system
    // font chosen for the letter's script, else the first font of the chain
    // that has it.
    std::uint16_t pick(char32_t c)
    {
        hb_unicode_funcs_t* const unicode = hb_unicode_funcs_get_default();
        hb_script_t const script = hb_unicode_script(unicode, c);
        std::size_t first_system = m_chain.size();
        for (std::size_t source = 0; source < m_chain.size(); ++source) {
            // The embedded faces carry no sample letters and are expected at the head of the
            // chain; the first source with samples ends this search.
            if (!m_chain[source].samples.empty()) {
                first_system = source;
                break;
            }
            if (has_glyph(static_cast<std::uint16_t>(source), c)) {
                return static_cast<std::uint16_t>(source);
            }
        }
        for (std::size_t source = first_system; source < m_chain.size() && !is_common(script); ++source) {
            bool const chosen_for_script = std::ranges::any_of(
                m_chain[source].samples, [&](char32_t sample) { return hb_unicode_script(unicode, sample) == script; });
            if (chosen_for_script && has_glyph(static_cast<std::uint16_t>(source), c)) {
                return static_cast<std::uint16_t>(source);
            }
        }
        for (std::size_t source = 0; source < m_chain.size(); ++source) {
            if (has_glyph(static_cast<std::uint16_t>(source), c)) {
                return static_cast<std::uint16_t>(source);
            }
        }
        // With no font covering the character, the first one is used and shows its missing-glyph
        // box.
        return 0;
    }

    void paragraph(
        std::vector<CodePoint> const& points, std::size_t begin, std::size_t end, float wrap_width, ShapedText& result)
    {
        std::size_t const count = end - begin;
        // An empty paragraph after a final newline has no character to take an offset from, so the
        // end of the text stands in.
        std::uint32_t const byte_begin
            = begin < points.size() ? points[begin].offset : static_cast<std::uint32_t>(m_text.size());
        if (count == 0) {
            ShapedLine line;
            line.begin = line.end = byte_begin;
            add_line(std::move(line), result);
            return;
        }
        m_points.assign(count, 0);
        m_offsets.assign(count, 0);
        for (std::size_t index = 0; index < count; ++index) {
            m_points[index] = static_cast<std::uint32_t>(points[begin + index].value);
            m_offsets[index] = points[begin + index].offset;
        }
        std::uint32_t const byte_end
            = end < points.size() ? points[end].offset : static_cast<std::uint32_t>(m_text.size());

        // Embedding levels by the Unicode bidirectional algorithm, the
        // paragraph's direction taken from its first strong letter.
        std::vector<FriBidiCharType> types(count);
        std::vector<FriBidiBracketType> brackets(count);
        m_levels.assign(count, 0);
        auto const* characters = reinterpret_cast<FriBidiChar const*>(m_points.data());
        fribidi_get_bidi_types(characters, static_cast<FriBidiStrIndex>(count), types.data());
        fribidi_get_bracket_types(characters, static_cast<FriBidiStrIndex>(count), types.data(), brackets.data());
        FriBidiParType direction = FRIBIDI_PAR_ON;
        if (fribidi_get_par_embedding_levels_ex(
                types.data(), brackets.data(), static_cast<FriBidiStrIndex>(count), &direction, m_levels.data())
            == 0) {
            // If the levels cannot be computed, the paragraph is laid out as plain left-to-right
            // text instead of being dropped.
            std::fill(m_levels.begin(), m_levels.end(), FriBidiLevel {0});
            direction = FRIBIDI_PAR_LTR;
        }
        m_base_level = FRIBIDI_IS_RTL(direction) ? 1 : 0;

        // Scripts, with punctuation, spaces and marks taking the script of
        // the letters around them.
        hb_unicode_funcs_t* const unicode = hb_unicode_funcs_get_default();
        m_scripts.assign(count, HB_SCRIPT_COMMON);
        for (std::size_t index = 0; index < count; ++index) {
            m_scripts[index] = hb_unicode_script(unicode, m_points[index]);
        }
        // Two passes settle the neutral characters. In a Hebrew letter between brackets, the
        // forward pass gives the closing bracket Hebrew but has nothing yet for the opening one;
        // the backward pass fills that in. A paragraph without any letter stays common. Without
        // this, each bracket would break the run and be shaped apart from its word.
        hb_script_t last = HB_SCRIPT_COMMON;
        for (std::size_t index = 0; index < count; ++index) {
            if (is_common(m_scripts[index])) {
                m_scripts[index] = last;
            } else {
                last = m_scripts[index];
            }
        }
        last = HB_SCRIPT_COMMON;
        for (std::size_t index = count; index-- > 0;) {
            if (is_common(m_scripts[index])) {
                m_scripts[index] = last;
            } else {
                last = m_scripts[index];
            }
        }

        // Fonts as the atlas picks them, except that a space, mark or
        // punctuation stays in the font of the letter before it (else the
        // one after it) when that font has it, so that a word is shaped in
        // one font.
        m_sources.assign(count, 0);
        std::vector<bool> common(count);
        for (std::size_t index = 0; index < count; ++index) {
            // The script is asked for afresh, because m_scripts no longer shows which characters
            // were neutral.
            common[index] = is_common(hb_unicode_script(unicode, m_points[index]));
            if (!common[index]) {
                m_sources[index] = pick(m_points[index]);
            }
        }
        for (std::size_t index = 0; index < count; ++index) {
            if (!common[index]) {
                continue;
            }
            char32_t const c = m_points[index];
            std::optional<std::uint16_t> chosen;
            // The character before is already settled, a letter by the pass above or a neutral by
            // this one, so a font carries on through several spaces or marks in a row.
            if (index > 0 && has_glyph(m_sources[index - 1], c)) {
                chosen = m_sources[index - 1];
            } else {
                for (std::size_t next = index + 1; next < count && !chosen; ++next) {
                    if (!common[next]) {
                        if (has_glyph(m_sources[next], c)) {
                            chosen = m_sources[next];
                        }
                        break;
                    }
                }
            }
            m_sources[index] = chosen.value_or(pick(c));
        }

        // Widths of each character in logical order, for breaking lines.
        std::vector<Run> const runs = runs_in(0, count);
        m_advances.assign(count, 0.0F);
        m_cluster_start.assign(count, false);
        for (Run const& each : runs) {
            for (PlacedGlyph const& glyph : shape_run(each)) {
                // HarfBuzz gives all glyphs of a cluster the index of its first character. The
                // cluster's whole width lands there and its other characters count as 0, so a
                // letter and its marks are measured as one.
                m_advances[glyph.cluster] += glyph.advance;
                m_cluster_start[glyph.cluster] = true;
            }
        }
        if (wrap_width <= 0.0F) {
            emit_line(0, count, byte_end, result);
            return;
        }
        std::size_t line_start = 0;
        while (line_start < count) {
            float width = 0.0F;
            std::size_t line_end = line_start;
            std::optional<std::size_t> last_space;
            std::optional<std::size_t> last_cluster;
            while (line_end < count) {
                float const next = width + m_advances[line_end];
                bool const space = m_points[line_end] == U' ';
                // A line takes at least one character even if that is too wide, or the outer loop
                // would not advance. Spaces may run past the edge, because emit_line() drops them
                // at a wrap.
                if (next > wrap_width && !space && line_end > line_start) {
                    break;
                }
                width = next;
                ++line_end;
                if (space) {
                    last_space = line_end;
                }
                if (line_end < count && m_cluster_start[line_end]) {
                    last_cluster = line_end;
                }
            }
            // A break goes after the last space if there was one, else back to a cluster start
            // when it would fall inside a cluster. With letters and spaces 10 wide and a limit of
            // 50, "abc defg" overflows at the "e"; the line goes back to index 4, and the next
            // starts at "d".
            if (line_end < count) {
                if (last_space && *last_space > line_start) {
                    line_end = *last_space;
                } else if (last_cluster && *last_cluster > line_start && !m_cluster_start[line_end]) {
                    line_end = *last_cluster;
                }
            }
            // The line's bytes run up to where the next one begins, so dropped spaces still belong
            // to a line and the ranges leave no hole.
            std::uint32_t const line_byte_end = line_end < count ? m_offsets[line_end] : byte_end;
            emit_line(line_start, line_end, line_byte_end, result);
            line_start = line_end;
        }
    }

    // Neighbours with the same font, script and level form one run, as HarfBuzz shapes a stretch
    // with a single font, script and direction.
    std::vector<Run> runs_in(std::size_t first, std::size_t last) const
    {
        std::vector<Run> runs;
        for (std::size_t index = first; index < last; ++index) {
            if (!runs.empty() && runs.back().source == m_sources[index] && runs.back().script == m_scripts[index]
                && runs.back().level == m_levels[index]) {
                runs.back().last = index + 1;
            } else {
                runs.push_back({index, index + 1, m_sources[index], m_scripts[index], m_levels[index]});
            }
        }
        return runs;
    }

    // The run's glyphs in visual order, with clusters as indices into the
    // paragraph and advances in points.
    std::vector<PlacedGlyph> shape_run(Run const& run)
    {
        std::vector<PlacedGlyph> placed;
        SizedFont const* sized = engine().sized_font(m_chain[run.source], m_pixels);
        // A font that cannot be opened leaves its characters without glyphs and without width; the
        // rest of the line is still laid out.
        if (sized == nullptr) {
            return placed;
        }
        hb_buffer_t* const buffer = hb_buffer_create();
        // The whole paragraph is passed with the run marked inside it, so HarfBuzz sees the
        // letters on either side and can choose joining forms across a run's edge. It also makes
        // the clusters paragraph indices.
        hb_buffer_add_codepoints(buffer, m_points.data(), static_cast<int>(m_points.size()),
            static_cast<unsigned>(run.first), static_cast<int>(run.last - run.first));
        hb_buffer_set_direction(buffer, run.level % 2 != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, run.script);
        hb_buffer_set_language(buffer, hb_language_get_default());
        hb_shape(sized->font, buffer, nullptr, 0);
        unsigned int length = 0;
        hb_glyph_info_t const* infos = hb_buffer_get_glyph_infos(buffer, &length);
        hb_glyph_position_t const* positions = hb_buffer_get_glyph_positions(buffer, &length);
        // Positions come in 64ths of a framebuffer pixel. At density 2 an advance of 1280 is 1280
        // / 128 = 10 points.
        float const to_points = 1.0F / (64.0F * density());
        float pen = 0.0F;
        placed.reserve(length);
        for (unsigned int index = 0; index < length; ++index) {
            PlacedGlyph glyph;
            glyph.glyph = infos[index].codepoint;
            glyph.source = run.source;
            glyph.cluster = infos[index].cluster;
            glyph.x = pen + static_cast<float>(positions[index].x_offset) * to_points;
            // HarfBuzz measures upwards and the screen downwards, hence the sign.
            glyph.y = -static_cast<float>(positions[index].y_offset) * to_points;
            glyph.advance = static_cast<float>(positions[index].x_advance) * to_points;
            pen += glyph.advance;
            placed.push_back(glyph);
        }
        hb_buffer_destroy(buffer);
        return placed;
    }

    // Shapes the characters [first, last) of the paragraph as one line and
    // puts its runs in visual order.
    void emit_line(std::size_t first, std::size_t last, std::uint32_t byte_end, ShapedText& result)
    {
        ShapedLine line;
        line.begin = m_offsets[first];
        line.end = byte_end;
        // A line that wraps leaves out the spaces it breaks at: they take no
        // room at either end of it.
        if (last < m_points.size()) {
            // One character is kept even if the line is all spaces, so the range is not empty.
            while (last > first + 1 && m_points[last - 1] == U' ') {
                --last;
            }
        }
        // Spaces at the line's end take the paragraph's level.
        std::vector<FriBidiLevel> const saved(m_levels.begin() + static_cast<std::ptrdiff_t>(first),
            m_levels.begin() + static_cast<std::ptrdiff_t>(last));
        for (std::size_t index = last; index-- > first && m_points[index] == U' ';) {
            m_levels[index] = m_base_level;
        }
        std::vector<Run> runs = runs_in(first, last);
        // The runs have copied their levels, so the paragraph's own can be put back before the
        // runs are reordered and shaped.
        std::copy(saved.begin(), saved.end(), m_levels.begin() + static_cast<std::ptrdiff_t>(first));
        // From the highest level down to the lowest odd one, every stretch
        // of runs at that level or higher is reversed.
        int highest = 0;
        // A value above any real level: in a line with no right-to-left run the loop below then
        // does nothing.
        int lowest_odd = 255;
        for (Run const& each : runs) {
            highest = std::max(highest, static_cast<int>(each.level));
            if (each.level % 2 != 0) {
                lowest_odd = std::min(lowest_odd, static_cast<int>(each.level));
            }
        }
        // Runs A to E with levels 0, 1, 2, 1, 0 become A D C B E: level 2 reverses C alone, then
        // level 1 reverses B C D. Only whole runs are moved, because HarfBuzz already returns the
        // glyphs inside a right-to-left run from left to right.
        for (int level = highest; level >= lowest_odd && level > 0; --level) {
            for (std::size_t index = 0; index < runs.size();) {
                if (runs[index].level < level) {
                    ++index;
                    continue;
                }
                std::size_t stop = index;
                while (stop < runs.size() && runs[stop].level >= level) {
                    ++stop;
                }
                std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(index),
                    runs.begin() + static_cast<std::ptrdiff_t>(stop));
                index = stop;
            }
        }
        float pen = 0.0F;
        for (Run const& each : runs) {
            float const run_start = pen;
            for (PlacedGlyph glyph : shape_run(each)) {
                float const advance = glyph.advance;
                glyph.x += run_start;
                // From here on the cluster is a byte offset into the full text, which is what
                // fit() cuts by.
                glyph.cluster = m_offsets[glyph.cluster];
                line.glyphs.push_back(glyph);
                pen += advance;
            }
        }
        line.width = pen;
        add_line(std::move(line), result);
    }

    void add_line(ShapedLine line, ShapedText& result) const
    {
        result.size.x = std::max(result.size.x, line.width);
        result.size.y += m_line_height;
        result.lines.push_back(std::move(line));
    }

public:
    // Must be set before run(), since add_line() adds it to the height for each line; left at 0
    // the text would have no height.
    float m_line_height = 0.0F;

private:
    std::span<theme::FontSource const> m_chain;
    std::string_view m_text;
    float m_pixels;
    std::vector<std::uint32_t> m_points;
    std::vector<std::uint32_t> m_offsets;
    std::vector<FriBidiLevel> m_levels;
    std::vector<hb_script_t> m_scripts;
    std::vector<std::uint16_t> m_sources;
    std::vector<float> m_advances;
    std::vector<bool> m_cluster_start;
    FriBidiLevel m_base_level = 0;
};

// The fields in front have fixed sizes and the text comes last, so two different requests cannot
// give the same bytes. Density is part of it because glyphs are shaped at the pixel size: a window
// moved to a screen with another scale gets a new layout.
std::string cache_key(theme::FontRef font, std::string_view text, float wrap_width)
{
    std::string key;
    key.reserve(text.size() + 24);
    auto append = [&key](auto const& value) { key.append(reinterpret_cast<char const*>(&value), sizeof value); };
    append(font.font);
    append(font.size);
    append(wrap_width);
    append(density());
    key += text;
    return key;
}

} // namespace

bool needs_shaping(std::string_view text)
{
    // Plain ASCII has no byte with the high bit set and leaves here without being decoded.
    // Accented Latin goes on to the full check but usually ends in false as well.
    if (std::none_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80U) != 0; })) {
        return false;
    }
    char const* cursor = text.data();
    char const* const end = cursor + text.size();
    while (cursor < end) {
        unsigned int value = 0;
        int const length = ImTextCharFromUtf8(&value, cursor, end);
        if (complex_code_point(static_cast<char32_t>(value))) {
            return true;
        }
        cursor += std::max(length, 1);
    }
    return false;
}

// The reference points into the cache. It survives the insertion of other layouts but not the
// clearing at the limit, so it must not be held across another call to shape() or to a measuring
// function that calls it.
ShapedText const& shape(theme::FontRef font, std::string_view text, float wrap_width)
{
    Engine& shaper = engine();
    std::string key = cache_key(font, text, wrap_width);
    if (auto const found = shaper.layouts.find(key); found != shaper.layouts.end()) {
        return found->second;
    }
    if (shaper.layouts.size() >= layout_limit) {
        shaper.layouts.clear();
    }
    ShapedText result;
    if (std::optional<theme::Face> const face = face_of(font)) {
        Layouter layouter {font, theme::font_chain(*face), text};
        layouter.m_line_height = font.size;
        result = layouter.run(decode(text), wrap_width);
    }
    return shaper.layouts.emplace(std::move(key), std::move(result)).first->second;
}

std::string_view source_name(theme::FontRef font, std::uint16_t source)
{
    std::optional<theme::Face> const face = face_of(font);
    if (!face) {
        return {};
    }
    std::span<theme::FontSource const> const chain = theme::font_chain(*face);
    return source < chain.size() ? chain[source].name : std::string_view {};
}

// Makes the same choice between plain and shaped text as draw_text(), so that a text is measured
// the way it is drawn.
ImVec2 text_size(theme::FontRef font, std::string_view text, float wrap_width)
{
    if (font.font == nullptr || !needs_shaping(text)) {
        return components::text_size(font, text, wrap_width);
    }
    return shape(font, text, wrap_width).size;
}

void draw_text(ImDrawList* draw_list, theme::FontRef font, ImVec2 pos, theme::Color32 colour, std::string_view text,
    float wrap_width)
{
    if (font.font == nullptr || !needs_shaping(text)) {
        components::draw_text(draw_list, font, pos, colour, text, wrap_width);
        return;
    }
    std::optional<theme::Face> const face = face_of(font);
    // Invisible text leaves before it can use up rasterising time or texture space.
    if (!face || text.empty() || colour.a == 0) {
        return;
    }
    Engine& shaper = engine();
    shaper.start_frame();
    ShapedText const& shaped = shape(font, text, wrap_width);
    if (!shaper.texture) {
        return;
    }
    std::span<theme::FontSource const> const chain = theme::font_chain(*face);
    float const scale = density();
    float const pixels = font.size * scale;
    // The baseline sits where the atlas puts it: the first face's ascent
    // below the top of the line, the position cut to whole points as the
    // atlas cuts it.
    float const ascent = font.font->GetFontBaked(font.size)->Ascent;
    ImVec2 const origin {std::trunc(pos.x), std::trunc(pos.y)};
    ImU32 const tint = theme::to_imgui(colour);
    ImVec4 const clip = draw_list->_CmdHeader.ClipRect;
    // The glyphs live in a texture other than the atlas; the matching pop gives later drawing its
    // texture back.
    draw_list->PushTexture(shaper.texture->GetTexRef());
    float top = origin.y;
    for (ShapedLine const& line : shaped.lines) {
        if (top > clip.w || top + font.size < clip.y) {
            // A line outside the clip is skipped before its glyphs are looked up, so it costs no
            // rasterising, but it still moves the next line down.
            top += font.size;
            continue;
        }
        for (PlacedGlyph const& placed : line.glyphs) {
            SizedFont const* sized = shaper.sized_font(chain[placed.source], pixels);
            if (sized == nullptr) {
                continue;
            }
            GlyphSlot const* slot = shaper.glyph(*sized, placed.glyph);
            if (slot == nullptr || !slot->drawable) {
                continue;
            }
            // Glyphs are placed on whole framebuffer pixels so that their bitmaps map one to one
            // and stay sharp. At scale 2, x = 10.3 becomes 20.6, rounds to 21, and with a left
            // bearing of 1 the edge lies at 22 pixels, or 11 points. The top bearing counts
            // upwards from the baseline and is subtracted.
            float const x = std::round((origin.x + placed.x) * scale) + static_cast<float>(slot->left);
            float const y = std::round((top + ascent + placed.y) * scale) - static_cast<float>(slot->top);
            ImVec2 const min {x / scale, y / scale};
            ImVec2 const max {
                (x + static_cast<float>(slot->width)) / scale, (y + static_cast<float>(slot->height)) / scale};
            if (max.x < clip.x || min.x > clip.z) {
                continue;
            }
            // Two triangles over four corners, reserved per glyph because the number that will be
            // skipped is not known ahead.
            draw_list->PrimReserve(6, 4);
            draw_list->PrimRectUV(min, max, slot->uv0, slot->uv1, tint);
            ++shaper.drawn;
        }
        top += font.size;
    }
    draw_list->PopTexture();
    if (platform::probe::test_dir()) {
        platform::probe::record_value("shaped.drawn", static_cast<double>(shaper.drawn));
    }
}

// Text that fits is returned unchanged; otherwise the longest prefix that fits together with the
// ellipsis is searched for among the cut points.
Fitted fit(theme::FontRef font, std::string_view text, float width)
{
    if (text_size(font, text).x <= width) {
        return {std::string(text), false};
    }
    // Cut points: the starts of characters outside the text's clusters, so
    // that no letter loses its marks or its conjunct.
    std::vector<std::size_t> ends;
    if (needs_shaping(text)) {
        std::vector<std::uint32_t> clusters;
        for (ShapedLine const& line : shape(font, text).lines) {
            for (PlacedGlyph const& glyph : line.glyphs) {
                clusters.push_back(glyph.cluster);
            }
        }
        // Glyphs come in visual order and may share a cluster, so the offsets are sorted and made
        // unique. The first one is left out below, since cutting there would leave no text.
        std::sort(clusters.begin(), clusters.end());
        clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
        for (std::size_t index = 1; index < clusters.size(); ++index) {
            ends.push_back(clusters[index]);
        }
        ends.push_back(text.size());
    } else {
        for (CodePoint const& point : decode(text)) {
            if (point.offset > 0) {
                ends.push_back(point.offset);
            }
        }
        ends.push_back(text.size());
    }
    std::size_t low = 0;
    std::size_t high = ends.size();
    while (low < high) {
        // low counts the cut points known to fit. Rounding up keeps middle above low, so the
        // search moves on and ends[middle - 1] is valid. With five points, 3 fits, then (3 + 5 +
        // 1) / 2 = 4 does not, and the search ends with three. It relies on longer prefixes being
        // wider.
        std::size_t const middle = (low + high + 1) / 2;
        std::string candidate(text.substr(0, ends[middle - 1]));
        candidate += ellipsis;
        if (text_size(font, candidate).x <= width) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // If no prefix fits, the ellipsis is returned alone, even when it is itself wider than the
    // room.
    std::string shown(text.substr(0, low == 0 ? 0 : ends[low - 1]));
    shown += ellipsis;
    return {std::move(shown), true};
}

CacheFigures cache_figures()
{
    Engine const& shaper = engine();
    return {shaper.layouts.size(), shaper.glyphs.size(), shaper.deferred, shaper.drawn};
}

} // namespace quorven::app::components::shaped
