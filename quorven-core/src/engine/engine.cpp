#include <quorven/core/engine.h>

#include "engine/engine_internal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace quorven::core {

namespace engine_detail {

namespace {

void session_warning(void* user, char const* message) noexcept
{
    static_cast<SessionState*>(user)->add_note(EngineNoteKind::Warning, message);
}

void session_error(void* user, char const* message) noexcept
{
    static_cast<SessionState*>(user)->add_note(EngineNoteKind::Error, message);
}

// The probe of this thread, if any (see FontRequestProbe).
thread_local FontRequestProbe* font_probe = nullptr;

// The engine's font resolvers. They supply no font, as the engine does when
// none is installed, and tell the thread's probe that they were asked.
fz_font* resolve_font(fz_context*, char const*, int, int, int) noexcept
{
    if (font_probe) {
        font_probe->record();
    }
    return nullptr;
}

fz_font* resolve_cjk_font(fz_context*, char const*, int, int) noexcept
{
    if (font_probe) {
        font_probe->record();
    }
    return nullptr;
}

fz_font* resolve_fallback_font(fz_context*, int, int, int, int, int) noexcept
{
    if (font_probe) {
        font_probe->record();
    }
    return nullptr;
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

int page_shim(fz_context* context, pdf_obj* page, PageShimOut* out, ShimError* error) noexcept
{
    fz_try(context)
    {
        // A page given by reference is named by it; a dictionary written
        // straight into /Kids has no number.
        if (pdf_is_indirect(context, page)) {
            out->num = pdf_to_num(context, page);
            out->generation = pdf_to_gen(context, page);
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

// What the page-tree walk reads of one node: its /Kids array (the node's
// own) and its length, and its object number for the cycle check (0 when
// the node is written straight into its parent).
struct NodeShimOut {
    pdf_obj* kids = nullptr;
    int length = 0;
    int num = 0;
    // The node's dictionary and its /Kids array as the document holds them
    // (null where they are not objects of their own).
    pdf_obj* dictionary = nullptr;
    pdf_obj* kids_array = nullptr;
};

int node_shim(fz_context* context, pdf_obj* node, NodeShimOut* out) noexcept
{
    fz_try(context)
    {
        out->kids = pdf_dict_get(context, node, PDF_NAME(Kids));
        out->length = pdf_array_len(context, out->kids);
        out->num = pdf_is_indirect(context, node) ? pdf_to_num(context, node) : 0;
        out->dictionary = pdf_resolve_indirect(context, node);
        out->kids_array = pdf_resolve_indirect(context, out->kids);
    }
    fz_catch(context)
    {
        return 1;
    }
    return 0;
}

// One kid of a page-tree node, classified as the engine's lookup by index
// classifies it: an intermediate node (with its /Count) or a page.
struct KidShimOut {
    pdf_obj* kid = nullptr;
    int is_node = 0;
    int count = 0;
};

int kid_shim(fz_context* context, pdf_obj* kids, int index, KidShimOut* out) noexcept
{
    fz_try(context)
    {
        pdf_obj* kid = pdf_array_get(context, kids, index);
        pdf_obj* type = pdf_dict_get(context, kid, PDF_NAME(Type));
        out->kid = kid;
        out->is_node = type ? pdf_name_eq(context, type, PDF_NAME(Pages))
                            : pdf_dict_get(context, kid, PDF_NAME(Kids)) != nullptr
                && pdf_dict_get(context, kid, PDF_NAME(MediaBox)) == nullptr;
        out->count = out->is_node ? pdf_dict_get_int(context, kid, PDF_NAME(Count)) : 1;
    }
    fz_catch(context)
    {
        return 1;
    }
    return 0;
}

int root_node_shim(fz_context* context, pdf_document* document, pdf_obj** out) noexcept
{
    fz_try(context)
    {
        *out = pdf_dict_getp(context, pdf_trailer(context, document), "Root/Pages");
    }
    fz_catch(context)
    {
        return 1;
    }
    return 0;
}

// The reference the catalog's /Pages entry holds (zeros when it holds none)
// and whether it resolves to a dictionary.
int page_tree_reference_shim(
    fz_context* context, pdf_document* document, int* out_num, int* out_generation, int* out_loads) noexcept
{
    fz_try(context)
    {
        pdf_obj* catalog = pdf_dict_get(context, pdf_trailer(context, document), PDF_NAME(Root));
        pdf_obj* pages = pdf_dict_get(context, catalog, PDF_NAME(Pages));
        if (pdf_is_indirect(context, pages)) {
            *out_num = pdf_to_num(context, pages);
            *out_generation = pdf_to_gen(context, pages);
            *out_loads = pdf_is_dict(context, pages);
        }
    }
    fz_catch(context)
    {
        return 1;
    }
    return 0;
}

// One node being walked. Its pages take the indices `base + s` for the
// positions s in [from, to) that it owns; `offset` is where the next kid's
// positions start and `claimed` the end of the positions its kids own so
// far (a negative /Count moves `offset` back, never `claimed`).
struct WalkFrame {
    pdf_obj* kids = nullptr;
    int length = 0;
    int next = 0;
    int num = 0;
    std::int64_t base = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t offset = 0;
    std::int64_t claimed = 0;
};

// The page objects by index exactly as the engine's lookup by index finds
// them, in one walk instead of one walk per page. The lookup skips a /Pages
// kid by its /Count and, once it goes into a kid, never comes back: so each
// kid owns the positions from where the kids before it stopped to its
// /Count, a page owns one, and positions a kid owns but does not hold are
// pages the engine cannot find. Nodes already on the path (cycles) and
// nodes without kids hold nothing, as for the engine. A budget of kid
// visits bounds a hostile tree that shares nodes.
//
// The nodes' dictionaries and /Kids arrays go to `nodes`, each a reference
// of ours: every page reads its inherited attributes through them, and a
// document that lets go of what it parsed would otherwise parse a flat
// tree's /Kids of every page again for each page.
std::vector<pdf_obj*> walk_page_tree(
    fz_context* context, pdf_document* document, int page_count, int object_count, std::vector<pdf_obj*>& nodes)
{
    std::vector<pdf_obj*> pages(static_cast<std::size_t>(std::max(page_count, 0)), nullptr);
    pdf_obj* root = nullptr;
    if (pages.empty() || root_node_shim(context, document, &root) != 0 || !root) {
        return {};
    }
    std::vector<char> on_path(static_cast<std::size_t>(std::max(object_count, 0)) + 1, 0);
    std::vector<WalkFrame> path;
    auto enter = [&](pdf_obj* node, std::int64_t base, std::int64_t from, std::int64_t to) {
        NodeShimOut out;
        if (node_shim(context, node, &out) != 0 || out.length <= 0) {
            return;
        }
        auto const slot = static_cast<std::size_t>(out.num);
        if (out.num > 0 && slot < on_path.size()) {
            if (on_path[slot]) {
                return;
            }
            on_path[slot] = 1;
        }
        for (pdf_obj* held : {out.dictionary, out.kids_array}) {
            if (held) {
                nodes.push_back(pdf_keep_obj(context, held));
            }
        }
        path.push_back(WalkFrame {out.kids, out.length, 0, out.num, base, from, to, 0, 0});
    };
    std::int64_t budget = 16 * static_cast<std::int64_t>(std::max(object_count, 0)) + 65536;
    enter(root, 0, 0, static_cast<std::int64_t>(pages.size()));
    while (!path.empty()) {
        WalkFrame& frame = path.back();
        KidShimOut kid;
        if (frame.next >= frame.length || frame.claimed >= frame.to || budget-- <= 0
            || kid_shim(context, frame.kids, frame.next++, &kid) != 0) {
            auto const slot = static_cast<std::size_t>(frame.num);
            if (frame.num > 0 && slot < on_path.size()) {
                on_path[slot] = 0;
            }
            path.pop_back();
            continue;
        }
        std::int64_t const end = frame.offset + kid.count;
        std::int64_t const low = std::max(frame.claimed, frame.from);
        std::int64_t const high = std::min(end, frame.to);
        std::int64_t const kid_base = frame.base + frame.offset;
        std::int64_t const kid_offset = frame.offset;
        frame.claimed = std::max(frame.claimed, end);
        frame.offset = end;
        if (low >= high) {
            continue;
        }
        if (kid.is_node) {
            // May grow `path`: `frame` is not used after this.
            enter(kid.kid, kid_base, low - kid_offset, high - kid_offset);
        } else {
            pages[static_cast<std::size_t>(kid_base)] = pdf_keep_obj(context, kid.kid);
        }
    }
    // Pages the engine cannot find at the end of the list are not listed.
    while (!pages.empty() && !pages.back()) {
        pages.pop_back();
    }
    return pages;
}

// Looks page `index` up in the engine's own page tree walk, which names
// what stops it (a cycle, a missing or malformed node).
int lookup_page_shim(fz_context* context, pdf_document* document, int index, ShimError* error) noexcept
{
    fz_try(context)
    {
        (void)pdf_lookup_page_obj(context, document, index);
    }
    fz_catch(context)
    {
        copy_caught(context, error);
        return error->code;
    }
    return 0;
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

pdf_obj* page_object(DocumentState const& state, std::uint32_t index) noexcept
{
    return index < state.pages.size() ? state.pages[index] : nullptr;
}

EngineFailure page_out_of_range()
{
    return EngineFailure {FZ_ERROR_GENERIC, "page index out of range"};
}

EngineFailure page_not_found(std::uint32_t index)
{
    return EngineFailure {FZ_ERROR_GENERIC, fmt::format("cannot find page {} in page tree", index)};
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

DocumentState::~DocumentState()
{
    if (document) {
        for (pdf_obj* page : pages) {
            pdf_drop_obj(context(), page);
        }
        for (pdf_obj* node : page_tree_nodes) {
            pdf_drop_obj(context(), node);
        }
        pdf_drop_document(context(), document);
    }
}

std::shared_ptr<SessionState> new_session()
{
    auto state = std::make_shared<SessionState>();
    // A context of its own, not a clone of a shared root: clones share the
    // engine's store of loaded resources, whose lookups compare keys of
    // every document in it and so read other threads' documents while they
    // change (a crash when eight loads capture their pages at once). A
    // session is used by one thread at a time, so it needs no locks either,
    // and its allocations do not wait for other threads'.
    state->context = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!state->context) {
        return nullptr;
    }
    fz_set_warning_callback(state->context, session_warning, state.get());
    fz_set_error_callback(state->context, session_error, state.get());
    fz_install_load_system_font_funcs(state->context, resolve_font, resolve_cjk_font, resolve_fallback_font);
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
    // The root's /Count can be set to billions by a hostile file; a page
    // list cannot hold more pages than the file has objects.
    state->pages = walk_page_tree(
        state->context(), document, std::min(page_count, object_count), object_count, state->page_tree_nodes);
    state->page_count = static_cast<std::uint32_t>(state->pages.size());
    state->object_count = static_cast<std::uint32_t>(std::max(object_count, 0));
    return state;
}

} // namespace

} // namespace engine_detail

std::string_view engine_error_text(EngineError error)
{
    switch (error) {
    case EngineError::Encrypted:
        return "the file needs a password other than the empty one";
    case EngineError::Invalid:
        return "the file could not be parsed";
    case EngineError::TooManyKeys:
        return "the file's dictionaries hold more keys than the renderer is given";
    }
    return "the file could not be parsed";
}

EngineNoteClass classify_engine_note(std::string_view message)
{
    // The engine's own texts (MuPDF 1.21): what it says when a font program
    // is of a kind it cannot read, and when image data fails to decode.
    static constexpr std::string_view unsupported_font[] = {
        "unknown font format",
        "unknown cid font type",
    };
    static constexpr std::string_view undecodable_image[] = {
        "jpeg error",
        "premature end of file in jpeg",
        "padding truncated image",
        "openjpeg error",
        "Failed to decode JPX image",
        "cannot decode jbig2 image",
        "cannot complete jbig2 image",
    };
    auto const starts = [message](std::string_view prefix) { return message.starts_with(prefix); };
    if (std::ranges::any_of(unsupported_font, starts)) {
        return EngineNoteClass::UnsupportedFont;
    }
    if (std::ranges::any_of(undecodable_image, starts)) {
        return EngineNoteClass::ImageDecodeFailure;
    }
    return EngineNoteClass::Other;
}

FontRequestProbe::FontRequestProbe()
    : m_outer(engine_detail::font_probe)
{
    engine_detail::font_probe = this;
}

FontRequestProbe::~FontRequestProbe()
{
    engine_detail::font_probe = m_outer;
}

std::string_view engine_error_word(EngineError error)
{
    switch (error) {
    case EngineError::Encrypted:
        return "encrypted";
    case EngineError::Invalid:
        return "invalid";
    case EngineError::TooManyKeys:
        return "too-many-keys";
    }
    return "invalid";
}

std::string_view engine_error_label(EngineError error)
{
    switch (error) {
    case EngineError::Encrypted:
        return "Encrypted";
    case EngineError::Invalid:
        return "Invalid";
    case EngineError::TooManyKeys:
        return "Too many keys";
    }
    return "Invalid";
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

std::uint32_t EngineDocument::object_count() const
{
    return m_state->object_count;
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
    pdf_obj* object = engine_detail::page_object(*m_state, index);
    if (!object) {
        return std::unexpected(engine_detail::page_not_found(index));
    }
    int const code = engine_detail::page_shim(m_state->context(), object, &out, &error);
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

std::string EngineDocument::page_lookup_failure(std::uint32_t index) const
{
    if (index < m_state->page_count) {
        return {};
    }
    std::lock_guard const lock(m_state->use_mutex);
    engine_detail::ShimError error;
    int const code = index > static_cast<std::uint32_t>(std::numeric_limits<int>::max())
        ? 0
        : engine_detail::lookup_page_shim(m_state->context(), m_state->document, static_cast<int>(index), &error);
    // What the engine said while looking is the answer, not a note for the
    // next caller.
    (void)take_session_notes(m_state->session.get());
    if (code != 0 && error.message[0] != '\0') {
        return error.message;
    }
    return fmt::format("the engine's page list ends after {} pages", m_state->page_count);
}

std::optional<EnginePageTreeRoot> EngineDocument::page_tree_root() const
{
    std::lock_guard const lock(m_state->use_mutex);
    int num = 0;
    int generation = 0;
    int loads = 0;
    int const code
        = engine_detail::page_tree_reference_shim(m_state->context(), m_state->document, &num, &generation, &loads);
    // The engine read the same entries when it counted the pages, so asking
    // again adds nothing to what the capture reports.
    (void)take_session_notes(m_state->session.get());
    if (code != 0 || num <= 0 || generation < 0 || generation > 65535) {
        return std::nullopt;
    }
    return EnginePageTreeRoot {{static_cast<std::uint32_t>(num), static_cast<std::uint16_t>(generation)}, loads != 0};
}

std::vector<EngineNote> EngineDocument::take_notes() const
{
    return take_session_notes(m_state->session.get());
}

void EngineDocument::release_cached() const
{
    std::lock_guard const lock(m_state->use_mutex);
    // Objects that something still holds (our page list, the engine's
    // store of loaded resources) stay.
    pdf_clear_xref(m_state->context(), m_state->document);
}

} // namespace quorven::core
