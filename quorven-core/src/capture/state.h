#pragma once

// The state of one page's capture while its content is walked: the
// graphics state the walk keeps, the stacks of saved states, open
// marked-content sequences and open forms, and the lists that become the
// `CapturedPage`.

#include "capture/engine_capture.h"
#include "capture/font.h"

#include <quorven/core/capture.h>
#include <quorven/core/engine.h>
#include <quorven/raw/parser.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorven::core::capture {

// Limits that keep hostile content bounded on one page.
struct WalkLimits {
    // Operators walked on the page, counting each form visit's operators.
    std::uint64_t max_ops = 4'000'000;
    // Form XObjects walked on the page.
    std::uint64_t max_form_visits = 20'000;
    // Content streams (page and forms) are decoded up to this size.
    std::uint64_t max_content_bytes = 268435456;
    // Device reports of all the engine runs of the page.
    std::uint64_t max_reports = 1'000'000;
    // Work units of the operators that the engine executes in all the runs
    // of the page, those of the forms it draws included (an operator counts
    // one, entering a form more).
    std::uint64_t max_engine_ops = engine_work_budget;
    // What the page's record may take, as the walk counts it (operators
    // with their operands, paint items, graphics-state snapshots and
    // marked-content sequences), so that no single page can exhaust the
    // memory of the process: 512 MiB, some hundred times what the densest
    // pages of real documents take.
    std::uint64_t max_page_bytes = 536'870'912;
};

static_assert(WalkLimits {}.max_ops <= max_item_op, "items keep the operator index in 24 bits");

// Form XObjects nest at most this deep in the capture: content 48 forms
// deep is still walked, the 49th level is not.
inline constexpr std::uint32_t max_form_depth = 48;

// The text matrix and the text line matrix (ISO 32000-1, 9.4.2).
struct TextPlace {
    Matrix matrix = identity_matrix;
    Matrix line = identity_matrix;
};

struct SavedState {
    GraphicsState state;
    TextPlace text;
    font::FontRef font;
    // A snapshot of `state`, when there was one.
    GraphicsSnapshot snapshot;
};

enum class SegmentKind : std::uint8_t { MoveTo, LineTo, CurveTo, Close };

struct Segment {
    SegmentKind kind = SegmentKind::MoveTo;
    std::array<double, 6> points {};
};

struct CaptureState {
    CaptureEngine* engine = nullptr;
    Box page_box;
    std::uint32_t page = 0;

    GraphicsState state = default_graphics_state();
    // Of `state`, once taken and until the state changes; the last one
    // taken, which the next stands in for when the state is the same.
    GraphicsSnapshot snapshot;
    GraphicsSnapshot last_snapshot;
    TextPlace text_place;
    // The last text matrix recorded, which the next stands in for when it
    // has the same bits.
    TextMatrix last_text_matrix;

    std::vector<SavedState> saved;
    std::size_t saved_floor = 0;

    std::vector<MarkedSequence> marked;
    std::vector<std::uint32_t> open_marked;
    std::size_t marked_floor = 0;

    std::vector<CapturedForm> forms;
    std::vector<std::uint32_t> open_forms;
    std::vector<raw::ObjRef> guard;

    std::vector<Segment> path;
    double current_x = 0;
    double current_y = 0;
    double start_x = 0;
    double start_y = 0;
    bool pending_clip = false;

    std::optional<Box> text_clip;
    font::FontRef font;
    std::optional<DegradedReason> pending_reason;
    std::map<raw::ObjRef, font::FontRef> font_cache;

    // The lists of open sequences and forms as the last item recorded
    // them, and the texts already recorded on this page: the items that
    // repeat them share one copy.
    SharedList<std::uint32_t> shared_marked;
    SharedList<std::uint32_t> shared_forms;
    SharedOptional<GlyphFrame> shared_frame;
    SharedRef<ItemContext> shared_context;
    std::unordered_map<std::string, OptionalText> shared_texts;
    std::unordered_map<std::string_view, Text> shared_keywords;

    std::vector<CapturedOp> ops;
    std::vector<PaintItem> items;
    std::vector<CaptureNote> notes;
    std::optional<DegradedReason> degraded;
    std::vector<CappedContent> capped;
    std::vector<StoppedContent> stopped_content;
    std::vector<raw::ObjRef> images;
    std::vector<BmcWithProperties> bmc_with_properties;

    WalkLimits limits;
    std::uint64_t walked_ops = 0;
    std::uint64_t form_visits = 0;
    std::uint64_t reports = 0;
    std::uint64_t engine_ops = 0;
    std::uint64_t recorded_bytes = 0;
    // Set when the budget is spent or the load is cancelled: nothing more
    // of the page is walked.
    bool stopped = false;
    // Set when an engine run was stopped: no further form is walked.
    bool runs_stopped = false;
    std::atomic<bool> const* cancel = nullptr;

    void degrade(DegradedReason reason)
    {
        if (!degraded) {
            degraded = std::move(reason);
        }
    }
    void note(std::string message, std::optional<std::uint32_t> op)
    {
        notes.push_back(CaptureNote {std::move(message), op});
    }
    // Counts `bytes` more of the page's record; false, with the page
    // degraded and the walk stopped, once the record is over its budget.
    bool record_bytes(std::uint64_t bytes, std::uint32_t exec);
    // One shared copy per distinct text of the page.
    [[nodiscard]] OptionalText shared_text(std::optional<std::string_view> text);
    [[nodiscard]] Text shared_keyword(std::string_view keyword);
};

// The operand numbers an operator uses (the last n when it has more).
using Numbers = std::vector<double>;

// Where a handler gets what the engine painted for its operator.
struct OpContext {
    std::uint32_t exec = 0;
    OperatorSlot const* slot = nullptr;
    GraphicsSnapshot before;
    ObjHandle resources = no_object;
};

// Graphics state, paths, clipping, colour, shading.
[[nodiscard]] GraphicsSnapshot gstate_snapshot(CaptureState& state);
// The record of the current text matrix.
[[nodiscard]] TextMatrix text_matrix_record(CaptureState& state);
void drop_snapshot(CaptureState& state);
// Sets the state (and font) back to a saved one.
void restore_state(CaptureState& state, SavedState saved);
void push_paint_item(CaptureState& state, std::uint32_t exec, PaintKind kind, Box box, GraphicsSnapshot const& snapshot,
    PaintItem&& item, ImageData image = {});
void push_paint_item(
    CaptureState& state, std::uint32_t exec, PaintKind kind, Box box, GraphicsSnapshot const& snapshot);
void end_path(CaptureState& state, OpContext const& op);
void clip_to_box(CaptureState& state, Box box);
// True when the keyword was one of the graphics-state, path or colour
// operators and has been handled.
bool handle_graphics(CaptureState& state, std::string_view keyword, std::vector<raw::Object> const& operands,
    Numbers const& numbers, OpContext const& op);

// Text state and text showing.
bool handle_text(CaptureState& state, std::string_view keyword, std::vector<raw::Object> const& operands,
    Numbers const& numbers, OpContext const& op);

// What `Do` hands back to the walk for a form to walk.
struct FormToWalk {
    raw::Bytes name;
    raw::Bytes content;
    ObjHandle resources = no_object;
    std::optional<raw::ObjRef> object;
    Matrix matrix = identity_matrix;
    std::optional<Box> bbox;
    std::optional<DegradedReason> pending;
};

// XObjects, inline images, marked content.
std::optional<FormToWalk> draw_xobject(
    CaptureState& state, std::vector<raw::Object> const& operands, OpContext const& op, ContentSource const& source);
void inline_image(CaptureState& state, OpContext const& op);
void begin_marked(CaptureState& state, std::string_view keyword, std::vector<raw::Object> const& operands,
    OpContext const& op, ContentSource const& source);
void end_marked(CaptureState& state, OpContext const& op);

// The number conversion of `J`, `j` and `Tr`: toward zero, clamped to
// 0..255, 0 for NaN and infinities.
[[nodiscard]] std::uint8_t small_unsigned(double value);

} // namespace quorven::core::capture
