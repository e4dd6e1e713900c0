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
};

// "encrypted documents are not supported", "the file could not be parsed".
[[nodiscard]] std::string_view engine_error_text(EngineError error);
// "encrypted", "invalid": the word the command-line records use.
[[nodiscard]] std::string_view engine_error_word(EngineError error);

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

namespace engine_detail {
struct SessionState;
struct DocumentState;
} // namespace engine_detail

class EngineDocument;

// One engine context (a clone of the process-wide root context) with its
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

// The engine's document of one file. Move-only; not for simultaneous use.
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
    // The file bytes the document reads.
    [[nodiscard]] raw::SharedBytes const& bytes() const;

    // Page `index` (zero-based) of the engine's page list. An index outside
    // it, or an engine failure while reading the page, gives the failure.
    [[nodiscard]] std::expected<EnginePage, EngineFailure> page(std::uint32_t index);

    // The notes of the document's session, as `EngineSession::take_notes`.
    [[nodiscard]] std::vector<EngineNote> take_notes();

    // For the engine module's own sibling files.
    [[nodiscard]] engine_detail::DocumentState& state() { return *m_state; }

private:
    friend class EngineSession;
    explicit EngineDocument(std::unique_ptr<engine_detail::DocumentState> state);
    std::unique_ptr<engine_detail::DocumentState> m_state;
};

} // namespace quorven::core
