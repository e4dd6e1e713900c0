/*
 * Turns a library handle from the dynamic loader into a table of PDFium functions and keeps one
 * such table for the whole process. `bind` fills a local table without side effects, `install`
 * initialises PDFium and publishes a lasting copy, and `installed` hands that copy to readers
 * without a lock. Initialisation comes before publication, so a reader that sees a table can call
 * through it at once. The remaining functions turn PDFium's error state into text.
 */
#include "pdfium_binding.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <dlfcn.h>

#include <fmt/format.h>

namespace quorven::cli::pdfium::binding {
namespace {

// dlsym answers with an object pointer; POSIX guarantees that it converts to
// the function pointer of the symbol.
template<class Function>
bool look_up(void* library, char const* name, Function& out)
{
    // A missing symbol leaves `out` as it was, which for a fresh table is null; callers test the
    // optional members for that.
    void* const symbol = ::dlsym(library, name);
    if (!symbol) {
        return false;
    }
    static_assert(sizeof(Function) == sizeof(void*));
    std::memcpy(&out, &symbol, sizeof(out));
    return true;
}

std::mutex install_mutex;
// Set once under the mutex; read without it afterwards.
std::atomic<FunctionTable const*> table_slot {nullptr};
// Only a count for reporting: it publishes no other data, so relaxed ordering is enough.
std::atomic<std::uint64_t> installs {0};

} // namespace

std::expected<FunctionTable, std::string> bind(void* library)
{
    FunctionTable table;
    char const* missing = nullptr;
    // Remembers the first missing name and skips all lookups after it, so the error names that
    // function and not the last one.
    auto const need = [&](char const* name, auto& out) {
        if (!missing && !look_up(library, name, out)) {
            missing = name;
        }
    };
    need("FPDF_InitLibrary", table.init_library);
    need("FPDF_LoadMemDocument64", table.load_mem_document64);
    need("FPDF_GetLastError", table.get_last_error);
    need("FPDFDOC_InitFormFillEnvironment", table.init_form_fill_environment);
    need("FPDF_GetFormType", table.get_form_type);
    need("FPDFDOC_ExitFormFillEnvironment", table.exit_form_fill_environment);
    need("FPDF_LoadPage", table.load_page);
    need("FPDF_GetPageWidthF", table.get_page_width_f);
    need("FPDF_GetPageHeightF", table.get_page_height_f);
    need("FPDFBitmap_CreateEx", table.bitmap_create_ex);
    need("FPDFBitmap_FillRect", table.bitmap_fill_rect);
    need("FPDF_RenderPageBitmap", table.render_page_bitmap);
    need("FPDF_FFLDraw", table.ffl_draw);
    need("FPDFBitmap_GetFormat", table.bitmap_get_format);
    need("FPDFBitmap_GetBuffer", table.bitmap_get_buffer);
    need("FPDFBitmap_GetWidth", table.bitmap_get_width);
    need("FPDFBitmap_GetHeight", table.bitmap_get_height);
    need("FPDFBitmap_GetStride", table.bitmap_get_stride);
    need("FPDFBitmap_Destroy", table.bitmap_destroy);
    need("FPDF_ClosePage", table.close_page);
    need("FPDF_CloseDocument", table.close_document);
    if (missing) {
        return std::unexpected(fmt::format("the library has no function {}", missing));
    }
    (void)look_up(library, "FPDF_GetPageCount", table.get_page_count);
    (void)look_up(library, "FORM_OnAfterLoadPage", table.on_after_load_page);
    (void)look_up(library, "FORM_OnBeforeClosePage", table.on_before_close_page);
    return table;
}

FunctionTable const& install(FunctionTable const& table)
{
    std::lock_guard const lock(install_mutex);
    // A second caller gets the table already in place and its own is ignored, so PDFium is
    // initialised once.
    if (auto const* current = table_slot.load(std::memory_order_acquire)) {
        return *current;
    }
    // Never freed: PDFium stays initialised until the process ends.
    auto const* kept = new FunctionTable(table);
    // Must run before the store below, as `installed` does not take the mutex and could otherwise
    // hand out functions of an uninitialised library.
    kept->init_library();
    installs.fetch_add(1, std::memory_order_relaxed);
    // Pairs with the acquire load in `installed`, which makes the filled table visible to the
    // reading thread along with the pointer.
    table_slot.store(kept, std::memory_order_release);
    return *kept;
}

FunctionTable const* installed()
{
    return table_slot.load(std::memory_order_acquire);
}

std::uint64_t install_count()
{
    return installs.load(std::memory_order_relaxed);
}

std::string error_text(unsigned long code)
{
    switch (code) {
    case 0:
        return "PDFium set no error code";
    case 1:
        return "unknown error";
    case 2:
        return "the file cannot be found or opened";
    case 3:
        return "the file is not a PDF or is damaged";
    case 4:
        return "a password is required or the password is wrong";
    case 5:
        return "the security handler is not supported";
    case 6:
        return "the page is missing or its content is damaged";
    default:
        return fmt::format("error code {}", code);
    }
}

// Has to follow the failed load directly, since another PDFium call may change the code it reads
// first.
std::string page_load_failure(FunctionTable const& table, Document document, std::uint32_t page)
{
    if (auto const code = table.get_last_error(); code != 0) {
        return error_text(code);
    }
    if (!table.get_page_count) {
        return error_text(0);
    }
    int const count = table.get_page_count(document);
    // Page indexes start at 0: with 3 pages, index 3 is reported as outside the list, while index
    // 2 falls through to the unreadable page object. Testing for a negative count first keeps the
    // cast from turning it into a huge number.
    if (count >= 0 && page >= static_cast<unsigned>(count)) {
        return fmt::format("PDFium's page list has {} pages", count);
    }
    return "PDFium cannot read the page object";
}

} // namespace quorven::cli::pdfium::binding
