#pragma once

// The one application state of a window: what it shows, what is selected,
// and the records of the panels around the document. Only the main thread
// touches it.

#include "platform/file_chooser.h"
#include "platform/menu.h"
#include "state/derived_views.h"
#include "state/element_summary.h"
#include "state/encryption_facts.h"
#include "state/error_chain.h"
#include "state/facts_worker.h"
#include "state/isolation.h"
#include "state/navigator_caches.h"
#include "state/object_facts.h"
#include "state/opening.h"
#include "state/page_images.h"
#include "state/preview_images.h"
#include "state/recent_files.h"
#include "state/thumbnail_images.h"
#include "state/validation_jobs.h"
#include "units.h"

#include <quorven/core/document.h>
#include <quorven/core/hit.h>
#include <quorven/core/page_box.h>
#include <quorven/core/speech.h>
#include <quorven/core/summary.h>
#include <quorven/core/target.h>
#include <quorven/render/xray.h>
#include <quorven/verapdf/backend.h>
#include <quorven/verapdf/profile.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace quorven::app::center::canvas {
struct OverlayCache;
} // namespace quorven::app::center::canvas

namespace quorven::app::drawer {
struct ReferenceLists;
namespace paint_order {
struct MarkColumns;
} // namespace paint_order
} // namespace quorven::app::drawer

namespace quorven::app::state {

using core::SelectionTarget;

enum class NavigatorTab : std::uint8_t { Tags, Content, Artifacts, Pages, Objects, Revisions, Validation };
enum class DrawerTab : std::uint8_t { HitStack, Diagnostics, Validation, Operators, PaintOrder, References, Speech };
using core::PickMode;
using core::SpeechPreset;
using units::LengthUnit;

// The document a window shows. The document itself lives on the heap and
// is shared with the workers that read it (page images, thumbnails,
// previews), so that none of them loads a copy of its own; moving the open
// document moves the handle, never the document, which whoever lets go of
// it last frees.
struct OpenDocument {
    explicit OpenDocument(core::Document loaded, std::filesystem::path path = {}, core::DocumentSummary summary = {},
        std::optional<states::encrypted::EncryptionFacts> encryption = {}, std::chrono::nanoseconds load_time = {},
        bool tagged = false);
    OpenDocument(OpenDocument&&) noexcept = default;
    // Takes `other`'s handle and the rest: `document` then names its
    // document.
    OpenDocument& operator=(OpenDocument&& other) noexcept;
    OpenDocument(OpenDocument const&) = delete;
    OpenDocument& operator=(OpenDocument const&) = delete;
    ~OpenDocument() = default;

    // What a worker keeps of the document while it reads it.
    [[nodiscard]] std::shared_ptr<core::Document const> share() const { return m_shared; }

private:
    // Declared before `document`, which it initialises.
    std::shared_ptr<core::Document> m_shared;

public:
    // The shared document, which stays where it is when the open document
    // moves.
    core::Document& document;
    // The file as it was opened; for the sample the path of its copy, or
    // empty when the copy could not be written.
    std::filesystem::path path;
    // Its name is the one the title shows.
    core::DocumentSummary summary;
    // Present when the file has an encryption dictionary.
    std::optional<states::encrypted::EncryptionFacts> encryption;
    // From the start of the opening to the installation.
    std::chrono::nanoseconds load_time {};
    // The Tags navigation tree is not empty.
    bool tagged = false;
};

// How far a measurement has come. The values are the test dump's numbers.
enum class MeasureState : std::uint8_t { FirstPoint = 0, Measured = 1, Nothing = 2 };

// The measuring tool's measurement on one page.
struct Measure {
    MeasureState state = MeasureState::Nothing;
    std::array<double, 2> end {};
    std::array<double, 2> start {};
    std::uint32_t page = 0;
    [[nodiscard]] bool empty() const { return state == MeasureState::Nothing; }
    friend bool operator==(Measure const&, Measure const&) = default;
};

// One entry of the hit stack: what lies under a clicked point.
struct PickEntry {
    std::string title;
    std::string kind;
    SelectionTarget target;
    friend bool operator==(PickEntry const&, PickEntry const&) = default;
};

// The hit stack of the last click on a page, most specific first, with the
// page-space point and the page it was taken on.
struct PickList {
    std::vector<PickEntry> entries;
    std::array<double, 2> point {};
    std::uint32_t page = 0;
    friend bool operator==(PickList const&, PickList const&) = default;
};

struct Isolation {
    std::string label;
    SelectionTarget node;
    std::set<std::uint32_t> mcids;
    std::uint32_t page = 0;
    IsolationMode mode = IsolationMode::Isolate;
};

// The node `state::isolation_target` resolved last, with the MCIDs it owns
// on its page.
struct IsolationTarget {
    SelectionTarget node;
    std::set<std::uint32_t> mcids;
    std::uint32_t page = 0;
};

// The paint-order stepper of the current page.
struct Stepper {
    std::chrono::duration<double> autoplay_time {};
    std::uint32_t position = 0;
    bool on = false;
    bool playing = false;
};

struct ViewOptions {
    bool all_tag_boxes = false;
    bool tag_labels = true;
    bool reading_order = false;
    bool nesting = true;
    bool artifacts = true;
    bool invisible_items = false;
    ReadingOrderFrom reading_order_from = ReadingOrderFrom::Structure;
    render::xray::XrayColouring colour_by = render::xray::XrayColouring::Kind;
    friend bool operator==(ViewOptions const&, ViewOptions const&) = default;
};

struct Vec2 {
    float x = 0.0F;
    float y = 0.0F;
    friend bool operator==(Vec2, Vec2) = default;
};

// How the window shows documents: the zoom, the X-ray and the view
// options, the tools and the canvas's geometry, which stay as they are
// when another document is opened.
struct ViewState {
    bool measure_tool_on = false;
    // The stepper steps over operators that only change the graphics state.
    bool skip_state_only = false;
    bool xray = false;
    bool clip = false;
    bool alpha = false;
    ViewOptions options;
    std::optional<IsolationTarget> isolation_target;
    std::optional<SelectionTarget> pop_in_selection;
    std::optional<SelectionTarget> context_menu_target;
    std::set<core::BoxKind> hidden_page_boxes;
    Vec2 scroll_offset;
    Vec2 last_scroll_offset;
    Vec2 viewport_size;
    Vec2 content_size;
    Vec2 available_size;
    Vec2 canvas_size;
    // How far the open drawer reaches above its closed strip in this frame:
    // Fit page fits the pages as if the drawer were closed, so that opening
    // it keeps the zoom and the pages where they are.
    float drawer_reach = 0.0F;
    std::optional<Vec2> scroll_to_offset;
    std::optional<Vec2> scroll_animation;
    float zoom = 1.0F;
    bool page_boxes = false;
    bool reveal = false;
    PickMode pick_mode = PickMode::All;
    std::uint8_t settle_frames = 0;
    // The autoplay's frame time since the stepper last started playing (for
    // tests), and whether it played in the last frame.
    double autoplay_played_seconds = 0.0;
    bool autoplay_was_playing = false;
    // What the navigator's current tab switched on for itself (the X-ray of
    // Artifacts with the colouring it replaced, the page boxes of Pages),
    // undone when the tab is left; the user's own switching makes it theirs.
    bool xray_by_tab = false;
    bool page_boxes_by_tab = false;
    render::xray::XrayColouring colour_by_before_tab {};
};

// Where the window is in one document: its page, the pointer, the
// measurement, the isolation and the stepper. A new document starts from
// these values.
struct DocumentView {
    // The pointer on the current page, in page and in display coordinates.
    std::optional<std::array<double, 4>> pointer_position;
    Measure measure;
    // The point the keyboard's measuring moves, and its page.
    std::optional<std::pair<std::uint32_t, std::array<double, 2>>> measure_cursor;
    std::string go_to_page_text = "1";
    std::optional<Isolation> isolation;
    Stepper stepper;
    std::optional<SelectionTarget> linked_hover;
    std::optional<SelectionTarget> linked_hover_shown;
    std::optional<SelectionTarget> hovered;
    // The canvas scrolls to the top of this page once; a new document
    // starts at its first page.
    std::optional<std::uint32_t> pending_scroll = 0;
    std::uint32_t page = 0;
    bool manual_zoom = false;
};

struct NavigatorState {
    std::string search;
    std::string objects_search;
    bool focus_search = false;
    NavigatorTab tab = NavigatorTab::Tags;
};

// The instant of a validation run.
struct RunInstant {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend bool operator==(RunInstant, RunInstant) = default;
};

// What a window knows about veraPDF, its running jobs, the last run and the
// current finding.
struct ValidationState {
    std::optional<validation::InstallJob> install_job;
    std::optional<validation::ValidationJob> validation_job;
    std::optional<channel::Receiver<validation::VerapdfStatus>> locate_job;
    // A search asked for while one ran (with its configured path, none for
    // none): it starts when the running one ends.
    std::optional<std::optional<std::filesystem::path>> queued_locate;
    // What the user typed into the "veraPDF path:" field.
    std::string verapdf_path;
    // The last veraPDF problem, shown in red in the validation tab.
    std::optional<std::string> message;
    validation::VerapdfStatus status;
    // The profile chosen in the validation tab.
    verapdf::ValidationProfile profile;
    // The profile of the report held by the open document.
    std::optional<verapdf::ValidationProfile> last_profile;
    // When that report was stored, on the monotonic clock; none without one.
    std::optional<RunInstant> last_run;
    // How long that validation took.
    std::chrono::nanoseconds last_run_duration {};
    std::optional<std::uint32_t> current_finding;
    // Rule keys of the groups closed in the navigator's findings list (a
    // group is open unless its key is here).
    std::set<std::string> collapsed_groups;
    // Rule keys of the groups whose findings are all shown.
    std::set<std::string> expanded_groups;
    // A validation was asked for before the search for veraPDF ended.
    bool validate_when_found = false;
    // Set when a finding is selected; the validation tab scrolls it into
    // view once and clears it.
    bool reveal_finding = false;
    // The same request for the drawer's Validation list.
    bool reveal_in_drawer = false;
};

struct DrawerState {
    // The validation run last seen (none: no run) and the stepper flag then.
    std::optional<RunInstant> seen_run;
    bool seen_stepper = false;
    float height = 196.0F;
    bool speech_show_skipped = false;
    SpeechPreset speech_preset = SpeechPreset::Structure;
    bool diagnostics_page_box_filter = false;
    bool open = false;
    DrawerTab tab = DrawerTab::HitStack;
    // The tab kept while the stepper is on.
    std::optional<DrawerTab> stepper_tab;
};

struct History {
    std::vector<SelectionTarget> entries;
    std::size_t cursor = 0;
};

// What the object view shows: the facts of the selected object or of the
// trailer, cached until the selection changes.
// The preview panel's scale: the picture fitted to the stage, or one image
// pixel to one screen pixel.
enum class PreviewZoom : std::uint8_t { Fit = 0, OneToOne = 1 };

struct ObjectViewState {
    // The cached facts' target: an Object or the Trailer.
    struct CachedFacts {
        SelectionTarget target;
        std::shared_ptr<object_facts::ObjectFacts const> facts;
        // The revision looked at when they were built; none for the newest.
        std::optional<std::uint32_t> revision;
    };
    std::optional<std::uint32_t> revision;
    std::uint64_t counter = 0;
    std::optional<CachedFacts> facts;
    // Facts under way on a worker, since building them in the frame would
    // have waited for a page's capture.
    struct Building {
        SelectionTarget target;
        std::optional<std::uint32_t> revision;
        // The page the frame found missing; none when what it missed was
        // not one page (the pages a font draws on).
        std::optional<std::uint32_t> page;
        std::shared_ptr<facts_worker::Result<std::shared_ptr<object_facts::ObjectFacts const>> const> result;
    };
    std::optional<Building> building;
    // The open groups of the Objects tab's list.
    std::set<std::uint8_t> open_groups {0, 1};
    bool raw_bytes = false;
    // The byte range the raw bytes view highlights, and whether it scrolls
    // to it once.
    std::optional<raw::Span> raw_scope;
    bool scroll_to_scope = false;
    // The operator list's explanations are shown.
    bool explain = false;
    // The operator row picked in the list, by execution index.
    std::optional<std::uint32_t> picked_op;
    // How the preview panel scales its picture.
    PreviewZoom preview_zoom = PreviewZoom::Fit;
};

// The findings of a validation report by the page their location lies on
// (indices into the report's findings, in report order), gathered for one
// report and kept until another arrives; gathered again while a page that
// places a finding is not in memory yet.
struct PageFindings {
    struct Source {
        std::optional<RunInstant> run;
        void const* findings = nullptr;
        std::size_t count = 0;
        friend bool operator==(Source const&, Source const&) = default;
    };
    std::optional<Source> source;
    bool complete = false;
    std::map<std::uint32_t, std::vector<std::uint32_t>> by_page;
};

// The open document with everything the window holds of it: what is
// selected, the views and caches derived from it, its page images and
// where the window is in it. It is built whole when a document is
// installed and dropped whole when another one replaces it, so nothing of
// one document is left for the next; the member defaults are the values a
// new document starts with.
struct DocumentState : OpenDocument {
    // Takes the document over; the rest starts from its defaults.
    DocumentState(OpenDocument&& open); // NOLINT(google-explicit-constructor)
    DocumentState(DocumentState&&) noexcept = default;
    DocumentState& operator=(DocumentState&&) noexcept = default;
    DocumentState(DocumentState const&) = delete;
    DocumentState& operator=(DocumentState const&) = delete;
    ~DocumentState() = default;

    std::optional<SelectionTarget> selection;
    std::optional<SelectionTarget> compare;
    std::optional<SelectionTarget> pinned;
    // The hit stack of the last click on a page, until the next click or a
    // change of page.
    std::optional<PickList> pick_list;
    History history;
    ObjectViewState object_view;
    DerivedViews views;
    // The canvas's page images and the page list's small ones.
    page_cache::PageCache page_cache;
    thumbnails::Thumbnails thumbnails;
    previews::PreviewState previews;
    // The navigator's trees, object list and finding groups.
    navigator::NavigatorCaches navigator_caches;
    // The search text as the Pages tab last checked it for a jump.
    std::string last_page_query;
    DocumentView view;
    // The drawer's Validation list is grouped by severity rather than by
    // rule.
    bool validation_by_severity = false;
    // The References tab's lists of the object last shown, and the lists
    // under way on a worker; made by the tab on first use.
    std::shared_ptr<drawer::ReferenceLists> reference_lists;
    // The paint-order slider's marks of the page last shown; made by the
    // drawer on first use.
    std::shared_ptr<drawer::paint_order::MarkColumns> mark_columns;
    // The validation findings of the document's report by page.
    PageFindings page_findings;
};

struct AppState {
    ViewState view;
    // The open document and everything the window keeps of it; none before
    // the first document is installed.
    std::optional<DocumentState> document;
    // The canvas's overlays of the pages on screen; made by the canvas on
    // first use.
    std::shared_ptr<center::canvas::OverlayCache> overlays;
    // The scroll offsets of the object view's lists, by the list's window
    // id; the toolkit's own memory holds floats only.
    std::unordered_map<std::uint32_t, double> object_list_offsets;
    // The window's own Open PDF chooser, for desktops without a file dialog
    // program; shared with the Open command, which shows it.
    std::shared_ptr<platform::FileChooser> file_chooser = std::make_shared<platform::FileChooser>();
    std::optional<open::Opening> opening;
    std::chrono::milliseconds opening_screen_delay {150};
    // The first page of the file being opened, drawn from its bytes while
    // the load goes on; its image becomes the canvas's placeholder for the
    // page when the document is installed.
    page_cache::PageCache opening_page;
    ValidationState validation;
    recents::RecentFiles recents;
    std::optional<recents::RecentsError> recents_save_error;
    recents::BackgroundSave recents_saving;
    // The check of the listed files under way.
    std::optional<recents::MissingCheck> recents_check;
    std::string status = "Ready";
    NavigatorState navigator;
    std::optional<std::string> open_error;
    DrawerState drawer;
    // Starts the Open PDF dialog. It never blocks the frame: the chosen file
    // arrives later through the opened-files queue.
    std::function<void()> pick_pdf;
    // Starts a new window, empty or for one file.
    std::function<std::expected<void, std::error_code>(std::optional<std::string>)> launch_window;
    // Clock in whole seconds since 1970, 0 when the clock is earlier.
    std::function<std::uint64_t()> now;
    bool native_menu = false;
    bool encrypted_notice = false;
    LengthUnit unit = LengthUnit::Pt;
    std::string window_title;
    // The window's menu bar; none until the creator builds it.
    std::optional<platform::PlatformHandles> platform;
    std::shared_ptr<platform::PlatformQueues> queues;
    // Shared with the veraPDF job threads, each of which holds a reference
    // while it runs.
    std::shared_ptr<verapdf::VerapdfBackend> verapdf;

    // The start values, with the program's clock and the real veraPDF
    // backend.
    static AppState defaults();
};

std::uint64_t now_unix_seconds();

// Makes `page` the current page when a document is open and has it; always
// writes the 1-based current page into the "Go to page" text. Returns
// whether the page exists.
bool go_to_page(AppState& state, std::uint32_t page);

// What a panel shows while the capture of its page is made on a worker: the
// frame reads captures only through `CapturedPages::ready`, which never
// waits, and the window is drawn again when the capture arrives.
inline constexpr char const* capturing_text = "Capturing the page\u2026";

// The capture of `page` of the open document if it is in memory; otherwise
// none, and the page is being captured when `capture_pending` says so.
[[nodiscard]] core::CapturedPageRef ready_capture(AppState const& state, std::uint32_t page);
[[nodiscard]] bool capture_pending(AppState const& state, std::uint32_t page);
// The page whose capture a target's facts read, for the kinds that name one.
[[nodiscard]] std::optional<std::uint32_t> captured_page_of(core::SelectionTarget const& target);

// The open document's view; without a document the values the window
// starts with (no page to scroll to, an empty "Go to page" text).
[[nodiscard]] DocumentView const& view_of(AppState const& state);
// The paint-order stepper is on in the open document.
[[nodiscard]] bool stepper_on(AppState const& state);

// Records an Object target in the object history; other targets are ignored.
void push_history(History& history, SelectionTarget const& target);

// Makes `target` the open document's selection: moves to its page (asking the canvas to
// scroll when the page changed), records it in the history, clears the
// comparison and asks the canvas to reveal it.
void select(AppState& state, SelectionTarget const& target);

// Whether the document has a warning or error about its cross-reference
// data.
[[nodiscard]] bool has_xref_trouble(core::Document const& document);

// Switches the navigator to `tab` and sets up the drawer and the canvas for
// it: the drawer's tab, its page-box filter, the canvas's X-ray, colouring
// and page boxes. Clears the encrypted-file notice. Choosing the current
// tab again keeps the search texts and the drawer's open state.
void set_navigator_tab(AppState& state, NavigatorTab tab);

// Once a frame: an overlay that the tab switched on and the user switched
// off is the user's from then on.
void keep_tab_overlays(AppState& state);

// Opens or closes the drawer for `tab`: open for an xref warning or error in
// the document, for the Content, Objects and Validation tabs, or with the
// stepper on. Records the last run and the stepper flag it saw.
void sync_drawer(AppState& state, NavigatorTab tab);

} // namespace quorven::app::state
