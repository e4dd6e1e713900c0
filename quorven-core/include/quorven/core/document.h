#pragma once

// The loaded document: one PDF file read for inspection. The raw model of
// the file structure and the PDF engine's own model sit side by side with
// the page list, every page's capture, the diagnostics and the structure
// tree. Built by `load_document`, read-only afterwards.

#include <quorven/core/capture.h>
#include <quorven/core/diagnostic.h>
#include <quorven/core/engine.h>
#include <quorven/core/findings.h>
#include <quorven/core/flat_map.h>
#include <quorven/core/page_box.h>
#include <quorven/core/tags.h>
#include <quorven/core/tree_node.h>
#include <quorven/raw/diagnostic.h>
#include <quorven/raw/document.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorven::core {

using raw::ObjRef;
using raw::Severity;

// One page of the page tree.
struct PageInfo {
    // MediaBox, CropBox, BleedBox, TrimBox, ArtBox for a page of the page
    // tree; MediaBox and CropBox for a page only the engine knows.
    std::vector<PageBox> boxes;
    Rect media_box;
    Rect crop_box;
    double user_unit = 1.0;
    // Absent for a page only the engine knows.
    std::optional<ObjRef> object;
    // The node whose /Resources applies to the page.
    std::optional<ObjRef> resources_owner;
    std::uint32_t index = 0;
    // 0, 90, 180 or 270.
    std::uint16_t rotation = 0;
};

// The objects of the newest revision and who refers to whom.
class ObjectTable {
public:
    ObjectTable();

    // The newest definition of every live object that could be read, in
    // reference order: one sorted array, which a structure tree's walk
    // looks up many times per element.
    FlatMap<ObjRef, raw::IndirectObject> objects;

    // The objects in `objects` whose value holds a reference to `target`
    // anywhere, ascending; empty when none does.
    [[nodiscard]] std::span<ObjRef const> referrers_of(ObjRef target) const;
    // Sets who refers to whom from (target, referrer) links in any order.
    void set_references(std::vector<std::pair<ObjRef, ObjRef>> links);

    // The object whose bytes in the file contain `offset`, the smallest
    // reference when several overlap; objects in object streams are not
    // considered. Builds its index on first use; safe from several threads.
    [[nodiscard]] std::optional<ObjRef> object_at_offset(std::uint64_t offset) const;

private:
    struct OffsetEntry {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        ObjRef reference;
    };
    struct OffsetIndex {
        std::once_flag built;
        std::vector<OffsetEntry> entries;
        // Entry i: the largest end among entries 0 to i.
        std::vector<std::uint64_t> running_end;
    };
    // Behind a pointer so that the table stays movable.
    std::unique_ptr<OffsetIndex> m_offset_index;
    // The links sorted by target, then by referrer: the targets, and the
    // referrers beside them. A set per target took five times the room.
    std::vector<ObjRef> m_targets;
    std::vector<ObjRef> m_referrers;
};

// The stages of a load, in order.
enum class LoadStage : std::uint8_t { FileStructure, ObjectTable, PageTree, PageCapture, StructureTree };

// What the caller hands to the load: a sink called on the loading thread
// with (stage, done, total), and a flag any thread may set to cancel.
struct LoadProgress {
    std::function<void(LoadStage, std::uint64_t, std::uint64_t)> report;
    std::shared_ptr<std::atomic<bool>> cancel;
    // Called once on the loading thread, right after the file structure is
    // read, when the file may go to the engine (its encryption opens with
    // the empty user password and no dictionary is past the key budget): a
    // caller may then draw pages from the bytes with an engine session of
    // its own while the rest of the load goes on. Not called otherwise.
    std::function<void()> drawable;
    // Whether the load gives what its stages and the capture workers freed
    // back to the system between its stages, which keeps that memory out of
    // the load's peak. Giving it back holds each thread heap's lock
    // while it goes through the heap, for up to seconds on a large one, and
    // any other thread that allocates or frees in that heap meanwhile waits:
    // a program whose frame thread must not wait turns it off.
    bool give_back_freed_memory = true;
};

struct LoadNotPdf {
    raw::RawLoadError cause = raw::RawLoadError::MissingHeader;
};
struct LoadCancelled { };
// Why a load failed. Reading the file (`Io`) is the callers' business.
using LoadError = std::variant<LoadNotPdf, LoadCancelled>;

// "not a PDF", "opening was cancelled".
[[nodiscard]] std::string load_error_text(LoadError const& error);
// The error with its causes joined by ": ".
[[nodiscard]] std::string load_error_chain(LoadError const& error);

// What the captured pages draw with, gathered from all of them at once
// when first asked for (`drawn_resources`), so that questions about one
// font or form do not capture every page again.
struct DrawnResources {
    // The codes each font object shows, ascending.
    std::map<ObjRef, std::vector<std::uint32_t>> font_codes;
    // The first page that draws each form object.
    std::map<ObjRef, std::uint32_t> form_pages;
};

struct DrawnResourcesCache {
    std::mutex mutex;
    // `CapturedPages::version` when `resources` was gathered.
    std::uint64_t version = 0;
    std::shared_ptr<DrawnResources const> resources;
};

struct Document {
    std::string name;
    raw::SharedBytes bytes;
    raw::RawDocument raw;
    ObjectTable objects;
    std::vector<PageInfo> pages;
    // One entry per page; absent for a page that was not captured.
    CapturedPages captured;
    // File structure first, then the page tree, then the tags analysis.
    std::vector<Diagnostic> diagnostics;
    // The engine's model of the file, or why it has none.
    std::variant<EngineDocument, EngineError> engine;
    TagTree tags;
    // The last veraPDF validation attached to the document, if any.
    std::optional<StoredValidation> validation = {};
    // The objects, tags and resources trees, each built on its first request
    // (or during the load, for a large document) and never changed after.
    // Behind a pointer so that the document stays movable.
    std::unique_ptr<TreeCaches> trees = std::make_unique<TreeCaches>();
    std::unique_ptr<DrawnResourcesCache> drawn = std::make_unique<DrawnResourcesCache>();

    [[nodiscard]] EngineError const* engine_error() const { return std::get_if<EngineError>(&engine); }
};

// Why the file's encryption keeps its strings and streams out of reach: the
// message of the diagnostic that says so ("the file is encrypted and its
// strings and streams cannot be read: the empty user password does not open
// it"); nothing for a file that is not encrypted or that the empty user
// password opens.
[[nodiscard]] std::optional<std::string> encryption_lock(Document const& document);

// Why the load did not hand the file to the engine for its dictionaries: the
// message of the too-many-dict-keys diagnostic; nothing for a file that went
// to the engine or was kept from it for another reason.
[[nodiscard]] std::optional<std::string> dictionary_keys_refusal(Document const& document);

// How much of the document a load builds beside the file structure, the
// page tree and the captures.
enum class LoadDepth : std::uint8_t {
    // Everything: the object table with who refers to whom, the structure
    // tree with the findings of every check, and every diagnostic.
    Whole,
    // For a command that prints no finding and reads structure elements (a
    // hit, the tag boxes of a page): the object table without its
    // references, and the structure tree's elements with what places them
    // (roles, attributes, kids, parents and pages) but not their texts,
    // without the checks, whose only product is findings; the tree's parent
    // tree, ID tree and findings stay empty.
    Elements,
    // For a command about a page or a page box alone: no object table and
    // no structure tree; the diagnostics are the file structure's alone.
    PageTree,
};

// Which pages a load captures. A caller that reads a few pages names them:
// the load captures those, every other page is captured on its first
// request, and the structure analysis checks the content of the named pages
// only (what it finds on the others, and what the load reports of their
// captures, is left out).
struct LoadScope {
    // Every page when absent.
    std::optional<std::vector<std::uint32_t>> pages = std::nullopt;
    // The bytes of captures the document keeps, during the load and after
    // it; the configured budget when absent.
    std::optional<std::uint64_t> cache_budget = std::nullopt;
    LoadDepth depth = LoadDepth::Whole;
};

// Loads `bytes` as a PDF: the raw model, the object table, the engine's
// model, the page tree, the page captures and the structure analysis, in
// that order, reporting each stage to `progress` and polling its cancel
// flag between stages. Damage becomes diagnostics; only a missing header
// (`LoadNotPdf`) or the cancel flag (`LoadCancelled`) fails the load.
[[nodiscard]] std::expected<Document, LoadError> load_document(
    std::string name, raw::Bytes bytes, LoadProgress const& progress = {}, LoadScope const& scope = {});
// The same over bytes already shared (a mapped file, say).
[[nodiscard]] std::expected<Document, LoadError> load_document(
    std::string name, raw::SharedBytes bytes, LoadProgress const& progress = {}, LoadScope const& scope = {});

// The first content stream of page `page` (in /Contents order, as the raw
// reader sees the page object) whose decoded data reaches the decode cap of
// 268435456 bytes; nothing when none does, or when the page has no page
// object. Another decoder given such a page may run out of memory on it.
[[nodiscard]] std::optional<ObjRef> content_stream_at_decode_cap(Document const& document, std::uint32_t page);

} // namespace quorven::core
