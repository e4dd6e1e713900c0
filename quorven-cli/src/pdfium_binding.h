#pragma once

// The PDFium binding layer: PDFium's C functions looked up by name in a
// library opened with the dynamic loader, one function table per process,
// and owners for documents, pages, form environments and bitmaps that call
// the matching release function.
//
// PDFium's headers are not used: the few types and functions needed are
// declared here as PDFium's public C interface defines them (handles are
// opaque pointers).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace quorven::cli::pdfium::binding {

using Document = struct DocumentHandle*;
using Page = struct PageHandle*;
using Bitmap = struct BitmapHandle*;
using FormHandle = struct FormHandleTag*;

// FPDF_FORMFILLINFO, version 2. No callback is offered: PDFium checks each
// pointer before calling it, and drawing a form needs none of them.
struct FormFillInfo {
    int version = 2;
    void* release = nullptr;
    void* invalidate = nullptr;
    void* output_selected_rect = nullptr;
    void* set_cursor = nullptr;
    void* set_timer = nullptr;
    void* kill_timer = nullptr;
    void* get_local_time = nullptr;
    void* on_change = nullptr;
    void* get_page = nullptr;
    void* get_current_page = nullptr;
    void* get_rotation = nullptr;
    void* execute_named_action = nullptr;
    void* set_text_field_focus = nullptr;
    void* do_uri_action = nullptr;
    void* do_go_to_action = nullptr;
    void* js_platform = nullptr;
    // Version 2 onwards.
    int xfa_disabled = 1;
    void* display_caret = nullptr;
    void* get_current_page_index = nullptr;
    void* set_current_page = nullptr;
    void* goto_url = nullptr;
    void* get_page_view_rect = nullptr;
    void* page_event = nullptr;
    void* popup_menu = nullptr;
    void* open_file = nullptr;
    void* email_to = nullptr;
    void* upload_to = nullptr;
    void* get_platform = nullptr;
    void* get_language = nullptr;
    void* download_from_url = nullptr;
    void* post_request_url = nullptr;
    void* put_request_url = nullptr;
    void* on_focus_change = nullptr;
    void* do_uri_action_with_keyboard_modifier = nullptr;
};

// The functions `compare` calls. Every member but FPDF_GetPageCount and the
// FORM_ page hooks is required; those are called when the library has them.
struct FunctionTable {
    void (*init_library)() = nullptr;
    Document (*load_mem_document64)(void const* data, std::size_t size, char const* password) = nullptr;
    unsigned long (*get_last_error)() = nullptr;
    FormHandle (*init_form_fill_environment)(Document document, FormFillInfo* info) = nullptr;
    int (*get_form_type)(Document document) = nullptr;
    void (*exit_form_fill_environment)(FormHandle form) = nullptr;
    Page (*load_page)(Document document, int index) = nullptr;
    float (*get_page_width_f)(Page page) = nullptr;
    float (*get_page_height_f)(Page page) = nullptr;
    Bitmap (*bitmap_create_ex)(int width, int height, int format, void* first_scan, int stride) = nullptr;
    // Returns FPDF_BOOL in newer releases and nothing in older ones; the
    // result is not read.
    void (*bitmap_fill_rect)(Bitmap bitmap, int left, int top, int width, int height, unsigned long colour) = nullptr;
    void (*render_page_bitmap)(
        Bitmap bitmap, Page page, int start_x, int start_y, int size_x, int size_y, int rotate, int flags)
        = nullptr;
    void (*ffl_draw)(FormHandle form, Bitmap bitmap, Page page, int start_x, int start_y, int size_x, int size_y,
        int rotate, int flags)
        = nullptr;
    int (*bitmap_get_format)(Bitmap bitmap) = nullptr;
    void* (*bitmap_get_buffer)(Bitmap bitmap) = nullptr;
    int (*bitmap_get_width)(Bitmap bitmap) = nullptr;
    int (*bitmap_get_height)(Bitmap bitmap) = nullptr;
    int (*bitmap_get_stride)(Bitmap bitmap) = nullptr;
    void (*bitmap_destroy)(Bitmap bitmap) = nullptr;
    void (*close_page)(Page page) = nullptr;
    void (*close_document)(Document document) = nullptr;
    // Optional.
    int (*get_page_count)(Document document) = nullptr;
    void (*on_after_load_page)(Page page, FormHandle form) = nullptr;
    void (*on_before_close_page)(Page page, FormHandle form) = nullptr;
};

// FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER: annotations drawn, pixels in red,
// green, blue, alpha order.
inline constexpr int render_flags = 0x11;
// FPDFBitmap_BGRA.
inline constexpr int format_bgra = 4;
// FORMTYPE_NONE.
inline constexpr int form_type_none = 0;

// The text for a loader failure that reported no cause.
inline constexpr char const* open_failed_without_cause = "the dynamic loader failed without saying why";

// Looks every function of the table up in `library` (a handle from dlopen).
// Fails with "the library has no function {}" for the first required one
// that is missing.
[[nodiscard]] std::expected<FunctionTable, std::string> bind(void* library);

// Installs `table` as the process's table and calls its FPDF_InitLibrary,
// unless a table is installed already, in which case `table` is dropped.
// Returns the installed table, which lives until the process ends. Safe to
// call from several threads at once.
FunctionTable const& install(FunctionTable const& table);

// The installed table, or null before the first `install`.
[[nodiscard]] FunctionTable const* installed();

// How many times a table was installed (and FPDF_InitLibrary called): 0 or 1.
[[nodiscard]] std::uint64_t install_count();

// The text for a code of FPDF_GetLastError.
[[nodiscard]] std::string error_text(unsigned long code);

// Why FPDF_LoadPage gave no page `page` of `document`: the meaning of
// FPDF_GetLastError when it holds a code, else what the page list says, as
// FPDF_LoadPage fails without setting a code for a page outside PDFium's
// page list or one whose page object PDFium cannot read.
[[nodiscard]] std::string page_load_failure(FunctionTable const& table, Document document, std::uint32_t page);

// Owners of PDFium objects, each closed with its release function. All are
// moved, never copied.
class OwnedDocument {
public:
    OwnedDocument(FunctionTable const& table, Document document)
        : m_table(&table)
        , m_document(document)
    {
    }
    OwnedDocument(OwnedDocument const&) = delete;
    OwnedDocument& operator=(OwnedDocument const&) = delete;
    ~OwnedDocument()
    {
        if (m_document) {
            m_table->close_document(m_document);
        }
    }
    [[nodiscard]] Document get() const { return m_document; }

private:
    FunctionTable const* m_table;
    Document m_document;
};

class OwnedForm {
public:
    OwnedForm(FunctionTable const& table, FormHandle form)
        : m_table(&table)
        , m_form(form)
    {
    }
    OwnedForm(OwnedForm const&) = delete;
    OwnedForm& operator=(OwnedForm const&) = delete;
    ~OwnedForm()
    {
        if (m_form) {
            m_table->exit_form_fill_environment(m_form);
        }
    }
    [[nodiscard]] FormHandle get() const { return m_form; }

private:
    FunctionTable const* m_table;
    FormHandle m_form;
};

// A page; when a form environment is given, the form is told of the page
// after loading and before closing it.
class OwnedPage {
public:
    OwnedPage(FunctionTable const& table, Page page, FormHandle form)
        : m_table(&table)
        , m_page(page)
        , m_form(form)
    {
        if (m_page && m_form && m_table->on_after_load_page) {
            m_table->on_after_load_page(m_page, m_form);
        }
    }
    OwnedPage(OwnedPage const&) = delete;
    OwnedPage& operator=(OwnedPage const&) = delete;
    ~OwnedPage()
    {
        if (!m_page) {
            return;
        }
        if (m_form && m_table->on_before_close_page) {
            m_table->on_before_close_page(m_page, m_form);
        }
        m_table->close_page(m_page);
    }
    [[nodiscard]] Page get() const { return m_page; }

private:
    FunctionTable const* m_table;
    Page m_page;
    FormHandle m_form;
};

class OwnedBitmap {
public:
    OwnedBitmap(FunctionTable const& table, Bitmap bitmap)
        : m_table(&table)
        , m_bitmap(bitmap)
    {
    }
    OwnedBitmap(OwnedBitmap const&) = delete;
    OwnedBitmap& operator=(OwnedBitmap const&) = delete;
    ~OwnedBitmap()
    {
        if (m_bitmap) {
            m_table->bitmap_destroy(m_bitmap);
        }
    }
    [[nodiscard]] Bitmap get() const { return m_bitmap; }

private:
    FunctionTable const* m_table;
    Bitmap m_bitmap;
};

} // namespace quorven::cli::pdfium::binding
