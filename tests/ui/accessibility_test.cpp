// Both windows as a screen reader meets them through Active Accessibility:
// oleacc's AccessibleObjectFromWindow for each control, its name, role,
// state and value compared with a table, ready and during a run.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <string>
#include <vector>

#include "common/handle.h"
#include "common/text.h"
#include "support/install_sandbox.h"
#include "support/window_driver.h"
#include "ui/install_worker.h"
#include "ui/installer_window.h"
#include "ui/uninstall_worker.h"
#include "ui/uninstaller_window.h"

namespace vantiro {
namespace {

// What one control reports through its accessible object. Role and state start at -1, so a read
// that fails or returns a non-numeric VARIANT shows up as a mismatch against the table. has_value
// keeps "no value" apart from an empty value, which a progress bar or empty log box could return.
struct Answer {
  std::string name;
  long role = -1;
  long state = -1;
  std::string value;
  bool has_value = false;
};

// Takes ownership of a BSTR returned by a get_acc call and frees it after narrowing. A null BSTR
// gives an empty string. The length comes from SysStringLen, so the whole string is converted, not
// only up to the first null.
std::string from_bstr(BSTR text) {
  if (text == nullptr) return {};
  std::string narrowed = narrow(std::wstring_view(text, SysStringLen(text)));
  SysFreeString(text);
  return narrowed;
}

// Looks up the control's client-area object through oleacc, then asks it for name, role, state and
// value on CHILDID_SELF. A read that does not answer S_OK leaves its field at the default. If the
// lookup itself fails, a failure is recorded and the defaults are returned, so every row check for
// that control fails too.
Answer ask(HWND control) {
  Answer answer;
  IAccessible* object = nullptr;
  const HRESULT found = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                   reinterpret_cast<void**>(&object));
  // EXPECT rather than ASSERT: gtest's ASSERT macros can only be used in functions returning void,
  // and this one returns an Answer.
  EXPECT_EQ(found, S_OK);
  if (FAILED(found) || object == nullptr) return answer;
  // A VT_I4 VARIANT holding CHILDID_SELF asks about the control object itself rather than one of
  // its child elements.
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  // Only S_OK counts as a name; any other result leaves the name empty.
  if (object->get_accName(self, &name) == S_OK) answer.name = from_bstr(name);
  VARIANT role{};
  // get_accRole may also return a role as a string (VT_BSTR); only numeric roles are taken, since
  // the table compares ROLE_SYSTEM_* numbers.
  if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4) answer.role = role.lVal;
  VARIANT state{};
  if (object->get_accState(self, &state) == S_OK && state.vt == VT_I4) answer.state = state.lVal;
  BSTR value = nullptr;
  // has_value is set only on S_OK. A control that reports no value therefore leaves it false,
  // which is what a table row with a null value expects for anything but an edit box.
  if (object->get_accValue(self, &value) == S_OK) {
    answer.has_value = true;
    answer.value = from_bstr(value);
  }
  // Releases the reference that AccessibleObjectFromWindow handed out.
  object->Release();
  return answer;
}

// Short aliases keep each table row on one line; OFF is the unavailable (disabled) state.
constexpr long FOCUSABLE = STATE_SYSTEM_FOCUSABLE;
constexpr long CHECKED = STATE_SYSTEM_CHECKED;
constexpr long OFF = STATE_SYSTEM_UNAVAILABLE;
constexpr long READ_ONLY = STATE_SYSTEM_READONLY;

// The roles the windows' controls report: static labels, edit boxes, push buttons, check boxes,
// group boxes and the progress bar.
constexpr long LABEL = ROLE_SYSTEM_STATICTEXT;
constexpr long EDIT = ROLE_SYSTEM_TEXT;
constexpr long BUTTON = ROLE_SYSTEM_PUSHBUTTON;
constexpr long BOX = ROLE_SYSTEM_CHECKBUTTON;
constexpr long GROUP = ROLE_SYSTEM_GROUPING;
constexpr long BAR = ROLE_SYSTEM_PROGRESSBAR;

// What a control must answer. A null name is the control's own text; an
// edit box's name (the system's, from the label before it) is compared up
// to the label's first words. A null value: the control has none, except
// for an edit box, whose value is its text.
struct Expected {
  const char* name;
  long role;
  long state;  // besides STATE_SYSTEM_FOCUSED, checked on its own
  // Defaults to null, so most rows give only name, role and state.
  const char* value = nullptr;
};

// Every control of the window, in creation order, against the table; and
// exactly the control with the keyboard focus says it is focused.
void expect_answers(HWND window, const std::vector<Expected>& table, const std::string& when) {
  // Creation order is the order the tables are written in. The ASSERT stops the test before either
  // vector is indexed past its end.
  const std::vector<HWND> controls = test::children_in_creation_order(window);
  ASSERT_EQ(controls.size(), table.size()) << when;
  // Read once for the window's own thread. hwndFocus is then the one control whose
  // STATE_SYSTEM_FOCUSED bit must be set. cbSize has to be filled in, or GetGUIThreadInfo fails.
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const Expected& expected = table[i];
    const Answer answer = ask(controls[i]);
    const std::string what = when + ", control " + std::to_string(i) + " (" + test::text_of(controls[i]) + ")";
    // Edit boxes: the name only has to start with the table's words. For example, "2. Render
    // Export Folder" matches a system name taken from the longer label before it. A value must
    // always be present, and a null table value means it must equal the box's own text.
    if (expected.role == EDIT) {
      EXPECT_EQ(answer.name.rfind(expected.name, 0), 0u) << what << ": " << answer.name;
      EXPECT_TRUE(answer.has_value) << what;
      EXPECT_EQ(answer.value, expected.value != nullptr ? expected.value : test::text_of(controls[i])) << what;
    } else {
      // Everything else: the name is compared exactly, falling back to the window text when the
      // table gives null. has_value must match whether the table lists a value, so the bar must
      // report "0%" and labels must report nothing.
      EXPECT_EQ(answer.name, expected.name != nullptr ? expected.name : test::text_of(controls[i])) << what;
      EXPECT_EQ(answer.has_value, expected.value != nullptr) << what;
      if (expected.value != nullptr) {
        EXPECT_EQ(answer.value, expected.value) << what;
      }
    }
    EXPECT_EQ(answer.role, expected.role) << what;
    // The focused bit is masked out here and tested on the next line against hwndFocus, so the
    // tables never need to say which control holds the keyboard.
    EXPECT_EQ(answer.state & ~STATE_SYSTEM_FOCUSED, expected.state) << what;
    EXPECT_EQ((answer.state & STATE_SYSTEM_FOCUSED) != 0, controls[i] == gui.hwndFocus) << what << " focus";
  }
}

// apartment is declared before box, so COM is initialised before the sandbox exists and torn down
// after it.
class ScreenReaderTest : public ::testing::Test {
 protected:
  const com_apartment apartment{COINIT_APARTMENTTHREADED};
  test::InstallSandbox box;
};

TEST_F(ScreenReaderTest, InstallerWindowReadyRunningAndAfterTheRun) {
  // The seam reports success without starting a worker, so the window stays in its running state
  // until the test posts events itself.
  InstallerWindowSeams seams;
  seams.start_install = [](InstallOptions, HWND) -> Status { return {}; };
  test::InstallerWindowThread ui(96, seams);
  // Row for row in creation order. The info label (null name) is compared with its own text. The
  // runtimes box is ticked and disabled, and lacks FOCUSABLE. The bar has an empty name and the
  // value "0%". The read-only log box, with a null value, must report its text, which is empty
  // while ready.
  std::vector<Expected> table = {
      {"1. Installation Folder", LABEL, READ_ONLY},
      {"1. Installation Folder", EDIT, FOCUSABLE},
      {"Browse...", BUTTON, FOCUSABLE},
      {"2. Render Export Folder (Photos, Batch Scenes, Video, 360° & Tour)", LABEL, READ_ONLY},
      {"2. Render Export Folder", EDIT, FOCUSABLE},
      {"Browse...", BUTTON, FOCUSABLE},
      {" 3. SketchUp Riva Rare Plugin (2021 - 2026) ", GROUP, 0},
      {"SketchUp 2021", BOX, FOCUSABLE},
      {"SketchUp 2022", BOX, FOCUSABLE},
      {"SketchUp 2023", BOX, FOCUSABLE},
      {"SketchUp 2024", BOX, FOCUSABLE},
      {"SketchUp 2025", BOX, FOCUSABLE},
      {"SketchUp 2026", BOX, FOCUSABLE},
      {" 4. Required Components & System Integration ", GROUP, 0},
      {nullptr, LABEL, READ_ONLY},
      {"Install required VANTIRO runtimes (Vulkan Runtime 1.4 & Visual C++ x64) [Required]", BOX, CHECKED | OFF},
      {"Create Desktop & Start Menu shortcuts, .vantiro file association & Uninstaller", BOX, FOCUSABLE | CHECKED},
      {"Force reinstall Vulkan Runtime 1.4 (repair existing Vulkan loader)", BOX, FOCUSABLE},
      {"Ready to install VANTIRO. Review settings above and click 'Install Now'.", LABEL, READ_ONLY},
      {"", BAR, READ_ONLY, "0%"},
      {"", EDIT, FOCUSABLE | READ_ONLY},
      {"Install Now", BUTTON, FOCUSABLE},
      {"Close", BUTTON, FOCUSABLE},
  };
  expect_answers(ui.window(), table, "ready");

  // A run: the inputs and buttons unavailable, the bar at its percentage.
  SendMessageW(ui.control(ID_SKETCHUP_FIRST + 3), BM_SETCHECK, BST_CHECKED, 0);
  ui.click(ID_START);
  post_install_event(ui.window(), ProgressEvent{"Extracting & verifying VANTIRO.exe...", 46});
  // sync lets the window thread handle the posted progress event before its controls are read.
  ui.sync();
  std::vector<Expected> running = table;
  // Rows 1, 2, 4, 5 (folder boxes and Browse buttons), 7–12 (plugin boxes), 16, 17 (the two
  // changeable check boxes) and 21, 22 (the two buttons) lose FOCUSABLE and gain OFF. The log box,
  // row 20, stays focusable.
  for (const std::size_t i : {1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 16, 17, 21, 22}) running[i].state &= ~FOCUSABLE;
  for (const std::size_t i : {1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 16, 17, 21, 22}) running[i].state |= OFF;
  running[10].state |= CHECKED;  // 2024, ticked before the start
  // The status label's name follows the progress text, the bar's value reads 46%, and the log box
  // gains the line with its CRLF.
  running[18].name = "Extracting & verifying VANTIRO.exe...";
  running[19].value = "46%";
  running[20].value = "Extracting & verifying VANTIRO.exe...\r\n";
  expect_answers(ui.window(), running, "running");

  // Failed: ready again, the keyboard on the start button.
  post_install_event(ui.window(), InstallFailed{"stop"});
  ASSERT_TRUE(test::answer_message_box(ui.thread_id()));
  std::vector<Expected> after = table;
  after[10].state |= CHECKED;
  after[18].name = "Installation failed. Review the error log below.";
  after[19].value = "46%";
  after[20].value = "Extracting & verifying VANTIRO.exe...\r\n[ERROR] stop\r\n";
  expect_answers(ui.window(), after, "after the run");
}

TEST_F(ScreenReaderTest, UninstallerWindowReadyRunningAndFinished) {
  UninstallerWindowSeams seams;
  seams.start_uninstall = [](UninstallOptions, HWND) -> Status { return {}; };
  // The uninstaller is pointed at the sandbox's install folder.
  test::UninstallerWindowThread ui(96, box.install_dir(), seams);
  // The second label has a null name, so it is compared with its own text. The plugin-removal box
  // starts ticked.
  std::vector<Expected> table = {
      {"Install Folder:", LABEL, READ_ONLY},
      {nullptr, LABEL, READ_ONLY},
      {"Also remove SketchUp Riva Rare plugins (SketchUp 2021 - 2026)", BOX, FOCUSABLE | CHECKED},
      {"Your rendered images & .vantiro project files will be kept safe.", LABEL, READ_ONLY},
      {"Click 'Uninstall' to remove VANTIRO from this computer.", LABEL, READ_ONLY},
      {"", BAR, READ_ONLY, "0%"},
      {"Uninstall", BUTTON, FOCUSABLE},
      {"Cancel", BUTTON, FOCUSABLE},
  };
  expect_answers(ui.window(), table, "ready");

  ui.click(ID_UNINSTALL_START);
  post_uninstall_event(ui.window(), ProgressEvent{"Removing Desktop & Start Menu shortcuts...", 28});
  ui.sync();
  std::vector<Expected> running = table;
  // While running, the box keeps CHECKED but is only unavailable. Both buttons are unavailable and
  // no longer focusable.
  running[2].state = CHECKED | OFF;
  running[4].name = "Removing Desktop & Start Menu shortcuts...";
  running[5].value = "28%";
  running[6].state = OFF;
  running[7].state = OFF;
  expect_answers(ui.window(), running, "running");

  // A completion report for the sandbox's install folder. finished starts from running, so the box
  // stays disabled. Rows 6 and 7 are replaced whole: Done and Close, both enabled again. The bar
  // reads 100%.
  post_uninstall_event(ui.window(), UninstallDone{UninstallReport{box.install_dir(), 0, {}}});
  ui.sync();
  std::vector<Expected> finished = running;
  finished[4].name = "VANTIRO removed cleanly. Click Done to close.";
  finished[5].value = "100%";
  finished[6] = {"Done", BUTTON, FOCUSABLE};
  finished[7] = {"Close", BUTTON, FOCUSABLE};
  expect_answers(ui.window(), finished, "finished");
}

// What a screen reader does with a button: its default action presses it.
TEST_F(ScreenReaderTest, DefaultActionPressesAButton) {
  test::InstallerWindowThread ui(96);
  // ASSERT, because close is used without a null check further down.
  IAccessible* close = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(ui.control(ID_CLOSE), static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                       reinterpret_cast<void**>(&close)),
            S_OK);
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR action = nullptr;
  // A push button's default action is named "Press".
  EXPECT_EQ(close->get_accDefaultAction(self, &action), S_OK);
  EXPECT_EQ(from_bstr(action), "Press");
  // Performing the default action clicks Close, which ends the window's thread; ended() waits for
  // that.
  EXPECT_EQ(close->accDoDefaultAction(self), S_OK);
  close->Release();
  EXPECT_TRUE(ui.ended());
}

}  // namespace
}  // namespace vantiro
