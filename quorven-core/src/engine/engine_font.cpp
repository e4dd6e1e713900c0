// CMaps for the capture's font loading: what the capture keeps of them is
// the codespace ranges (how a shown string splits into codes) and the
// writing mode.

#include "capture/engine_capture.h"

#include "engine/engine_internal.h"

#include <algorithm>
#include <string>

namespace quorven::core::capture {

namespace {

// Copies the parts of a CMap the capture keeps into a value that holds no pointer back to it. The
// writing mode comes from the CMap passed in, even when the ranges are taken from its base. A CMap
// with neither ranges nor a base gives an empty range list.
CmapInfo info_of(pdf_cmap const* cmap)
{
    CmapInfo info;
    info.wmode = cmap->wmode != 0 ? 1 : 0;
    pdf_cmap const* source = cmap;
    // A CMap that only names its base (usecmap) splits strings the base's way.
    if (source->codespace_len == 0 && source->usecmap) {
        source = source->usecmap;
    }
    // The count is held to the 40 entries of the engine's fixed codespace array, so the loop
    // cannot index past it.
    int const count = std::clamp(source->codespace_len, 0, 40);
    for (int i = 0; i < count; ++i) {
        auto const& range = source->codespace[i];
        info.ranges.push_back(
            CodespaceRange {static_cast<std::uint8_t>(std::clamp(range.n, 1, 4)), range.low, range.high});
    }
    return info;
}

// 0: identity by wmode; 1: system CMap by name; 2: embedded stream.
int load_cmap_shim(fz_context* context, pdf_document* document, int kind, int wmode, char const* name, pdf_obj* stream,
    pdf_cmap** out) noexcept
{
    pdf_cmap* cmap = nullptr;
    // Keeps the value assigned inside the try block defined after the longjmp-based exit.
    fz_var(cmap);
    fz_try(context)
    {
        if (kind == 0) {
            cmap = pdf_new_identity_cmap(context, wmode, 2);
        } else if (kind == 1) {
            cmap = pdf_load_system_cmap(context, name);
        } else {
            cmap = pdf_load_embedded_cmap(context, document, stream);
        }
    }
    fz_catch(context)
    {
        return 1;
    }
    *out = cmap;
    return 0;
}

// Returns a reference the caller must drop, or null when the encoding is not a name or the load
// failed. The shim's result can be ignored because a failure leaves `cmap` null.
pdf_cmap* load_font_cmap(EngineDocument& document, CaptureEngine& engine, ObjHandle encoding_handle)
{
    fz_context* context = document.state().context();
    raw::Object const encoding = engine.value(encoding_handle);
    pdf_cmap* cmap = nullptr;
    if (auto const* name = encoding.as_name()) {
        std::string const text(raw::as_text(name->bytes));
        if (text == "Identity-H" || text == "Identity-V") {
            (void)load_cmap_shim(
                context, document.state().document, 0, text == "Identity-V" ? 1 : 0, nullptr, nullptr, &cmap);
        } else if (text.find('\0') == std::string::npos) {
            (void)load_cmap_shim(context, document.state().document, 1, 0, text.c_str(), nullptr, &cmap);
        }
    }
    return cmap;
}

std::optional<CmapInfo> load_info(EngineDocument& document, int kind, int wmode, char const* name, pdf_obj* stream)
{
    fz_context* context = document.state().context();
    pdf_cmap* cmap = nullptr;
    if (load_cmap_shim(context, document.state().document, kind, wmode, name, stream, &cmap) != 0 || !cmap) {
        return std::nullopt;
    }
    CmapInfo info = info_of(cmap);
    pdf_drop_cmap(context, cmap);
    return info;
}

} // namespace

CmapInfo CaptureEngine::identity_cmap(std::uint8_t wmode)
{
    auto info = load_info(m_document, 0, wmode != 0 ? 1 : 0, nullptr, nullptr);
    if (info) {
        return *info;
    }
    // If the engine cannot build the CMap, the same split is described by hand: two-byte codes
    // from 0 to 0xFFFF.
    return CmapInfo {{CodespaceRange {2, 0, 0xFFFF}}, static_cast<std::uint8_t>(wmode != 0 ? 1 : 0)};
}

std::optional<CmapInfo> CaptureEngine::system_cmap(std::string const& name)
{
    if (name.empty() || name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return load_info(m_document, 1, 0, name.c_str(), nullptr);
}

std::optional<CmapInfo> CaptureEngine::embedded_cmap(ObjHandle stream)
{
    auto* object = static_cast<pdf_obj*>(at(stream));
    if (!object || !is_stream(stream)) {
        return std::nullopt;
    }
    return load_info(m_document, 2, 0, nullptr, object);
}

std::optional<std::vector<std::pair<std::uint32_t, std::uint8_t>>> CaptureEngine::decode_cmap_for_testing(
    ObjHandle font, raw::ByteView bytes)
{
    fz_context* context = m_document.state().context();
    ObjHandle const encoding = get(font, "Encoding");
    pdf_cmap* cmap = nullptr;
    if (is_stream(resolve(encoding))) {
        (void)load_cmap_shim(
            context, m_document.state().document, 2, 0, nullptr, static_cast<pdf_obj*>(at(resolve(encoding))), &cmap);
    } else {
        cmap = load_font_cmap(m_document, *this, encoding);
    }
    if (!cmap) {
        return std::nullopt;
    }
    // The decoder takes non-const pointers, so it runs over a private copy of the bytes.
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    std::vector<std::pair<std::uint32_t, std::uint8_t>> codes;
    unsigned char* position = copy.data();
    unsigned char* end = copy.data() + copy.size();
    while (position < end) {
        unsigned int code = 0;
        int const length = pdf_decode_cmap(cmap, position, end, &code);
        codes.emplace_back(code, static_cast<std::uint8_t>(length));
        // Advances at least one byte, so the loop ends even if a length is 0. With Identity-H, the
        // bytes 00 41 00 42 give (0x41, 2) and (0x42, 2).
        position += std::max(length, 1);
    }
    pdf_drop_cmap(context, cmap);
    return codes;
}

} // namespace quorven::core::capture
