// Both windows in High Contrast: forced on (Wine has none) with a black
// high-contrast colour scheme, every pixel of the client areas is read
// back. Outside the emblem no pixel may show one of the theme's own
// colours, the painted parts show the system's colours, and a window
// follows the setting when it changes while it is open.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/handle.h"
#include "support/install_sandbox.h"
#include "support/window_driver.h"
#include "ui/install_worker.h"
#include "ui/installer_window.h"
#include "ui/uninstall_worker.h"
#include "ui/uninstaller_window.h"
#include "win32_theme/theme.h"

namespace vantiro {
namespace {

using namespace std::chrono_literals;
using test::HighContrastScope;
using test::pixel_becomes;

// Every colour the theme paints with.
constexpr COLORREF THEME_COLOURS[] = {
    RGB(247, 245, 242), RGB(36, 32, 28),    RGB(107, 97, 87),   RGB(255, 254, 252),
    RGB(42, 37, 32),    RGB(152, 142, 131), RGB(236, 231, 223), RGB(117, 107, 96),
    RGB(193, 185, 173), RGB(94, 85, 75),    RGB(239, 235, 229), RGB(226, 220, 211),
    RGB(184, 176, 166), RGB(232, 227, 219), RGB(74, 67, 59),
};

bool is_theme_colour(COLORREF colour) {
  for (const COLORREF theme : THEME_COLOURS) {
    if (colour == theme) return true;
  }
  return false;
}

// The emblem's square in the header of `header_height` (96-DPI units).
RECT logo_area(int header_height, int dpi) {
  const int band = scale(header_height, dpi);
  const int size = scale(header_height - 22, dpi);
  const int left = scale(18, dpi);
  const int top = (band - size) / 2;
  return RECT{left, top, left + size, top + size};
}

// No pixel of the client area outside the emblem in a theme colour.
void expect_no_theme_colour(HWND window, int header_height, int dpi, const std::string& what) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(200);
  RECT client{};
  GetClientRect(window, &client);
  const std::vector<COLORREF> pixels = test::client_pixels(window);
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(client.right) * client.bottom);
  const RECT logo = logo_area(header_height, dpi);
  int found = 0;
  std::string first;
  for (int y = 0; y < client.bottom; ++y) {
    for (int x = 0; x < client.right; ++x) {
      if (PtInRect(&logo, POINT{x, y})) continue;
      const COLORREF colour = pixels[static_cast<std::size_t>(y) * client.right + x];
      if (!is_theme_colour(colour)) continue;
      if (found++ == 0) {
        first = std::to_string(x) + "," + std::to_string(y) + " = " + std::to_string(GetRValue(colour)) + "," +
                std::to_string(GetGValue(colour)) + "," + std::to_string(GetBValue(colour));
      }
    }
  }
  EXPECT_EQ(found, 0) << what << ": first at " << first;
}

constexpr COLORREF WINDOW = RGB(0, 0, 0);
constexpr COLORREF WINDOW_TEXT = RGB(255, 255, 255);
constexpr COLORREF HIGHLIGHT = RGB(26, 235, 255);
constexpr COLORREF BUTTON_FACE = RGB(0, 0, 0);

struct RecordedInstallStarts {
  InstallerWindowSeams seams() {
    InstallerWindowSeams seams;
    seams.start_install = [](InstallOptions, HWND) -> Status { return {}; };
    return seams;
  }
};

TEST(HighContrast, InstallerWindowShowsOnlySystemColoursOutsideTheEmblem) {
  test::InstallSandbox box;
  for (const int dpi : {96, 144}) {
    const HighContrastScope contrast;
    test::InstallerWindowThread ui(dpi, RecordedInstallStarts{}.seams());
    const std::string at = " at " + std::to_string(dpi);
    expect_no_theme_colour(ui.window(), 70, dpi, "ready" + at);
    // The group boxes' titles show, in the window's text colour.
    const std::vector<COLORREF> pixels = test::client_pixels(ui.window());
    RECT client{};
    GetClientRect(ui.window(), &client);
    int title_pixels = 0;
    for (int y = scale(210, dpi); y < scale(210 + 20, dpi); ++y) {
      for (int x = scale(30, dpi); x < scale(300, dpi); ++x) {
        if (pixels[static_cast<std::size_t>(y) * client.right + x] == WINDOW_TEXT) ++title_pixels;
      }
    }
    EXPECT_GT(title_pixels, 20) << "the title of group 3" << at;
    // The header band, its rule, the window, the primary button's face.
    EXPECT_EQ(pixel_becomes(ui.window(), scale(600, dpi), scale(40, dpi), WINDOW), WINDOW) << at;
    EXPECT_EQ(pixel_becomes(ui.window(), scale(600, dpi), scale(71, dpi), WINDOW_TEXT), WINDOW_TEXT) << at;
    EXPECT_EQ(pixel_becomes(ui.window(), scale(10, dpi), scale(300, dpi), WINDOW), WINDOW) << at;
    // The lower part of the 144-DPI window lies below the test screen.
    if (dpi == 96) {
      EXPECT_EQ(pixel_becomes(ui.window(), 358 + 8, 644 + 18, HIGHLIGHT), HIGHLIGHT);
      EXPECT_EQ(pixel_becomes(ui.window(), 524 + 8, 644 + 18, BUTTON_FACE), BUTTON_FACE);
    }

    // Running: the bar part filled, the buttons disabled.
    ui.click(ID_START);
    post_install_event(ui.window(), ProgressEvent{"Extracting & verifying VANTIRO.exe...", 46});
    ui.sync();
    expect_no_theme_colour(ui.window(), 70, dpi, "installing" + at);
    if (dpi == 96) {
      EXPECT_EQ(pixel_becomes(ui.window(), 20 + 4, 514 + 9, HIGHLIGHT), HIGHLIGHT);
    }

    // Failed and ready again, the keyboard on the start button.
    post_install_event(ui.window(), InstallFailed{"stop"});
    ASSERT_TRUE(test::answer_message_box(ui.thread_id()));
    expect_no_theme_colour(ui.window(), 70, dpi, "after the run" + at);
  }
}

TEST(HighContrast, UninstallerWindowShowsOnlySystemColoursOutsideTheEmblem) {
  test::InstallSandbox box;
  const HighContrastScope contrast;
  UninstallerWindowSeams seams;
  seams.start_uninstall = [](UninstallOptions, HWND) -> Status { return {}; };
  test::UninstallerWindowThread ui(96, box.install_dir(), seams);
  expect_no_theme_colour(ui.window(), 62, 96, "ready");
  ui.click(ID_UNINSTALL_START);
  post_uninstall_event(ui.window(), ProgressEvent{"Removing Desktop & Start Menu shortcuts...", 28});
  ui.sync();
  expect_no_theme_colour(ui.window(), 62, 96, "uninstalling");
  post_uninstall_event(ui.window(), UninstallDone{UninstallReport{box.install_dir(), 0, {}}});
  ui.sync();
  expect_no_theme_colour(ui.window(), 62, 96, "finished");
  EXPECT_EQ(pixel_becomes(ui.window(), 20 + 4, 204 + 9, HIGHLIGHT), HIGHLIGHT) << "the full bar";
}

// The setting changes while the window is open (the colour change is
// broadcast): the window repaints in the colours now in force, and back.
TEST(HighContrast, OpenWindowFollowsTheSettingBothWays) {
  test::InstallSandbox box;
  test::InstallerWindowThread ui(96);
  // What the screen shows, without asking the window to paint.
  const auto header = [&] {
    ui.sync();
    Sleep(300);
    POINT at{600, 40};
    ClientToScreen(ui.window(), &at);
    const window_dc screen(nullptr);
    return GetPixel(screen.get(), at.x, at.y);
  };
  EXPECT_EQ(header(), RGB(236, 231, 223));
  {
    const HighContrastScope contrast;
    EXPECT_EQ(header(), WINDOW);
    expect_no_theme_colour(ui.window(), 70, 96, "switched on");
  }
  EXPECT_EQ(header(), RGB(236, 231, 223));
  EXPECT_EQ(pixel_becomes(ui.window(), 10, 300, RGB(247, 245, 242)), RGB(247, 245, 242));
}

}  // namespace
}  // namespace vantiro
