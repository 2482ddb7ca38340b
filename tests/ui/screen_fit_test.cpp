// Windows that fit the screen they open on: the layout DPI chosen for the
// monitor's work area, the place of the frame, and, on whatever display
// the suite runs on (tests/ui/with_screen.sh gives it the laptop screens),
// every control of both windows inside the work area.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/window_driver.h"
#include "ui/installer_window.h"
#include "ui/uninstaller_window.h"
#include "ui/window_base.h"

namespace vantiro {
namespace {

constexpr DWORD FRAME_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The two windows' sizes and frames; the rest of a design plays no part.
constexpr WindowDesign INSTALLER = {L"", "", WS_VISIBLE | WS_CLIPCHILDREN | FRAME_STYLE, 640, 700,
                                    16, 12, 70, "", "", {}, 0, 0};
constexpr WindowDesign UNINSTALLER = {L"", "", WS_CLIPCHILDREN | FRAME_STYLE, 480, 290,
                                      0, 0, 62, "", "", {}, 0, 0};

TEST(FittingDpi, LargestStepOf24AtWhichTheWindowFitsNeverBelow96) {
  struct Case {
    const char* what;
    const WindowDesign& design;
    int monitor_dpi;
    RECT work_area;
    int expected;
  };
  // Work areas: the screen without a 48-pixel task bar at the bottom.
  const Case cases[] = {
      {"1080p at 150 %", INSTALLER, 144, {0, 0, 1920, 1032}, 120},
      {"1200p at 150 %: fits as designed", INSTALLER, 144, {0, 0, 1920, 1152}, 144},
      {"1080p at 100 %", INSTALLER, 96, {0, 0, 1920, 1032}, 96},
      {"768p at 100 %: nothing below 96", INSTALLER, 96, {0, 0, 1366, 728}, 96},
      {"1080p at 125 %", INSTALLER, 120, {0, 0, 1536, 1032}, 120},
      {"1080p at 200 %", INSTALLER, 192, {0, 0, 1920, 1032}, 120},
      {"1440p at 175 %", INSTALLER, 168, {0, 0, 2560, 1392}, 168},
      {"150 DPI steps down to 144, then 120", INSTALLER, 150, {0, 0, 1920, 1032}, 120},
      {"150 DPI that fits keeps 150", INSTALLER, 150, {0, 0, 2560, 1392}, 150},
      {"too narrow counts too", INSTALLER, 144, {0, 0, 900, 2000}, 120},
      {"work area away from the origin", INSTALLER, 144, {1920, 100, 3840, 1132}, 120},
      {"72-DPI screen keeps its own", INSTALLER, 72, {0, 0, 640, 480}, 72},
      {"uninstaller at 150 % fits", UNINSTALLER, 144, {0, 0, 1920, 1032}, 144},
      {"uninstaller on a tiny screen", UNINSTALLER, 144, {0, 0, 800, 360}, 96},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitting_dpi(c.design, c.monitor_dpi, c.work_area), c.expected) << c.what;
  }
}

TEST(FittingDpi, TheChosenFrameFitsAndTheNextStepUpWouldNot) {
  const RECT work{0, 0, 1920, 1032};
  const int dpi = fitting_dpi(INSTALLER, 144, work);
  EXPECT_LE(frame_size(INSTALLER, dpi).cy, 1032);
  EXPECT_GT(frame_size(INSTALLER, dpi + 24).cy, 1032);
}

RECT frame_at(const WindowDesign& design, int dpi, const RECT& work) {
  return placed_frame(scale(design.client_width, dpi), scale(design.client_height, dpi), design.style,
                      design.least_x, design.least_y, work);
}

TEST(PlacedFrame, CentredOnTheScreenAndInsideTheWorkArea) {
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  // The whole screen as work area: centred, as windows always opened.
  const RECT whole{0, 0, screen_width, screen_height};
  const RECT centred = frame_at(UNINSTALLER, 96, whole);
  const SIZE size = frame_size(UNINSTALLER, 96);
  EXPECT_EQ(centred.left, (screen_width - size.cx) / 2);
  EXPECT_EQ(centred.top, (screen_height - size.cy) / 2);
  EXPECT_EQ(centred.right - centred.left, size.cx);
  EXPECT_EQ(centred.bottom - centred.top, size.cy);

  // A work area that leaves out the screen's lower part (a tall task bar):
  // the window that still fits moves up just enough.
  const RECT short_work{0, 0, screen_width, size.cy + 10};
  const RECT moved = frame_at(UNINSTALLER, 96, short_work);
  EXPECT_EQ(moved.left, centred.left);
  EXPECT_EQ(moved.bottom, std::min<LONG>(centred.bottom, short_work.bottom));
  EXPECT_GE(moved.top, 0);

  // A task bar at the top: the window stays below it.
  const RECT below_bar{0, screen_height - size.cy - 5, screen_width, screen_height};
  EXPECT_GE(frame_at(UNINSTALLER, 96, below_bar).top, below_bar.top);
}

TEST(PlacedFrame, TooLargeEvenAt96KeepsItsTopLeftInsideTheWorkArea) {
  const RECT work{100, 40, 100 + 600, 40 + 500};  // smaller than the installer at 96 DPI
  const RECT frame = frame_at(INSTALLER, 96, work);
  EXPECT_EQ(frame.left, 100 + 16);
  EXPECT_EQ(frame.top, 40 + 12);
}

// Every control of the window inside the work area of the primary
// monitor, and the window's frame too.
void expect_inside_work_area(HWND window, const char* which) {
  const RECT work = primary_work_area();
  RECT frame{};
  GetWindowRect(window, &frame);
  EXPECT_TRUE(frame.left >= work.left && frame.top >= work.top && frame.right <= work.right &&
              frame.bottom <= work.bottom)
      << which << " frame " << frame.left << "," << frame.top << "-" << frame.right << ","
      << frame.bottom << " outside the work area " << work.right << "x" << work.bottom;
  for (HWND control : test::children_in_creation_order(window)) {
    RECT area{};
    GetWindowRect(control, &area);
    EXPECT_TRUE(area.left >= work.left && area.top >= work.top && area.right <= work.right &&
                area.bottom <= work.bottom)
        << which << " control " << GetDlgCtrlID(control) << " \"" << test::text_of(control)
        << "\" at " << area.left << "," << area.top << "-" << area.right << "," << area.bottom;
  }
  const LOGFONTW font = test::font_of(test::children_in_creation_order(window).front());
  std::printf("%s: screen %dx%d, work area %ldx%ld, text height %ld\n", which,
              GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), work.right - work.left,
              work.bottom - work.top, -font.lfHeight);
}

// Both window modes' own start-up (the screen's DPI, made to fit), as the
// program opens them.
TEST(ScreenFit, EveryControlOfBothWindowsLiesInsideTheWorkArea) {
  {
    test::WindowThread ui(96, {INSTALLER_WINDOW_CLASS, ID_CLOSE},
                          [](const Theme&, const std::function<void(HWND)>& created) {
                            Theme theme = window_startup(installer_layout_dpi);
                            const int code =
                                run_installer_window(GetModuleHandleW(nullptr), theme, {}, created);
                            window_shutdown(theme);
                            return code;
                          });
    expect_inside_work_area(ui.window(), "installer");
  }
  test::UninstallerWindowThread ui({"--uninstall", "--uninstall-elevated", "--install-dir",
                                    "C:\\VANTIRO"},
                                   UninstallerModeSeams{});
  expect_inside_work_area(ui.window(), "uninstaller");
}

}  // namespace
}  // namespace vantiro
