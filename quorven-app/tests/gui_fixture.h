#pragma once

// Headless GUI frames for the kit's tests: a Dear ImGui context with the
// program's fonts and theme, a clock the test moves, and a pointer it places.
// No window and no OpenGL: textures are fake handles.

#include "app_testkit.h"
#include "components/icons.h"
#include "platform/a11y.h"
#include "platform/memory.h"
#include "theme/theme.h"

#include <imgui.h>

#include <functional>
#include <initializer_list>

namespace quorven::app::testkit {

class GuiFrames {
public:
    GuiFrames()
    {
        m_context = ImGui::CreateContext(&shared_atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = {1440.0F, 900.0F};
        io.DeltaTime = 1.0F / 60.0F;
        // Textures are created by the test itself after each frame, as a
        // renderer would, so that glyphs load on demand as in the program.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        ImGuiPlatformIO& platform_io = ImGui::GetPlatformIO();
        platform_io.Platform_SetClipboardTextFn = [](ImGuiContext*, char const* text) { clipboard() = text; };
        platform_io.Platform_GetClipboardTextFn = [](ImGuiContext*) { return clipboard().c_str(); };
        ImGui::StyleColorsDark();
        theme::build_style(ImGui::GetStyle());
        platform::ui_memory().clear();
        icons::install_rasteriser();
        icons::set_texture_factory([](std::uint8_t const*, int, int) {
            static ImTextureID next = 1;
            return next++;
        });
    }
    ~GuiFrames()
    {
        icons::set_texture_factory({});
        ImGui::DestroyContext(m_context);
    }
    GuiFrames(GuiFrames const&) = delete;
    GuiFrames& operator=(GuiFrames const&) = delete;

    // Runs one frame `seconds` after the previous one, drawing `body` inside
    // a full-window panel at the top-left corner.
    void frame(std::function<void()> const& body, float seconds = 1.0F / 60.0F)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = seconds;
        platform::a11y::begin_frame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0.0F, 0.0F});
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("test-panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
        accept_textures();
    }

    void pointer(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
    void press(bool down) { ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, down); }

    // A click on (x, y): the press and the release each take a frame.
    void click(float x, float y, std::function<void()> const& body)
    {
        pointer(x, y);
        frame(body);
        press(true);
        frame(body);
        press(false);
        frame(body);
    }

    // Keys pressed together and released, each step a frame; a frame first,
    // since shortcut routes settle a frame after they are first asked for,
    // as they do in the running program.
    void chord(std::initializer_list<ImGuiKey> keys, std::function<void()> const& body)
    {
        frame(body);
        ImGuiIO& io = ImGui::GetIO();
        for (ImGuiKey key : keys) {
            io.AddKeyEvent(key, true);
        }
        frame(body);
        for (ImGuiKey key : keys) {
            io.AddKeyEvent(key, false);
        }
        frame(body);
    }

    static std::string& clipboard()
    {
        static std::string text;
        return text;
    }

private:
    static ImFontAtlas& shared_atlas()
    {
        static ImFontAtlas* atlas = [] {
            auto* fonts = new ImFontAtlas;
            theme::install_fonts(*fonts);
            return fonts;
        }();
        return *atlas;
    }

    // Plays the renderer's part for the atlas's textures: every request is
    // granted with a fake handle.
    static void accept_textures()
    {
        ImDrawData const* draw_data = ImGui::GetDrawData();
        if (draw_data == nullptr || draw_data->Textures == nullptr) {
            return;
        }
        for (ImTextureData* texture : *draw_data->Textures) {
            if (texture->Status == ImTextureStatus_WantCreate) {
                static ImTextureID next_atlas = 1U << 20U;
                texture->SetTexID(next_atlas++);
                texture->SetStatus(ImTextureStatus_OK);
            } else if (texture->Status == ImTextureStatus_WantUpdates) {
                texture->SetStatus(ImTextureStatus_OK);
            } else if (texture->Status == ImTextureStatus_WantDestroy) {
                texture->SetTexID(ImTextureID_Invalid);
                texture->SetStatus(ImTextureStatus_Destroyed);
            }
        }
    }

    ImGuiContext* m_context = nullptr;
};

} // namespace quorven::app::testkit
