#pragma once

// What the capture asks of the PDF engine, behind our own types: the objects
// of the engine's model through handles, capped stream data, CMaps, and one
// run of the engine's content interpreter with the capture device. The
// implementation (engine/engine_capture.cpp, engine/engine_font.cpp) is the
// only place that calls the engine for the capture.
//
// A `CaptureEngine` serves one page capture on one thread: it borrows the
// engine document, which must not be used by another thread meanwhile.

#include <quorven/core/capture.h>
#include <quorven/core/engine.h>
#include <quorven/raw/object.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::core::capture {

// How the engine painted the glyphs of one run: the text rendering modes
// (ISO 32000-1, 9.3.6) map to fill (0, 2), stroke (1, 2), clip (4 to 7, also
// text filled with a pattern) and invisible (3).
enum class GlyphPaint : std::uint8_t { Fill, Stroke, Clip, Invisible };

// One glyph unpacked from its run.
struct GlyphEvent {
    // Advance in thousandths of text space.
    std::optional<double> width;
    // The outline's box in glyph space (thousandths); absent for a glyph
    // without an outline.
    std::optional<Box> outline;
    // Views the run's texts.
    std::optional<std::string_view> text;
    // Glyph space (thousandths of text space) to page space.
    Matrix transform = identity_matrix;
};

// One glyph as the engine gives it, in the engine's own floats, from which
// its run computes the glyph's values when they are read: a page holds
// every glyph the engine drew until its operators are walked.
struct PackedGlyph {
    // The text rendering matrix's linear part, then the glyph's origin.
    std::array<float, 6> placement {};
    // The engine's advance and outline box, in ems.
    float advance = 0;
    std::array<float, 4> outline {};
    // The glyph's characters in the run's texts.
    std::uint32_t text_start = 0;
    std::uint32_t text_size = 0;
    std::uint8_t flags = 0;

    static constexpr std::uint8_t has_width = 1;
    static constexpr std::uint8_t has_outline = 2;
    static constexpr std::uint8_t has_text = 4;
};

struct GlyphRun {
    // The engine's transform to the page for the whole run.
    std::array<float, 6> ctm {1, 0, 0, 1, 0, 0};
    std::vector<PackedGlyph> glyphs;
    std::string texts;
};

struct BoxEvent {
    Box box;
};
// The glyphs of one text-showing call. The glyphs sit apart from the event,
// so that the events of other kinds stay small.
struct GlyphRunEvent {
    GlyphPaint paint = GlyphPaint::Fill;
    std::unique_ptr<GlyphRun> run = std::make_unique<GlyphRun>();

    [[nodiscard]] std::size_t size() const { return run->glyphs.size(); }
    [[nodiscard]] bool empty() const { return run->glyphs.empty(); }
    [[nodiscard]] GlyphEvent glyph(std::size_t index) const;
    [[nodiscard]] std::optional<double> width(std::size_t index) const;
};
struct ImageEvent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Box box;
};
using DeviceEvent = std::variant<BoxEvent, GlyphRunEvent, ImageEvent>;

// What the device recorded for one marked operator.
struct OperatorSlot {
    std::vector<DeviceEvent> events;
    bool reported = false;
};

// What one engine run over marked content reports back.
struct DeviceRun {
    std::vector<OperatorSlot> slots;
    // One more than the highest operator index whose marker ran.
    std::uint64_t seen = 0;
    // Reports that arrived while no marker was current.
    std::uint64_t outside = 0;
    // The engine's message when it failed during the run.
    std::optional<std::string> failure;
    // Device reports received.
    std::uint64_t reports = 0;
    // The work of the operators the engine's interpreter executed, those of
    // the forms it drew included: one unit per operator, more for entering
    // a form.
    std::uint64_t engine_ops = 0;
    // The run was stopped because it reached its report or operator budget,
    // or because the cancel flag was set.
    bool budget_spent = false;
    bool cancelled = false;
};

// Bounds of one engine run.
struct RunLimits {
    std::uint64_t max_reports = 0;
    // Work units of the operators the interpreter may execute, the forms it
    // draws included: content that paints nothing makes no reports, however
    // long it runs.
    std::uint64_t max_engine_ops = 0;
    std::atomic<bool> const* cancel = nullptr;
};

// A handle on an engine object, valid while its `CaptureEngine` lives.
using ObjHandle = std::uint32_t;
inline constexpr ObjHandle no_object = 0;

struct StreamData {
    raw::Bytes bytes;
    // The output reached the cap and was cut there.
    bool cut = false;
    // The data is damaged: `bytes` holds what decodes before the damage.
    bool stopped = false;
};

struct CodespaceRange {
    std::uint8_t length = 1;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};

// What the capture keeps of a CMap: how strings split into codes, and the
// writing mode.
struct CmapInfo {
    std::vector<CodespaceRange> ranges;
    // 0 horizontal, 1 vertical.
    std::uint8_t wmode = 0;
};

struct EnginePageSetup {
    ObjHandle page = no_object;
    // The inherited /Resources.
    ObjHandle resources = no_object;
    // The page's rectangle as the engine bounds it, unrotated.
    Box box;
};

class CaptureEngine {
public:
    explicit CaptureEngine(EngineDocument& document);
    CaptureEngine(CaptureEngine const&) = delete;
    CaptureEngine& operator=(CaptureEngine const&) = delete;
    ~CaptureEngine();

    // Page `index` of the engine's page list; nothing when the engine cannot
    // read it.
    [[nodiscard]] std::optional<EnginePageSetup> page(std::uint32_t index);

    // The entry of `dict` under `key` as written (a reference stays one);
    // `no_object` when absent or when `dict` is no dictionary.
    [[nodiscard]] ObjHandle get(ObjHandle dict, std::string_view key);
    [[nodiscard]] ObjHandle get(ObjHandle dict, raw::ByteView key);
    // An array element as written.
    [[nodiscard]] ObjHandle element(ObjHandle array, std::size_t index);
    [[nodiscard]] std::size_t array_length(ObjHandle array);
    // The object a reference points at; the object itself otherwise.
    [[nodiscard]] ObjHandle resolve(ObjHandle object);
    [[nodiscard]] ObjHandle object(raw::ObjRef reference);
    // The reference, when `object` is an indirect reference.
    [[nodiscard]] std::optional<raw::ObjRef> reference(ObjHandle object);
    [[nodiscard]] bool is_stream(ObjHandle object);
    // The resolved object as a value; references inside it stay references,
    // a stream gives its dictionary as a `raw::Stream` without data. Deeply
    // nested values are cut to null.
    [[nodiscard]] raw::Object value(ObjHandle object);

    // The decoded data of a stream, at most `cap` bytes; nothing when it is
    // no stream or its data cannot be read at all.
    [[nodiscard]] std::optional<StreamData> stream_data(ObjHandle stream, std::uint64_t cap);

    // Two-byte identity CMap with writing mode `wmode`.
    [[nodiscard]] CmapInfo identity_cmap(std::uint8_t wmode);
    // A predefined CMap by name; nothing when the engine has none.
    [[nodiscard]] std::optional<CmapInfo> system_cmap(std::string const& name);
    // A CMap stream of the file; nothing when it cannot be parsed.
    [[nodiscard]] std::optional<CmapInfo> embedded_cmap(ObjHandle stream);

    // Runs the engine's interpreter over `content` (marked by the rewrite)
    // with the capture device: names resolve against `resources`, the
    // transform starts at `ctm`, `page_box` bounds what has no bounds of its
    // own, and `form_flags[i]` set means operator i draws a Form XObject,
    // whose reports only mark it.
    [[nodiscard]] DeviceRun run(raw::ByteView content, ObjHandle resources, Matrix const& ctm, Box const& page_box,
        std::vector<bool> const& form_flags, RunLimits const& limits = {});

    // The engine's own rendering of `content` over the page box at 72 dpi
    // (RGB samples, row by row), for tests that compare two contents.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> render_for_testing(
        raw::ByteView content, ObjHandle resources, Box const& page_box);

    // The engine's own split of `bytes` into (code, length) by the CMap of
    // the Type 0 font `font` (its /Encoding); nothing when it has none.
    [[nodiscard]] std::optional<std::vector<std::pair<std::uint32_t, std::uint8_t>>> decode_cmap_for_testing(
        ObjHandle font, raw::ByteView bytes);

    // The engine's warnings since the last call, oldest first.
    [[nodiscard]] std::vector<EngineNote> take_notes();

private:
    [[nodiscard]] ObjHandle keep(void* object);
    [[nodiscard]] void* at(ObjHandle handle) const;

    EngineDocument& m_document;
    std::vector<void*> m_objects;
};

} // namespace quorven::core::capture
