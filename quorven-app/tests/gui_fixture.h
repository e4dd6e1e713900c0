#pragma once

// Headless GUI frames for the kit's tests: a Dear ImGui context with the
// program's fonts and theme, a clock the test moves, and a pointer it places.
// No window and no OpenGL: textures are fake handles.

#include "components/icons.h"
#include "platform/a11y.h"
#include "platform/memory.h"
#include "theme/theme.h"

#include <imgui.h>

#include <functional>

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
        io.SetClipboardTextFn = [](void*, char const* text) { clipboard() = text; };
        io.GetClipboardTextFn = [](void*) { return clipboard().c_str(); };
        ImGui::StyleColorsDark();
        theme::build_style(ImGui::GetStyle());
        platform::ui_memory().clear();
        icons::install_rasteriser();
        icons::set_texture_factory([](std::uint8_t const*, int, int) {
            static std::uintptr_t next = 1;
            return reinterpret_cast<void*>(next++);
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
    }

    void pointer(float x, float y) { ImGui::GetIO().MousePos = {x, y}; }
    void press(bool down) { ImGui::GetIO().MouseDown[0] = down; }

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
            unsigned char* pixels = nullptr;
            int width = 0;
            int height = 0;
            fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
            return fonts;
        }();
        return *atlas;
    }

    ImGuiContext* m_context = nullptr;
};

} // namespace quorven::app::testkit
