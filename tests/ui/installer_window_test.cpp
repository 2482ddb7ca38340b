// The installer window as a user meets it: created for real on a thread of
// its own, read back control by control, clicked, typed at, and run through
// whole installs into a throwaway user's folders.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/handle.h"
#include "common/text.h"
#include "install/folders.h"
#include "install/prerequisites.h"
#include "support/install_sandbox.h"
#include "support/test_support.h"
#include "support/window_driver.h"
#include "ui/install_worker.h"
#include "elevation/user_launch.h"
#include "ui/installer_window.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::InstallerWindowThread;
using test::InstallSandbox;
using test::children_in_creation_order;
using test::class_of;
using test::font_of;
using test::pixel_becomes;
using test::pixel_of;

// --- what the window is made of --------------------------------------------

// Creation order, with positions worked out from the design's sums.
constexpr test::ExpectedControl LAYOUT[] = {
    {"label1", {20, 88, 600, 20}, {30, 132, 900, 30}},
    {"101", {20, 110, 478, 26}, {30, 165, 717, 39}},
    {"102", {508, 109, 112, 28}, {762, 163, 168, 42}},
    {"label2", {20, 148, 600, 20}, {30, 222, 900, 30}},
    {"103", {20, 170, 478, 26}, {30, 255, 717, 39}},
    {"104", {508, 169, 112, 28}, {762, 253, 168, 42}},
    {"group3", {20, 210, 600, 92}, {30, 315, 900, 138}},
    {"200", {34, 236, 186, 22}, {51, 354, 279, 33}},
    {"201", {226, 236, 186, 22}, {339, 354, 279, 33}},
    {"202", {418, 236, 186, 22}, {627, 354, 279, 33}},
    {"203", {34, 266, 186, 22}, {51, 399, 279, 33}},
    {"204", {226, 266, 186, 22}, {339, 399, 279, 33}},
    {"205", {418, 266, 186, 22}, {627, 399, 279, 33}},
    {"group4", {20, 314, 600, 162}, {30, 471, 900, 243}},
    {"info", {34, 336, 572, 54}, {51, 504, 858, 81}},
    {"301", {34, 394, 572, 22}, {51, 591, 858, 33}},
    {"303", {34, 420, 572, 22}, {51, 630, 858, 33}},
    {"302", {34, 446, 572, 22}, {51, 669, 858, 33}},
    {"402", {20, 490, 600, 20}, {30, 735, 900, 30}},
    {"401", {20, 514, 600, 18}, {30, 771, 900, 27}},
    {"403", {20, 542, 600, 88}, {30, 813, 900, 132}},
    {"501", {358, 644, 156, 36}, {537, 966, 234, 54}},
    {"502", {524, 644, 96, 36}, {786, 966, 144, 54}},
};

// One row per child window in creation order. id is 0 for controls created without one (labels,
// group boxes). style is checked as a mask that must be fully present, and ex_style only when
// non-zero. text is the raw window text.
struct ExpectedLook {
  int id;
  const wchar_t* class_name;
  DWORD style;  // besides WS_CHILD and WS_VISIBLE
  DWORD ex_style;
  // A size in 96-DPI units. The test scales it to the window's DPI and compares it as a negative
  // lfHeight, which is a character height in pixels.
  int font_size;  // 13 body/bold, 11 log
  int weight;
  const char* text;  // null: checked elsewhere
};

// The push buttons are owner-drawn, so the window paints them itself. The check boxes toggle
// themselves on a click.
constexpr DWORD PUSH = WS_TABSTOP | BS_OWNERDRAW;
constexpr DWORD CHECK = WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD EDIT = WS_TABSTOP | ES_AUTOHSCROLL;

// Group box and check box texts double "&" because button text treats a single "&" as a mnemonic
// prefix. The static labels carry SS_NOPREFIX and keep a single "&". The bar (401) is an
// owner-drawn static with no text, and the log (403) is a multiline read-only edit in the smaller
// font.
constexpr ExpectedLook LOOKS[] = {
    {0, L"Static", SS_NOPREFIX, 0, 13, 700, "1. Installation Folder"},
    {101, L"Edit", EDIT, WS_EX_CLIENTEDGE, 13, 400, nullptr},
    {102, L"Button", PUSH, 0, 13, 400, "Browse..."},
    {0, L"Static", SS_NOPREFIX, 0, 13, 700, "2. Render Export Folder (Photos, Batch Scenes, Video, 360° & Tour)"},
    {103, L"Edit", EDIT, WS_EX_CLIENTEDGE, 13, 400, nullptr},
    {104, L"Button", PUSH, 0, 13, 400, "Browse..."},
    {0, L"Button", BS_GROUPBOX, 0, 13, 700, " 3. SketchUp Riva Rare Plugin (2021 - 2026) "},
    {200, L"Button", CHECK, 0, 13, 400, nullptr},
    {201, L"Button", CHECK, 0, 13, 400, nullptr},
    {202, L"Button", CHECK, 0, 13, 400, nullptr},
    {203, L"Button", CHECK, 0, 13, 400, nullptr},
    {204, L"Button", CHECK, 0, 13, 400, nullptr},
    {205, L"Button", CHECK, 0, 13, 400, nullptr},
    {0, L"Button", BS_GROUPBOX, 0, 13, 700, " 4. Required Components && System Integration "},
    {0, L"Static", SS_NOPREFIX, 0, 13, 400, nullptr},
    {301, L"Button", CHECK, 0, 13, 400,
     "Install required VANTIRO runtimes (Vulkan Runtime 1.4 && Visual C++ x64) [Required]"},
    {303, L"Button", CHECK, 0, 13, 400,
     "Create Desktop && Start Menu shortcuts, .vantiro file association && Uninstaller"},
    {302, L"Button", CHECK, 0, 13, 400, "Force reinstall Vulkan Runtime 1.4 (repair existing Vulkan loader)"},
    {402, L"Static", SS_NOPREFIX, 0, 13, 700,
     "Ready to install VANTIRO. Review settings above and click 'Install Now'."},
    {401, L"Static", SS_OWNERDRAW, 0, 13, 400, ""},
    {403, L"Edit", ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL, WS_EX_CLIENTEDGE, 11, 400, ""},
    {501, L"Button", PUSH, 0, 13, 700, "Install Now"},
    {502, L"Button", PUSH, 0, 13, 400, "Close"},
};

// The changeable controls: folder boxes, Browse buttons, the six plugin boxes and the
// force-reinstall box. The shortcuts box (303) is kept out of this list, so the completion test
// makes no claim about it; expect_inputs_enabled checks it on its own.
const std::array<int, 11> INPUTS = {101, 102, 103, 104, 200, 201, 202, 203, 204, 205, 302};

// Everything a user can change, with the start and Close buttons.
void expect_inputs_enabled(const InstallerWindowThread& ui, bool enabled) {
  for (const int id : INPUTS) EXPECT_EQ(ui.enabled(id), enabled) << "control " << id;
  EXPECT_EQ(ui.enabled(303), enabled);
  EXPECT_EQ(ui.enabled(501), enabled);
  EXPECT_EQ(ui.enabled(502), enabled);
  // The runtimes box (301) stays disabled and ticked in every state these tests pass through.
  EXPECT_FALSE(ui.enabled(301)) << "the runtimes box is never enabled";
  EXPECT_TRUE(ui.checked(301)) << "the runtimes box is always ticked";
}

// An installation of SketchUp 2023 in the sandbox's Program Files.
void plant_sketchup(const InstallSandbox& box, int year) {
  // The folder for year `year` under the sandbox's "pf" tree, holding a SketchUp.exe that only
  // starts with the "MZ" bytes. That is what the window's detection is expected to find.
  const fs::path folder = box.root() / widen("pf\\SketchUp\\SketchUp " + std::to_string(year));
  fs::create_directories(folder);
  test::write_bytes(folder / L"SketchUp.exe", "MZ");
}

class InstallerWindowTest : public ::testing::Test {
 protected:
  // A fresh sandbox for each test, built before and torn down after the window each test creates.
  InstallSandbox box;
};

TEST_F(InstallerWindowTest, ControlsSitWhereTheLayoutPutsThemAt96And144Dpi) {
  for (const int dpi : {96, 144}) {
    InstallerWindowThread ui(dpi);
    // The frame asked for holds the client area (the system shrinks a
    // window taller than the screen, as the 144-DPI one is here).
    RECT frame{0, 0, dpi == 96 ? 640 : 960, dpi == 96 ? 700 : 1050};
    AdjustWindowRectEx(&frame, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE, 0);
    EXPECT_EQ(ui.requested_size().cx, frame.right - frame.left);
    EXPECT_EQ(ui.requested_size().cy, frame.bottom - frame.top);
    // The real client area is checked only at 96 DPI; the 144-DPI window is shrunk to fit the
    // screen.
    if (dpi == 96) {
      RECT client{};
      GetClientRect(ui.window(), &client);
      EXPECT_EQ(client.right, 640);
      EXPECT_EQ(client.bottom, 700);
    }

    // Compares each child's rectangle with the 96- or 144-DPI column of LAYOUT.
    test::expect_layout(ui.window(), LAYOUT, dpi);
  }
}

TEST_F(InstallerWindowTest, WindowClassStyleTitleAndPlace) {
  InstallerWindowThread ui(96);
  // The window is findable by its registered class name alone.
  EXPECT_EQ(FindWindowW(L"VANTIRO_SETUP_WINDOW_V1", nullptr), ui.window());
  EXPECT_EQ(test::text_of(ui.window()), "VANTIRO Setup — v1.0");
  const LONG_PTR style = GetWindowLongPtrW(ui.window(), GWL_STYLE);
  for (const LONG_PTR bit : {WS_VISIBLE, WS_CLIPCHILDREN, WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX}) {
    EXPECT_TRUE(style & bit) << std::hex << bit;
  }
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  // Only WS_EX_WINDOWEDGE is tolerated among the extended styles; it is masked out and every other
  // bit must be clear.
  EXPECT_EQ(GetWindowLongPtrW(ui.window(), GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);

  WNDCLASSW window_class{};
  ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), L"VANTIRO_SETUP_WINDOW_V1", &window_class));
  EXPECT_EQ(window_class.style, 0u);
  EXPECT_EQ(window_class.cbClsExtra, 0);
  EXPECT_EQ(window_class.cbWndExtra, 0);
  LOGBRUSH background{};
  // The class brush's colour is read back through its LOGBRUSH.
  GetObjectW(window_class.hbrBackground, sizeof background, &background);
  EXPECT_EQ(background.lbColor, RGB(247, 245, 242));

  // Centred on the primary screen.
  RECT frame{};
  GetWindowRect(ui.window(), &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Centred but clamped: left at least 16 and top at least 12. For instance, an 800-pixel-high
  // frame on a 600-pixel screen gives (600 - 800) / 2 = -100, so the top is 12.
  EXPECT_EQ(frame.left, std::max((GetSystemMetrics(SM_CXSCREEN) - width) / 2, 16));
  EXPECT_EQ(frame.top, std::max((GetSystemMetrics(SM_CYSCREEN) - height) / 2, 12));
}

TEST_F(InstallerWindowTest, TooTallForTheScreenStartsTwelvePixelsDown) {
  // 1050 client pixels at 144 DPI do not fit on the 800-pixel test screen.
  ASSERT_LT(GetSystemMetrics(SM_CYSCREEN), 1050);
  InstallerWindowThread ui(144);
  RECT frame{};
  GetWindowRect(ui.window(), &frame);
  EXPECT_EQ(frame.top, 12);
}

TEST_F(InstallerWindowTest, ControlsHaveTheirIdsClassesStylesFontsAndTexts) {
  // 144 DPI, so each scaled font height differs from its raw 96-DPI size and a missing scale would
  // show.
  InstallerWindowThread ui(144);
  const std::vector<HWND> children = children_in_creation_order(ui.window());
  ASSERT_EQ(children.size(), std::size(LOOKS));
  for (std::size_t i = 0; i < children.size(); ++i) {
    const ExpectedLook& look = LOOKS[i];
    const HWND control = children[i];
    EXPECT_EQ(GetDlgCtrlID(control), look.id) << i;
    // Compared ordinally without case, so "Static" also matches a class reported as "STATIC".
    EXPECT_EQ(CompareStringOrdinal(class_of(control).c_str(), -1, look.class_name, -1, TRUE), CSTR_EQUAL) << i;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    EXPECT_EQ(style & look.style, look.style) << i;
    EXPECT_TRUE((style & WS_CHILD) && (style & WS_VISIBLE)) << i;
    if (look.ex_style != 0) {
      EXPECT_TRUE(GetWindowLongPtrW(control, GWL_EXSTYLE) & look.ex_style) << i;
    }
    const LOGFONTW font = font_of(control);
    EXPECT_EQ(font.lfHeight, -scale(look.font_size, 144)) << i;
    EXPECT_EQ(font.lfWeight, look.weight) << i;
    if (look.text != nullptr) {
      EXPECT_EQ(test::text_of(control), look.text) << i;
    }
  }
}

TEST_F(InstallerWindowTest, StartsReadyWithTheProposedFoldersAndTheMachineSummary) {
  // Two installations, for 2023 and 2026, so exactly those two boxes read "(Detected)" and start
  // ticked.
  plant_sketchup(box, 2023);
  plant_sketchup(box, 2026);
  InstallerWindowThread ui(96);

  // Wine's token is elevated: the folders under the system's Program Files
  // and the profile it names are proposed, not the environment's (the
  // sandbox's).
  EXPECT_EQ(ui.text(101), display(default_install_dir(true)));
  EXPECT_NE(ui.text(101), display(box.root() / L"pf\\VANTIRO"));
  EXPECT_EQ(ui.text(103), display(default_export_dir(true)));
  // Box ids run 200 to 205 for the years 2021 to 2026, id = 200 + year - 2021.
  for (int year = 2021; year <= 2026; ++year) {
    const bool detected = year == 2023 || year == 2026;
    const int id = 200 + year - 2021;
    EXPECT_EQ(ui.text(id), "SketchUp " + std::to_string(year) + (detected ? " (Detected)" : ""));
    EXPECT_EQ(ui.checked(id), detected) << year;
  }
  // By default the shortcuts box is ticked and the force-reinstall box is not.
  EXPECT_TRUE(ui.checked(303));
  EXPECT_FALSE(ui.checked(302));
  expect_inputs_enabled(ui, true);
  EXPECT_EQ(ui.text(403), "");

  // No vulkan-1.dll under the sandbox's WINDIR.
  const HWND info = children_in_creation_order(ui.window())[14];
  // The second and third lines come from the same probes the window uses, vc_runtime_installed and
  // detect_gpu_name, so the expectation holds on whichever machine runs it.
  EXPECT_EQ(test::text_of(info),
            "• Vulkan Runtime: Not installed -> Will install automatically (Offline v1.4)\n• " +
                std::string(vc_runtime_installed() ? "Microsoft Visual C++ 2015-2022 (x64): Detected"
                                                   : "Microsoft Visual C++ 2015-2022 (x64): Will install automatically") +
                "\n• Graphics Card (GPU): " + detect_gpu_name().value_or("Will be detected on launch"));
}

TEST_F(InstallerWindowTest, SummaryShowsTheVulkanLoaderFound) {
  // With the fixture loader copied into the sandbox's System32, the first summary line reports it
  // as detected. Its version shows as three parts, v1.4.304, with the fourth dropped.
  fs::copy_file(test::build_dir() / L"test_fixtures\\vulkan\\1.4.304.0\\vulkan-1.dll",
                box.root() / L"windows\\System32\\vulkan-1.dll");
  InstallerWindowThread ui(96);
  const HWND info = children_in_creation_order(ui.window())[14];
  EXPECT_EQ(test::text_of(info).rfind("• Vulkan 1.3+ Runtime: Detected (v1.4.304)\n• ", 0), 0u)
      << test::text_of(info);
}

TEST(InformationText, WordsEachProbeResult) {
  // Each case fills the runtime info as {found, major, minor, patch}, as the printed versions
  // show.
  struct Case {
    VulkanRuntimeInfo vulkan;
    bool vc;
    std::optional<std::string> gpu;
    const char* text;
  };
  // 1.3.0 and 2.0.1 are reported as detected, while 1.2.198 and 0.9.0 are offered an update. A GPU
  // name of "" is printed as is, and only a missing name (nullopt) gives "Will be detected on
  // launch".
  const Case cases[] = {
      {{false, 0, 0, 0}, false, std::nullopt,
       "• Vulkan Runtime: Not installed -> Will install automatically (Offline v1.4)\n"
       "• Microsoft Visual C++ 2015-2022 (x64): Will install automatically\n"
       "• Graphics Card (GPU): Will be detected on launch"},
      {{true, 1, 3, 0}, true, "Radeon RX 7900",
       "• Vulkan 1.3+ Runtime: Detected (v1.3.0)\n"
       "• Microsoft Visual C++ 2015-2022 (x64): Detected\n"
       "• Graphics Card (GPU): Radeon RX 7900"},
      {{true, 2, 0, 1}, true, "",
       "• Vulkan 1.3+ Runtime: Detected (v2.0.1)\n"
       "• Microsoft Visual C++ 2015-2022 (x64): Detected\n"
       "• Graphics Card (GPU): "},
      {{true, 1, 2, 198}, false, std::nullopt,
       "• Vulkan Runtime: v1.2.198 -> Will auto-update to v1.4 (Offline)\n"
       "• Microsoft Visual C++ 2015-2022 (x64): Will install automatically\n"
       "• Graphics Card (GPU): Will be detected on launch"},
      {{true, 0, 9, 0}, false, std::nullopt,
       "• Vulkan Runtime: v0.9.0 -> Will auto-update to v1.4 (Offline)\n"
       "• Microsoft Visual C++ 2015-2022 (x64): Will install automatically\n"
       "• Graphics Card (GPU): Will be detected on launch"},
  };
  for (const Case& c : cases) EXPECT_EQ(information_text(c.vulkan, c.vc, c.gpu), c.text);
}

TEST(InstallSummary, ListsTheResultAndAnyNotes) {
  InstallResult result;
  result.exe_path = L"C:\\Program Files\\VANTIRO\\VANTIRO.exe";
  result.export_dir = L"C:\\Users\\ana\\Documents\\VANTIRO\\Exports";
  // With no shortcut the line reads "Skipped", with no plugin years "None selected", and with no
  // warnings there is no Notes section and no final newline.
  EXPECT_EQ(install_summary(result),
            "VANTIRO has been installed successfully!\n\n"
            "• Application : C:\\Program Files\\VANTIRO\\VANTIRO.exe\n"
            "• Desktop Shortcut : Skipped\n"
            "• Export Folder : C:\\Users\\ana\\Documents\\VANTIRO\\Exports\n"
            "• SketchUp Plugins : None selected\n\n"
            "If SketchUp is currently open, please restart SketchUp for the VANTIRO toolbar to appear.");
  result.desktop_shortcut = fs::path(L"C:\\Users\\ana\\Desktop\\VANTIRO.lnk");
  // Years are listed in the order given, 2024 before 2021, not sorted. Each warning becomes a "- "
  // line ending in "\n".
  result.sketchup_installed = {2024, 2021};
  result.warnings = {"first warning", "second"};
  EXPECT_EQ(install_summary(result),
            "VANTIRO has been installed successfully!\n\n"
            "• Application : C:\\Program Files\\VANTIRO\\VANTIRO.exe\n"
            "• Desktop Shortcut : C:\\Users\\ana\\Desktop\\VANTIRO.lnk\n"
            "• Export Folder : C:\\Users\\ana\\Documents\\VANTIRO\\Exports\n"
            "• SketchUp Plugins : 2024, 2021\n\n"
            "If SketchUp is currently open, please restart SketchUp for the VANTIRO toolbar to appear.\n\n"
            "Notes:\n- first warning\n- second\n");
}

// --- starting, and the guard around a run ----------------------------------

// Stands in for the worker: records the options and starts nothing, so the
// window stays busy until the test posts the final event.
struct RecordedStarts {
  // Guards both vectors: start_install runs on the window's thread while count() and the test read
  // them from the test thread.
  std::mutex mutex;
  std::vector<InstallOptions> options;
  std::vector<HWND> windows;

  InstallerWindowSeams seams() {
    InstallerWindowSeams seams;
    // Captures this, so a RecordedStarts must outlive the window that uses its seams. Each test
    // declares it before the InstallerWindowThread, so the window is destroyed first.
    seams.start_install = [this](InstallOptions o, HWND window) -> Status {
      const std::lock_guard<std::mutex> lock(mutex);
      options.push_back(std::move(o));
      windows.push_back(window);
      return {};
    };
    // The user's side of "Launch VANTIRO" (Wine's token is always elevated).
    seams.launch = [](const fs::path& program) {
      UserLaunchSteps steps;
      // Reports not elevated, so launch_for_user takes its plain-user path here.
      steps.is_elevated = [] { return false; };
      return launch_for_user(program, steps);
    };
    return seams;
  }
  std::size_t count() {
    const std::lock_guard<std::mutex> lock(mutex);
    return options.size();
  }
};

TEST_F(InstallerWindowTest, EmptyOrRelativeFolderIsRefusedAndTheWindowStaysReady) {
  // The two refusals' exact texts, matched against the message box below.
  const std::string empty = "Installation folder and export folder cannot be empty.";
  // A relative folder would be installed and registered against whatever
  // the current folder (or drive) is: System32 in an elevated copy.
  const std::string relative =
      "Installation folder and export folder must be full paths, such as C:\\Program "
      "Files\\VANTIRO or \\\\server\\share\\VANTIRO.";
  struct Case {
    std::string install, exports, text;
  };
  // Whitespace only counts as empty, as does an empty export folder. Relative forms refused: a
  // bare name, a "..\" path, a drive-relative "C:relinst" and a root-relative "\relinst".
  const Case cases[] = {
      {"   \t ", "C:\\x", empty},          {"C:\\x", "", empty},
      {"relinst", "C:\\x", relative},      {"C:\\x", "..\\exports", relative},
      {"C:relinst", "C:\\x", relative},    {"\\relinst", "C:\\x", relative},
  };
  // A new window and recorder for each case, so one refusal cannot leave state behind for the
  // next.
  for (const Case& c : cases) {
    RecordedStarts starts;
    InstallerWindowThread ui(96, starts.seams());
    ui.set_text(101, c.install);
    ui.set_text(103, c.exports);
    ui.click(501);
    // answer_message_box dismisses the box and returns what it showed. The ASSERT guards the
    // dereferences below.
    const auto box = test::answer_message_box(ui.thread_id());
    ASSERT_TRUE(box) << c.install << " | " << c.exports;
    EXPECT_EQ(box->caption, "VANTIRO Setup");
    EXPECT_EQ(box->text, c.text);
    EXPECT_EQ(starts.count(), 0u) << c.install << " | " << c.exports;
    expect_inputs_enabled(ui, true);
    // installer_state() is read from the test thread: no run may have been marked busy.
    EXPECT_FALSE(installer_state().busy());
    EXPECT_EQ(ui.text(501), "Install Now");
  }
  // A network folder is a full path.
  RecordedStarts starts;
  // A UNC path is accepted and reaches the worker seam. The failure event afterwards returns the
  // window to ready, and its box is dismissed before the window is torn down.
  InstallerWindowThread ui(96, starts.seams());
  ui.set_text(101, "\\\\server\\share\\VANTIRO");
  ui.set_text(103, "C:\\x");
  ui.click(501);
  EXPECT_EQ(starts.count(), 1u);
  post_install_event(ui.window(), InstallFailed{"stop"});
  ASSERT_TRUE(test::answer_message_box(ui.thread_id()));
}

TEST_F(InstallerWindowTest, AnotherSetupRunningIsShownAndNothingStarts) {
  // Another run holds the mutex (this test process, on another thread).
  const unique_handle other(CreateMutexW(nullptr, TRUE, L"Local\\VANTIRO_Setup_Run"));
  ASSERT_TRUE(other);
  RecordedStarts starts;
  InstallerWindowThread ui(96, starts.seams());
  ui.click(501);
  const auto box = test::answer_message_box(ui.thread_id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, "VANTIRO Setup");
  EXPECT_EQ(box->text, "Another VANTIRO setup is running. Wait for it to finish, then try again.");
  EXPECT_EQ(starts.count(), 0u);
  expect_inputs_enabled(ui, true);
  EXPECT_FALSE(installer_state().busy());
  // The log box stays empty: the refusal comes before any run begins.
  EXPECT_EQ(ui.text(403), "");
  // Released before the handle closes at scope end.
  ReleaseMutex(other.get());
}

// Splits on CRLF and drops any text after the last one. For example "a\r\nb" gives {"a"}, and ""
// gives an empty vector.
std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(log.substr(start, end - start));
  }
  return lines;
}

// The run's log file, as the first line of the log box names it.
fs::path log_file_named(const std::string& log) {
  const std::vector<std::string> lines = log_lines(log);
  const std::string prefix = "Log file: ";
  if (lines.empty() || lines.front().rfind(prefix, 0) != 0) return {};
  return path_from_utf8(lines.front().substr(prefix.size()));
}

TEST_F(InstallerWindowTest, StartHandsTheInputsToTheWorkerAndLocksTheWindow) {
  RecordedStarts starts;
  InstallerWindowThread ui(96, starts.seams());
  // Padded with spaces and a tab; the options below must carry them trimmed.
  ui.set_text(101, "  D:\\Apps\\VANTIRO \t");
  ui.set_text(103, " E:\\Renders ");
  // Ticks 2024 before 2021. The options list them ascending, {2021, 2024}, whatever order the
  // boxes were ticked in.
  SendMessageW(ui.control(200 + 2024 - 2021), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(ui.control(200 + 2021 - 2021), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(ui.control(302), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(ui.control(303), BM_SETCHECK, BST_UNCHECKED, 0);
  // An old log text, which must be replaced when the run starts.
  SendMessageW(ui.control(403), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"an earlier run's log"));
  ui.click(501);

  ASSERT_EQ(starts.count(), 1u);
  const InstallOptions& options = starts.options[0];
  EXPECT_EQ(options.install_dir.wstring(), L"D:\\Apps\\VANTIRO");
  EXPECT_EQ(options.export_dir.wstring(), L"E:\\Renders");
  EXPECT_EQ(options.sketchup_versions, (std::vector<std::uint32_t>{2021, 2024}));
  EXPECT_FALSE(options.sketchup_root);
  // install_prerequisites is true because the runtimes box (301) is always ticked.
  EXPECT_TRUE(options.install_prerequisites);
  EXPECT_TRUE(options.force_vulkan_reinstall);
  EXPECT_FALSE(options.add_shortcuts);
  EXPECT_TRUE(options.register_system);
  EXPECT_EQ(starts.windows[0], ui.window());

  EXPECT_TRUE(installer_state().busy());
  expect_inputs_enabled(ui, false);
  const std::string started_log = ui.text(403);
  // Exactly one CRLF-terminated line, the "Log file: " line, and the file it names already exists.
  EXPECT_EQ(log_lines(started_log).size(), 1u) << "the log is cleared for the new run: " << started_log;
  const fs::path log_file = log_file_named(started_log);
  EXPECT_TRUE(fs::exists(log_file)) << started_log;

  // A second start (a key press could send one) and every way of closing
  // change nothing while the install runs.
  ui.command(501);
  EXPECT_EQ(starts.count(), 1u);
  // WM_CLOSE and SC_CLOSE are each handled (sync) before the window is checked to still exist.
  PostMessageW(ui.window(), WM_CLOSE, 0, 0);
  ui.sync();
  PostMessageW(ui.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ui.sync();
  EXPECT_TRUE(IsWindow(ui.window()));

  // The run fails: ready again, the error logged and shown unchanged.
  post_install_event(ui.window(), ProgressEvent{"Extracting & verifying VANTIRO.exe...", 46});
  post_install_event(ui.window(), InstallFailed{"Cannot write D:\\Apps\\VANTIRO\\VANTIRO.exe: disk full (os error 112)"});
  const auto box = test::answer_message_box(ui.thread_id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, "VANTIRO Setup — Error");
  EXPECT_EQ(box->text, "Cannot write D:\\Apps\\VANTIRO\\VANTIRO.exe: disk full (os error 112)");
  EXPECT_EQ(ui.text(402), "Installation failed. Review the error log below.");
  EXPECT_EQ(ui.text(403),
            started_log +
                "Extracting & verifying VANTIRO.exe...\r\n"
                "[ERROR] Cannot write D:\\Apps\\VANTIRO\\VANTIRO.exe: disk full (os error 112)\r\n");
  EXPECT_EQ(ui.text(501), "Install Now");
  EXPECT_FALSE(installer_state().busy());
  expect_inputs_enabled(ui, true);

  // Ready: a close request now closes.
  PostMessageW(ui.window(), WM_CLOSE, 0, 0);
  // Once ready, a close ends the window thread with exit code 0.
  EXPECT_TRUE(ui.ended());
  EXPECT_EQ(ui.exit_code(), 0);
}

TEST_F(InstallerWindowTest, WorkerThatCannotStartLeavesTheWindowReady) {
  InstallerWindowSeams seams;
  // The seam returns a failing Status instead of starting a worker. Its text is shown as is, and
  // the window goes back to ready.
  seams.start_install = [](InstallOptions, HWND) -> Status {
    return fail("Cannot start the worker thread: Not enough memory resources (os error 8)");
  };
  InstallerWindowThread ui(96, seams);
  ui.click(501);
  const auto box = test::answer_message_box(ui.thread_id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "Cannot start the worker thread: Not enough memory resources (os error 8)");
  expect_inputs_enabled(ui, true);
  EXPECT_FALSE(installer_state().busy());
}

TEST_F(InstallerWindowTest, ProgressEventsFillTheBarAndFillTheLog) {
  RecordedStarts starts;
  InstallerWindowThread ui(96, starts.seams());
  const COLORREF fill = RGB(117, 107, 96);
  const COLORREF track = RGB(232, 227, 219);
  // The bar is at (20, 514), 600 x 18: inner width 596.
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 2, 523, track), track) << "0 % shows the empty track";
  ui.click(501);
  ui.sync();
  // After the start the bar is at 2 %: 596 * 2 / 100 = 11 pixels, x = 22..32, so x = 32 is fill
  // and x = 33 is track.
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 10, 523, fill), fill) << "2 % of 596 is 11 pixels";
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 11, 523, track), track);

  std::string expected_log = ui.text(403);
  ASSERT_EQ(expected_log.rfind("Log file: ", 0), 0u) << expected_log;
  // 120 lines with percentages cycling 0 to 59, each with a non-ASCII character. Every line must
  // land in the log in order, after the "Log file: " line.
  for (int i = 0; i < 120; ++i) {
    const std::string line = "line " + std::to_string(i) + " — ü";
    post_install_event(ui.window(), ProgressEvent{line, static_cast<std::uint32_t>(i % 60)});
    expected_log += line + "\r\n";
  }
  // 250 % is clamped, so the last inner pixel, x = 22 + 595, is filled.
  post_install_event(ui.window(), ProgressEvent{"past the end", 250});
  expected_log += "past the end\r\n";
  ui.sync();
  EXPECT_EQ(ui.text(403), expected_log);
  EXPECT_EQ(ui.text(402), "past the end");
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 595, 523, fill), fill) << "250 % is drawn as 100 %";
  // After the sync no posted event is left waiting in the queue.
  EXPECT_TRUE(take_install_events().empty());

  // 50 % of 596 is 298 pixels: x = 22..319 are fill and x = 320 is track.
  post_install_event(ui.window(), ProgressEvent{"half", 50});
  ui.sync();
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 297, 523, fill), fill);
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 298, 523, track), track);

  post_install_event(ui.window(), InstallFailed{"stop"});
  ASSERT_TRUE(test::answer_message_box(ui.thread_id()));
  // A failure leaves the bar at its last value, here 50 %.
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 297, 523, fill), fill) << "a failure keeps the last value";
}

TEST_F(InstallerWindowTest, DoneShowsTheSummaryAndTurnsStartIntoLaunch) {
  RecordedStarts starts;
  InstallerWindowThread ui(96, starts.seams());
  ui.click(501);

  // The installed program: the sample renderer in a folder of its own.
  const fs::path folder = box.root() / L"installed app";
  fs::create_directories(folder);
  const fs::path exe = folder / L"VANTIRO.exe";
  fs::copy_file(test::samples_dir() / L"VANTIRO.exe", exe);
  InstallResult result;
  result.exe_path = exe;
  result.export_dir = box.export_dir();
  result.sketchup_installed = {2025};
  result.warnings = {"Offline — skipped VC++ x64 download"};
  // A final progress event and then completion, which shows the summary box.
  post_install_event(ui.window(), ProgressEvent{"VANTIRO installation complete!", 100});
  post_install_event(ui.window(), InstallDone{result});

  const auto box_seen = test::answer_message_box(ui.thread_id());
  ASSERT_TRUE(box_seen);
  EXPECT_EQ(box_seen->caption, "VANTIRO Setup — Complete");
  // The box shows exactly install_summary of the posted result.
  EXPECT_EQ(box_seen->text, install_summary(result));
  EXPECT_EQ(ui.text(402), "Installation complete! Click 'Launch VANTIRO' to start.");
  EXPECT_EQ(ui.text(501), "Launch VANTIRO");
  EXPECT_TRUE(ui.enabled(501));
  EXPECT_TRUE(ui.enabled(502));
  // After completion the inputs stay disabled, while the start button (now launch) and Close are
  // enabled.
  for (const int id : INPUTS) EXPECT_FALSE(ui.enabled(id)) << id;
  EXPECT_FALSE(installer_state().busy());
  ASSERT_TRUE(installer_state().launch_target());
  EXPECT_EQ(*installer_state().launch_target(), exe);

  // Launch: the installed program starts in its own folder and the window
  // closes.
  const fs::path trace = box.root() / L"trace.txt";
  // The sample writes its start-up lines to the file this variable names.
  test::ScopedEnv trace_env("VANTIRO_SAMPLE_TRACE", display(trace));
  ui.click(501);
  EXPECT_TRUE(ui.ended());
  EXPECT_EQ(ui.exit_code(), 0);
  EXPECT_EQ(starts.count(), 1u) << "no second install";
  // Waits until the trace holds the working-folder line, then compares the whole trace: an empty
  // project and the program's own folder.
  ASSERT_TRUE(test::wait_until([&] { return test::read_bytes(trace).find("working folder") != std::string::npos; }));
  EXPECT_EQ(test::read_bytes(trace),
            "renderer started project=\nrenderer working folder=" + display(folder) + "\n");
  HWND renderer = nullptr;
  // Finds the started sample by its window class and closes it, so it does not outlive the test;
  // the wait's result is ignored.
  test::wait_until([&] { return (renderer = FindWindowW(L"VANTIRO_SAMPLE_RENDERER", nullptr)) != nullptr; });
  if (renderer != nullptr) PostMessageW(renderer, WM_CLOSE, 0, 0);
}

// Elevated, the renderer starts with the shell's user token; when that
// cannot be had the click says so instead of doing nothing.
TEST_F(InstallerWindowTest, ALaunchThatFailsIsReported) {
  RecordedStarts starts;
  InstallerWindowSeams seams = starts.seams();
  // Elevated, with a user-token step that fails, so launch_for_user returns an error. The window
  // shows it as "Failed to launch <path>: <reason>" and ends anyway.
  seams.launch = [](const fs::path& program) {
    UserLaunchSteps steps;
    steps.is_elevated = [] { return true; };
    steps.user_token = []() -> Result<unique_handle> {
      return fail("no desktop shell is running for this session");
    };
    return launch_for_user(program, steps);
  };
  InstallerWindowThread ui(96, seams);
  ui.click(501);
  // The result only has to name a program path for the launch button.
  const fs::path exe = box.root() / L"installed app" / L"VANTIRO.exe";
  InstallResult result;
  result.exe_path = exe;
  result.export_dir = box.export_dir();
  post_install_event(ui.window(), InstallDone{result});
  ASSERT_TRUE(test::answer_message_box(ui.thread_id()));
  ASSERT_EQ(ui.text(501), "Launch VANTIRO");

  ui.click(501);
  const auto box_seen = test::answer_message_box(ui.thread_id());
  ASSERT_TRUE(box_seen);
  EXPECT_EQ(box_seen->caption, "VANTIRO Setup — Error");
  EXPECT_EQ(box_seen->text,
            "Failed to launch " + display(exe) + ": no desktop shell is running for this session");
  EXPECT_TRUE(ui.ended());
}

TEST_F(InstallerWindowTest, CloseButtonClosesWithoutInstalling) {
  RecordedStarts starts;
  InstallerWindowThread ui(96, starts.seams());
  // 502 is Close: the window ends with code 0 and the seam is never called.
  ui.click(502);
  EXPECT_TRUE(ui.ended());
  EXPECT_EQ(ui.exit_code(), 0);
  EXPECT_EQ(starts.count(), 0u);
}

TEST(InstallerWindowMode, EndsWithOneWhenTheWindowCannotBeCreated) {
  // A class of the same name whose windows refuse to be created.
  UnregisterClassW(L"VANTIRO_SETUP_WINDOW_V1", GetModuleHandleW(nullptr));
  WNDCLASSW refusing{};
  refusing.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_NCCREATE) return FALSE;
    return DefWindowProcW(window, message, wparam, lparam);
  };
  refusing.hInstance = GetModuleHandleW(nullptr);
  refusing.lpszClassName = L"VANTIRO_SETUP_WINDOW_V1";
  ASSERT_NE(RegisterClassW(&refusing), 0);
  Theme theme = create_theme(96);
  bool created = false;
  // run_installer_window returns 1 and never calls the callback, which would receive the created
  // window. The theme and the refusing class are released afterwards.
  EXPECT_EQ(run_installer_window(GetModuleHandleW(nullptr), theme, {}, [&](HWND) { created = true; }), 1);
  EXPECT_FALSE(created);
  release_theme(theme);
  UnregisterClassW(L"VANTIRO_SETUP_WINDOW_V1", GetModuleHandleW(nullptr));
}

// --- whole installs through the window ---------------------------------------

// The real worker, with the sample payload and a redistributable download
// that is refused on this machine.
struct RealInstalls {
  // Held by reference, so a RealInstalls must not outlive its sandbox.
  const InstallSandbox& box;
  Bytes container = test::sample_container();
  // Atomic because it is incremented on the window's thread and read on the test thread.
  std::atomic<int> started{0};

  InstallerWindowSeams seams() {
    InstallerWindowSeams seams;
    seams.start_install = [this](InstallOptions options, HWND window) {
      ++started;
      // The real worker runs against the sandbox's environment with the sample container.
      return start_install_worker(std::move(options), window, box.environment(container));
    };
    return seams;
  }
};

TEST_F(InstallerWindowTest, InstallsThroughTheWindow) {
  // A 2024 installation, so the plugin file lands under the sandbox's roaming folder for 2024.
  plant_sketchup(box, 2024);
  RealInstalls installs{box};
  InstallerWindowThread ui(96, installs.seams());
  // Surrounding spaces that the window must trim before handing the path on.
  ui.set_text(101, "  " + display(box.install_dir()) + "  ");
  ui.set_text(103, display(box.export_dir()));
  ui.click(501);

  // Up to 120 s for a real install to reach its summary box; on failure the log box is printed.
  const auto summary = test::answer_message_box(ui.thread_id(), 120s);
  ASSERT_TRUE(summary) << "no summary; log:\n" << ui.text(403);
  EXPECT_EQ(summary->caption, "VANTIRO Setup — Complete");
  const fs::path exe = box.install_dir() / L"VANTIRO.exe";
  const std::string expected_start = "VANTIRO has been installed successfully!\n\n• Application : " + display(exe) +
                                     "\n• Desktop Shortcut : " + display(box.desktop() / L"VANTIRO.lnk") +
                                     "\n• Export Folder : " + display(box.export_dir()) +
                                     "\n• SketchUp Plugins : 2024\n\n";
  // A prefix match, since a Notes section may follow.
  EXPECT_EQ(summary->text.rfind(expected_start, 0), 0u) << summary->text;
  if (!vc_runtime_installed()) {
    // The note appears only where the redistributable is not already installed, since its download
    // is refused here.
    EXPECT_NE(summary->text.find("\n\nNotes:\n- Offline — skipped VC++ x64 download"), std::string::npos)
        << summary->text;
  }

  const std::vector<std::string> lines = log_lines(ui.text(403));
  ASSERT_GE(lines.size(), 10u);
  // lines[0] is the "Log file: " line, so the worker's first step is lines[1].
  EXPECT_EQ(lines[1], "Verifying VANTIRO installation package...");
  EXPECT_EQ(lines.back(), "VANTIRO installation complete!");
  EXPECT_EQ(ui.text(402), "Installation complete! Click 'Launch VANTIRO' to start.");
  EXPECT_EQ(ui.text(501), "Launch VANTIRO");
  // The installed program is byte-for-byte the sample.
  EXPECT_EQ(*read_file(exe), *read_file(test::samples_dir() / L"VANTIRO.exe"));
  EXPECT_TRUE(fs::exists(box.roaming() / L"SketchUp\\SketchUp 2024\\SketchUp\\Plugins\\vantiro_live.rb"));
  EXPECT_EQ(installs.started, 1);

  ui.click(502);
  EXPECT_TRUE(ui.ended());
  EXPECT_EQ(ui.exit_code(), 0);
}

TEST_F(InstallerWindowTest, FailedInstallThenASecondOneFromTheSameWindow) {
  RealInstalls installs{box};
  InstallerWindowThread ui(96, installs.seams());
  // A file sits where the export folder should go, so creating that folder fails.
  const fs::path not_a_folder = box.root() / L"exports.txt";
  test::write_bytes(not_a_folder, "a file, not a folder");
  ui.set_text(101, display(box.install_dir()));
  ui.set_text(103, display(not_a_folder));
  // The shortcuts box is unticked, so the second run's summary reads "Skipped". No installation is
  // planted, so the plugin line reads "None selected".
  SendMessageW(ui.control(303), BM_SETCHECK, BST_UNCHECKED, 0);
  ui.click(501);

  const auto error = test::answer_message_box(ui.thread_id(), 120s);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->caption, "VANTIRO Setup — Error");
  const std::string prefix = "Cannot create export folder '" + display(not_a_folder) + "': ";
  EXPECT_EQ(error->text.rfind(prefix, 0), 0u) << error->text;
  EXPECT_EQ(log_lines(ui.text(403)).back(), "[ERROR] " + error->text);
  EXPECT_EQ(ui.text(402), "Installation failed. Review the error log below.");
  expect_inputs_enabled(ui, true);
  // take_install_events would return anything of the failed run still left queued.
  EXPECT_TRUE(take_install_events().empty()) << "nothing of the failed run stays queued";

  ui.set_text(103, display(box.export_dir()));
  ui.click(501);
  const auto summary = test::answer_message_box(ui.thread_id(), 120s);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->caption, "VANTIRO Setup — Complete");
  EXPECT_NE(summary->text.find("• Desktop Shortcut : Skipped\n"), std::string::npos);
  EXPECT_NE(summary->text.find("• SketchUp Plugins : None selected\n"), std::string::npos);
  const std::string log = ui.text(403);
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << "the second run starts with a clear log";
  EXPECT_EQ(log_lines(log).at(1), "Verifying VANTIRO installation package...");
  // The same window starts a second real run after the failure: two calls to the seam.
  EXPECT_EQ(installs.started, 2);
  EXPECT_TRUE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
}

// --- the folder picker ---------------------------------------------------------

// The names the folder dialog lists in its view.
std::vector<std::string> listed_names(HWND dialog) {
  // EnumChildWindows visits descendants at every depth. Each list view found then gives its items'
  // first-column texts, up to 259 characters each.
  std::vector<std::string> names;
  std::vector<HWND> all;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM into) {
        reinterpret_cast<std::vector<HWND>*>(into)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  for (HWND child : all) {
    if (class_of(child) != L"SysListView32") continue;
    const auto count = static_cast<int>(SendMessageW(child, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t text[260] = {};
      LVITEMW item{};
      item.iSubItem = 0;
      item.pszText = text;
      item.cchTextMax = 260;
      SendMessageW(child, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
      names.push_back(narrow(text));
    }
  }
  return names;
}

constexpr int DIALOG_FILE_NAME = 1152;  // the dialog's name box

// Opens the Browse dialog of `browse` and checks its title; then `answer`
// closes it.
void browse(const InstallerWindowThread& ui, int browse, const std::string& title,
            const std::function<void(HWND dialog)>& answer) {
  // find_message_box finds any dialog owned by the window's thread, here the folder dialog. After
  // answer runs, the wait ensures the dialog has gone, and sync lets the window apply the choice.
  ui.click(browse);
  std::optional<test::MessageBoxSeen> dialog;
  ASSERT_TRUE(test::wait_until([&] { return (dialog = test::find_message_box(ui.thread_id())).has_value(); }))
      << "no folder dialog";
  EXPECT_EQ(dialog->caption, title);
  answer(dialog->box);
  EXPECT_TRUE(test::wait_until([&] { return !IsWindow(dialog->box); }));
  ui.sync();
}

// IDCANCEL closes the dialog without a choice.
void cancel(HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); }

TEST_F(InstallerWindowTest, BrowseOpensAtTheTypedFolderAndTakesTheChosenOne) {
  // A non-ASCII folder holding a single subfolder, so the list shows exactly "opened here" only
  // when the dialog opened at the typed path. The padding spaces must be trimmed first.
  const fs::path start = box.root() / L"Start Folder ü";
  fs::create_directories(start / L"opened here");
  const fs::path chosen = box.root() / L"Chosen Folder";
  fs::create_directories(chosen);
  InstallerWindowThread ui(96);
  ui.set_text(101, "  " + display(start) + " ");
  browse(ui, 102, "Select VANTIRO Installation Folder", [&](HWND dialog) {
    EXPECT_TRUE(test::wait_until([&] { return listed_names(dialog) == std::vector<std::string>{"opened here"}; }, 10s))
        << "the dialog does not show the typed folder";
    // Types the full path into the name box, then accepts.
    SendMessageW(GetDlgItem(dialog, DIALOG_FILE_NAME), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(chosen.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  // The chosen path replaces the typed text.
  EXPECT_EQ(ui.text(101), display(chosen));

  browse(ui, 104, "Select VANTIRO Render Export Output Folder", [&](HWND dialog) {
    SendMessageW(GetDlgItem(dialog, DIALOG_FILE_NAME), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(start.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(ui.text(103), display(start));
}

TEST_F(InstallerWindowTest, CancelledBrowseLeavesTheTextAsItWas) {
  InstallerWindowThread ui(96);
  // Whitespace only and a folder that does not exist; after a cancel each text is left exactly as
  // typed, spaces included.
  for (const std::string& text : {std::string("   "), display(box.root() / L"does not exist")}) {
    ui.set_text(101, text);
    browse(ui, 102, "Select VANTIRO Installation Folder", cancel);
    EXPECT_EQ(ui.text(101), text);
  }
}

// --- the keyboard -------------------------------------------------------------

// Presses a key (with Shift held when asked) as the keyboard would.
void press(const InstallerWindowThread& ui, WORD key, bool shift = false) {
  // SendInput goes to the foreground window, so the window is brought forward first. Keys go in
  // the order Shift down, key down, key up, Shift up. The ASSERT checks that every event was
  // inserted.
  SetForegroundWindow(ui.window());
  std::vector<INPUT> inputs;
  const auto add = [&](WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  if (shift) add(VK_SHIFT, false);
  add(key, false);
  add(key, true);
  if (shift) add(VK_SHIFT, true);
  ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
}

HWND focus_of(const InstallerWindowThread& ui) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // Reads the keyboard focus of the window's thread, not of the test thread.
  GetGUIThreadInfo(ui.thread_id(), &info);
  return info.hwndFocus;
}

// Waits until the focus is on control `id` (keys arrive as input, after any
// posted message, so the test waits for their effect).
bool focus_reaches(const InstallerWindowThread& ui, int id) {
  return test::wait_until([&] { return focus_of(ui) == ui.control(id); }, 5s);
}

TEST_F(InstallerWindowTest, TabAndShiftTabWalkTheInputsAndButtonsInLayoutOrder) {
  RecordedStarts starts;
  InstallerWindowThread ui(96, starts.seams());
  ASSERT_TRUE(focus_reaches(ui, 101)) << "the first input has the focus when the window opens";
  // The runtimes box (301) is disabled and skipped.
  const int order[] = {102, 103, 104, 200, 201, 202, 203, 204, 205, 303, 302, 501, 502, 101};
  for (const int id : order) {
    press(ui, VK_TAB);
    ASSERT_TRUE(focus_reaches(ui, id)) << "Tab to " << id;
  }
  // Starting at rbegin + 1 skips 101, where the focus already is, so Shift+Tab visits 502 down to
  // 102. The extra press after the loop wraps back to 101.
  for (auto id = std::rbegin(order) + 1; id != std::rend(order); ++id) {
    press(ui, VK_TAB, true);
    ASSERT_TRUE(focus_reaches(ui, *id)) << "Shift+Tab to " << *id;
  }
  press(ui, VK_TAB, true);
  EXPECT_TRUE(focus_reaches(ui, 101));
  EXPECT_EQ(starts.count(), 0u);
}

TEST_F(InstallerWindowTest, SpaceTogglesACheckBoxAndTheFocusedButtonShowsTheFocusPen) {
  RecordedStarts starts;
  InstallerWindowThread ui(96, starts.seams());
  ASSERT_TRUE(focus_reaches(ui, 101));
  // Four Tabs from 101 pass 102, 103 and 104 to the first year box, 200.
  for (int i = 0; i < 4; ++i) press(ui, VK_TAB);
  ASSERT_TRUE(focus_reaches(ui, 200));
  press(ui, VK_SPACE);
  EXPECT_TRUE(test::wait_until([&] { return ui.checked(200); }, 5s));
  press(ui, VK_SPACE);
  EXPECT_TRUE(test::wait_until([&] { return !ui.checked(200); }, 5s));

  // Close (at 524, 644 on the client area) is the last button: its left
  // border is the focus pen while it has the focus, its own pen otherwise.
  for (int i = 0; i < 9; ++i) press(ui, VK_TAB);
  ASSERT_TRUE(focus_reaches(ui, 502));
  EXPECT_TRUE(test::wait_until([&] { return pixel_of(ui.window(), 524, 662) == RGB(74, 67, 59); }, 5s));
  press(ui, VK_TAB);
  ASSERT_TRUE(focus_reaches(ui, 101));
  EXPECT_TRUE(test::wait_until([&] { return pixel_of(ui.window(), 524, 662) == RGB(193, 185, 173); }, 5s));
}

TEST_F(InstallerWindowTest, EnterPressesTheFocusedButtonOrStartsFromAnInput) {
  {
    RecordedStarts starts;
    InstallerWindowThread ui(96, starts.seams());
    ASSERT_TRUE(focus_reaches(ui, 101));
    // Enter in an edit box starts the install. The failure posted afterwards leaves the window
    // ready before it closes.
    press(ui, VK_RETURN);  // in the folder box: the start button
    EXPECT_TRUE(test::wait_until([&] { return starts.count() == 1; }, 5s));
    post_install_event(ui.window(), InstallFailed{"stop"});
    EXPECT_TRUE(test::answer_message_box(ui.thread_id()));
  }
  {
    RecordedStarts starts;
    InstallerWindowThread ui(96, starts.seams());
    ASSERT_TRUE(focus_reaches(ui, 101));
    // From the first input, Shift+Tab wraps to the last tab stop, Close, where Enter presses it.
    press(ui, VK_TAB, true);  // back around to Close
    ASSERT_TRUE(focus_reaches(ui, 502));
    press(ui, VK_RETURN);
    EXPECT_TRUE(ui.ended());
    EXPECT_EQ(starts.count(), 0u);
  }
}

TEST_F(InstallerWindowTest, EscapeClosesUnlessAnInstallRuns) {
  RecordedStarts starts;
  InstallerWindowThread ui(96, starts.seams());
  ASSERT_TRUE(focus_reaches(ui, 101));
  ui.click(501);
  ASSERT_EQ(starts.count(), 1u);
  // Keys arrive as input, so the test waits half a second before checking that the window is still
  // there.
  press(ui, VK_ESCAPE);
  Sleep(500);
  ui.sync();
  EXPECT_TRUE(IsWindow(ui.window())) << "Escape while installing";
  post_install_event(ui.window(), InstallFailed{"stop"});
  ASSERT_TRUE(test::answer_message_box(ui.thread_id()));
  // After a failed run the focus lands on the start button, where Escape then closes the window.
  EXPECT_TRUE(focus_reaches(ui, 501)) << "after the run the keyboard is back on the start button";
  press(ui, VK_ESCAPE);
  EXPECT_TRUE(ui.ended());
}

// A WM_QUIT from elsewhere (another program, a session ending): at once
// when no install runs; while one runs, the window and its object stay and
// keep showing the run, and close once it has ended.
TEST_F(InstallerWindowTest, QuitClosesTheWindowButNotUnderARunningInstall) {
  {
    InstallerWindowThread ui(96);
    // With no install running, the posted quit ends the thread with exit code 0.
    ASSERT_TRUE(PostThreadMessageW(ui.thread_id(), WM_QUIT, 0, 0));
    EXPECT_TRUE(ui.ended());
    EXPECT_EQ(ui.exit_code(), 0);
  }
  RecordedStarts starts;
  InstallerWindowThread ui(96, starts.seams());
  ui.click(501);
  ASSERT_EQ(starts.count(), 1u);
  ASSERT_TRUE(PostThreadMessageW(ui.thread_id(), WM_QUIT, 0, 0));
  ui.sync();
  // ended(500ms) waits at most that long; the window must still be alive and must keep handling
  // progress events.
  EXPECT_FALSE(ui.ended(500ms)) << "the window went under the running worker";
  post_install_event(ui.window(), ProgressEvent{"Extracting & verifying VANTIRO.exe...", 46});
  ui.sync();
  EXPECT_EQ(ui.text(402), "Extracting & verifying VANTIRO.exe...");
  EXPECT_FALSE(ui.ended(0ms));

  post_install_event(ui.window(), InstallFailed{"stop"});
  ASSERT_TRUE(test::answer_message_box(ui.thread_id()));
  // The quit posted earlier takes effect only now that the run has ended; nothing was started a
  // second time.
  EXPECT_TRUE(ui.ended()) << "the quit takes effect once the run has ended";
  EXPECT_EQ(ui.exit_code(), 0);
  EXPECT_EQ(starts.count(), 1u);
}

TEST_F(InstallerWindowTest, GroupBoxesShowTheWindowColourInside) {
  InstallerWindowThread ui(96);
  // Inside each frame, clear of the controls: left of the check boxes and
  // below the last row.
  EXPECT_EQ(pixel_becomes(ui.window(), 27, 250, RGB(247, 245, 242)), RGB(247, 245, 242));
  EXPECT_EQ(pixel_becomes(ui.window(), 300, 294, RGB(247, 245, 242)), RGB(247, 245, 242));
  EXPECT_EQ(pixel_becomes(ui.window(), 27, 430, RGB(247, 245, 242)), RGB(247, 245, 242));
  EXPECT_EQ(pixel_becomes(ui.window(), 600, 472, RGB(247, 245, 242)), RGB(247, 245, 242));
}

}  // namespace
}  // namespace vantiro
