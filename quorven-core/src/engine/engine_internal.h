#pragma once

// What the engine module's files share: the states behind the public
// handles, and the rules for calling the engine. Only the engine module's
// files (those of src/engine/) include this header, because it brings in
// MuPDF.
//
// Every call into the engine that can throw goes through a shim: a small
// function whose locals are raw pointers, integers and char buffers only, so
// that the engine's longjmp never skips a C++ destructor. The shim returns
// the engine's error code (0 for success) and copies the message into a
// `ShimError`; its C++ caller builds the result value afterwards.

#include <quorven/core/engine.h>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace quorven::core::engine_detail {

struct ShimError {
    int code = 0;
    char message[256] = {};
};

// Copies the message of the error just caught; call only inside fz_catch.
void copy_caught(fz_context* context, ShimError* error) noexcept;

// One engine context of its own and the sink its warning and error callbacks
// append to. Dropping the state drops the context.
struct SessionState {
    fz_context* context = nullptr;
    std::mutex notes_mutex;
    std::vector<EngineNote> notes;

    SessionState() = default;
    SessionState(SessionState const&) = delete;
    SessionState& operator=(SessionState const&) = delete;
    ~SessionState();

    void add_note(EngineNoteKind kind, char const* message) noexcept;
};

// An open engine document. The members are dropped in the order the engine
// needs: the document first (in the destructor), then the session that owns
// its context, then the bytes the document's stream read from.
struct DocumentState {
    raw::SharedBytes bytes;
    std::shared_ptr<SessionState> session;
    pdf_document* document = nullptr;
    std::uint32_t page_count = 0;
    std::uint32_t object_count = 0;
    // The page objects by index, as the engine's page tree finds them (each
    // a reference of ours, dropped before the document), built once when the
    // document opens so that no page lookup walks /Kids again. Null where the
    // engine finds no page for an index.
    std::vector<pdf_obj*> pages;
    // The page tree's nodes above the pages (references of ours), which
    // stay parsed while the document lets go of other objects.
    std::vector<pdf_obj*> page_tree_nodes;
    // What the check of each drawn page's content streams found: the first
    // stream that decodes past the cap, or none.
    std::map<std::uint32_t, std::optional<raw::ObjRef>> content_past_cap;
    // Held by every public method that calls the engine with the document,
    // which the engine forbids two threads to use at once.
    std::mutex use_mutex;

    DocumentState() = default;
    DocumentState(DocumentState const&) = delete;
    DocumentState& operator=(DocumentState const&) = delete;
    ~DocumentState();

    [[nodiscard]] fz_context* context() const { return session->context; }
};

// The page object at `index`, or null when the engine finds no page there.
// The document keeps the object alive.
[[nodiscard]] pdf_obj* page_object(DocumentState const& state, std::uint32_t index) noexcept;

// The engine failure of an index outside the page list.
[[nodiscard]] EngineFailure page_out_of_range();

// The engine failure of an index in the page list where the engine's page
// tree holds no page.
[[nodiscard]] EngineFailure page_not_found(std::uint32_t index);

// A new session: an engine context of its own, with a store of its own and
// no locks, and the callbacks set to the session's sink. Null when the
// engine cannot allocate it.
[[nodiscard]] std::shared_ptr<SessionState> new_session();

} // namespace quorven::core::engine_detail
