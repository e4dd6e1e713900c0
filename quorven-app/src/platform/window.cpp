#include "platform/window.h"

#include "components/icons.h"
#include "platform/a11y.h"
#include "platform/a11y_bridge.h"
#include "platform/input_queue.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "platform/window_control.h"
#include "platform/x11_input.h"
#include "textures.h"
#include "workers.h"

#include <quorven/core/capture.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quorven::app::platform {

namespace {

std::string last_glfw_error;
std::atomic<bool> input_seen {false};
GLFWwindow* the_window = nullptr;

void on_glfw_error(int, char const* description)
{
    last_glfw_error = description != nullptr ? description : "";
}

// Dear ImGui's GLFW backend installs its callbacks first; these wrap them
// so that the loop learns that input arrived, and then pass the event on.
GLFWcursorposfun previous_cursor_pos = nullptr;
GLFWmousebuttonfun previous_mouse_button = nullptr;
GLFWscrollfun previous_scroll = nullptr;
GLFWkeyfun previous_key = nullptr;
GLFWcharfun previous_char = nullptr;
GLFWcursorenterfun previous_cursor_enter = nullptr;
GLFWwindowfocusfun previous_focus = nullptr;
GLFWdropfun previous_drop = nullptr;

// The input that arrived, counted for the tests' dump (window thread only).
probe::InputCounts received_input;
// Double clicks counted by when their presses happened.
ClickCounts click_counts;

void note_input()
{
    input_seen.store(true, std::memory_order_relaxed);
}

void on_cursor_pos(GLFWwindow* window, double x, double y)
{
    note_input();
    ++received_input.moves;
    received_input.x = x;
    received_input.y = y;
    if (previous_cursor_pos != nullptr) {
        previous_cursor_pos(window, x, y);
    }
}
void on_mouse_button(GLFWwindow* window, int button, int action, int mods)
{
    note_input();
    ++received_input.buttons;
    if (action == GLFW_PRESS) {
        click_counts.pressed(button, take_press_time(button), glfwGetTime(), static_cast<float>(received_input.x),
            static_cast<float>(received_input.y));
    }
    if (previous_mouse_button != nullptr) {
        previous_mouse_button(window, button, action, mods);
    }
}
void on_scroll(GLFWwindow* window, double x, double y)
{
    note_input();
    ++received_input.scrolls;
    if (previous_scroll != nullptr) {
        previous_scroll(window, x, y);
    }
}
void on_key(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    note_input();
    if (action != GLFW_REPEAT) {
        ++received_input.keys;
    }
    if (previous_key != nullptr) {
        previous_key(window, key, scancode, action, mods);
    }
}
void on_char(GLFWwindow* window, unsigned codepoint)
{
    note_input();
    ++received_input.chars;
    if (previous_char != nullptr) {
        previous_char(window, codepoint);
    }
}
void on_cursor_enter(GLFWwindow* window, int entered)
{
    note_input();
    if (previous_cursor_enter != nullptr) {
        previous_cursor_enter(window, entered);
    }
}
void on_focus(GLFWwindow* window, int focused)
{
    note_input();
    ++received_input.focus_changes;
    received_input.focused = focused != 0;
    a11y_bridge::set_window_focus(focused != 0);
    if (previous_focus != nullptr) {
        previous_focus(window, focused);
    }
}
// Files dropped on the window (XDND): kept for the shell's next frame.
void on_drop(GLFWwindow* window, int count, char const** paths)
{
    note_input();
    std::vector<std::string> dropped;
    dropped.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int index = 0; index < count; ++index) {
        if (paths[index] != nullptr) {
            dropped.emplace_back(paths[index]);
        }
    }
    note_dropped_files(std::move(dropped));
    if (previous_drop != nullptr) {
        previous_drop(window, count, paths);
    }
}
void on_size(GLFWwindow*, int, int)
{
    note_input();
}
void on_refresh(GLFWwindow*)
{
    note_input();
}

void chain_callbacks(GLFWwindow* window)
{
    previous_cursor_pos = glfwSetCursorPosCallback(window, on_cursor_pos);
    previous_mouse_button = glfwSetMouseButtonCallback(window, on_mouse_button);
    previous_scroll = glfwSetScrollCallback(window, on_scroll);
    previous_key = glfwSetKeyCallback(window, on_key);
    previous_char = glfwSetCharCallback(window, on_char);
    previous_cursor_enter = glfwSetCursorEnterCallback(window, on_cursor_enter);
    previous_focus = glfwSetWindowFocusCallback(window, on_focus);
    previous_drop = glfwSetDropCallback(window, on_drop);
    glfwSetFramebufferSizeCallback(window, on_size);
    glfwSetWindowRefreshCallback(window, on_refresh);
}

// Reads the back buffer of the frame just drawn and writes it as a PNG.
void write_screenshot(std::filesystem::path const& path, int width, int height)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4U);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::size_t const row = static_cast<std::size_t>(width) * 4U;
    std::vector<unsigned char> flipped(pixels.size());
    for (int y = 0; y < height; ++y) {
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(height - 1 - y) * row), row,
            flipped.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row));
    }
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    if (stbi_write_png(temporary.c_str(), width, height, 4, flipped.data(), static_cast<int>(row)) != 0) {
        std::error_code ignored;
        std::filesystem::rename(temporary, path, ignored);
    }
}

// Uploads icon rasterisations; textures live as long as the window.
ImTextureID make_texture(std::uint8_t const* rgba, int width, int height)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return static_cast<ImTextureID>(texture);
}

// Uploads a page image: filtered linearly, since the canvas stretches an
// image while a sharper one renders.
ImTextureID make_filtered_texture(std::uint8_t const* rgba, int width, int height, GLint filter)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return static_cast<ImTextureID>(texture);
}

ImTextureID make_page_texture(std::uint8_t const* rgba, int width, int height)
{
    return make_filtered_texture(rgba, width, height, GL_LINEAR);
}

ImTextureID make_nearest_texture(std::uint8_t const* rgba, int width, int height)
{
    return make_filtered_texture(rgba, width, height, GL_NEAREST);
}

void free_page_texture(ImTextureID id)
{
    auto const texture = static_cast<GLuint>(id);
    glDeleteTextures(1, &texture);
}

// The figures of a frame that tests read: how long it took, with the texture
// uploads finished, under the toolkit's frame number for the first frames, and
// the size of the font atlas. Returns the frame's time.
double record_frame_figures(Clock::time_point start)
{
    glFinish();
    double const milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    constexpr int recorded_frames = 16;
    if (int const number = ImGui::GetFrameCount(); number <= recorded_frames) {
        probe::record_value("frame_ms." + std::to_string(number), milliseconds);
    }
    // The longest frame after the first two, which build the font atlas and
    // the first glyphs: what a stall of the frame thread would show.
    static double longest = 0.0;
    if (ImGui::GetFrameCount() > 2 && milliseconds > longest) {
        longest = milliseconds;
        probe::record_value("frame_ms.longest", longest);
    }
    if (ImTextureData const* atlas = ImGui::GetIO().Fonts->TexData; atlas != nullptr) {
        probe::record_value("atlas.width", static_cast<double>(atlas->Width));
        probe::record_value("atlas.height", static_cast<double>(atlas->Height));
    }
    return milliseconds;
}

// The frames' times since the tests last reset the frame figures, for their
// median and 99th percentile: the frame's own work and the whole frame.
struct FrameSamples {
    // Enough for minutes of frames; later frames go uncounted.
    static constexpr std::size_t limit = 1U << 18U;
    std::vector<double> update_ms;
    std::vector<double> frame_ms;

    void add(double update, double frame)
    {
        if (update_ms.size() < limit) {
            update_ms.push_back(update);
            frame_ms.push_back(frame);
        }
    }
    void clear()
    {
        update_ms.clear();
        frame_ms.clear();
    }
};

// The nearest-rank percentile of `values`, reordering them; 0 for none.
double percentile(std::vector<double>& values, double fraction)
{
    if (values.empty()) {
        return 0.0;
    }
    auto const rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    auto const at = values.begin() + static_cast<std::ptrdiff_t>(std::clamp<std::size_t>(rank, 1, values.size()) - 1);
    std::ranges::nth_element(values, at);
    return *at;
}

void record_frame_samples(FrameSamples& samples)
{
    probe::record_value("frames.since_reset", static_cast<double>(samples.update_ms.size()));
    for (auto [name, values] :
        {std::pair {"update_ms", &samples.update_ms}, std::pair {"frame_ms", &samples.frame_ms}}) {
        probe::record_value(std::string {name} + ".p50", percentile(*values, 0.50));
        probe::record_value(std::string {name} + ".p99", percentile(*values, 0.99));
        probe::record_value(
            std::string {name} + ".since_reset.longest", values->empty() ? 0.0 : *std::ranges::max_element(*values));
    }
}

// Gives the window the application's icon (_NET_WM_ICON on X11) at the
// sizes window managers and task bars ask for.
void set_application_icon(GLFWwindow* window)
{
    std::string const document = icons::application_icon_document();
    constexpr int sizes[] = {256, 48, 32, 16};
    std::vector<std::vector<std::uint8_t>> pixels;
    std::vector<GLFWimage> images;
    pixels.reserve(std::size(sizes));
    for (int const size : sizes) {
        pixels.push_back(icons::rasterise(document, size, size));
        if (pixels.back().empty()) {
            return;
        }
        images.push_back({size, size, pixels.back().data()});
    }
    glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
}

// Full screen on the primary monitor, and back to the window's last place
// and size.
void toggle_full_screen(GLFWwindow* window)
{
    static int saved[4] = {0, 0, 0, 0};
    if (glfwGetWindowMonitor(window) != nullptr) {
        glfwSetWindowMonitor(window, nullptr, saved[0], saved[1], saved[2], saved[3], GLFW_DONT_CARE);
        return;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    GLFWvidmode const* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) {
        return;
    }
    glfwGetWindowPos(window, &saved[0], &saved[1]);
    glfwGetWindowSize(window, &saved[2], &saved[3]);
    glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}

// Carries out what the frame asked of the window.
void apply_window_requests(GLFWwindow* window)
{
    for (WindowRequest const request : take_window_requests()) {
        switch (request) {
        case WindowRequest::Close:
            glfwSetWindowShouldClose(window, GLFW_TRUE);
            break;
        case WindowRequest::Minimize:
            glfwIconifyWindow(window);
            break;
        case WindowRequest::ToggleMaximize:
            if (glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == GLFW_TRUE) {
                glfwRestoreWindow(window);
            } else {
                glfwMaximizeWindow(window);
            }
            break;
        case WindowRequest::ToggleFullScreen:
            toggle_full_screen(window);
            break;
        }
    }
}

// The processor time the calling thread has used, in milliseconds.
double thread_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

// A frame is drawn for a while after input so that hover states settle.
constexpr int frames_after_input = 2;
// Tests ask for screenshots through a file; the loop looks for it this often.
constexpr double test_poll_seconds = 0.05;
constexpr auto busy_dump_interval = std::chrono::milliseconds {100};
// A window whose next frame is further away than this stands still.
constexpr auto idle_gap = std::chrono::milliseconds {250};

} // namespace

int run_window(WindowOptions const& options, Creator const& creator)
{
    glfwSetErrorCallback(on_glfw_error);
    if (glfwInit() == GLFW_FALSE) {
        std::fprintf(stderr, "Error: cannot open the window: %s\n",
            last_glfw_error.empty() ? "no display" : last_glfw_error.c_str());
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "quorven");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "quorven");
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "Error: cannot open the window: %s\n",
            last_glfw_error.empty() ? "no OpenGL 3.3 context" : last_glfw_error.c_str());
        glfwTerminate();
        return 1;
    }
    the_window = window;
    watch_x11_input();
    set_application_icon(window);
    glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No settings file and no log file: the program keeps no state between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigMacOSXBehaviors = false;
    // Tab, Shift+Tab and the arrow keys move the keyboard focus; Space and
    // Return activate.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    // The font atlas grows as scripts appear; it must stay within what the
    // OpenGL implementation can hold in one texture.
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    if (max_texture > 0) {
        io.Fonts->TexMaxWidth = std::min(io.Fonts->TexMaxWidth, static_cast<int>(max_texture));
        io.Fonts->TexMaxHeight = std::min(io.Fonts->TexMaxHeight, static_cast<int>(max_texture));
        probe::record_value("atlas.gl_max", static_cast<double>(max_texture));
        textures::set_max_side(static_cast<std::uint32_t>(max_texture));
    }
    textures::set_service({make_page_texture, free_page_texture});
    textures::set_nearest_maker(make_nearest_texture);
    chain_callbacks(window);
    icons::set_texture_factory(make_texture);
    set_repaint_waker([] { glfwPostEmptyEvent(); });
    a11y_bridge::start();

    std::unique_ptr<Application> app = creator();
    std::string shown_title = options.title;
    std::uint64_t frame = 0;
    int pending_frames = frames_after_input;
    bool const testing = probe::test_dir().has_value();
    std::optional<std::string> screenshot;
    auto last_dump = Clock::now();
    // The input that had arrived when the last frame that handled all of it
    // began, and that frame's number.
    probe::InputCounts handled_input;
    std::uint64_t handled_frame = 0;
    // Input behind a modifier's change, held back for the next frame.
    HeldInput held_input;
    FrameSamples frame_samples;

    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
        if (input_seen.exchange(false, std::memory_order_relaxed)) {
            pending_frames = frames_after_input;
        }
        if (testing && !screenshot) {
            screenshot = probe::take_screenshot_request();
        }
        if (testing && probe::inbox_waiting()) {
            pending_frames = std::max(pending_frames, 1);
        }
        auto const deadline = peek_repaint_deadline();
        auto const now = Clock::now();
        bool const due = pending_frames > 0 || screenshot || (deadline && *deadline <= now);
        if (!due) {
            double timeout = deadline ? std::chrono::duration<double>(*deadline - now).count() : 3600.0;
            if (testing) {
                timeout = std::min(timeout, test_poll_seconds);
            }
            glfwWaitEventsTimeout(timeout);
            continue;
        }
        if (pending_frames > 0) {
            --pending_frames;
        }
        if (deadline && *deadline <= now) {
            static_cast<void>(take_repaint_deadline());
        }
        glfwPollEvents();
        probe::InputCounts const frame_input = received_input;

        auto const frame_start = Clock::now();
        double const frame_cpu_start = thread_cpu_ms();
        if (a11y::begin_frame()) {
            pending_frames = std::max(pending_frames, frames_after_input);
        }
        probe::begin_frame();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        held_input.hold_back();
        int const queued = GImGui->InputEventsQueue.Size;
        ImGui::NewFrame();
        // ImGui takes in at most one button change a frame and keeps the
        // rest of its input queued: frames go on while any is left, or the
        // release of a click would wait for the next input to be seen. The
        // frames that follow input count from the frame that took it in, not
        // from its arrival: the release of a click that came with its press
        // acts a frame later, and what it does shows in the frames after.
        if (GImGui->InputEventsQueue.Size < queued) {
            pending_frames = std::max(pending_frames, frames_after_input);
        }
        held_input.give_back();
        click_counts.apply();
        bool const input_drained = GImGui->InputEventsQueue.Size == 0;
        if (!input_drained) {
            pending_frames = std::max(pending_frames, 1);
        }
        app->update();
        if (input_drained) {
            handled_input = frame_input;
            handled_frame = frame + 1;
        }
        // A window still finding its size (a popup on its first frames) is
        // drawn again at once: an idle window would otherwise show it half
        // laid out, and take clicks at its final place, until the next input.
        for (ImGuiWindow const* shown : GImGui->Windows) {
            if (shown->Active
                && (shown->AutoFitFramesX > 0 || shown->AutoFitFramesY > 0 || shown->HiddenFramesCanSkipItems > 0
                    || shown->HiddenFramesCannotSkipItems > 0)) {
                pending_frames = std::max(pending_frames, 1);
                break;
            }
        }
        auto const update_end = Clock::now();
        double const update_cpu_ms = thread_cpu_ms() - frame_cpu_start;
        ImGui::Render();
        apply_window_requests(window);
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (screenshot) {
            write_screenshot(*probe::test_dir() / *screenshot, width, height);
            screenshot.reset();
        }
        glfwSwapBuffers(window);
        ++frame;
        if (testing) {
            double const frame_ms = record_frame_figures(frame_start);
            // The program's own work on the frame thread, without the GL
            // driver's: what the frame thread's duties alone would stall,
            // as time passed and as processor time, which other processes
            // of a busy machine do not lengthen.
            static double longest_update = 0;
            static double longest_update_cpu = 0;
            static double resets = 0;
            if (probe::take_frame_figures_reset()) {
                longest_update = 0;
                longest_update_cpu = 0;
                frame_samples.clear();
                probe::record_value("update_ms.longest", 0.0);
                probe::record_value("update_cpu_ms.longest", 0.0);
                probe::record_value("frame_figures.resets", ++resets);
            }
            double const update_ms = std::chrono::duration<double, std::milli>(update_end - frame_start).count();
            if (ImGui::GetFrameCount() > 2) {
                frame_samples.add(update_ms, frame_ms);
            }
            if (ImGui::GetFrameCount() > 2 && update_ms > longest_update) {
                longest_update = update_ms;
                probe::record_value("update_ms.longest", update_ms);
            }
            if (ImGui::GetFrameCount() > 2 && update_cpu_ms > longest_update_cpu) {
                longest_update_cpu = update_cpu_ms;
                probe::record_value("update_cpu_ms.longest", update_cpu_ms);
            }
            // The page captures the frame thread waited for: none while
            // every frame reads them without waiting.
            probe::record_value(
                "captures.frame_waits", static_cast<double>(core::capture::capture_waits_on_this_thread()));
        }

        if (app->title() != shown_title) {
            shown_title = app->title();
            glfwSetWindowTitle(window, shown_title.c_str());
        }
        int x = 0;
        int y = 0;
        glfwGetWindowPos(window, &x, &y);
        a11y_bridge::publish(a11y::frame_nodes(), shown_title, x, y, width, height);
        a11y::end_frame();
        // The dump is written when the window falls idle, no frame due for a
        // while, and while it stays busy (an opening, an animation) every
        // tenth of a second; it says which.
        if (testing) {
            auto const next = peek_repaint_deadline();
            bool const idle = pending_frames == 0 && (!next || *next - Clock::now() > idle_gap);
            if (idle || Clock::now() - last_dump >= busy_dump_interval) {
                record_frame_samples(frame_samples);
                probe::record_input(received_input, handled_input, handled_frame);
                probe::write_dump(shown_title, frame, width, height, idle);
                last_dump = Clock::now();
            }
        }
    }

    // Dropping the state lets the workers go; the ones inside a render get
    // a moment to finish it, so that none is in the engine while the
    // process ends.
    app.reset();
    constexpr std::chrono::milliseconds worker_wait {1500};
    workers::wait_for_all(worker_wait);
    textures::set_service({});
    textures::set_nearest_maker({});
    a11y_bridge::stop();
    set_repaint_waker({});
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    the_window = nullptr;
    glfwTerminate();
    return 0;
}

} // namespace quorven::app::platform
