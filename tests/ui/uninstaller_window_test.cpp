// The uninstaller window as a user meets it: created for real on a thread
// of its own, read back control by control, clicked and keyed at, run
// through whole uninstalls of installations made by the silent install,
// and its window mode: the folder it chooses, the uninstaller check, and
// the self-removal after a finished uninstall.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/environment.h"
#include "common/handle.h"
#include "common/text.h"
#include "sketchup/sketchup.h"
#include "support/install_sandbox.h"
#include "support/test_support.h"
#include "support/window_driver.h"
#include "system/registry/registry.h"
#include "ui/uninstall_worker.h"
#include "ui/uninstaller_window.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::InstallSandbox;
using test::children_in_creation_order;
using test::class_of;
using test::font_of;
using test::pixel_becomes;
using test::press_key;
using test::UninstallerWindowThread;

// Status line text of a window that has not run yet. After a start it stays until the first
// progress event brings a line of its own.
constexpr char READY_TEXT[] = "Click 'Uninstall' to remove VANTIRO from this computer.";

// --- what the window is made of --------------------------------------------

// Creation order, with positions worked out from the design's sums.
constexpr test::ExpectedControl LAYOUT[] = {
    {"label", {20, 78, 440, 18}, {30, 117, 660, 27}},
    {"folder", {20, 98, 440, 20}, {30, 147, 660, 30}},
    {"601", {20, 126, 440, 22}, {30, 189, 660, 33}},
    {"kept safe", {20, 152, 440, 18}, {30, 228, 660, 27}},
    {"603", {20, 180, 440, 20}, {30, 270, 660, 30}},
    {"602", {20, 204, 440, 18}, {30, 306, 660, 27}},
    {"604", {222, 234, 132, 34}, {333, 351, 198, 51}},
    {"605", {364, 234, 96, 34}, {546, 351, 144, 51}},
};

// One row per child control, in the order children_in_creation_order returns them, so index i here
// and in LAYOUT name the same control.
struct ExpectedLook {
  // The control identifier read back with GetDlgCtrlID; 0 for the three static texts that carry no
  // identifier.
  int id;
  const wchar_t* class_name;
  DWORD style;  // besides WS_CHILD and WS_VISIBLE
  int weight;   // every font is 13 at 96 DPI
  const char* text;  // null: the folder
};

// Style bits shared by the Uninstall and Cancel buttons: both are tab stops, and the window draws
// them itself.
constexpr DWORD PUSH = WS_TABSTOP | BS_OWNERDRAW;

// Style bits are checked as a subset, so a control may carry more bits than a row lists. A null
// text stands for the folder, which is compared with display() of the folder the window was given.
constexpr ExpectedLook LOOKS[] = {
    {0, L"Static", SS_NOPREFIX, 700, "Install Folder:"},
    {0, L"Static", SS_NOPREFIX, 400, nullptr},
    {601, L"Button", WS_TABSTOP | BS_AUTOCHECKBOX, 400,
     "Also remove SketchUp Riva Rare plugins (SketchUp 2021 - 2026)"},
    {0, L"Static", SS_NOPREFIX, 400, "Your rendered images & .vantiro project files will be kept safe."},
    {603, L"Static", SS_NOPREFIX, 700, READY_TEXT},
    {602, L"Static", SS_OWNERDRAW, 400, ""},
    {604, L"Button", PUSH, 700, "Uninstall"},
    {605, L"Button", PUSH, 400, "Cancel"},
};

// Read back by pixel: the class background brush, the filled part of the progress bar, and its
// empty track.
constexpr COLORREF WINDOW_COLOUR = RGB(247, 245, 242);
constexpr COLORREF FILL = RGB(117, 107, 96);
constexpr COLORREF TRACK = RGB(232, 227, 219);

// The check box and both buttons, as a user can reach them.
void expect_run_controls(const UninstallerWindowThread& ui, bool check_box, bool buttons) {
  // The identifiers used throughout: 601 is the plugin check box, 604 is Uninstall (later Done),
  // 605 is Cancel (later Close).
  EXPECT_EQ(ui.enabled(601), check_box);
  EXPECT_EQ(ui.enabled(604), buttons);
  EXPECT_EQ(ui.enabled(605), buttons);
}

// A folder whose name shows that the folder text keeps every character.
fs::path odd_folder(const InstallSandbox& box) { return box.root() / L"R&D Apps — Ü\\VANTIRO"; }

// Every test gets its own InstallSandbox; the folders, desktop and install paths below are all
// built from it.
class UninstallerWindowTest : public ::testing::Test {
 protected:
  InstallSandbox box;
};

// Runs once at 96 and once at 144 DPI; each pass opens a fresh window, so the two scales never
// share a window. At 144 DPI every size is 1.5 times the 96 DPI one, so the 480 by 290 client area
// becomes 720 by 435.
TEST_F(UninstallerWindowTest, ControlsSitWhereTheLayoutPutsThemAt96And144Dpi) {
  for (const int dpi : {96, 144}) {
    UninstallerWindowThread ui(dpi, odd_folder(box));
    // The outer size the window asks for is the client size grown by AdjustWindowRectEx for the
    // same caption, system menu and minimize styles. WS_CLIPCHILDREN in the requested style adds
    // no frame, so it can be left out here.
    RECT frame{0, 0, dpi == 96 ? 480 : 720, dpi == 96 ? 290 : 435};
    AdjustWindowRectEx(&frame, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE, 0);
    EXPECT_EQ(ui.requested_size().cx, frame.right - frame.left) << dpi;
    EXPECT_EQ(ui.requested_size().cy, frame.bottom - frame.top) << dpi;
    RECT client{};
    GetClientRect(ui.window(), &client);
    EXPECT_EQ(client.right, dpi == 96 ? 480 : 720);
    EXPECT_EQ(client.bottom, dpi == 96 ? 290 : 435);

    // LAYOUT holds one rectangle for 96 DPI and one for 144 DPI per control. The second is the
    // first times 1.5: the label's {20, 78, 440, 18} becomes {30, 117, 660, 27}.
    test::expect_layout(ui.window(), LAYOUT, dpi);
  }
}

TEST_F(UninstallerWindowTest, ControlsHaveTheirIdsClassesStylesFontsAndTexts) {
  for (const int dpi : {96, 144}) {
    UninstallerWindowThread ui(dpi, odd_folder(box));
    const std::vector<HWND> children = children_in_creation_order(ui.window());
    ASSERT_EQ(children.size(), std::size(LOOKS));
    for (std::size_t i = 0; i < children.size(); ++i) {
      const ExpectedLook& look = LOOKS[i];
      const HWND control = children[i];
      EXPECT_EQ(GetDlgCtrlID(control), look.id) << i;
      // Passing TRUE to CompareStringOrdinal ignores case, so "Static" and "STATIC" both match.
      EXPECT_EQ(CompareStringOrdinal(class_of(control).c_str(), -1, look.class_name, -1, TRUE), CSTR_EQUAL) << i;
      const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
      EXPECT_EQ(style & look.style, look.style) << i;
      // Rows whose only listed style is SS_NOPREFIX must also have no static type bits. That makes
      // them plain left-aligned texts rather than owner-drawn or other kinds of static.
      if (look.style == SS_NOPREFIX) {
        EXPECT_EQ(style & SS_TYPEMASK, 0u) << i << " is a plain text";
      }
      EXPECT_TRUE((style & WS_CHILD) && (style & WS_VISIBLE)) << i;
      // Neither a sunken client edge nor a transparent extended style is allowed on any control.
      EXPECT_EQ(GetWindowLongPtrW(control, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_TRANSPARENT), 0) << i;
      const LOGFONTW font = font_of(control);
      // A negative lfHeight is a character height; scale() turns the 13 units at 96 DPI into the
      // size for the window's DPI.
      EXPECT_EQ(font.lfHeight, -scale(13, dpi)) << i << " at " << dpi;
      EXPECT_EQ(font.lfWeight, look.weight) << i;
      EXPECT_EQ(test::text_of(control), look.text != nullptr ? look.text : display(odd_folder(box))) << i;
    }
  }
}

TEST_F(UninstallerWindowTest, WindowClassStyleTitleAndPlace) {
  UninstallerWindowThread ui(96, odd_folder(box));
  // FindWindowW by class name alone finds the first such window, so this holds only while one
  // uninstaller window exists.
  EXPECT_EQ(FindWindowW(L"VANTIRO_UNINSTALL_WINDOW_V1", nullptr), ui.window());
  EXPECT_EQ(test::text_of(ui.window()), "Uninstall VANTIRO");
  // The style passed at creation leaves out WS_VISIBLE, yet the live style below has it. The
  // window is made visible only after it has been fully built.
  EXPECT_FALSE(ui.requested_style() & WS_VISIBLE) << "shown only after creation";
  EXPECT_EQ(ui.requested_style(), static_cast<DWORD>(WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  const LONG_PTR style = GetWindowLongPtrW(ui.window(), GWL_STYLE);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  // Apart from WS_EX_WINDOWEDGE, which the system adds to captioned windows, no extended style may
  // be set.
  EXPECT_EQ(GetWindowLongPtrW(ui.window(), GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);

  WNDCLASSW window_class{};
  ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), L"VANTIRO_UNINSTALL_WINDOW_V1", &window_class));
  EXPECT_EQ(window_class.style, 0u);
  EXPECT_EQ(window_class.cbClsExtra, 0);
  EXPECT_EQ(window_class.cbWndExtra, 0);
  EXPECT_EQ(window_class.lpszMenuName, nullptr);
  EXPECT_NE(window_class.hIcon, nullptr);
  EXPECT_EQ(window_class.hCursor, LoadCursorW(nullptr, IDC_ARROW));
  LOGBRUSH background{};
  // GetObjectW fills a LOGBRUSH from the class brush, and that is how its colour is read back.
  GetObjectW(window_class.hbrBackground, sizeof background, &background);
  EXPECT_EQ(background.lbColor, WINDOW_COLOUR);

  RECT frame{};
  GetWindowRect(ui.window(), &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // The window is centred on the primary screen and clamped to 0 when it is larger than the
  // screen. For example, a 1920-pixel screen and a 500-pixel frame give a left edge of 710.
  EXPECT_EQ(frame.left, std::max((GetSystemMetrics(SM_CXSCREEN) - width) / 2, 0));
  EXPECT_EQ(frame.top, std::max((GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0));
}

// The window's starting state: ticked box, enabled controls, ready text, idle shared state holding
// the folder. Then its painted header and progress track, at both DPIs.
TEST_F(UninstallerWindowTest, StartsReadyWithThePluginBoxTickedAndAHeaderOf62) {
  for (const int dpi : {96, 144}) {
    UninstallerWindowThread ui(dpi, odd_folder(box));
    EXPECT_TRUE(ui.checked(601));
    expect_run_controls(ui, true, true);
    EXPECT_EQ(ui.text(603), READY_TEXT);
    EXPECT_FALSE(uninstaller_state().busy());
    EXPECT_FALSE(uninstaller_state().uninstall_finished());
    EXPECT_EQ(uninstaller_state().install_dir(), odd_folder(box));

    // The band, the 3-unit accent line and the 1-unit hairline end at
    // 62 + 4 units; right of the texts, the band shows its own colour.
    const int x = scale(470, dpi);
    EXPECT_EQ(pixel_becomes(ui.window(), x, scale(40, dpi), RGB(236, 231, 223)), RGB(236, 231, 223)) << dpi;
    EXPECT_EQ(pixel_becomes(ui.window(), x, scale(62, dpi), RGB(117, 107, 96)), RGB(117, 107, 96)) << dpi;
    EXPECT_EQ(pixel_becomes(ui.window(), x, scale(62, dpi) + scale(3, dpi), RGB(193, 185, 173)), RGB(193, 185, 173)) << dpi;
    EXPECT_EQ(pixel_becomes(ui.window(), x, scale(62, dpi) + scale(4, dpi), WINDOW_COLOUR), WINDOW_COLOUR) << dpi;
    // The empty progress track.
    EXPECT_EQ(pixel_becomes(ui.window(), scale(20, dpi) + 3, scale(213, dpi), TRACK), TRACK) << dpi;
  }
}

// desktop_links_removed is 2 in every case yet never changes the text; only su_removed decides it.
// An empty list gives the Done hint, and otherwise the years are joined with ", " inside the
// parentheses.
TEST(UninstallFinalText, NamesTheYearsWhosePluginWasRemoved) {
  struct Case {
    std::vector<std::uint32_t> years;
    const char* text;
  };
  const Case cases[] = {
      {{}, "VANTIRO removed cleanly. Click Done to close."},
      {{2024}, "VANTIRO & SketchUp (2024) plugins removed cleanly."},
      {{2023, 2025}, "VANTIRO & SketchUp (2023, 2025) plugins removed cleanly."},
      {{2021, 2022, 2023, 2024, 2025, 2026},
       "VANTIRO & SketchUp (2021, 2022, 2023, 2024, 2025, 2026) plugins removed cleanly."},
  };
  for (const Case& c : cases) {
    UninstallReport report;
    report.install_dir = L"C:\\Apps\\VANTIRO";
    report.desktop_links_removed = 2;
    report.su_removed = c.years;
    EXPECT_EQ(uninstall_final_text(report), c.text);
  }
}

// --- starting, and the guard around a run ----------------------------------

// Stands in for the worker: records the options and starts nothing, so the
// window stays busy until the test posts the final event.
struct RecordedStarts {
  // start_uninstall is called on the window's thread while the test reads from its own thread, so
  // every change and every count goes through this mutex.
  std::mutex mutex;
  std::vector<UninstallOptions> options;
  std::vector<HWND> windows;

  UninstallerWindowSeams seams() {
    UninstallerWindowSeams seams;
    // Returning an empty Status reports a successful start. Nothing ever posts progress, so the
    // window stays busy until the test posts events itself.
    seams.start_uninstall = [this](UninstallOptions o, HWND window) -> Status {
      const std::lock_guard<std::mutex> lock(mutex);
      options.push_back(std::move(o));
      windows.push_back(window);
      return {};
    };
    return seams;
  }
  // Lets a test see how many starts the window asked for. A second start from any route shows up
  // here as 2.
  std::size_t count() {
    const std::lock_guard<std::mutex> lock(mutex);
    return options.size();
  }
};

TEST_F(UninstallerWindowTest, StartHandsTheFolderAndTheChoiceToTheWorkerAndLocksTheWindow) {
  RecordedStarts starts;
  UninstallerWindowThread ui(96, odd_folder(box), starts.seams());
  // Unticked by message rather than by click, so the check box starts no run of its own; only the
  // click on Uninstall does.
  SendMessageW(ui.control(601), BM_SETCHECK, BST_UNCHECKED, 0);
  ui.click(604);

  ASSERT_EQ(starts.count(), 1u);
  EXPECT_EQ(starts.options[0].install_dir, odd_folder(box));
  EXPECT_FALSE(starts.options[0].remove_sketchup_plugins);
  EXPECT_EQ(starts.windows[0], ui.window());
  EXPECT_TRUE(uninstaller_state().busy());
  expect_run_controls(ui, false, false);
  EXPECT_EQ(ui.text(603), READY_TEXT) << "the status line waits for the first line";
  // 5 % of the 436-pixel inner width is 21 pixels.
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 20, 213, FILL), FILL);
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 21, 213, TRACK), TRACK);

  // A second start, Cancel's command and every way of closing change
  // nothing while the uninstall runs.
  ui.command(604);
  ui.command(605);
  PostMessageW(ui.window(), WM_CLOSE, 0, 0);
  // Each posted message is handled on the window's thread before the next route is tried, so a
  // close that took effect would show at once.
  ui.sync();
  PostMessageW(ui.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ui.sync();
  press_key(ui.window(), VK_ESCAPE);
  ui.sync();
  EXPECT_TRUE(IsWindow(ui.window()));
  EXPECT_EQ(starts.count(), 1u);
  EXPECT_TRUE(uninstaller_state().busy());

  // Each line shows on the status line; the bar never passes 100 %.
  post_uninstall_event(ui.window(), ProgressEvent{"Closing running VANTIRO instances (if any)...", 10});
  ui.sync();
  EXPECT_EQ(ui.text(603), "Closing running VANTIRO instances (if any)...");
  // 436 × 10 / 100 = 43.6 becomes 43 pixels, which fills columns 22 to 64.
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 42, 213, FILL), FILL) << "10 % is 43 pixels";
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 43, 213, TRACK), TRACK);
  post_uninstall_event(ui.window(), ProgressEvent{"Removing Desktop & Start Menu shortcuts...", 28});
  // 250 % is clamped to 100 %, which fills all 436 columns up to x = 457.
  post_uninstall_event(ui.window(), ProgressEvent{"past the end", 250});
  ui.sync();
  EXPECT_EQ(ui.text(603), "past the end");
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 435, 213, FILL), FILL);
  // Every posted event has been taken off the window's queue by the window, so none are left
  // waiting.
  EXPECT_TRUE(take_uninstall_events().empty());

  UninstallReport report;
  report.install_dir = odd_folder(box);
  report.su_removed = {2023, 2025};
  // held_installation is what makes the shared state keep the folder as finished_install_dir.
  report.held_installation = true;
  post_uninstall_event(ui.window(), ProgressEvent{"VANTIRO has been uninstalled.", 100});
  post_uninstall_event(ui.window(), UninstallDone{report});
  ui.sync();
  EXPECT_EQ(ui.text(603), "VANTIRO & SketchUp (2023, 2025) plugins removed cleanly.");
  EXPECT_EQ(ui.text(604), "Done");
  EXPECT_EQ(ui.text(605), "Close");
  // After the run the check box stays disabled while Done and Close are enabled. The finished
  // window offers only ways to close.
  expect_run_controls(ui, false, true);
  EXPECT_EQ(pixel_becomes(ui.window(), 22 + 435, 213, FILL), FILL);
  EXPECT_FALSE(uninstaller_state().busy());
  EXPECT_TRUE(uninstaller_state().uninstall_finished());
  EXPECT_EQ(uninstaller_state().finished_install_dir(), odd_folder(box));

  // Finished: "Done" closes, and no second uninstall starts.
  ui.click(604);
  EXPECT_TRUE(ui.ended());
  EXPECT_EQ(ui.exit_code(), 0);
  EXPECT_EQ(starts.count(), 1u);
}

// Each route gets a fresh window that has finished an empty run. Captureless lambdas turn into
// plain function pointers for Route::close.
TEST_F(UninstallerWindowTest, FinishedWindowClosesByEveryRoute) {
  struct Route {
    const char* what;
    void (*close)(const UninstallerWindowThread& ui);
  };
  const Route routes[] = {
      {"Done", [](const UninstallerWindowThread& ui) { ui.click(604); }},
      {"Close", [](const UninstallerWindowThread& ui) { ui.click(605); }},
      {"title bar", [](const UninstallerWindowThread& ui) { PostMessageW(ui.window(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"WM_CLOSE", [](const UninstallerWindowThread& ui) { PostMessageW(ui.window(), WM_CLOSE, 0, 0); }},
      {"Escape", [](const UninstallerWindowThread& ui) { press_key(ui.window(), VK_ESCAPE); }},
      {"Enter", [](const UninstallerWindowThread& ui) { press_key(ui.window(), VK_RETURN); }},
  };
  for (const Route& route : routes) {
    RecordedStarts starts;
    UninstallerWindowThread ui(96, odd_folder(box), starts.seams());
    ui.click(604);
    post_uninstall_event(ui.window(), UninstallDone{UninstallReport{odd_folder(box), 0, {}}});
    ui.sync();
    EXPECT_EQ(ui.text(603), "VANTIRO removed cleanly. Click Done to close.") << route.what;
    route.close(ui);
    EXPECT_TRUE(ui.ended()) << route.what;
    // The finished state outlives the window, so the mode can still read it after the thread has
    // ended.
    EXPECT_TRUE(uninstaller_state().uninstall_finished()) << route.what;
    EXPECT_EQ(starts.count(), 1u) << route.what;
  }
}

// Closing a window that has never run starts no worker and leaves neither the finished flag nor a
// finished folder.
TEST_F(UninstallerWindowTest, ReadyWindowClosesWithoutUninstalling) {
  struct Route {
    const char* what;
    void (*close)(const UninstallerWindowThread& ui);
  };
  const Route routes[] = {
      {"Cancel", [](const UninstallerWindowThread& ui) { ui.click(605); }},
      {"title bar", [](const UninstallerWindowThread& ui) { PostMessageW(ui.window(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Escape", [](const UninstallerWindowThread& ui) { press_key(ui.control(601), VK_ESCAPE); }},
      {"WM_QUIT", [](const UninstallerWindowThread& ui) { PostThreadMessageW(ui.thread_id(), WM_QUIT, 0, 0); }},
  };
  for (const Route& route : routes) {
    RecordedStarts starts;
    UninstallerWindowThread ui(96, odd_folder(box), starts.seams());
    route.close(ui);
    EXPECT_TRUE(ui.ended()) << route.what;
    EXPECT_EQ(ui.exit_code(), 0);
    EXPECT_EQ(starts.count(), 0u) << route.what;
    EXPECT_FALSE(uninstaller_state().uninstall_finished()) << route.what;
    EXPECT_FALSE(uninstaller_state().finished_install_dir()) << route.what;
  }
}

// A WM_QUIT from elsewhere (another program, a session ending) while the
// worker runs: the window and its object stay until the run has ended,
// then the window closes by itself and the mode goes on as after Done.
TEST_F(UninstallerWindowTest, QuitDuringAnUninstallWaitsForTheWorkerThenCloses) {
  RecordedStarts starts;
  UninstallerWindowThread ui(96, odd_folder(box), starts.seams());
  ui.click(604);
  ASSERT_EQ(starts.count(), 1u);
  // The quit goes to the thread, not the window, as a quit from outside would.
  ASSERT_TRUE(PostThreadMessageW(ui.thread_id(), WM_QUIT, 0, 0));
  ui.sync();
  // ended(500ms) waits up to half a second and must time out. Meanwhile the window keeps handling
  // events, as the next check shows.
  EXPECT_FALSE(ui.ended(500ms)) << "the window went under the running worker";
  post_uninstall_event(ui.window(), ProgressEvent{"Removing Desktop & Start Menu shortcuts...", 28});
  ui.sync();
  EXPECT_EQ(ui.text(603), "Removing Desktop & Start Menu shortcuts...");
  EXPECT_FALSE(ui.ended(0ms));

  UninstallReport report{odd_folder(box), 0, {}};
  report.held_installation = true;
  post_uninstall_event(ui.window(), UninstallDone{report});
  // No close is sent: the earlier quit ends the thread by itself once UninstallDone arrives.
  EXPECT_TRUE(ui.ended()) << "the quit takes effect once the run has ended";
  EXPECT_EQ(ui.exit_code(), 0);
  EXPECT_EQ(uninstaller_state().finished_install_dir(), odd_folder(box));
}

TEST_F(UninstallerWindowTest, AnotherSetupRunningIsShownAndNothingStarts) {
  // The test itself owns the named mutex a running setup would hold, so the window must find
  // another setup running.
  const unique_handle other(CreateMutexW(nullptr, TRUE, L"Local\\VANTIRO_Setup_Run"));
  ASSERT_TRUE(other);
  RecordedStarts starts;
  UninstallerWindowThread ui(96, odd_folder(box), starts.seams());
  ui.click(604);
  // The message box is modal on the window's thread, so the test has to read it and dismiss it
  // there before anything else can be checked.
  const auto seen = test::answer_message_box(ui.thread_id());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->caption, "Uninstall VANTIRO");
  EXPECT_EQ(seen->text, "Another VANTIRO setup is running. Wait for it to finish, then try again.");
  EXPECT_EQ(starts.count(), 0u);
  EXPECT_EQ(ui.text(604), "Uninstall");
  EXPECT_FALSE(uninstaller_state().busy());
  // The mutex is released before unique_handle closes it at scope end.
  ReleaseMutex(other.get());
}

TEST_F(UninstallerWindowTest, WorkerThatCannotStartLeavesTheWindowReady) {
  UninstallerWindowSeams seams;
  // fail() builds a failed Status. Its message is shown both in the error box and on the status
  // line, word for word.
  seams.start_uninstall = [](UninstallOptions, HWND) -> Status {
    return fail("Cannot start the worker thread: Not enough memory resources (os error 8)");
  };
  UninstallerWindowThread ui(96, odd_folder(box), seams);
  ui.click(604);
  const auto seen = test::answer_message_box(ui.thread_id());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->caption, "Uninstall VANTIRO");
  EXPECT_EQ(seen->text, "Cannot start the worker thread: Not enough memory resources (os error 8)");
  EXPECT_EQ(ui.text(603), seen->text);
  expect_run_controls(ui, true, true);
  EXPECT_EQ(ui.text(604), "Uninstall");
  EXPECT_FALSE(uninstaller_state().busy());
  EXPECT_FALSE(uninstaller_state().uninstall_finished());
}

// --- the keyboard ------------------------------------------------------------

HWND focus_of(const UninstallerWindowThread& ui) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(ui.thread_id(), &info) ? info.hwndFocus : nullptr;
}

// Tab until the control has the focus (a full round at most).
bool tab_to(const UninstallerWindowThread& ui, int id) {
  // There are three tab stops (601, 604, 605), so four presses cover a full round plus one.
  for (int i = 0; i < 4 && focus_of(ui) != ui.control(id); ++i) {
    press_key(focus_of(ui), VK_TAB);
    ui.sync();
  }
  return focus_of(ui) == ui.control(id);
}

TEST_F(UninstallerWindowTest, KeyboardMovesBetweenTheControlsAndPressesThem) {
  RecordedStarts starts;
  UninstallerWindowThread ui(96, odd_folder(box), starts.seams());
  // The window is brought to the foreground so that the keys and the first focus go to it.
  SetForegroundWindow(ui.window());
  ASSERT_TRUE(test::wait_until([&] { return focus_of(ui) == ui.control(601); }, 5s))
      << "the first tab stop has the focus when the window opens";

  // Tab runs through the check box and the two buttons, and round again.
  for (const int id : {604, 605, 601, 604}) {
    press_key(focus_of(ui), VK_TAB);
    ui.sync();
    EXPECT_EQ(focus_of(ui), ui.control(id)) << id;
  }
  // Space on the check box is the box's own: it unticks it.
  ASSERT_TRUE(tab_to(ui, 601));
  press_key(ui.control(601), VK_SPACE);
  ui.sync();
  EXPECT_FALSE(ui.checked(601));
  EXPECT_EQ(starts.count(), 0u);

  // Enter away from the buttons presses "Uninstall".
  press_key(ui.control(601), VK_RETURN);
  ui.sync();
  ASSERT_EQ(starts.count(), 1u);
  EXPECT_FALSE(starts.options[0].remove_sketchup_plugins);
  // Disabling the focused controls moves the focus to the window itself. That is why the keys
  // below are pressed on the window.
  EXPECT_EQ(focus_of(ui), ui.window()) << "the keys go to the window while its controls are disabled";
  press_key(ui.window(), VK_RETURN);
  press_key(ui.window(), VK_ESCAPE);
  ui.sync();
  EXPECT_EQ(starts.count(), 1u);
  EXPECT_TRUE(IsWindow(ui.window()));

  post_uninstall_event(ui.window(), UninstallDone{UninstallReport{odd_folder(box), 0, {}}});
  ui.sync();
  // Done takes the focus when the run finishes, so Space there closes the window at once.
  EXPECT_EQ(focus_of(ui), ui.control(604)) << "\"Done\" takes the focus";
  press_key(ui.control(604), VK_SPACE);
  EXPECT_TRUE(ui.ended());
}

TEST_F(UninstallerWindowTest, SpaceOnTheFocusedUninstallButtonStarts) {
  RecordedStarts starts;
  UninstallerWindowThread ui(96, odd_folder(box), starts.seams());
  SetForegroundWindow(ui.window());
  ASSERT_TRUE(test::wait_until([&] { return focus_of(ui) != nullptr; }, 5s));
  ASSERT_TRUE(tab_to(ui, 604));
  press_key(ui.control(604), VK_SPACE);
  ui.sync();
  ASSERT_EQ(starts.count(), 1u);
  // The box is ticked when the window opens, so a start by keyboard alone asks for the plugins to
  // be removed.
  EXPECT_TRUE(starts.options[0].remove_sketchup_plugins);
  expect_run_controls(ui, false, false);
  post_uninstall_event(ui.window(), UninstallDone{UninstallReport{odd_folder(box), 0, {2021}}});
  ui.sync();
  EXPECT_EQ(ui.text(603), "VANTIRO & SketchUp (2021) plugins removed cleanly.");
}

// --- whole uninstalls through the window -------------------------------------

// Records every text the window's status line is given, on the window's
// own thread.
class StatusLineRecorder {
 public:
  // A WH_CALLWNDPROC hook on the window's thread sees every WM_SETTEXT sent to the status control
  // before the control handles it. Texts that are overwritten at once are still recorded.
  explicit StatusLineRecorder(const UninstallerWindowThread& ui) : status_(ui.control(603)) {
    // The hook procedure is static and gets no user pointer, so it finds the recorder through
    // instance_; only one recorder may exist at a time.
    instance_ = this;
    hook_ = SetWindowsHookExW(WH_CALLWNDPROC, record, nullptr, ui.thread_id());
    EXPECT_NE(hook_, nullptr);
  }
  ~StatusLineRecorder() {
    // The hook is removed before instance_ is cleared, so record() never sees a recorder that is
    // half torn down.
    UnhookWindowsHookEx(hook_);
    instance_ = nullptr;
  }
  StatusLineRecorder(const StatusLineRecorder&) = delete;
  StatusLineRecorder& operator=(const StatusLineRecorder&) = delete;

  std::vector<std::string> texts() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  // Runs on the window's thread for every message sent to any of its windows. It keeps only
  // WM_SETTEXT aimed at the status line, then always passes the call on down the chain.
  static LRESULT CALLBACK record(int code, WPARAM wparam, LPARAM lparam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    StatusLineRecorder* self = instance_;
    if (code == HC_ACTION && self != nullptr && call->hwnd == self->status_ && call->message == WM_SETTEXT) {
      const std::lock_guard<std::mutex> lock(self->mutex_);
      // For WM_SETTEXT, lParam is the new wide text; it is narrowed here so the tests can compare
      // it with UTF-8 strings.
      self->texts_.push_back(narrow(reinterpret_cast<const wchar_t*>(call->lParam)));
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static inline std::atomic<StatusLineRecorder*> instance_{nullptr};
  HWND status_;
  HHOOK hook_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

// Installs through the real setup program with no window, into the sandbox folders, for the given
// comma-separated SketchUp years. A nonzero exit fails the test and prints the process output.
void silent_install(const InstallSandbox& box, const std::string& years) {
  const auto result = test::run_process(
      test::setup_exe(), {"--silent", "--install-dir", display(box.install_dir()), "--export-dir",
                          display(box.export_dir()), "--sketchup", years, "--skip-redist"});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
}

bool user_key_exists(std::string_view key) {
  unique_hkey opened;
  // The key is opened read-only under HKEY_CURRENT_USER, and unique_hkey closes it again. Only a
  // successful open counts as the key existing.
  return RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
}

TEST_F(UninstallerWindowTest, UninstallsASilentInstallationThroughTheWindow) {
  silent_install(box, "2025,2022");
  // Export files are written so the test can prove the uninstall leaves the user's rendered images
  // and project files alone.
  test::write_bytes(box.export_dir() / L"render.png", "png");
  test::write_bytes(box.export_dir() / L"Loft.vantiro", "project");
  ASSERT_TRUE(fs::exists(box.desktop() / L"VANTIRO.lnk"));

  UninstallerWindowThread ui(96, box.install_dir());
  StatusLineRecorder status(ui);
  EXPECT_EQ(test::text_of(children_in_creation_order(ui.window())[1]), display(box.install_dir()));
  ui.click(604);
  const std::string final_text = "VANTIRO & SketchUp (2022, 2025) plugins removed cleanly.";
  // The real worker runs here, so the test waits up to two minutes for the final text rather than
  // syncing.
  ASSERT_TRUE(test::wait_until([&] { return ui.text(603) == final_text; }, 120s)) << ui.text(603);
  // With the box ticked, the run has a plugin removal step between the registry step and the
  // application files.
  EXPECT_EQ(status.texts(), (std::vector<std::string>{
                                "Closing running VANTIRO instances (if any)...",
                                "Removing Desktop & Start Menu shortcuts...",
                                "Removing Windows registry registrations...",
                                "Removing SketchUp Riva Rare plugins (2021-2026)...",
                                "Removing VANTIRO application files...",
                                "VANTIRO has been uninstalled.",
                                final_text,
                            }));
  EXPECT_EQ(ui.text(604), "Done");
  EXPECT_EQ(ui.text(605), "Close");
  expect_run_controls(ui, false, true);

  for (const wchar_t* name : {L"VANTIRO.exe", L"VANTIRO_RivaRare.rbz", L"Uninstall_VANTIRO.exe"}) {
    EXPECT_FALSE(fs::exists(box.install_dir() / name)) << display(name);
  }
  for (const std::uint32_t year : {2022u, 2025u}) {
    EXPECT_FALSE(fs::exists(sketchup_plugin_folder(year) / L"vantiro_live.rb")) << year;
    EXPECT_FALSE(fs::exists(sketchup_plugin_folder(year) / L"vantiro_live")) << year;
  }
  EXPECT_FALSE(fs::exists(box.desktop() / L"VANTIRO.lnk"));
  EXPECT_FALSE(user_key_exists(APPLICATION_KEY));
  EXPECT_FALSE(user_key_exists(UNINSTALL_KEY));
  EXPECT_EQ(test::read_bytes(box.export_dir() / L"render.png"), "png");
  EXPECT_EQ(test::read_bytes(box.export_dir() / L"Loft.vantiro"), "project");

  ui.click(605);
  EXPECT_TRUE(ui.ended());
  EXPECT_EQ(uninstaller_state().finished_install_dir(), box.install_dir());
}

// The same uninstall at 144 DPI with the plugin box unticked by a click. It has no plugin step,
// and the 2023 plugin files remain.
TEST_F(UninstallerWindowTest, UntickedPluginBoxKeepsTheSketchupPlugins) {
  silent_install(box, "2023");
  UninstallerWindowThread ui(144, box.install_dir());
  StatusLineRecorder status(ui);
  ui.click(601);
  EXPECT_FALSE(ui.checked(601));
  ui.click(604);
  const std::string final_text = "VANTIRO removed cleanly. Click Done to close.";
  ASSERT_TRUE(test::wait_until([&] { return ui.text(603) == final_text; }, 120s)) << ui.text(603);
  EXPECT_EQ(status.texts(), (std::vector<std::string>{
                                "Closing running VANTIRO instances (if any)...",
                                "Removing Desktop & Start Menu shortcuts...",
                                "Removing Windows registry registrations...",
                                "Removing VANTIRO application files...",
                                "VANTIRO has been uninstalled.",
                                final_text,
                            }));
  EXPECT_TRUE(fs::exists(sketchup_plugin_folder(2023) / L"vantiro_live.rb"));
  EXPECT_TRUE(fs::exists(sketchup_plugin_folder(2023) / L"vantiro_live"));
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
  ui.click(604);
  EXPECT_TRUE(ui.ended());
}

// --- the window mode -----------------------------------------------------------

// What the mode did around its window.
struct ModeRecord {
  std::mutex mutex;
  // Each fake adds its entry here in the order the mode calls it, so tests can compare the whole
  // sequence.
  std::vector<std::string> calls;  // "elevated?", "probe <folder>", "relaunch <flag>", "remove <folder>"
  // The answers the fakes give: elevated, folder writable, relaunch accepted.
  bool elevated = true;
  bool writable = true;
  bool relaunched = false;

  void add(std::string call) {
    const std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> taken() {
    const std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  // The window seams are nested inside the mode seams. Their default, empty value is used when a
  // test does not need to record any starts.
  UninstallerModeSeams seams(UninstallerWindowSeams window = {}) {
    UninstallerModeSeams seams;
    seams.elevation.is_elevated = [this] {
      add("elevated?");
      return elevated;
    };
    seams.elevation.probe_write_access = [this](const fs::path& folder) {
      add("probe " + display(folder));
      return writable;
    };
    seams.elevation.relaunch_elevated = [this](const std::string& flag) {
      add("relaunch " + flag);
      return relaunched;
    };
    // Self-removal is only recorded here, so the tests never delete a real uninstaller.
    seams.schedule_self_removal = [this](const fs::path& folder) { add("remove " + display(folder)); };
    seams.window = std::move(window);
    return seams;
  }
};

// Runs the mode on a thread of its own; a window it opens reports its
// folder text and is closed from the ready state at once.
struct ModeRun {
  int exit_code = -1;
  std::optional<std::string> folder_shown;
};

// The created hook reads the folder text and posts WM_CLOSE, which closes the window from its
// ready state. folder_shown stays empty when no window is made.
ModeRun run_mode_closing_at_once(const std::vector<std::string>& arguments, UninstallerModeSeams seams) {
  ModeRun run;
  seams.created = [&run](HWND window) {
    run.folder_shown = test::text_of(children_in_creation_order(window)[1]);
    PostMessageW(window, WM_CLOSE, 0, 0);
  };
  std::thread mode([&] { run.exit_code = run_uninstaller_window_mode(arguments, seams); });
  mode.join();
  // After the join the window is gone, so the class can be unregistered. The next run then
  // registers it again.
  UnregisterClassW(UNINSTALLER_WINDOW_CLASS, GetModuleHandleW(nullptr));
  return run;
}

// The first value after an exact "--install-dir" wins. A missing value, the "=" form or a
// different case falls back to the folder found in the registry, and a relative value is joined to
// the current folder.
TEST_F(UninstallerWindowTest, ModeTakesTheFirstFolderOptionElseFindsTheInstallation) {
  // The registered folder is what find_uninstall_dir() finds for this test
  // program, which is neither an uninstaller by name nor beside VANTIRO.exe.
  const fs::path registered = box.root() / L"Registered VANTIRO";
  ASSERT_TRUE(write_string_value(APPLICATION_KEY, "InstallDir", display(registered)));
  ASSERT_EQ(find_uninstall_dir(), registered);
  struct Case {
    std::vector<std::string> arguments;
    std::string folder;
  };
  const Case cases[] = {
      {{"--uninstall", "--install-dir", "C:\\A", "--install-dir", "C:\\B"}, "C:\\A"},
      {{"--uninstall-elevated", "--keep-sketchup", "--install-dir", "D:\\Ü & Co\\VANTIRO"}, "D:\\Ü & Co\\VANTIRO"},
      {{"--uninstall", "--install-dir"}, display(registered)},
      {{"--uninstall"}, display(registered)},
      {{}, display(registered)},
      {{"--uninstall", "--install-dir=C:\\A", "--Install-Dir", "C:\\B"}, display(registered)},
      // Made absolute as it is read: the uninstall must not depend on where
      // the current folder of its code happens to be.
      {{"--uninstall", "--install-dir", "inst"}, display(join(fs::current_path(), "inst"))},
  };
  for (const Case& c : cases) {
    ModeRecord record;
    const ModeRun run = run_mode_closing_at_once(c.arguments, record.seams());
    EXPECT_EQ(run.exit_code, 0) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.folder_shown, c.folder) << ::testing::PrintToString(c.arguments);
    // install_dir_argument gives the same answer as the window shows. Where it has none, the
    // registered folder is what the window showed.
    EXPECT_EQ(install_dir_argument(c.arguments).value_or(registered), path_from_utf8(c.folder));
  }
}

// An elevated process skips the write probe. A writable folder skips the relaunch, and an accepted
// relaunch leaves no window in this process. Any "--uninstall-elevated" skips every check; a
// declined prompt still opens the window.
TEST_F(UninstallerWindowTest, ModeRunsTheUninstallerCheckUnlessStartedElevated) {
  const std::string folder = display(box.install_dir());
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    bool elevated, writable, relaunched;
    std::vector<std::string> calls;
    bool window;
  };
  const Case cases[] = {
      {"elevated", {"--uninstall", "--install-dir", folder}, true, false, true, {"elevated?"}, true},
      {"per-user folder",
       {"--uninstall", "--install-dir", folder}, false, true, true, {"elevated?", "probe " + folder}, true},
      {"prompt accepted",
       {"--uninstall", "--install-dir", folder}, false, false, true,
       {"elevated?", "probe " + folder, "relaunch --uninstall-elevated"}, false},
      {"prompt declined",
       {"--uninstall", "--install-dir", folder}, false, false, false,
       {"elevated?", "probe " + folder, "relaunch --uninstall-elevated"}, true},
      {"elevated copy", {"--uninstall-elevated"}, false, false, true, {}, true},
      {"elevated copy, flag later", {"--uninstall", "--install-dir", folder, "--uninstall-elevated"}, false,
       false, true, {}, true},
  };
  for (const Case& c : cases) {
    ModeRecord record;
    record.elevated = c.elevated;
    record.writable = c.writable;
    record.relaunched = c.relaunched;
    const ModeRun run = run_mode_closing_at_once(c.arguments, record.seams());
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(record.taken(), c.calls) << c.what;
    EXPECT_EQ(run.folder_shown.has_value(), c.window) << c.what;
  }
}

// Self-removal is scheduled only after the window is gone, and only for a complete run in a folder
// that held the installation.
TEST_F(UninstallerWindowTest, ModeRemovesTheUninstallerOnlyAfterAFinishedUninstall) {
  const std::string folder = display(box.install_dir());
  {
    // Closed from the ready state: nothing is removed.
    ModeRecord record;
    RecordedStarts starts;
    UninstallerWindowThread ui(std::vector<std::string>{"--uninstall", "--install-dir", folder},
                               record.seams(starts.seams()));
    ui.click(605);
    EXPECT_TRUE(ui.ended());
    EXPECT_EQ(ui.exit_code(), 0);
    // With the elevated answer already true, the mode asks only that, and a close from the ready
    // state schedules no removal.
    EXPECT_EQ(record.taken(), (std::vector<std::string>{"elevated?"}));
  }
  // Closed by the title bar once the uninstall has ended: only a complete
  // uninstall of a folder that held the installation removes it. One that
  // was refused or left files is a failure: an error box with the whole
  // reason, and the window back to ready, Uninstall enabled to try again.
  struct Case {
    const char* what;
    std::optional<std::string> refused;
    std::vector<std::string> remaining;
    bool held_installation;
    bool removed;
    std::string status;
    std::string error_box;  // none when empty
  };
  // Error box text expected when files are left: the folder, the remaining file names, and the
  // advice to close programs and uninstall again.
  const std::string files_left = "Could not remove from " + folder +
                                 ": VANTIRO.exe. The uninstaller stays: close the programs using these files "
                                 "and uninstall again.";
  const Case cases[] = {
      {"complete", std::nullopt, {}, true, true, "VANTIRO removed cleanly. Click Done to close.", ""},
      {"a folder that never held the installation", std::nullopt, {}, false, false,
       "VANTIRO removed cleanly. Click Done to close.", ""},
      {"files left", std::nullopt, {"VANTIRO.exe"}, true, false,
       "Uninstall incomplete: some files could not be removed.", files_left},
      {"refused", "No VANTIRO installation here.", {}, false, false, "Uninstall refused: nothing was removed.",
       "No VANTIRO installation here."},
  };
  for (const Case& c : cases) {
    ModeRecord record;
    RecordedStarts starts;
    UninstallerWindowThread ui(std::vector<std::string>{"--uninstall", "--install-dir", folder},
                               record.seams(starts.seams()));
    ui.click(604);
    UninstallReport report{box.install_dir(), 0, {}};
    report.refused = c.refused;
    report.remaining = c.remaining;
    report.held_installation = c.held_installation;
    post_uninstall_event(ui.window(), UninstallDone{report});
    ui.sync();
    // A case counts as failed when it expects an error box; a failed run sends the window back to
    // ready instead of to finished.
    const bool failed = !c.error_box.empty();
    if (failed) {
      const auto shown = test::answer_message_box(ui.thread_id());
      ASSERT_TRUE(shown) << c.what;
      EXPECT_EQ(shown->caption, "Uninstall VANTIRO") << c.what;
      EXPECT_EQ(shown->text, c.error_box) << c.what;
      ui.sync();
    }
    EXPECT_EQ(ui.text(603), c.status) << c.what;
    EXPECT_EQ(ui.text(604), failed ? "Uninstall" : "Done") << c.what;
    EXPECT_EQ(ui.text(605), failed ? "Cancel" : "Close") << c.what;
    EXPECT_TRUE(ui.enabled(604) && ui.enabled(605)) << c.what;
    // Only a failed run enables the check box again, since the window returns to ready. A finished
    // run keeps it disabled.
    EXPECT_EQ(ui.enabled(601), failed) << c.what;
    EXPECT_EQ(record.taken(), (std::vector<std::string>{"elevated?"})) << "nothing before the window is gone";
    if (failed) {
      // Uninstall again, as the error box advises: a second run starts.
      ui.click(604);
      EXPECT_EQ(starts.count(), 2u) << c.what;
      post_uninstall_event(ui.window(), UninstallDone{report});
      ui.sync();
      ASSERT_TRUE(test::answer_message_box(ui.thread_id())) << c.what;
    }
    PostMessageW(ui.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(ui.ended());
    EXPECT_EQ(ui.exit_code(), 0);
    std::vector<std::string> calls{"elevated?"};
    // Removal is recorded after "elevated?", and only for the complete case.
    if (c.removed) calls.push_back("remove " + folder);
    EXPECT_EQ(record.taken(), calls) << c.what;
  }
}

// A class registered first under the uninstaller's class name, whose procedure refuses
// WM_NCCREATE, makes window creation fail.
TEST(UninstallerWindowMode, EndsWithOneWhenTheWindowCannotBeCreated) {
  UnregisterClassW(UNINSTALLER_WINDOW_CLASS, GetModuleHandleW(nullptr));
  WNDCLASSW refusing{};
  refusing.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_NCCREATE) return FALSE;
    return DefWindowProcW(window, message, wparam, lparam);
  };
  refusing.hInstance = GetModuleHandleW(nullptr);
  refusing.lpszClassName = UNINSTALLER_WINDOW_CLASS;
  ASSERT_NE(RegisterClassW(&refusing), 0);
  ModeRecord record;
  // "--uninstall-elevated" skips every check, so an empty record also shows that no self-removal
  // was scheduled.
  const ModeRun run = run_mode_closing_at_once({"--uninstall-elevated", "--install-dir", "C:\\X"}, record.seams());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(run.folder_shown);
  EXPECT_TRUE(record.taken().empty()) << "no self-removal without a window";
  // The refusing class is removed so that later tests can create the real window again.
  UnregisterClassW(UNINSTALLER_WINDOW_CLASS, GetModuleHandleW(nullptr));
}

}  // namespace
}  // namespace vantiro
