#pragma once

// The object previews as the window holds them: the results with their
// textures, the pending requests and the worker's channel ends. The
// "quorven-preview" worker is in previews.h.

#include "channel.h"
#include "state/object_facts.h"
#include "textures.h"

#include <quorven/core/document.h>
#include <quorven/raw/object.h>
#include <quorven/render/options.h>
#include <quorven/render/preview.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace quorven::app::previews {

enum class ErrorKind : std::uint8_t {
    Render,
    NoFontProgram,
    FontProgramUnreadable,
    FontKindUnsupported,
    FontDrawsNothing,
    NoTextWithFont,
    ImageUndecodable,
    MeshWithoutBBox,
    PageBuildFailed,
    CannotStart,
    Stopped,
    Crashed,
    Open,
};

// Why one preview failed: its kind, its own text (for `Render` and `Open`
// the underlying error's) and the texts of its causes, outermost first.
struct PreviewError {
    ErrorKind kind = ErrorKind::Crashed;
    std::string text;
    std::vector<std::string> causes;
    friend bool operator==(PreviewError const&, PreviewError const&) = default;
};

// A line of text set in the font: a white mask texture with the em size in
// pixels it was set at and the margin around the text.
struct GlyphTexture {
    textures::Handle texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float em_pixels = 0.0F;
    float margin = 0.0F;
};
struct GlyphCell {
    core::glyph::GlyphCode code;
    GlyphTexture texture;
};

struct Picture {
    textures::Handle texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct Glyphs {
    std::optional<GlyphTexture> specimen;
    std::vector<GlyphCell> cells;
};
struct Swatches {
    std::vector<std::array<std::uint8_t, 4>> colours;
};
using Preview = std::variant<Picture, Glyphs, Swatches>;

struct Ready {
    Preview preview;
};
struct Pending { };
struct NotEmbedded { };
struct Failed {
    std::string sentence;
};
using PreviewStatus = std::variant<Ready, Pending, NotEmbedded, Failed>;

struct PreviewRequest {
    raw::ObjRef object;
    object_facts::PreviewVisual visual;
};

// What the worker makes: pixels the frame thread turns into a `Preview`.
struct Mask {
    std::vector<std::uint8_t> alpha;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct PicturePixels {
    render::Pixmap pixmap;
    // Images keep their pixels sharp when magnified.
    bool nearest = false;
};
struct GlyphPixels {
    std::optional<Mask> specimen;
    std::vector<std::pair<core::glyph::GlyphCode, Mask>> cells;
};
using Outcome = std::variant<PicturePixels, GlyphPixels, Swatches, PreviewError>;

struct PreviewResult {
    raw::ObjRef object;
    Outcome outcome;
};

struct StoredResult {
    raw::ObjRef object;
    std::variant<Preview, PreviewError> outcome;
};

enum class WorkerState : std::uint8_t { NotStarted, Running, Failed };

struct PreviewState {
    // From least to most recently used.
    std::deque<StoredResult> results;
    std::set<raw::ObjRef> pending;
    WorkerState worker = WorkerState::NotStarted;
    std::optional<channel::Sender<PreviewRequest>> requests;
    channel::Receiver<PreviewResult> replies;
    std::optional<PreviewError> failure;
    // Arrived but not uploaded yet (the frame's upload budget was spent).
    std::deque<PreviewResult> arrived;
    // Requests sent since the state was made, for tests.
    std::uint64_t sent = 0;
};

} // namespace quorven::app::previews
