#include <quorven/core/document.h>

#include "capture/cache.h"
#include "capture/pool.h"
#include "tags/analyze.h"
#include "tags/read.h"

#include <quorven/core/format.h>
#include <quorven/core/memory.h>
#include <quorven/core/page_tree.h>
#include <quorven/core/tree.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <latch>
#include <optional>
#include <unordered_map>

namespace quorven::core {
namespace {

// Every reference inside `value`, at any depth. Containers give back the
// room they grew beyond their items on the way, since the table keeps them
// as long as the document.
void collect_references(raw::ObjectValue& value, std::vector<ObjRef>& targets)
{
    // An explicit stack: values nest up to the parser's depth limit, and a
    // recursion per level is not needed.
    std::vector<raw::ObjectValue*> pending {&value};
    auto const take_entries = [&pending](std::vector<raw::DictEntry>& entries) {
        entries.shrink_to_fit();
        for (auto& entry : entries) {
            pending.push_back(&entry.value.value);
        }
    };
    while (!pending.empty()) {
        raw::ObjectValue* current = pending.back();
        pending.pop_back();
        if (auto const* reference = std::get_if<ObjRef>(current)) {
            targets.push_back(*reference);
        } else if (auto* array = std::get_if<raw::Array>(current)) {
            array->shrink_to_fit();
            for (auto& item : *array) {
                pending.push_back(&item.value);
            }
        } else if (auto* dict = std::get_if<raw::Dict>(current)) {
            take_entries(dict->entries);
        } else if (auto* stream = raw::stream_of(*current)) {
            take_entries(stream->dict.entries);
        }
    }
}

// The table of every live object, from the objects the raw load read
// already and, for the others, read now; with who refers to whom for a whole
// load only, since no other reads the references.
ObjectTable build_object_table(raw::RawDocument const& raw, std::map<ObjRef, raw::IndirectObject> read, LoadDepth depth)
{
    ObjectTable table;
    if (raw.revisions.empty()) {
        return table;
    }
    std::uint64_t const newest = raw.revisions.size() - 1;
    // (target, referrer) pairs, gathered per object and sorted afterwards,
    // so that both maps fill in order.
    std::vector<std::pair<ObjRef, ObjRef>> links;
    std::vector<ObjRef> targets;
    // The live objects in reference order: what the pass read, and what it
    // did not read parsed afresh; the pass's other objects are dropped.
    std::vector<std::pair<ObjRef, raw::IndirectObject>> entries;
    auto next = read.begin();
    for (ObjRef const reference : raw::document::live_object_refs(raw)) {
        while (next != read.end() && next->first < reference) {
            ++next;
        }
        if (next != read.end() && next->first == reference) {
            entries.emplace_back(reference, std::move(next->second));
            ++next;
        } else if (auto fresh = raw::document::get_object(raw, reference.num, reference.generation, newest)) {
            entries.emplace_back(reference, std::move(*fresh));
        } else {
            continue;
        }
        if (depth == LoadDepth::Whole) {
            targets.clear();
            collect_references(entries.back().second.object.value, targets);
            for (ObjRef const target : targets) {
                links.emplace_back(target, reference);
            }
        }
    }
    read.clear();
    table.objects = FlatMap<ObjRef, raw::IndirectObject>::from_entries(std::move(entries));
    table.set_references(std::move(links));
    return table;
}

// The page tree's root, /Root then /Pages, as references.
std::optional<ObjRef> page_tree_root(raw::RawDocument const& raw)
{
    auto const& trailer = raw.revisions.back().trailer;
    if (!trailer) {
        return std::nullopt;
    }
    raw::Object const* root = trailer->get("Root");
    if (!root || !root->as_reference()) {
        return std::nullopt;
    }
    auto const catalog = raw::document::get_object(
        raw, root->as_reference()->num, root->as_reference()->generation, raw.revisions.size() - 1);
    if (!catalog) {
        return std::nullopt;
    }
    raw::Dict const* dict = catalog->object.as_dict();
    if (!dict && catalog->object.as_stream()) {
        dict = &catalog->object.as_stream()->dict;
    }
    if (!dict) {
        return std::nullopt;
    }
    raw::Object const* pages = raw::object::dict_get(*dict, "Pages");
    if (!pages || !pages->as_reference()) {
        return std::nullopt;
    }
    return *pages->as_reference();
}

PageInfo page_from_walk(RawPage const& walked)
{
    PageInfo page;
    page.boxes = walked.boxes;
    page.user_unit = walked.user_unit;
    page.object = walked.object;
    page.resources_owner = walked.resources_owner;
    page.rotation = walked.rotation;
    return page;
}

PageInfo page_from_engine(EnginePage const& engine_page)
{
    // The engine's rectangles are normalised already.
    PageInfo page;
    page.boxes
        = {{engine_page.media_box, BoxOwn {}, BoxKind::MediaBox}, {engine_page.crop_box, BoxOwn {}, BoxKind::CropBox}};
    page.rotation = engine_page.rotation;
    return page;
}

// The page list. With an engine document its page list decides the pages
// and their order, since captures and renders go through it; each engine
// page takes the walked page with the same page object (by index only when
// the engine cannot name the object), so that boxes and captures stay with
// the right page even when the two disagree. Walked pages that no engine
// page claimed follow, uncaptured, so that no page of the tree goes missing.
std::vector<PageInfo> build_page_list(std::vector<RawPage> const& walked, EngineDocument* engine)
{
    std::vector<PageInfo> pages;
    pages.reserve(std::max<std::size_t>(walked.size(), engine ? engine->page_count() : 0));
    if (!engine) {
        for (auto const& page : walked) {
            pages.push_back(page_from_walk(page));
        }
    } else {
        std::map<ObjRef, std::size_t> walked_by_object;
        for (std::size_t i = walked.size(); i-- > 0;) {
            walked_by_object[walked[i].object] = i;
        }
        std::vector<bool> claimed(walked.size(), false);
        std::uint32_t const count = engine->page_count();
        for (std::uint32_t k = 0; k < count; ++k) {
            auto const engine_page = engine->page(k);
            std::optional<std::size_t> match;
            if (engine_page && engine_page->object) {
                if (auto const found = walked_by_object.find(*engine_page->object); found != walked_by_object.end()) {
                    match = found->second;
                }
            } else if (k < walked.size()) {
                match = k;
            }
            if (match && !claimed[*match]) {
                claimed[*match] = true;
                pages.push_back(page_from_walk(walked[*match]));
            } else if (engine_page) {
                pages.push_back(page_from_engine(*engine_page));
            } else {
                pages.push_back(page_from_engine(EnginePage {}));
            }
        }
        for (std::size_t i = 0; i < walked.size(); ++i) {
            if (!claimed[i]) {
                pages.push_back(page_from_walk(walked[i]));
            }
        }
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        PageInfo& page = pages[i];
        page.index = static_cast<std::uint32_t>(i);
        auto first_rect = [&](BoxKind kind) {
            auto const found = std::ranges::find(page.boxes, kind, &PageBox::kind);
            return found == page.boxes.end() ? Rect {} : found->rect;
        };
        page.media_box = first_rect(BoxKind::MediaBox);
        page.crop_box = first_rect(BoxKind::CropBox);
    }
    return pages;
}

Diagnostic load_finding(LoadFindingKind kind, Severity severity, std::string message, raw::Span span = {},
    std::optional<ObjRef> object = std::nullopt)
{
    return Diagnostic {kind, raw::payload::None {}, severity, std::move(message), span, object};
}

Diagnostic from_raw(raw::RawDiagnostic const& finding, ObjectTable const& objects)
{
    Diagnostic diagnostic = diagnostic_of(finding);
    if (!diagnostic.object) {
        diagnostic.object = objects.object_at_offset(finding.span.start);
    }
    return diagnostic;
}

// Where an object of the table lies in the file, for diagnostics about it.
std::pair<raw::Span, std::optional<ObjRef>> object_place(ObjectTable const& objects, std::optional<ObjRef> reference)
{
    if (!reference) {
        return {{}, std::nullopt};
    }
    auto const found = objects.objects.find(*reference);
    if (found == objects.objects.end()) {
        return {{}, std::nullopt};
    }
    return {found->second.span, *reference};
}

std::string_view root_fault_text(RootFault fault)
{
    static_assert(max_root_reference_chain == 32, "the text names the limit");
    switch (fault) {
    case RootFault::NotFound:
        return "is not in the file";
    case RootFault::NotDictionary:
        return "is not a dictionary";
    case RootFault::ReferenceCycle:
        return "leads into a cycle of references";
    case RootFault::ReferenceChainTooLong:
        return "starts a chain of more than 32 references";
    }
    return "is not a dictionary";
}

// What the raw reader has of a page tree root that the walk could not read
// through the cross-reference sections: its page tree as the file body holds
// it, when the body holds the root outside every section.
struct BodyRoot {
    raw::Span span;
    std::uint64_t pages = 0;
};

std::optional<BodyRoot> body_root(raw::RawDocument const& raw, ObjRef root)
{
    auto const object = raw::document::get_body_object(raw, root);
    if (!object) {
        return std::nullopt;
    }
    auto const pages = count_pages_with_body(raw, root);
    if (!pages) {
        return std::nullopt;
    }
    return BodyRoot {object->span, *pages};
}

std::string page_tree_text(std::uint64_t pages, EngineDocument const* engine)
{
    std::string text = fmt::format("a page tree of {} {}", pages, plural(pages, "page", "pages"));
    if (engine) {
        text += fmt::format(" where the engine found {}", engine->page_count());
    }
    return text;
}

// Whether the engine's catalog names `root` as its /Pages and reads nothing
// there.
bool engine_cannot_load(EngineDocument const* engine, ObjRef root)
{
    if (!engine) {
        return false;
    }
    auto const named = engine->page_tree_root();
    return named && named->reference == root && !named->loads;
}

// The page tree the raw reader finds no catalog for, when the engine's
// catalog names a /Pages that the engine cannot read: what is true of it,
// and what the raw reader has there. Nothing when the engine has no such
// catalog (the file has no page tree that either side can name).
std::optional<Diagnostic> engine_root_unreadable(
    raw::RawDocument const& raw, EngineDocument const* engine, ObjectTable const& objects)
{
    auto const named = engine ? engine->page_tree_root() : std::nullopt;
    if (!named || named->loads) {
        return std::nullopt;
    }
    std::string const root = raw::object::write_reference(named->reference);
    std::string message = fmt::format("the catalog's /Pages {} resolves to nothing the engine can load", root);
    auto [span, object] = object_place(objects, named->reference);
    if (auto const found = objects.objects.find(named->reference); found != objects.objects.end()) {
        if (auto const pages = count_pages_with_body(raw, named->reference)) {
            message += fmt::format("; the raw reader reads {} at offset {}, {}", root, found->second.span.start,
                page_tree_text(*pages, engine));
        }
    } else if (auto const body = body_root(raw, named->reference)) {
        message += fmt::format("; the file body has {} at offset {}, outside every xref section, {}", root,
            body->span.start, page_tree_text(body->pages, engine));
        span = body->span;
    }
    return load_finding(LoadFindingKind::PageTreeMissing, Severity::Error, std::move(message), span, object);
}

void add_page_tree_diagnostics(std::vector<Diagnostic>& diagnostics, std::vector<PageTreeIssue> const& issues,
    raw::RawDocument const& raw, EngineDocument const* engine, ObjectTable const& objects)
{
    for (auto const& issue : issues) {
        switch (issue.kind) {
        case PageTreeIssueKind::Missing:
            if (auto named = engine_root_unreadable(raw, engine, objects)) {
                diagnostics.push_back(std::move(*named));
            } else {
                diagnostics.push_back(
                    load_finding(LoadFindingKind::PageTreeMissing, Severity::Error, "the catalog has no /Pages tree"));
            }
            break;
        case PageTreeIssueKind::BadKid: {
            auto const [span, object] = object_place(objects, issue.node);
            diagnostics.push_back(load_finding(LoadFindingKind::PageTreeBadKid, Severity::Error,
                fmt::format("/Kids of {} has an entry that is not a page node or loops back",
                    raw::object::write_reference(issue.node)),
                span, object));
            break;
        }
        case PageTreeIssueKind::TooDeep:
            diagnostics.push_back(load_finding(
                LoadFindingKind::PageTreeTooDeep, Severity::Error, "the page tree is nested too deeply to follow"));
            break;
        case PageTreeIssueKind::RootUnreadable: {
            // The catalog names a tree, but there is none to walk: the same
            // code as no tree at all, with the reason.
            auto [span, object] = object_place(objects, issue.node);
            std::string const root = raw::object::write_reference(issue.node);
            std::string message = fmt::format("the catalog's /Pages {} {}", root, root_fault_text(issue.root_fault));
            // A root that no section locates may still be in the file: the
            // body has it where a reader that rebuilds the table finds it.
            if (issue.root_fault == RootFault::NotFound) {
                if (auto const body = body_root(raw, issue.node)) {
                    message = fmt::format("the catalog's /Pages {} {}; the file body has {} at offset {}, {}", root,
                        engine_cannot_load(engine, issue.node)
                            ? "resolves to nothing the engine can load, as no xref section lists it"
                            : "is in no xref section",
                        root, body->span.start, page_tree_text(body->pages, engine));
                    span = body->span;
                }
            }
            diagnostics.push_back(
                load_finding(LoadFindingKind::PageTreeMissing, Severity::Error, std::move(message), span, object));
            break;
        }
        }
    }
}

void add_box_diagnostics(
    std::vector<Diagnostic>& diagnostics, std::vector<PageInfo> const& pages, ObjectTable const& objects)
{
    for (auto const& page : pages) {
        for (BoxKind const kind : boxes_outside_media_box(page.boxes, page.media_box)) {
            auto const box = std::ranges::find(page.boxes, kind, &PageBox::kind);
            auto const [span, object] = object_place(objects, page.object);
            Diagnostic diagnostic = load_finding(LoadFindingKind::BoxOutsideMediabox, Severity::Warning,
                fmt::format("{} of Page {} {} extends outside its MediaBox {}", box_kind_name(kind), page.index + 1,
                    format_rect(box->rect), format_rect(page.media_box)),
                span, object);
            diagnostic.payload = BoxOutsideMediaBox {page.index, kind};
            diagnostics.push_back(std::move(diagnostic));
        }
    }
}

// Content streams and images whose decoded data reaches the decode cap.
// What a page's capture cut is reported as it stands; the images a page
// draws are decoded by the raw reader, once per image in the document, on
// the first page that draws them.
void add_decode_cap_diagnostics(Document& document)
{
    static_assert(raw::max_decoded_size == 268435456, "the messages name the cap");
    constexpr std::string_view reached = "decoded data reached the 268435456-byte cap";
    std::set<ObjRef> checked;
    capture::CaptureCache const& cache = document.captured.cache();
    for (std::size_t page = 0; page < cache.slots.size(); ++page) {
        auto const& slot = cache.slots[page];
        if (!slot.captured || !slot.reported) {
            continue;
        }
        auto add = [&](std::string message, std::optional<ObjRef> reference) {
            auto const [span, object] = object_place(document.objects, reference);
            document.diagnostics.push_back(
                load_finding(LoadFindingKind::StreamDecodeCapped, Severity::Warning, std::move(message), span, object));
        };
        std::string const where = fmt::format("Page {}", std::uint64_t {page} + 1);
        for (auto const& capped : slot.reported->capped) {
            std::string const stream = capped.object ? raw::object::write_reference(*capped.object) : "(direct)";
            if (capped.form) {
                add(fmt::format("the content of form {} ({}) drawn on {}: {}; the rest was not read", *capped.form,
                        stream, where, reached),
                    capped.object);
            } else {
                add(fmt::format("content stream {} of {}: {}; the rest was not read", stream, where, reached),
                    capped.object);
            }
        }
        for (ObjRef const image : slot.reported->images) {
            if (checked.insert(image).second && raw::document::decode_reaches_cap(document.raw, image)) {
                add(fmt::format("image {} drawn on {}: {}", raw::object::write_reference(image), where, reached),
                    image);
            }
        }
    }
}

// What the capture of each page found wrong with its content operators,
// reported on the page object.
void add_page_content_diagnostics(Document& document)
{
    capture::CaptureCache const& cache = document.captured.cache();
    for (std::size_t page = 0; page < cache.slots.size() && page < document.pages.size(); ++page) {
        auto const& slot = cache.slots[page];
        if (!slot.captured || !slot.reported) {
            continue;
        }
        auto const [span, object] = object_place(document.objects, document.pages[page].object);
        std::uint64_t const shown = std::uint64_t {page} + 1;
        for (auto const& stopped : slot.reported->stopped) {
            std::string const stream
                = stopped.object ? raw::object::write_reference(*stopped.object) : std::string("(direct)");
            document.diagnostics.push_back(load_finding(LoadFindingKind::ContentStreamDamaged, Severity::Warning,
                fmt::format("content stream {} of page {} is damaged after {} decoded bytes: the page shows what "
                            "comes before, and the rest of the stream is lost",
                    stream, shown, stopped.decoded),
                span, object));
        }
        for (auto const& bmc : slot.reported->bmc_with_properties) {
            std::string message = fmt::format(
                "operator {} on page {} is BMC /{} given the property list {}, which only BDC takes; readers ignore "
                "the list",
                bmc.op, shown, bmc.tag, bmc.properties);
            if (bmc.mcid) {
                message += fmt::format(", so MCID {} marks no content", *bmc.mcid);
            }
            document.diagnostics.push_back(
                load_finding(LoadFindingKind::BmcWithProperties, Severity::Warning, std::move(message), span, object));
        }
    }
}

// The cached navigation trees of a large document, built in parallel as
// jobs of the capture pool while the load waits; without the pool (or on one
// of its own workers, which must not wait for the others) by the platform's
// work-stealing pool instead.
void build_trees_ahead(Document const& document)
{
    capture::CapturePool* pool = capture::capture_pool();
    if (!pool || pool->worker_index()) {
        build_cached_trees(document);
        return;
    }
    constexpr std::array trees {TreeKind::Tree::Objects, TreeKind::Tree::Tags, TreeKind::Tree::Resources};
    std::latch done(trees.size());
    for (auto const tree : trees) {
        pool->enqueue([&document, &done, tree]() noexcept {
            try {
                fill_tree_cache(document, tree);
            } catch (...) {
                // Out of memory: the tree is built on its first request.
            }
            done.count_down();
        });
    }
    done.wait();
}

// Why the file stays away from the engine: an encryption that the empty
// user password does not open (neither side then reads its content), or a
// dictionary whose keys would keep the engine parsing for longer than a
// load may take.
std::optional<EngineError> engine_refusal(raw::RawDocument const& raw)
{
    if (raw.encrypt && !raw.decryption) {
        return EngineError::Encrypted;
    }
    if (std::ranges::find(raw.diagnostics, raw::RawDiagnosticKind::TooManyDictKeys, &raw::RawDiagnostic::kind)
        != raw.diagnostics.end()) {
        return EngineError::TooManyKeys;
    }
    return std::nullopt;
}

bool cancelled(LoadProgress const& progress)
{
    return progress.cancel && progress.cancel->load();
}

} // namespace

ObjectTable::ObjectTable()
    : m_offset_index(std::make_unique<OffsetIndex>())
{
}

std::span<ObjRef const> ObjectTable::referrers_of(ObjRef target) const
{
    auto const [first, last] = std::ranges::equal_range(m_targets, target);
    auto const start = static_cast<std::size_t>(first - m_targets.begin());
    return std::span<ObjRef const>(m_referrers).subspan(start, static_cast<std::size_t>(last - first));
}

void ObjectTable::set_references(std::vector<std::pair<ObjRef, ObjRef>> links)
{
    std::ranges::sort(links);
    auto const repeated = std::ranges::unique(links);
    links.erase(repeated.begin(), repeated.end());
    m_targets.clear();
    m_referrers.clear();
    m_targets.reserve(links.size());
    m_referrers.reserve(links.size());
    for (auto const& [target, referrer] : links) {
        m_targets.push_back(target);
        m_referrers.push_back(referrer);
    }
}

std::optional<ObjRef> ObjectTable::object_at_offset(std::uint64_t offset) const
{
    OffsetIndex& index = *m_offset_index;
    std::call_once(index.built, [&] {
        for (auto const& [reference, object] : objects) {
            if (std::holds_alternative<raw::InFile>(object.location)) {
                index.entries.push_back({object.span.start, object.span.end, reference});
            }
        }
        std::ranges::sort(index.entries, [](OffsetEntry const& a, OffsetEntry const& b) {
            return a.start != b.start ? a.start < b.start : a.reference < b.reference;
        });
        index.running_end.reserve(index.entries.size());
        std::uint64_t running = 0;
        for (auto const& entry : index.entries) {
            running = std::max(running, entry.end);
            index.running_end.push_back(running);
        }
    });
    auto const after = std::ranges::upper_bound(index.entries, offset, std::less {}, &OffsetEntry::start);
    std::optional<ObjRef> best;
    for (auto i = static_cast<std::size_t>(after - index.entries.begin()); i-- > 0;) {
        if (index.running_end[i] <= offset) {
            break;
        }
        if (index.entries[i].end > offset && (!best || index.entries[i].reference < *best)) {
            best = index.entries[i].reference;
        }
    }
    return best;
}

std::string load_error_text(LoadError const& error)
{
    return std::holds_alternative<LoadNotPdf>(error) ? "not a PDF" : "opening was cancelled";
}

std::string load_error_chain(LoadError const& error)
{
    if (auto const* not_pdf = std::get_if<LoadNotPdf>(&error)) {
        return fmt::format("not a PDF: {}", raw::raw_load_error_text(not_pdf->cause));
    }
    return load_error_text(error);
}

namespace {

// The message of the document's first diagnostic of `kind`.
std::optional<std::string> diagnostic_message(Document const& document, raw::RawDiagnosticKind kind)
{
    auto const found = std::ranges::find_if(
        document.diagnostics, [kind](Diagnostic const& diagnostic) { return diagnostic.is(kind); });
    if (found == document.diagnostics.end()) {
        return std::nullopt;
    }
    return found->message;
}

} // namespace

std::optional<std::string> encryption_lock(Document const& document)
{
    if (!document.raw.encrypt || document.raw.decryption) {
        return std::nullopt;
    }
    return diagnostic_message(document, raw::RawDiagnosticKind::EncryptedContentUnreadable);
}

std::optional<std::string> dictionary_keys_refusal(Document const& document)
{
    if (document.engine_error() == nullptr || *document.engine_error() != EngineError::TooManyKeys) {
        return std::nullopt;
    }
    return diagnostic_message(document, raw::RawDiagnosticKind::TooManyDictKeys);
}

std::expected<Document, LoadError> load_document(
    std::string name, raw::Bytes bytes, LoadProgress const& progress, LoadScope const& scope)
{
    return load_document(std::move(name), raw::share_bytes(std::move(bytes)), progress, scope);
}

std::expected<Document, LoadError> load_document(
    std::string name, raw::SharedBytes bytes, LoadProgress const& progress, LoadScope const& scope)
{
    auto report = [&](LoadStage stage, std::uint64_t done, std::uint64_t total) {
        if (progress.report) {
            progress.report(stage, done, total);
        }
    };

    // 1. The raw file structure.
    // The raw load reads every object: they make the object table. A
    // command that reads no object beyond the page tree reports no finding
    // of the file either, and its load parses only what may hold a
    // dictionary too large for the engine.
    auto shared = bytes ? std::move(bytes) : raw::share_bytes({});
    bool const page_tree_only = scope.depth == LoadDepth::PageTree;
    std::map<ObjRef, raw::IndirectObject> read;
    auto loaded = [&]() -> std::expected<raw::RawDocument, raw::RawLoadError> {
        if (page_tree_only) {
            return raw::document::load(shared, raw::document::BodyReading::LargeDictionaries);
        }
        auto with_objects = raw::document::load_keeping_objects(shared);
        if (!with_objects) {
            return std::unexpected(with_objects.error());
        }
        read = std::move(with_objects->objects);
        return std::move(with_objects->raw);
    }();
    if (!loaded) {
        return std::unexpected(LoadNotPdf {loaded.error()});
    }
    Document document {std::move(name), shared, std::move(*loaded), {}, {}, {}, {}, EngineError::Invalid, {}};
    raw::RawDocument const& raw = document.raw;
    report(LoadStage::FileStructure, raw.revisions.size(), raw.revisions.size());
    if (cancelled(progress)) {
        return std::unexpected(LoadCancelled {});
    }
    if (progress.drawable && !engine_refusal(raw)) {
        progress.drawable();
    }

    // The engine's model, unless the raw reader keeps the file from it,
    // opens on a thread of its own while this one builds the object table
    // and walks the page tree, which read the raw model alone (where no
    // thread can be started, it opens when the page list needs it).
    // An encrypted file goes to the engine only when the raw reader could
    // open it with the empty user password; the engine then does the same.
    auto const refusal = engine_refusal(raw);
    std::future<std::expected<EngineDocument, EngineError>> opening;
    if (!refusal) {
        opening = std::async(
            std::launch::async | std::launch::deferred, [bytes = shared] { return EngineDocument::open(bytes); });
    }

    // 2. The object table of the newest revision, unless the command reads
    // no object beyond the page tree.
    report(LoadStage::ObjectTable, 0, 0);
    if (!page_tree_only) {
        document.objects = build_object_table(raw, std::move(read), scope.depth);
    }
    report(LoadStage::ObjectTable, document.objects.objects.size(), document.objects.objects.size());
    if (cancelled(progress)) {
        return std::unexpected(LoadCancelled {});
    }

    // 3. The page tree.
    report(LoadStage::PageTree, 0, 0);
    std::vector<RawPage> walked;
    std::vector<PageTreeIssue> issues;
    if (auto const root = page_tree_root(raw)) {
        std::set<ObjRef> visited;
        walk_page_tree(raw, *root, {}, 0, visited, walked, issues);
    } else {
        issues.push_back({PageTreeIssueKind::Missing, {}});
    }

    // 4. The engine's model, once open.
    if (refusal) {
        document.engine = *refusal;
    } else if (auto engine = opening.get()) {
        document.engine = std::move(*engine);
    } else {
        document.engine = engine.error();
    }

    // 5. The page list.
    auto* engine = std::get_if<EngineDocument>(&document.engine);
    document.pages = build_page_list(walked, engine);

    // 6. Diagnostics: file structure, page tree, page count, page boxes.
    document.diagnostics.reserve(raw.diagnostics.size());
    for (auto const& finding : raw.diagnostics) {
        document.diagnostics.push_back(from_raw(finding, document.objects));
    }
    if (!page_tree_only) {
        add_page_tree_diagnostics(document.diagnostics, issues, raw, engine, document.objects);
        if (engine && walked.size() != engine->page_count()) {
            document.diagnostics.push_back(load_finding(LoadFindingKind::PageCountMismatch, Severity::Error,
                fmt::format(
                    "the page tree lists {} pages but the renderer found {}", walked.size(), engine->page_count())));
        }
        add_box_diagnostics(document.diagnostics, document.pages, document.objects);
    }
    // The page list holds what the load needs of the walk from here on.
    // Assigned a new vector, not `{}`, which would empty it but keep its
    // room.
    walked = std::vector<RawPage> {};
    std::uint64_t const page_count = document.pages.size();
    report(LoadStage::PageTree, page_count, page_count);
    if (cancelled(progress)) {
        return std::unexpected(LoadCancelled {});
    }

    // 7. Page capture: small documents on this thread with the load's own
    // engine document, larger ones on the capture pool, where every worker
    // opens a document of its own from the same bytes. A scoped load
    // captures its pages here and leaves the others to their first request.
    report(LoadStage::PageCapture, 0, page_count);
    auto on_page = [&](std::uint64_t done) { report(LoadStage::PageCapture, done, page_count); };
    // A tagged document keeps each page's marks for the structure analysis
    // below, taken as the page arrives; the captures themselves stay within
    // the cache's budget, during the load and after it.
    capture::CaptureCache& cache = document.captured.cache();
    cache.reset(page_count, engine ? shared : nullptr);
    cache.set_budget(scope.cache_budget.value_or(capture::configured_cache_budget()));
    // Only the checks read the marks.
    auto const catalog = tags::find_catalog(document);
    bool const tagged = scope.depth == LoadDepth::Whole && catalog && tags::struct_tree_root(document, *catalog);
    tags::DocumentMarks marks(tagged ? page_count : 0);
    auto const store = [&cache, &marks, tagged](std::uint64_t page, std::optional<CapturedPage> captured) {
        if (tagged && captured) {
            marks[page] = tags::page_marks(*captured);
        }
        cache.store(page, std::move(captured));
    };
    if (scope.pages) {
        std::vector<std::uint32_t> named = *scope.pages;
        std::ranges::sort(named);
        auto const repeated = std::ranges::unique(named);
        named.erase(repeated.begin(), repeated.end());
        std::erase_if(named, [page_count](std::uint32_t page) { return page >= page_count; });
        CaptureContext const context {progress.cancel.get(), engine};
        for (std::uint32_t const page : named) {
            store(page, capture_page(context, page));
        }
        cache.defer_uncaptured();
        on_page(page_count);
    } else if (page_count < capture::parallel_page_threshold) {
        CaptureContext const context {progress.cancel.get(), engine};
        for (std::uint64_t i = 0; i < page_count; ++i) {
            store(i, capture_page(context, i));
            on_page(i + 1);
        }
    } else {
        // The load's own engine document waits for the capture anyway: one
        // worker captures on it rather than opening another, from the page
        // list alone as the others do.
        if (engine) {
            engine->release_cached();
        }
        // What the stages so far parsed and let go of (the raw pass's
        // scratch, the engine's page objects) goes back to the system
        // before the workers' heaps grow beside it.
        if (progress.give_back_freed_memory) {
            release_freed_memory();
        }
        std::atomic<EngineDocument*> lent {engine};
        capture::CaptureSource const source {
            engine ? shared : nullptr, progress.cancel.get(), &lent, progress.give_back_freed_memory};
        capture::capture_pages(capture::capture_pool(), source, page_count, on_page, store);
    }
    cache.change_notes([&cache](std::vector<capture::CaptureNote>& notes) { cache.reported_notes.drop_from(notes); });
    if (cancelled(progress)) {
        return std::unexpected(LoadCancelled {});
    }
    if (!page_tree_only) {
        add_decode_cap_diagnostics(document);
        add_page_content_diagnostics(document);
    }
    // The capture workers' heaps hold the pages' scratch, freed but kept by
    // the allocator; handing it back keeps it out of the structure stage's
    // peak, which builds the tree on this thread beside it.
    if (progress.give_back_freed_memory) {
        release_freed_memory();
    }
    if (page_count == 0) {
        report(LoadStage::PageCapture, 0, 0);
    }

    // 8. Structure analysis. When two pages share a page object, the later
    // one wins.
    report(LoadStage::StructureTree, 0, 0);
    if (!page_tree_only) {
        std::map<ObjRef, std::uint32_t> page_index_by_object;
        for (PageInfo const& page : document.pages) {
            if (page.object) {
                page_index_by_object.insert_or_assign(*page.object, page.index);
            }
        }
        auto const analysis = scope.depth == LoadDepth::Whole ? tags::Analysis::Checked : tags::Analysis::Elements;
        auto [tree, tag_diagnostics] = tags::analyze_tags(document, page_index_by_object, marks, analysis);
        // Only the checks read the marks: they go before the trees below.
        marks = tags::DocumentMarks {};
        document.tags = std::move(tree);
        document.diagnostics.insert(document.diagnostics.end(), std::make_move_iterator(tag_diagnostics.begin()),
            std::make_move_iterator(tag_diagnostics.end()));
    }
    std::uint64_t const element_count = document.tags.elements.size();

    // 9. A large document gets its costly navigation trees now, while the
    // caller waits for the load anyway, rather than on their first use;
    // unless its captures did not fit the cache, when they would all be
    // captured again for the trees.
    if (!scope.pages && document.objects.objects.size() >= eager_tree_object_count && cache.every_page_resident()) {
        build_trees_ahead(document);
    }
    report(LoadStage::StructureTree, element_count, element_count);
    return document;
}

std::optional<ObjRef> content_stream_at_decode_cap(Document const& document, std::uint32_t page)
{
    raw::RawDocument const& raw = document.raw;
    if (page >= document.pages.size() || !document.pages[page].object || raw.revisions.empty()) {
        return std::nullopt;
    }
    std::uint64_t const newest = raw.revisions.size() - 1;
    ObjRef const page_ref = *document.pages[page].object;
    auto const page_object = raw::document::get_object(raw, page_ref.num, page_ref.generation, newest);
    if (!page_object) {
        return std::nullopt;
    }
    raw::Dict const* dict = page_object->object.as_dict();
    if (auto const* stream = page_object->object.as_stream()) {
        dict = &stream->dict;
    }
    raw::Object const* contents = dict ? dict->get("Contents") : nullptr;
    if (!contents) {
        return std::nullopt;
    }
    std::vector<ObjRef> streams;
    auto take_array = [&](raw::Array const& array) {
        for (auto const& element : array) {
            if (auto const* reference = element.as_reference()) {
                streams.push_back(*reference);
            }
        }
    };
    if (auto const* array = contents->as_array()) {
        take_array(*array);
    } else if (auto const* reference = contents->as_reference()) {
        auto const target = raw::document::get_object(raw, reference->num, reference->generation, newest);
        if (target && target->object.as_array()) {
            take_array(*target->object.as_array());
        } else {
            streams.push_back(*reference);
        }
    }
    for (ObjRef const stream : streams) {
        if (raw::document::decode_reaches_cap(raw, stream)) {
            return stream;
        }
    }
    return std::nullopt;
}

} // namespace quorven::core
