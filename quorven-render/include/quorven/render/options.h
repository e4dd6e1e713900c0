#pragma once

// What passes in and out of page rendering: the request (`RenderOptions` with
// its marks and paint filter), the result (`Pixmap`) and why a page could not
// be rendered (`RenderError`) or rewritten for a filter (`RewriteError`).

#include <quorven/core/engine.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace quorven::render {

// Red, green, blue and alpha, straight alpha.
using Rgba = std::array<std::uint8_t, 4>;

// One rectangle painted over the finished image.
struct Mark {
    // In page space (points, PDF coordinates); the corners need not be in
    // order.
    std::array<double, 4> rect {};
    Rgba stroke {0, 0, 0, 255};
    // Outline width in pixels of the image; 0, a negative value or NaN draws
    // no outline.
    float stroke_width = 1.0F;
    std::optional<Rgba> fill;
    friend bool operator==(Mark const&, Mark const&) = default;
};

// The mark of an operator's clipping path: its bounding box, outlined 2
// pixels wide and faintly filled.
[[nodiscard]] inline Mark clip_mark(std::array<double, 4> const& rect)
{
    return Mark {rect, {0, 170, 190, 255}, 2.0F, Rgba {0, 170, 190, 32}};
}

using OperatorSet = std::set<std::uint32_t>;

// Which painting operators of a page take effect; state operators always do.
// Operators are named by the execution index of the page's capture.
struct PaintAll {
    friend bool operator==(PaintAll, PaintAll) = default;
};
struct PaintOnly {
    OperatorSet operators;
    friend bool operator==(PaintOnly const&, PaintOnly const&) = default;
};
struct PaintExcept {
    OperatorSet operators;
    friend bool operator==(PaintExcept const&, PaintExcept const&) = default;
};
struct PaintUpTo {
    std::uint32_t step = 0;
    friend bool operator==(PaintUpTo, PaintUpTo) = default;
};
using PaintFilter = std::variant<PaintAll, PaintOnly, PaintExcept, PaintUpTo>;

// True when the operator with execution index `op` takes effect.
[[nodiscard]] bool keeps(PaintFilter const& filter, std::uint32_t op);

struct RenderOptions {
    // Painted over the image in list order.
    std::vector<Mark> marks;
    PaintFilter filter = PaintAll {};
    // Pixels per point; must be finite and greater than 0.
    float scale = 1.0F;
    // For a caller that may no longer want the image (a window that closes):
    // once set, the engine stops drawing and the render fails with
    // `stopped_text`. May be null.
    std::atomic<bool> const* stop = nullptr;
};

// An affine transform [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f.
using Transform = std::array<double, 6>;

[[nodiscard]] std::array<double, 2> apply(Transform const& transform, double x, double y);

// The largest image side.
inline constexpr std::uint32_t max_side = 16384;

// A rendered page, owned by the caller.
struct Pixmap {
    // Rows from the top, each pixel red, green, blue, alpha (straight).
    std::vector<std::uint8_t> pixels;
    Transform page_to_pixel {1, 0, 0, 1, 0, 0};
    Transform pixel_to_page {1, 0, 0, 1, 0, 0};
    // 1 to `max_side`.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Why a page could not be rewritten for a paint filter.
struct RewriteNotCaptured {
    friend bool operator==(RewriteNotCaptured, RewriteNotCaptured) = default;
};
struct RewriteNoPageObject {
    friend bool operator==(RewriteNoPageObject, RewriteNoPageObject) = default;
};
// One of the fixed texts below.
struct RewriteUnreadable {
    std::string text;
    friend bool operator==(RewriteUnreadable const&, RewriteUnreadable const&) = default;
};
struct RewriteTooLarge {
    friend bool operator==(RewriteTooLarge, RewriteTooLarge) = default;
};
struct RewriteRejected {
    friend bool operator==(RewriteRejected, RewriteRejected) = default;
};
using RewriteError
    = std::variant<RewriteNotCaptured, RewriteNoPageObject, RewriteUnreadable, RewriteTooLarge, RewriteRejected>;

// Why a render asked to stop has no image.
inline constexpr char const* stopped_text = "the drawing was stopped";

// The texts of `RewriteUnreadable`.
namespace unreadable {
inline constexpr char const* no_header = "the file has no PDF header";
inline constexpr char const* encrypted = "the file is encrypted";
inline constexpr char const* page_unreadable = "the page object cannot be read";
inline constexpr char const* page_not_dictionary = "the page object is not a dictionary";
inline constexpr char const* no_xref = "the file has no cross-reference section";
// The page's content streams cannot be matched with the operators its
// capture recorded (a stream that cannot be read or decoded, or decoded data
// in which an operator is not where the capture saw it).
inline constexpr char const* content_mismatch = "the page content does not match its capture";
} // namespace unreadable

// "the page content was not captured", "the page object is unknown", the
// fixed text, "the file is too large to extend", "the engine rejects the
// rewritten document".
[[nodiscard]] std::string rewrite_error_text(RewriteError const& error);

struct RenderEngine {
    core::EngineError error = core::EngineError::Invalid;
    // What keeps the engine out or stopped it when more is known than `error`
    // says: the file's encryption as the raw reader found it ("the empty user
    // password does not open it", "/U is 20 bytes long, 32 expected"), the
    // dictionaries that kept the file from it (too-many-dict-keys), or a
    // page whose content exceeds the engine's work budget; empty when the
    // engine's own failure is all there is.
    std::string reason = {};
    friend bool operator==(RenderEngine const&, RenderEngine const&) = default;
};
struct RenderNoSuchPage {
    std::uint32_t page = 0;
    std::size_t count = 0;
    friend bool operator==(RenderNoSuchPage, RenderNoSuchPage) = default;
};
// A page of the page list that the engine's page list does not have, with
// the engine's reason.
struct RenderPageNotLoaded {
    std::uint32_t page = 0;
    std::string reason;
    friend bool operator==(RenderPageNotLoaded const&, RenderPageNotLoaded const&) = default;
};
// A page with a content stream whose decoded data runs past the cap on
// decoded data, which is not drawn.
struct RenderContentPastCap {
    raw::ObjRef stream;
    friend bool operator==(RenderContentPastCap, RenderContentPastCap) = default;
};
struct RenderInvalidScale {
    friend bool operator==(RenderInvalidScale, RenderInvalidScale) = default;
};
struct RenderBadSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(RenderBadSize, RenderBadSize) = default;
};
struct RenderFilter {
    RewriteError error;
    friend bool operator==(RenderFilter const&, RenderFilter const&) = default;
};
struct RenderWrite {
    std::filesystem::path path;
    std::string message;
    friend bool operator==(RenderWrite const&, RenderWrite const&) = default;
};
using RenderError = std::variant<RenderEngine, RenderNoSuchPage, RenderInvalidScale, RenderBadSize, RenderFilter,
    RenderWrite, RenderPageNotLoaded, RenderContentPastCap>;

// "the document cannot be rendered ({})" (or ": {}" with the encryption's
// reason), "page {} does not exist, the document has {} pages", "scale must
// be finite and positive", "a {} x {} pixel bitmap is outside 1..=16384
// pixels per side", "cannot filter the page content", "cannot write {}: {}",
// "the engine could not load page {}: {}", "content stream {} decodes to
// more than 268435456 bytes, the cap on decoded data; the page is not drawn".
[[nodiscard]] std::string render_error_text(RenderError const& error);
// The error's own text followed by its causes: only `RenderFilter` has one,
// its rewrite error.
[[nodiscard]] std::vector<std::string> render_error_chain(RenderError const& error);

} // namespace quorven::render
