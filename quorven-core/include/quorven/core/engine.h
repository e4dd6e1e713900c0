#pragma once

// The PDF engine's own model of a file, behind our own types. The engine must
// never be used by two threads at once through the same session or document,
// so every thread (every capture worker, every render worker) opens its own
// `EngineDocument` from the shared file bytes; a document may move between
// threads but is used by one at a time.
//
// Nothing the engine says reaches stderr: its warnings and errors are
// collected as `EngineNote`s in the session that the document belongs to,
// for the page capture, which reports the warnings of a page's run.

#include <quorven/core/page_box.h>
#include <quorven/raw/object.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core {

// Why the engine has no model of a file.
enum class EngineError : std::uint8_t {
    // The engine opened the file and needs a password that is not the
    // empty one.
    Encrypted,
    // Anything else: the engine could not parse the file or list its pages,
    // or ran out of memory.
    Invalid,
    // The file was not handed to the engine: its large dictionaries hold
    // more keys than the engine reads in time (too-many-dict-keys).
    TooManyKeys,
};

// "the file needs a password other than the empty one", "the file could not
// be parsed", "the file's dictionaries hold more keys than the renderer is
// given".
[[nodiscard]] std::string_view engine_error_text(EngineError error);
// "encrypted", "invalid", "too-many-keys": the word the command-line records
// use.
[[nodiscard]] std::string_view engine_error_word(EngineError error);
// "Encrypted", "Invalid", "Too many keys": the label the property rows and
// the desktop panels show.
[[nodiscard]] std::string_view engine_error_label(EngineError error);

enum class EngineNoteKind : std::uint8_t {
    Warning,
    Error,
};

// One message the engine reported while it worked. Repeated warnings arrive
// as one note with the engine's "... repeated N times" text.
struct EngineNote {
    EngineNoteKind kind = EngineNoteKind::Warning;
    std::string message;
    friend bool operator==(EngineNote const&, EngineNote const&) = default;
};

// What an engine note says, as far as callers act on it. The engine reports
// these only as free text, so they are told apart by its messages.
enum class EngineNoteClass : std::uint8_t {
    // A font program the renderer cannot use.
    UnsupportedFont,
    // Image data that cannot be decoded.
    ImageDecodeFailure,
    Other,
};

[[nodiscard]] EngineNoteClass classify_engine_note(std::string_view message);

// While one is alive on a thread, the engine's font resolver (which it asks
// when a font has no usable embedded program) supplies no font to documents
// drawn on that thread, and the probe records that it was asked. The engine
// then falls back to its built-in fonts all the same. Probes nest; the
// innermost one records.
class FontRequestProbe {
public:
    FontRequestProbe();
    FontRequestProbe(FontRequestProbe const&) = delete;
    FontRequestProbe& operator=(FontRequestProbe const&) = delete;
    ~FontRequestProbe();

    [[nodiscard]] bool asked() const { return m_asked; }
    void record() { m_asked = true; }

private:
    bool m_asked = false;
    FontRequestProbe* m_outer = nullptr;
};

// An engine failure during an operation on an open document: the engine's
// error code and message.
struct EngineFailure {
    int code = 0;
    std::string message;
};

// One page as the engine sees it.
struct EnginePage {
    // The page object, when the engine's page list names an indirect object.
    std::optional<raw::ObjRef> object;
    // The inherited /MediaBox, or US Letter when it is missing or empty.
    Rect media_box;
    // The inherited /CropBox, or the media box when it is missing or empty.
    // Not clipped to the media box.
    Rect crop_box;
    // The inherited /Rotate as `page_rotation` reads it.
    std::uint16_t rotation = 0;
};

// A page's boxes as the file declares them, for drawing: the inherited
// /MediaBox and /CropBox with their corners put in order, each absent when
// it is missing or not an array of four numbers.
struct EnginePageGeometry {
    std::optional<Rect> media_box;
    std::optional<Rect> crop_box;
    // The inherited /Rotate as `page_rotation` reads it.
    std::uint16_t rotation = 0;
};

// The work the engine's interpreter may do on one page, in units of one per
// operator it executes (in the page's content and in every form and
// appearance drawn from it), entering a form counting more. The page
// capture spends it over all its runs of a page, a drawing of the page on
// its one run. Content whose forms paint nothing would otherwise keep the
// engine busy for as long as the forms nest, with nothing to show for it;
// ordinary pages use a small fraction of it.
inline constexpr std::uint64_t engine_work_budget = 4'000'000;

// The catalog's /Pages entry as the engine reads the file.
struct EnginePageTreeRoot {
    // The object the entry names.
    raw::ObjRef reference;
    // Whether the engine reads a dictionary there.
    bool loads = false;
};

// How to draw a page into pixels.
struct EngineDrawRequest {
    // Page space (default user space, /UserUnit not applied) to pixels:
    // x' = a x + c y + e, y' = b x + d y + f for [a b c d e f].
    std::array<double, 6> page_to_pixel {1, 0, 0, 1, 0, 0};
    // Both 1 to 16384; the caller checks.
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    // Only pixels inside [x0, x1) by [y0, y1) are painted.
    std::array<std::int32_t, 4> clip {0, 0, 0, 0};
    // Straight red, green, blue and alpha from 0 to 1 that fill the image
    // before the page is drawn.
    std::array<float, 4> background {1, 1, 1, 1};
    // Draw the appearance streams of the page's annotations and widgets
    // after its content. The engine leaves out annotations whose /F has the
    // Hidden or the NoView bit, and those that optional content hides.
    bool annotations = true;
    // Read every thousand or so operators: once set, the drawing stops and
    // `EngineRaster::stopped` says so. May be null.
    std::atomic<bool> const* stop = nullptr;
};

// A drawn page.
struct EngineRaster {
    // Premultiplied red, green, blue and alpha, rows from the top, width × 4
    // bytes a row.
    std::vector<std::uint8_t> pixels;
    // Every pixel has alpha 255.
    bool opaque = false;
    // Set when the engine stopped before it had drawn everything; the pixels
    // hold what it drew until then.
    std::optional<EngineFailure> failure;
    // The drawing was stopped because it reached `engine_work_budget`; the
    // pixels hold what was drawn until then, which may be nothing.
    bool budget_spent = false;
    // The drawing was stopped by the request's `stop` flag.
    bool stopped = false;
    // The first of the page's content streams whose decoded data runs past
    // `raw::max_decoded_size`, as the capture cuts it; the page is then not
    // drawn at all, since the engine would decode every byte of it.
    std::optional<raw::ObjRef> content_past_cap;
};

namespace engine_detail {
struct SessionState;
struct DocumentState;
} // namespace engine_detail

class EngineDocument;

// One engine context of its own (not shared with other sessions) with its
// note sink. A session and every document opened through it belong together:
// use them from one thread at a time.
class EngineSession {
public:
    // Fails (`Invalid`) only when the engine cannot allocate a context.
    [[nodiscard]] static std::expected<EngineSession, EngineError> create();

    EngineSession(EngineSession&&) noexcept;
    EngineSession& operator=(EngineSession&&) noexcept;
    ~EngineSession();

    // Opens the engine's document of `bytes`, keeping a reference to them so
    // that they outlive it. `Encrypted` when the engine reads the file but
    // the empty password does not open it; `Invalid` for empty bytes and
    // every other failure, including an encryption the engine rejects and a
    // page list that cannot be counted. The document keeps the session's context
    // alive, but shares it: use both from the same thread.
    [[nodiscard]] std::expected<EngineDocument, EngineError> open(raw::SharedBytes bytes);

    // The notes collected so far (after flushing the engine's buffered
    // repeats), oldest first; the sink is emptied.
    [[nodiscard]] std::vector<EngineNote> take_notes();

private:
    explicit EngineSession(std::shared_ptr<engine_detail::SessionState> state);
    std::shared_ptr<engine_detail::SessionState> m_state;
};

// The engine's document of one file. Move-only. The methods above
// `state()` take the document's own lock, so one document may be shared by
// threads that read and draw its pages; they then take turns.
class EngineDocument {
public:
    // Opens `bytes` in a session of its own, so that the document can be
    // handed to another thread on its own. Errors as `EngineSession::open`.
    [[nodiscard]] static std::expected<EngineDocument, EngineError> open(raw::SharedBytes bytes);

    EngineDocument(EngineDocument&&) noexcept;
    EngineDocument& operator=(EngineDocument&&) noexcept;
    ~EngineDocument();

    // The number of pages of the engine's page list, counted at open. A
    // /Count larger than the file's object count, or pages at the end of the
    // list that the engine cannot find, are not counted.
    [[nodiscard]] std::uint32_t page_count() const;
    // The length of the engine's object table, counted at open.
    [[nodiscard]] std::uint32_t object_count() const;
    // The file bytes the document reads.
    [[nodiscard]] raw::SharedBytes const& bytes() const;

    // Page `index` (zero-based) of the engine's page list. An index outside
    // it, or an engine failure while reading the page, gives the failure.
    [[nodiscard]] std::expected<EnginePage, EngineFailure> page(std::uint32_t index);

    // The boxes of page `index` for drawing; fails as `page`.
    [[nodiscard]] std::expected<EnginePageGeometry, EngineFailure> page_geometry(std::uint32_t index) const;

    // Draws page `index`. Fails only for an index outside the page list;
    // a page that the engine cannot load or draw completely gives the
    // background with whatever was drawn, and the failure noted in the
    // raster. The content, the annotations and the widgets together stop at
    // `engine_work_budget`, which the raster notes as well. A page with a
    // content stream that decodes past `raw::max_decoded_size` is not drawn
    // (the raster names the stream): finding that out decodes the streams
    // whose filters could make them that long, without keeping their data,
    // once per page. Memory: width × height × 4 bytes for the pixels.
    [[nodiscard]] std::expected<EngineRaster, EngineFailure> draw_page(
        std::uint32_t index, EngineDrawRequest const& request) const;

    // Why page `index` of the file's page tree is not in the page list: the
    // engine's own message when its page tree walk fails to reach the page
    // (a cycle, a node it cannot read), else that the list ends before it.
    // Empty for an index inside the list.
    [[nodiscard]] std::string page_lookup_failure(std::uint32_t index) const;

    // The catalog's /Pages entry: the trailer's /Root, then its /Pages, as
    // the engine read them to count the pages. Nothing when there is no
    // catalog, no /Pages, or a /Pages that is not a reference (or names an
    // object number or generation outside what references can hold).
    [[nodiscard]] std::optional<EnginePageTreeRoot> page_tree_root() const;

    // The notes of the document's session, as `EngineSession::take_notes`.
    [[nodiscard]] std::vector<EngineNote> take_notes() const;

    // Lets go of the objects the engine parsed for earlier pages that
    // nothing else holds. Later pages parse them again from the bytes when
    // they need them, so what they read is the same.
    void release_cached() const;

    // For the engine module's own sibling files.
    [[nodiscard]] engine_detail::DocumentState& state() { return *m_state; }

private:
    friend class EngineSession;
    explicit EngineDocument(std::unique_ptr<engine_detail::DocumentState> state);
    std::unique_ptr<engine_detail::DocumentState> m_state;
};

} // namespace quorven::core
