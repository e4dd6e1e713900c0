#include <quorven/core/engine.h>

#include "engine_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace quorven::core {

namespace engine_detail {

namespace {

// The locks every context of the process shares (MuPDF's multi-threading
// rules: one root context with a locks structure, a clone per thread).
struct RootContext {
    std::array<std::mutex, FZ_LOCK_MAX> locks;
    fz_locks_context locks_context {};
    fz_context* context = nullptr;
    // Cloning reads the root's shared state; one clone at a time keeps that
    // simple.
    std::mutex clone_mutex;

    RootContext();
    RootContext(RootContext const&) = delete;
    RootContext& operator=(RootContext const&) = delete;
    // The root lives as long as the process: clones may still be dropped by
    // static destructors of other modules, so it is never dropped itself.
    ~RootContext() = default;
};

void lock_engine(void* user, int lock) noexcept
{
    static_cast<RootContext*>(user)->locks[static_cast<std::size_t>(lock)].lock();
}

void unlock_engine(void* user, int lock) noexcept
{
    static_cast<RootContext*>(user)->locks[static_cast<std::size_t>(lock)].unlock();
}

// The root itself runs no documents; whatever it might report is dropped so
// that it never reaches stderr.
void drop_message(void*, char const*) noexcept
{
}

void session_warning(void* user, char const* message) noexcept
{
    static_cast<SessionState*>(user)->add_note(EngineNoteKind::Warning, message);
}

void session_error(void* user, char const* message) noexcept
{
    static_cast<SessionState*>(user)->add_note(EngineNoteKind::Error, message);
}

RootContext::RootContext()
{
    locks_context.user = this;
    locks_context.lock = lock_engine;
    locks_context.unlock = unlock_engine;
    context = fz_new_context(nullptr, &locks_context, FZ_STORE_DEFAULT);
    if (context) {
        fz_set_warning_callback(context, drop_message, nullptr);
        fz_set_error_callback(context, drop_message, nullptr);
    }
}

RootContext& root_context()
{
    // Built once, on first use, by whichever thread asks first.
    static RootContext* root = new RootContext();
    return *root;
}

int open_shim(fz_context* context, unsigned char const* data, std::size_t size, pdf_document** out_document,
    int* out_needs_password, int* out_page_count, int* out_object_count, ShimError* error) noexcept
{
    fz_stream* stream = nullptr;
    pdf_document* document = nullptr;
    fz_var(stream);
    fz_var(document);
    fz_try(context)
    {
        stream = fz_open_memory(context, data, size);
        document = pdf_open_document_with_stream(context, stream);
        // The engine has already tried the empty password; this tells
        // whether it worked.
        *out_needs_password = pdf_needs_password(context, document);
        if (!*out_needs_password) {
            *out_page_count = pdf_count_pages(context, document);
            *out_object_count = pdf_xref_len(context, document);
        }
    }
    fz_always(context)
    {
        // The document holds its own reference to the stream.
        fz_drop_stream(context, stream);
    }
    fz_catch(context)
    {
        pdf_drop_document(context, document);
        copy_caught(context, error);
        return error->code;
    }
    *out_document = document;
    return 0;
}

struct PageShimOut {
    int num = 0;
    int generation = 0;
    int media_set = 0;
    float media[4] = {};
    int crop_set = 0;
    float crop[4] = {};
    int rotate = 0;
};

int page_shim(fz_context* context, pdf_document* document, int index, int page_tree_loaded, PageShimOut* out,
    ShimError* error) noexcept
{
    fz_try(context)
    {
        pdf_obj* page = pdf_lookup_page_obj(context, document, index);
        if (pdf_is_indirect(context, page)) {
            out->num = pdf_to_num(context, page);
            out->generation = pdf_to_gen(context, page);
        } else if (page_tree_loaded && pdf_obj_parent_num(context, page) > 0) {
            // The engine's page map gives the page object itself, which
            // knows its own number; a direct /Kids dictionary is never in the
            // map. An object in an object stream has generation 0 (its entry
            // keeps the index there instead).
            out->num = pdf_obj_parent_num(context, page);
            pdf_xref_entry const* entry = pdf_get_xref_entry(context, document, out->num);
            out->generation = entry && entry->type != 'o' ? entry->gen : 0;
        }
        fz_rect const media = pdf_to_rect(context, pdf_dict_get_inheritable(context, page, PDF_NAME(MediaBox)));
        if (!fz_is_empty_rect(media)) {
            out->media_set = 1;
            out->media[0] = media.x0;
            out->media[1] = media.y0;
            out->media[2] = media.x1;
            out->media[3] = media.y1;
        }
        fz_rect const crop = pdf_to_rect(context, pdf_dict_get_inheritable(context, page, PDF_NAME(CropBox)));
        if (!fz_is_empty_rect(crop)) {
            out->crop_set = 1;
            out->crop[0] = crop.x0;
            out->crop[1] = crop.y0;
            out->crop[2] = crop.x1;
            out->crop[3] = crop.y1;
        }
        out->rotate = pdf_to_int(context, pdf_dict_get_inheritable(context, page, PDF_NAME(Rotate)));
    }
    fz_catch(context)
    {
        copy_caught(context, error);
        return error->code;
    }
    return 0;
}

// Builds the engine's page map, so that looking a page up by index no longer
// walks /Kids (which made listing every page quadratic). 1 when the map was
// built; 0 when the engine could not build it from a damaged tree, which
// leaves it looking pages up by walking, as it always does then.
int load_page_tree_shim(fz_context* context, pdf_document* document) noexcept
{
    int loaded = 0;
    fz_var(loaded);
    fz_try(context)
    {
        pdf_load_page_tree(context, document);
        loaded = 1;
    }
    fz_catch(context)
    {
        loaded = 0;
    }
    return loaded;
}

// 1 when page `index` can be found in the page tree, 0 when the engine
// cannot find it.
int page_exists_shim(fz_context* context, pdf_document* document, int index) noexcept
{
    int found = 0;
    fz_var(found);
    fz_try(context)
    {
        found = pdf_lookup_page_obj(context, document, index) != nullptr ? 1 : 0;
    }
    fz_catch(context)
    {
        found = 0;
    }
    return found;
}

// The engine counts pages by the root's /Count, which a hostile file can set
// to billions. A page list cannot hold more pages than the file has objects,
// and the pages that the engine cannot find at the end of its list are not
// listed: the count is cut to the longest run of pages from the first that
// the engine finds (by halving, so a lie costs a few dozen lookups).
int plausible_page_count(fz_context* context, pdf_document* document, int counted, int object_count)
{
    int high = std::min(counted, std::max(object_count, 0));
    if (high <= 0 || page_exists_shim(context, document, high - 1)) {
        return std::max(high, 0);
    }
    // Invariant: page low - 1 exists (or low is 0), page high - 1 does not.
    int low = 0;
    while (high - low > 1) {
        int const middle = low + (high - low) / 2;
        if (page_exists_shim(context, document, middle - 1)) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

void flush_warnings_shim(fz_context* context) noexcept
{
    // Flushing only calls the warning callback, which cannot throw.
    fz_flush_warnings(context);
}

Rect rect_from(float const* corners)
{
    return normalised_rect(static_cast<double>(corners[0]), static_cast<double>(corners[1]),
        static_cast<double>(corners[2]), static_cast<double>(corners[3]));
}

} // namespace

EngineFailure page_out_of_range()
{
    return EngineFailure {FZ_ERROR_GENERIC, "page index out of range"};
}

void copy_caught(fz_context* context, ShimError* error) noexcept
{
    error->code = fz_caught(context);
    // A zero code would read as success; every caught error is a failure.
    if (error->code == 0) {
        error->code = FZ_ERROR_GENERIC;
    }
    char const* message = fz_caught_message(context);
    std::size_t const length = message ? std::min(std::strlen(message), sizeof error->message - 1) : 0;
    if (length > 0) {
        std::memcpy(error->message, message, length);
    }
    error->message[length] = '\0';
}

SessionState::~SessionState()
{
    fz_drop_context(context);
}

void SessionState::add_note(EngineNoteKind kind, char const* message) noexcept
{
    try {
        std::lock_guard const lock(notes_mutex);
        notes.push_back(EngineNote {kind, message ? std::string(message) : std::string()});
    } catch (...) {
        // Out of memory while recording a note: the note is lost, but no
        // exception may unwind through the engine's frames.
    }
}

namespace {

void drop_page_tree_shim(fz_context* context, pdf_document* document) noexcept
{
    fz_try(context)
    {
        pdf_drop_page_tree(context, document);
    }
    fz_catch(context)
    {
        // Dropping only frees memory; nothing is left to do.
    }
}

} // namespace

DocumentState::~DocumentState()
{
    if (document) {
        if (page_tree_loaded) {
            drop_page_tree_shim(context(), document);
        }
        pdf_drop_document(context(), document);
    }
}

std::shared_ptr<SessionState> new_session()
{
    RootContext& root = root_context();
    if (!root.context) {
        return nullptr;
    }
    auto state = std::make_shared<SessionState>();
    {
        std::lock_guard const lock(root.clone_mutex);
        state->context = fz_clone_context(root.context);
    }
    if (!state->context) {
        return nullptr;
    }
    fz_set_warning_callback(state->context, session_warning, state.get());
    fz_set_error_callback(state->context, session_error, state.get());
    return state;
}

namespace {

std::expected<std::unique_ptr<DocumentState>, EngineError> open_in(
    std::shared_ptr<SessionState> session, raw::SharedBytes bytes)
{
    if (!session || !bytes || bytes->empty()) {
        return std::unexpected(EngineError::Invalid);
    }
    auto state = std::make_unique<DocumentState>();
    state->bytes = std::move(bytes);
    state->session = std::move(session);
    pdf_document* document = nullptr;
    int needs_password = 0;
    int page_count = 0;
    int object_count = 0;
    ShimError error;
    int const code = open_shim(state->context(), state->bytes->data(), state->bytes->size(), &document, &needs_password,
        &page_count, &object_count, &error);
    // A failed open leaves no document to ask about its encryption, so any
    // failure is `Invalid`; the load asks the raw model about /Encrypt
    // before it asks the engine.
    if (code != 0) {
        return std::unexpected(EngineError::Invalid);
    }
    state->document = document;
    if (needs_password) {
        return std::unexpected(EngineError::Encrypted);
    }
    // FIXME: MuPDF 1.21's page map (pdf_load_page_tree) leaks page objects
    // that pdf_drop_page_tree and pdf_drop_document do not release
    // (LeakSanitizer sees it on every file), so it is not built and pages are
    // looked up by walking /Kids again. Map pages by object reference from
    // our own walk instead. When it is built, the map is sized by the root's
    // /Count, which a hostile file can set to billions: only a /Count up to
    // the number of objects is believed.
    constexpr bool build_page_map = false;
    if (build_page_map && page_count > 0 && page_count <= object_count) {
        state->page_tree_loaded = load_page_tree_shim(state->context(), document) != 0;
    }
    page_count = plausible_page_count(state->context(), document, page_count, object_count);
    state->page_count = static_cast<std::uint32_t>(std::max(page_count, 0));
    return state;
}

} // namespace

} // namespace engine_detail

std::string_view engine_error_text(EngineError error)
{
    switch (error) {
    case EngineError::Encrypted:
        return "encrypted documents are not supported";
    case EngineError::Invalid:
        return "the file could not be parsed";
    }
    return "the file could not be parsed";
}

std::string_view engine_error_word(EngineError error)
{
    switch (error) {
    case EngineError::Encrypted:
        return "encrypted";
    case EngineError::Invalid:
        return "invalid";
    }
    return "invalid";
}

EngineSession::EngineSession(std::shared_ptr<engine_detail::SessionState> state)
    : m_state(std::move(state))
{
}

EngineSession::EngineSession(EngineSession&&) noexcept = default;
EngineSession& EngineSession::operator=(EngineSession&&) noexcept = default;
EngineSession::~EngineSession() = default;

std::expected<EngineSession, EngineError> EngineSession::create()
{
    auto state = engine_detail::new_session();
    if (!state) {
        return std::unexpected(EngineError::Invalid);
    }
    return EngineSession(std::move(state));
}

std::expected<EngineDocument, EngineError> EngineSession::open(raw::SharedBytes bytes)
{
    auto state = engine_detail::open_in(m_state, std::move(bytes));
    if (!state) {
        return std::unexpected(state.error());
    }
    return EngineDocument(std::move(*state));
}

namespace {

std::vector<EngineNote> take_session_notes(engine_detail::SessionState* session)
{
    if (!session) {
        return {};
    }
    engine_detail::flush_warnings_shim(session->context);
    std::lock_guard const lock(session->notes_mutex);
    return std::exchange(session->notes, {});
}

} // namespace

std::vector<EngineNote> EngineSession::take_notes()
{
    return take_session_notes(m_state.get());
}

EngineDocument::EngineDocument(std::unique_ptr<engine_detail::DocumentState> state)
    : m_state(std::move(state))
{
}

EngineDocument::EngineDocument(EngineDocument&&) noexcept = default;
EngineDocument& EngineDocument::operator=(EngineDocument&&) noexcept = default;
EngineDocument::~EngineDocument() = default;

std::expected<EngineDocument, EngineError> EngineDocument::open(raw::SharedBytes bytes)
{
    auto state = engine_detail::open_in(engine_detail::new_session(), std::move(bytes));
    if (!state) {
        return std::unexpected(state.error());
    }
    return EngineDocument(std::move(*state));
}

std::uint32_t EngineDocument::page_count() const
{
    return m_state->page_count;
}

raw::SharedBytes const& EngineDocument::bytes() const
{
    return m_state->bytes;
}

std::expected<EnginePage, EngineFailure> EngineDocument::page(std::uint32_t index)
{
    if (index >= m_state->page_count) {
        return std::unexpected(engine_detail::page_out_of_range());
    }
    std::lock_guard const lock(m_state->use_mutex);
    engine_detail::PageShimOut out;
    engine_detail::ShimError error;
    int const code = engine_detail::page_shim(m_state->context(), m_state->document, static_cast<int>(index),
        m_state->page_tree_loaded ? 1 : 0, &out, &error);
    if (code != 0) {
        return std::unexpected(EngineFailure {code, error.message});
    }
    EnginePage page;
    if (out.num > 0 && out.generation >= 0 && out.generation <= 65535) {
        page.object = raw::ObjRef {static_cast<std::uint32_t>(out.num), static_cast<std::uint16_t>(out.generation)};
    }
    page.media_box = out.media_set ? engine_detail::rect_from(out.media) : us_letter;
    page.crop_box = out.crop_set ? engine_detail::rect_from(out.crop) : page.media_box;
    page.rotation = page_rotation(out.rotate);
    return page;
}

std::vector<EngineNote> EngineDocument::take_notes() const
{
    return take_session_notes(m_state->session.get());
}

} // namespace quorven::core
