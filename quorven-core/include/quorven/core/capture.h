#pragma once

// The capture of one page: every operator that its content ran, in execution
// order, what each operator painted (with its box in page space: the page's
// default user space, y upwards, no rotation or crop applied), the
// marked-content sequences and Form XObjects the content passed through, the
// notes of the capture and, when the capture could not follow the engine, the
// reason. Built by `capture_page` while the document loads; read-only
// afterwards.

#include <quorven/core/shared_value.h>
#include <quorven/core/target.h>
#include <quorven/raw/object.h>

#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::core {

class EngineDocument;

namespace view {
struct HitIndex;
}

namespace capture {

// A rectangle in page space, min corner first.
struct Box {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    friend bool operator==(Box, Box) = default;
};

// An affine transform [a b c d e f] (ISO 32000-1, 8.3.3).
using Matrix = std::array<double, 6>;
inline constexpr Matrix identity_matrix {1, 0, 0, 1, 0, 0};

// `left` applied first, then `right`: the PDF product left × right.
[[nodiscard]] Matrix multiply(Matrix const& left, Matrix const& right);

// Stands wherever a name or key must become text but is not UTF-8.
inline constexpr std::string_view non_ascii_key = "{non-ascii key}";

struct Colour {
    // "DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern", the first name of a
    // colour-space array, or "Unknown".
    Text family = "DeviceGray";
    SharedList<double> components {0.0};
    // The operand of `cs`/`CS` when it named a resource.
    OptionalText resource;
    OptionalText pattern;
    friend bool operator==(Colour const&, Colour const&) = default;
};

// The graphics state the operator walk keeps (ISO 32000-1, 8.4), with the
// values of a fresh page. The capture's test of two states for the same
// bits (`same_state`) names every member. The text matrix moves with every
// operator that shows text while the rest of the state stays, so it is kept
// beside the state (`TextMatrix`), and one state serves a whole run of text.
struct GraphicsState {
    SharedOptional<Box> clip;
    Colour fill;
    Colour stroke;
    SharedList<double> dash_array;
    Text blend_mode = "Normal";
    OptionalText rendering_intent;
    OptionalText font_name;
    double font_size = 0;
    double char_spacing = 0;
    double word_spacing = 0;
    // Percent.
    double horizontal_scaling = 100;
    double leading = 0;
    double rise = 0;
    std::optional<raw::ObjRef> font_object;
    std::uint8_t render_mode = 0;
    OptionalText ext_gstate;
    Matrix ctm = identity_matrix;
    double line_width = 1;
    double miter_limit = 10;
    double dash_phase = 0;
    double flatness = 0;
    double fill_alpha = 1;
    double stroke_alpha = 1;
    bool soft_mask = false;
    std::uint8_t line_cap = 0;
    std::uint8_t line_join = 0;
    friend bool operator==(GraphicsState const&, GraphicsState const&) = default;
};

// An immutable snapshot, shared by the operators and items it applies to.
using GraphicsSnapshot = SharedRef<GraphicsState>;

// The text matrix (ISO 32000-1, 9.4.2), shared by the operators and items
// that have the same one to the bit; absent for the identity.
using TextMatrix = SharedOptional<Matrix>;

[[nodiscard]] inline Matrix const& text_matrix_or_identity(TextMatrix const& matrix)
{
    return matrix ? *matrix : identity_matrix;
}

[[nodiscard]] GraphicsState default_graphics_state();

struct PageStream {
    // Index of the stream in the page's /Contents list.
    std::uint32_t index = 0;
    friend bool operator==(PageStream const&, PageStream const&) = default;
};
struct FormContent;
// Where an operator's bytes come from.
using ContentSource = std::variant<PageStream, FormContent>;

// Shared by every operator and sequence of one visit of the form.
struct FormContent {
    // The XObject's resource name.
    SharedList<std::uint8_t> name;
    // The content that drew the form.
    SharedRef<ContentSource> drawn_from;
    std::optional<raw::ObjRef> object;
    friend bool operator==(FormContent const& a, FormContent const& b);
};

// Whether content from `source` lies in the form XObject `stream`, or, for no
// stream, in the page's content or a form that has no object. The optionals
// are compared by hand: GCC 12 at -Os reports their == as a read of an
// uninitialised value.
[[nodiscard]] inline bool is_in_stream(ContentSource const& source, std::optional<raw::ObjRef> stream)
{
    auto const* form = std::get_if<FormContent>(&source);
    if (!form || !form->object) {
        return !stream.has_value();
    }
    return stream.has_value() && *form->object == *stream;
}

// What the glyphs of one text run have in common, kept once for all of them.
struct GlyphFrame {
    // The font size in page space: the length of the text space's em
    // across the writing direction.
    double size = 0;
    // The writing direction in page space, a unit vector: along the
    // baseline for horizontal text, down the column for vertical text.
    double direction_x = 1;
    double direction_y = 0;
    friend bool operator==(GlyphFrame const&, GlyphFrame const&) = default;
};

struct GlyphData {
    OptionalText text;
    double origin_x = 0;
    double origin_y = 0;
    // Length in page space of the advance vector.
    double advance = 0;
    // Shared with the glyphs before it when they agree; absent for the
    // defaults.
    SharedOptional<GlyphFrame> frame;
    // Position among the operator's glyphs (saturating).
    std::uint32_t index = 0;
    // 0 when codes and glyphs could not be paired.
    std::uint32_t code = 0;

    [[nodiscard]] GlyphFrame const& frame_or_default() const
    {
        static GlyphFrame const defaults;
        return frame ? *frame : defaults;
    }
    [[nodiscard]] double size() const { return frame_or_default().size; }
    [[nodiscard]] double direction_x() const { return frame_or_default().direction_x; }
    [[nodiscard]] double direction_y() const { return frame_or_default().direction_y; }

    friend bool operator==(GlyphData const& a, GlyphData const& b)
    {
        return a.text == b.text && a.origin_x == b.origin_x && a.origin_y == b.origin_y && a.advance == b.advance
            && a.frame_or_default() == b.frame_or_default() && a.index == b.index && a.code == b.code;
    }
};

struct ImageData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool inline_image = false;
    friend bool operator==(ImageData, ImageData) = default;
};

enum class PaintKind : std::uint8_t { Fill, Stroke, FillStroke, Clip, Image, Shading, Glyph };

// What the items of one operator mostly have in common, kept once for all
// of them.
struct ItemContext {
    GraphicsSnapshot state;
    TextMatrix text_matrix;
    // Sequences open at paint time, outermost first.
    SharedList<std::uint32_t> marked;
    // Forms open at paint time, outermost first.
    SharedList<std::uint32_t> forms;
    // For `Image` items.
    ImageData image;
};

// Item indices of operators stay below this: the operator budget of a page
// is far smaller (`WalkLimits::max_ops`), and the record keeps the index in
// 24 bits.
inline constexpr std::uint32_t max_item_op = (1u << 24) - 1;

// One record per painted glyph, so it is kept small: the state, the lists
// and the glyph frame are shared with the items around it, and the clip is
// the state's.
struct PaintItem {
    // For `Glyph` items.
    GlyphData glyph;
    Box box;
    std::uint32_t index = 0;
    std::uint32_t op : 24 = 0;
    PaintKind kind : 8 = PaintKind::Fill;

    // Everything but clips paints.
    [[nodiscard]] bool paints() const { return kind != PaintKind::Clip; }

    [[nodiscard]] GraphicsSnapshot const& state() const { return context().state; }
    // The text matrix as the item was painted.
    [[nodiscard]] Matrix const& text_matrix() const { return text_matrix_or_identity(context().text_matrix); }
    [[nodiscard]] SharedList<std::uint32_t> const& marked() const { return context().marked; }
    [[nodiscard]] SharedList<std::uint32_t> const& forms() const { return context().forms; }
    [[nodiscard]] ImageData const& image() const { return context().image; }
    // The clip of `state`.
    [[nodiscard]] SharedOptional<Box> const& clip() const
    {
        static SharedOptional<Box> const none;
        return state() ? state()->clip : none;
    }

    [[nodiscard]] ItemContext const& context() const
    {
        static ItemContext const none;
        return m_context ? *m_context : none;
    }
    [[nodiscard]] SharedRef<ItemContext> const& shared_context() const { return m_context; }
    void set_context(SharedRef<ItemContext> context) { m_context = std::move(context); }
    // Each of these gives the item a context of its own.
    void set_state(GraphicsSnapshot state);
    void set_text_matrix(TextMatrix matrix);
    void set_marked(SharedList<std::uint32_t> marked);

private:
    SharedRef<ItemContext> m_context;
};

// The operands of one operator as written, read like a
// `std::vector<std::string>` whose elements are views. A page holds hundreds
// of thousands of operators with one or two short operands each, so all the
// texts of one operator sit in one block behind one pointer: the count, the
// end of each text, then the characters.
class OperandList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        const_iterator(OperandList const* list, std::size_t index)
            : m_list(list)
            , m_index(index)
        {
        }
        std::string_view operator*() const { return (*m_list)[m_index]; }
        std::string_view operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto const before = *this;
            ++m_index;
            return before;
        }
        const_iterator& operator--()
        {
            --m_index;
            return *this;
        }
        const_iterator operator--(int)
        {
            auto const before = *this;
            --m_index;
            return before;
        }
        const_iterator& operator+=(difference_type n)
        {
            m_index = static_cast<std::size_t>(static_cast<difference_type>(m_index) + n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const_iterator a, const_iterator b)
        {
            return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const_iterator a, const_iterator b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const_iterator a, const_iterator b) { return a.m_index <=> b.m_index; }

    private:
        OperandList const* m_list = nullptr;
        std::size_t m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = std::size_t;

    OperandList() = default;
    OperandList(std::vector<std::string> const& texts);
    OperandList(std::initializer_list<std::string_view> texts);
    OperandList(OperandList const& other);
    OperandList(OperandList&&) noexcept = default;
    OperandList& operator=(OperandList const& other);
    OperandList& operator=(OperandList&&) noexcept = default;
    ~OperandList() = default;

    [[nodiscard]] std::size_t size() const { return m_block ? m_block[0] : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] std::string_view operator[](std::size_t i) const
    {
        std::uint32_t const start = i == 0 ? 0 : m_block[i];
        return {characters() + start, m_block[i + 1] - start};
    }
    [[nodiscard]] std::string_view front() const { return (*this)[0]; }
    [[nodiscard]] std::string_view back() const { return (*this)[size() - 1]; }
    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, size()}; }
    // Copies of the texts, for callers that take a list of strings.
    [[nodiscard]] std::vector<std::string> texts() const { return {begin(), end()}; }
    // The texts joined by single spaces, as the operator was written.
    [[nodiscard]] std::string joined() const;
    // The bytes of the block, for the page's memory budget.
    [[nodiscard]] std::size_t footprint() const;

    friend bool operator==(OperandList const& a, OperandList const& b);
    friend bool operator==(OperandList const& a, std::vector<std::string> const& b);

private:
    template<class Range>
    void assign(Range const& texts);
    [[nodiscard]] char const* characters() const { return reinterpret_cast<char const*>(m_block.get() + 1 + size()); }
    [[nodiscard]] std::size_t words() const;

    std::unique_ptr<std::uint32_t[]> m_block;
};

struct CapturedOp {
    // From the first operand to just past the keyword (past "EI" for an
    // inline image), in the stream named by `source`. An operator that a
    // page's streams split begins in one stream and runs on past its end:
    // the offsets count from that stream's start through the page's streams
    // joined as one, with one space after each.
    raw::Span span;
    Text name;
    OperandList operands;
    ContentSource source;
    // After the operator ran.
    GraphicsSnapshot state;
    TextMatrix text_matrix;
    std::optional<std::uint32_t> form;
    std::uint32_t first_item = 0;
    std::uint32_t item_count = 0;
    std::uint32_t exec_index = 0;
    // Position in its own content stream: the MCID of its marker.
    std::uint32_t index_in_stream = 0;
    std::uint32_t marked_depth = 0;
    bool painted = false;
};

struct ArtifactInfo {
    std::optional<std::string> type;
    std::optional<std::string> subtype;
    std::optional<Box> box;
    std::vector<std::string> attached;
    friend bool operator==(ArtifactInfo const&, ArtifactInfo const&) = default;
};

struct MarkedProperties {
    std::string tag;
    std::optional<std::string> property_resource;
    // Sorted by key, then by value.
    std::vector<std::pair<std::string, std::string>> properties;
    std::optional<std::int32_t> mcid;
    std::optional<std::string> actual_text;
    std::optional<std::string> alt;
    std::optional<std::string> lang;
    std::optional<ArtifactInfo> artifact;
    friend bool operator==(MarkedProperties const&, MarkedProperties const&) = default;
};

struct MarkedSequence {
    std::optional<Box> box;
    MarkedProperties properties;
    ContentSource source;
    std::optional<std::uint32_t> end;
    std::optional<std::uint32_t> parent;
    std::uint32_t index = 0;
    std::uint32_t begin = 0;

    [[nodiscard]] bool is_artifact() const { return properties.artifact.has_value(); }
};

struct CapturedForm {
    std::string name;
    ContentSource source;
    std::optional<raw::ObjRef> object;
    Matrix matrix = identity_matrix;
    std::optional<Box> bbox;
    Matrix ctm_inside = identity_matrix;
    std::optional<Box> page_box;
    std::uint32_t do_index = 0;
    std::optional<std::uint32_t> parent;
    std::optional<std::uint32_t> first_op;
    std::optional<std::uint32_t> last_op;
};

struct CaptureNote {
    std::string message;
    std::optional<std::uint32_t> op;
    friend bool operator==(CaptureNote const&, CaptureNote const&) = default;
};

// A content stream whose decoded data the capture cut at the decode cap:
// one of the page's own, or the content of a form (with its resource name).
struct CappedContent {
    std::optional<raw::ObjRef> object;
    std::optional<std::string> form;
    friend bool operator==(CappedContent const&, CappedContent const&) = default;
};

// A content stream of the page whose data is damaged part of the way: what
// decodes before the damage is captured, the rest is lost.
struct StoppedContent {
    std::optional<raw::ObjRef> object;
    // Which of the page's content streams, from 0.
    std::uint64_t position = 0;
    // The bytes that decoded.
    std::uint64_t decoded = 0;
    friend bool operator==(StoppedContent const&, StoppedContent const&) = default;
};

// A `BMC` given a property list, which only `BDC` takes (ISO 32000-1, 14.6):
// the engine and readers take the tag and ignore the list, so an MCID in it
// marks no content.
struct BmcWithProperties {
    // The exec index of the `BMC`.
    std::uint32_t op = 0;
    std::string tag;
    // The property list as operand text: an inline dictionary, or the name
    // of one in the resources.
    std::string properties;
    // The MCID the list gives.
    std::optional<std::int32_t> mcid;
    friend bool operator==(BmcWithProperties const&, BmcWithProperties const&) = default;
};

// Why a capture could not follow the engine; at most one per page, the
// first that arises.
struct NoOperatorBoundaries { };
struct TokenizeStopped {
    std::uint64_t offset = 0;
};
struct EngineFailedAfter {
    std::uint64_t op = 0;
};
struct ContentOutsideOperators { };
struct StoppedAt {
    std::uint64_t op = 0;
    std::uint64_t total = 0;
    std::string keyword;
};
struct GlyphCountMismatch {
    std::uint32_t op = 0;
    std::uint64_t glyphs = 0;
    std::uint64_t codes = 0;
};
struct GlyphPositionMismatch {
    std::uint32_t op = 0;
    double engine_x = 0;
    double engine_y = 0;
    double tracked_x = 0;
    double tracked_y = 0;
};
struct InheritedFont {
    std::uint32_t op = 0;
    std::string form;
    std::string font;
};
// The walk stopped early to stay within its budget of operators or form
// visits for one page.
struct WalkBudgetSpent {
    std::uint64_t op = 0;
};
// The load was cancelled while the page was walked.
struct WalkCancelled {
    std::uint64_t op = 0;
};
// The page names content streams none of which could be read.
struct ContentUnreadable {
    std::uint64_t streams = 0;
};
// The page's record reached its memory budget at this operator.
struct MemoryBudgetSpent {
    std::uint64_t op = 0;
    std::uint64_t budget = 0;
};
using DegradedReason = std::variant<NoOperatorBoundaries, TokenizeStopped, EngineFailedAfter, ContentOutsideOperators,
    StoppedAt, GlyphCountMismatch, GlyphPositionMismatch, InheritedFont, WalkBudgetSpent, WalkCancelled,
    ContentUnreadable, MemoryBudgetSpent>;

[[nodiscard]] std::string degraded_text(DegradedReason const& reason);

} // namespace capture

// Where a page keeps its hit-test index: empty until the first hit test of
// the page builds it, then shared by every later one. Building is done once
// even when several threads ask at the same time. A copy starts empty (it
// builds its own from its own items); a move takes the built index along
// with the items it was built from.
class HitIndexSlot {
public:
    HitIndexSlot();
    HitIndexSlot(HitIndexSlot const&);
    HitIndexSlot(HitIndexSlot&&) noexcept = default;
    HitIndexSlot& operator=(HitIndexSlot const&);
    HitIndexSlot& operator=(HitIndexSlot&&) noexcept = default;
    ~HitIndexSlot();

    // The index, built by `build` if this is the first call. A slot moved
    // from keeps nothing and builds afresh on every call.
    template<class Build>
    [[nodiscard]] std::shared_ptr<view::HitIndex const> get(Build&& build) const
    {
        if (!m_state) {
            return build();
        }
        std::call_once(m_state->once, [&] { m_state->index = build(); });
        return m_state->index;
    }

private:
    struct State {
        std::once_flag once;
        std::shared_ptr<view::HitIndex const> index;
    };
    std::unique_ptr<State> m_state;
};

struct CapturedPage {
    std::uint32_t page = 0;
    std::vector<capture::CapturedOp> ops;
    std::vector<capture::PaintItem> items;
    std::vector<capture::MarkedSequence> marked;
    std::vector<capture::CapturedForm> forms;
    std::vector<capture::CaptureNote> notes;
    std::optional<std::string> degraded;
    // The content streams cut at the decode cap, in the order read, and the
    // image XObjects the page draws, by reference, each once in the order
    // first drawn.
    std::vector<capture::CappedContent> capped;
    std::vector<raw::ObjRef> images;
    // The page's content streams that stop early, in /Contents order.
    std::vector<capture::StoppedContent> stopped;
    // Every `BMC` given a property list, in execution order.
    std::vector<capture::BmcWithProperties> bmc_with_properties;
    std::vector<std::optional<std::uint32_t>> op_marked;
    std::vector<std::uint32_t> artifacts;
    std::vector<std::optional<std::uint32_t>> artifact_of;
    std::map<std::uint32_t, std::uint32_t> opened_by;
    std::map<std::uint32_t, std::uint32_t> closed_by;
    std::map<std::uint32_t, std::uint32_t> form_of_do;
    std::map<std::int32_t, std::vector<std::uint32_t>> by_mcid;
    std::vector<std::vector<std::uint32_t>> glyphs_of;
    // Built on the page's first hit test (`view::hits_at`).
    HitIndexSlot hit_index;
    // What the capture recorded against the page's memory budget, for the
    // document's cache of pages.
    std::uint64_t recorded_bytes = 0;
};

// One captured page as a caller holds it: the page stays in memory while
// the handle does, even when the document's cache lets it go meanwhile. It
// reads like a `std::optional<CapturedPage>` that is empty for a page that
// was not captured. Only a handle kept in a variable gives the page, so that
// no reference outlives the handle it came from.
class CapturedPageRef {
public:
    CapturedPageRef() = default;
    explicit CapturedPageRef(std::shared_ptr<CapturedPage const> page)
        : m_page(std::move(page))
    {
    }

    [[nodiscard]] bool has_value() const { return m_page != nullptr; }
    explicit operator bool() const { return has_value(); }
    [[nodiscard]] CapturedPage const& operator*() const& { return *m_page; }
    CapturedPage const& operator*() const&& = delete;
    [[nodiscard]] CapturedPage const* operator->() const& { return m_page.get(); }
    CapturedPage const* operator->() const&& = delete;
    [[nodiscard]] CapturedPage const* get() const& { return m_page.get(); }
    CapturedPage const* get() const&& = delete;
    [[nodiscard]] std::shared_ptr<CapturedPage const> const& shared() const& { return m_page; }
    [[nodiscard]] std::shared_ptr<CapturedPage const> shared() && { return std::move(m_page); }

private:
    std::shared_ptr<CapturedPage const> m_page;
};

namespace capture {
struct CaptureCache;

// What a document keeps of its captures after the load. A run of the
// command-line program reads most pages once or not at all, so by default
// some dozen text-dense pages; a window returns to pages as its user moves
// about and keeps some fifty, more than it shows at once. A page comes back
// in a few milliseconds.
inline constexpr std::uint64_t default_cache_budget = 4ull << 20;
inline constexpr std::uint64_t interactive_cache_budget = 16ull << 20;
// A command-line run that reads every page more than once keeps them all,
// up to this, so that none is captured twice.
inline constexpr std::uint64_t whole_walk_cache_budget = 512ull << 20;
// QUORVEN_CAPTURE_CACHE_MIB when it holds a count of MiB from 0 to 1048576
// (0 keeps only the pages that callers hold), otherwise `fallback`.
[[nodiscard]] std::uint64_t configured_cache_budget(std::uint64_t fallback = default_cache_budget);

// How often the calling thread has waited for a page's capture (captured a
// page itself or waited for a worker's) in any document's cache: a frame
// thread that reads only through `ready` keeps it unchanged.
[[nodiscard]] std::uint64_t capture_waits_on_this_thread();

// For a thread that must not wait (a window's frame) and calls queries that
// read pages the usual way: while a scope lives on the thread, a page that
// is not in memory reads on it as `CapturedPages::ready` gives it, empty
// with its capture queued, and the scope keeps that it missed one. After
// the first miss, pages not in memory read empty without being queued, so
// that a walk over every page asks for one. What a query built while its
// scope missed a page may be wrong and is to be thrown away; gatherers that
// keep what they gathered (the drawn resources) do not keep it then.
// Scopes nest: a miss counts for every scope around it.
class NoWaitReads {
public:
    NoWaitReads();
    NoWaitReads(NoWaitReads const&) = delete;
    NoWaitReads& operator=(NoWaitReads const&) = delete;
    ~NoWaitReads();

    [[nodiscard]] bool missed() const { return m_missed; }
    // The first page missed; none when nothing was, or when what was
    // missed was not a page (a gatherer that another thread holds).
    [[nodiscard]] std::optional<std::uint32_t> missed_page() const { return m_page; }

    // Whether a scope lives on this thread.
    [[nodiscard]] static bool active();
    // Notes a miss in the scopes on this thread; nothing without one.
    static void note_miss(std::optional<std::size_t> page);
    // How many misses were noted on this thread, to tell whether a piece
    // of work missed something.
    [[nodiscard]] static std::uint64_t misses();

private:
    NoWaitReads* m_outer = nullptr;
    bool m_missed = false;
    std::optional<std::uint32_t> m_page;
};
} // namespace capture

// The captures of a document's pages, one entry per page, each read as a
// `CapturedPageRef`. Pages that the load captured are kept in a cache of
// at most `budget()` bytes (the most recently used ones) and captured again
// from the file when they are asked for after the cache let them go; their
// notes are those of their first capture, so that a page reads the same
// whenever it is asked for. Pages set by hand (`push_back`, `set`) stay in
// memory. Reading is safe from several threads at once.
class CapturedPages {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CapturedPageRef;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = CapturedPageRef;

        const_iterator() = default;
        const_iterator(CapturedPages const* pages, std::size_t index)
            : m_pages(pages)
            , m_index(index)
        {
        }
        CapturedPageRef operator*() const { return (*m_pages)[m_index]; }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto const before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const_iterator a, const_iterator b) { return a.m_index == b.m_index; }

    private:
        CapturedPages const* m_pages = nullptr;
        std::size_t m_index = 0;
    };

    CapturedPages();
    CapturedPages(CapturedPages&&) noexcept;
    CapturedPages& operator=(CapturedPages&&) noexcept;
    ~CapturedPages();

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const { return size() == 0; }
    // Empty for a page that was not captured and for an index past the end.
    [[nodiscard]] CapturedPageRef operator[](std::size_t page) const;
    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, size()}; }

    // The page for one expression that uses it, as a shared pointer; null
    // as `operator[]` is empty.
    [[nodiscard]] std::shared_ptr<CapturedPage const> at(std::size_t page) const;

    // For readers that must not wait, such as a window's frame: the page
    // when it is in memory (or some caller holds it), otherwise empty at
    // once. A page that must be captured again, or for the first time, is
    // then captured on the capture pool, the latest asked for first, and
    // `pending` is true until it has been filed; the notice set by
    // `set_ready_notice` is called then, from the worker. A page whose
    // capture finds nothing is not asked for again this way: `pending` is
    // false and the page reads as not captured. A reader that holds the
    // handle may pass the document to queries that read the page: they
    // find it without waiting.
    [[nodiscard]] CapturedPageRef ready(std::size_t page) const;
    [[nodiscard]] bool pending(std::size_t page) const;
    // Called after every capture made for `ready` (and for the capture
    // ahead of a reader) is filed, from the thread that made it, without
    // the cache's lock; it must not wait. Replaces the previous notice.
    void set_ready_notice(std::function<void()> notice);

    // The items that every captured page paints, counted from the pages'
    // first captures without capturing any page; nothing while some page
    // is left to its first request.
    [[nodiscard]] std::optional<std::uint64_t> painted_items() const;
    // Whether every captured page is in memory, so that a walk over every
    // page captures none.
    [[nodiscard]] bool every_page_in_memory() const;

    // Pages set by hand (fixtures, tools) stay in memory. `edit` keeps the
    // page in memory from then on and gives it to change in place (null
    // when it was not captured).
    void push_back(std::optional<CapturedPage> page);
    void set(std::size_t page, std::optional<CapturedPage> captured);
    [[nodiscard]] CapturedPage* edit(std::size_t page);
    // Changes whenever a page is set by hand; once any page was given out
    // to edit, which may change it at any time, every call gives a new
    // value. What is gathered from every page is gathered again when it
    // changes.
    [[nodiscard]] std::uint64_t version() const;

    // The bytes of captures the cache keeps at most, beyond the pages that
    // callers hold; a page larger than the budget is kept alone.
    [[nodiscard]] std::uint64_t budget() const;
    void set_budget(std::uint64_t bytes);
    // How many engine documents the capture ahead of a reader that goes
    // through the pages in order uses at most, and so how many pages it
    // captures at once; by default as many as the capture pool has workers.
    // Each of them holds a page tree and fonts of its own, which on a large
    // page tree cost tens of megabytes: a program that reads pages at a
    // person's pace needs few.
    void set_ahead_engines(std::uint32_t count);
    // Waits for the captures queued or running ahead of readers to end,
    // leaving the pages already captured; for an owner that keeps the
    // document past its use, to the process's end, so that no capture is
    // still running while the process's statics go.
    void stop_reading_ahead();
    // The bytes of the captures the cache holds now.
    [[nodiscard]] std::uint64_t resident_bytes() const;
    // How many pages were captured for the cache: by the load, and again or
    // for the first time since.
    [[nodiscard]] std::uint64_t captures() const;

    // For the load: the cache's state, behind a pointer so that the
    // document stays movable.
    [[nodiscard]] capture::CaptureCache& cache() { return *m_cache; }

private:
    // Shared with the jobs that capture pages ahead of a reader.
    std::shared_ptr<capture::CaptureCache> m_cache;
};

// Questions about captured operators (the stepper's, the inspector's, the
// form tree's). Page-addressed queries answer with nothing (false, or no
// result) when the page index is out of range, the page is not captured,
// the operator index is not below its operator count, or the operator at
// that position does not carry that exec index.
namespace capture {

using CapturedPages = core::CapturedPages;

// True when the operator exists and none of its items paints (also when it
// has no items).
[[nodiscard]] bool op_paints_nothing(CapturedPages const& pages, std::uint32_t page, std::uint32_t op);

// The exec index of the nearest operator after (`forward`) or before `op`
// that paints at least one item.
[[nodiscard]] std::optional<std::uint32_t> step_painting_op(
    CapturedPages const& pages, std::uint32_t page, std::uint32_t op, bool forward);

struct ExecRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(ExecRange, ExecRange) = default;
};

struct PaintOverlaps {
    // Operators whose painting this one paints over, the latest first; at
    // most 64.
    std::vector<SelectionTarget> under;
    // Operators that paint over this one, in paint order; at most 64.
    std::vector<SelectionTarget> over;
    // The part of the operator's area that no later painting covers, 0 to 1.
    double visible = 1;
    // The exec indices after the operator.
    ExecRange later;
};

inline constexpr std::size_t max_overlap_targets = 64;

[[nodiscard]] std::optional<PaintOverlaps> paint_overlaps(
    CapturedPages const& pages, std::uint32_t page, std::uint32_t op);

// The last question `form_ancestry` answered, and its answer: callers that
// walk operators in order ask once per run of operators in the same form.
struct FormAncestryCache {
    bool valid = false;
    std::optional<std::uint32_t> form;
    std::vector<std::uint32_t> chain;
};

// The forms around an operator whose innermost form is `form`, innermost
// first; never longer than the page's form count, so a damaged chain
// cannot loop.
[[nodiscard]] std::vector<std::uint32_t> const& form_ancestry(
    FormAncestryCache& cache, std::vector<CapturedForm> const& forms, std::optional<std::uint32_t> form);

// How a reader separates the texts of two glyphs that it reads one after the
// other, as text extractors do for producers that place words by moving the
// text position rather than by painting a space.
enum class GlyphBreak : std::uint8_t {
    // The second glyph continues the word of the first.
    None,
    // A word gap: the second glyph starts further along the line than a
    // fraction of the font size past the end of the first, or jumps back
    // before the start of the first.
    Word,
    // The second glyph stands on another line: its baseline lies off the
    // first's by half the font size or more.
    Line,
};

// The break between glyph items `before` and `after` read in that order;
// `None` when either is not a glyph or their geometry is unknown.
[[nodiscard]] GlyphBreak glyph_break(PaintItem const& before, PaintItem const& after);

} // namespace capture

// What `capture_page` needs of the load.
struct CaptureContext {
    // The load's cancel flag; may be null.
    std::atomic<bool> const* cancel = nullptr;
    // The engine's model of the document; null when the engine could not
    // open it. Used by one thread at a time.
    EngineDocument* engine = nullptr;
};

// Captures page `page` (zero-based) of the engine's page list. Nothing when
// the cancel flag is set as the call begins, when there is no engine model,
// or when the index is not below the engine's page count. Never fails
// otherwise: problems of the content become notes or the degraded reason.
[[nodiscard]] std::optional<CapturedPage> capture_page(CaptureContext const& context, std::uint64_t page);

} // namespace quorven::core
