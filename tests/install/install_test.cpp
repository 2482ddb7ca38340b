// The install sequence end to end in process: every line and percentage in
// order, the warnings it collects and the failures that end it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>

#include "common/environment.h"
#include "common/file_io.h"
#include "common/guarded.h"
#include "common/handle.h"
#include "common/text.h"
#include "install/install.h"
#include "support/install_sandbox.h"
#include "install/prerequisites.h"
#include "sketchup/sketchup.h"
#include "system/registry/registry.h"
#include "support/shell_fixtures.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::InstallSandbox;
using test::lines_of;
using test::RecordingSink;
using test::sample_container;

// The expected size text is built from the sample renderer on disk, so the "58|" line follows
// whatever sample is shipped. A failed read formats zero bytes, which then shows up as a
// mismatched line rather than as a crash here.
std::string exe_megabytes() {
  auto bytes = read_file(test::samples_dir() / L"VANTIRO.exe");
  return megabytes_2dp(bytes ? bytes->size() : 0);
}

// The lines every install reports up to the runtime steps.
std::vector<std::string> opening_lines() {
  // The 2% line is always expected. The 5% GPU line is added only when detect_gpu_name returns a
  // name, so the expectation matches the machine the test runs on.
  std::vector<std::string> lines = {"2|Verifying VANTIRO installation package..."};
  if (auto gpu = detect_gpu_name()) lines.push_back("5|Detected GPU: " + *gpu);
  return lines;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// These are the lines from 42 to 70 that both the full and the files-only installs report, in this
// order. The export folder line and the install folder line take their paths from the sandbox.
std::vector<std::string> application_file_lines(const InstallSandbox& box) {
  return {"42|Creating installation folder: " + display(box.install_dir()),
          "46|Extracting & verifying VANTIRO.exe...",
          "58|[OK] Installed VANTIRO.exe (" + exe_megabytes() + " MB, CRC32 verified)",
          "64|Configuring export folder: " + display(box.export_dir()),
          "70|[OK] Export folder & VANTIRO app path registered"};
}

// This is the only test that compares the entire line list of a full install with prerequisites.
// Any added, dropped or renumbered line fails here.
TEST(RunInstall, FullInstallReportsEveryStepInOrder) {
  InstallSandbox box;
  const Bytes container = sample_container();
  InstallOptions options = box.options();
  // With one version, the plugin step's pair of lines is 84 and 86, the same as the last of the
  // six years in the test below.
  options.sketchup_versions = {2024};
  RecordingSink sink;
  auto result = run_install(options, sink, box.environment(container));
  ASSERT_TRUE(result) << result.error();

  std::vector<std::string> expected = opening_lines();
  append(expected, {"10|Checking Vulkan Runtime (vulkan-1.dll)...",
                    "16|Extracting & installing Vulkan Runtime 1.4 (Offline)...",
                    "24|[OK] Vulkan Runtime 1.4 installed successfully",
                    "27|Checking Microsoft Visual C++ 2015-2022 Runtime (x64)..."});
  // Whether the VC++ runtime is already present on this machine picks the branch. The expected
  // lines are built from it rather than fixed.
  const bool vc_present = vc_runtime_installed();
  std::vector<std::string> expected_warnings;
  if (vc_present) {
    expected.push_back("34|[OK] Microsoft Visual C++ x64 Runtime already installed");
  } else {
    expected.push_back("29|Downloading & installing Visual C++ 2015-2022 (x64) automatically...");
  }
  // The actual lines are taken before the expectation is finished, because the offline line
  // carries an HRESULT that is only known from the run.
  const std::vector<std::string> actual = lines_of(sink);
  // The offline warning names the HRESULT urlmon gave for the closed port.
  std::size_t offline_at = expected.size();
  // When the runtime is missing, the line at the current index must start with the fixed prefix.
  // Its hex digits are then copied into the expectation, so only its start is really checked.
  if (!vc_present) {
    ASSERT_GT(actual.size(), offline_at);
    const std::string prefix = "35|Offline — skipped VC++ x64 download (Download failed (HRESULT 0x";
    EXPECT_EQ(actual[offline_at].rfind(prefix, 0), 0u) << actual[offline_at];
    expected.push_back(actual[offline_at]);
    // substr(3) drops the three characters "35|": warnings hold the text without its percentage.
    expected_warnings.push_back(actual[offline_at].substr(3));
  }
  // No root is passed, so this is the plugin folder of the default SketchUp location, not a
  // sandbox root as in the tests below.
  const fs::path plugins = sketchup_plugin_folder(2024);
  append(expected, {"36|Checking for running VANTIRO & previous installations..."});
  append(expected, application_file_lines(box));
  append(expected,
         {"84|Installing SketchUp 2024 plugin -> " + display(plugins) + "...",
          "86|[OK] SketchUp 2024 plugin installed (3 files)",
          "90|Creating GUI Uninstaller & system registration...",
          "93|[OK] Registered .vantiro file association & Windows Uninstaller",
          "96|Creating Desktop & Start Menu shortcuts...",
          "98|[OK] Desktop shortcut created: " + display(box.desktop() / L"VANTIRO.lnk"),
          "100|VANTIRO installation complete!"});
  // The lines are compared as one vector: order, percentages and text all at once.
  EXPECT_EQ(actual, expected);

  EXPECT_EQ(result->exe_path, box.install_dir() / L"VANTIRO.exe");
  EXPECT_EQ(result->export_dir, box.export_dir());
  EXPECT_EQ(result->sketchup_installed, std::vector<std::uint32_t>{2024});
  // With VC++ present no warning is expected; otherwise exactly the offline warning.
  EXPECT_EQ(result->warnings, expected_warnings);
  ASSERT_TRUE(result->desktop_shortcut);
  EXPECT_EQ(*result->desktop_shortcut, box.desktop() / L"VANTIRO.lnk");

  // What the lines claim is on disk and in the registry.
  EXPECT_EQ(*read_file(result->exe_path), *read_file(test::samples_dir() / L"VANTIRO.exe"));
  // The uninstaller placed in the folder must equal the setup program without payload, byte for
  // byte.
  EXPECT_EQ(*read_file(box.install_dir() / L"Uninstall_VANTIRO.exe"), *read_file(test::setup_exe_nopayload()));
  EXPECT_TRUE(fs::is_regular_file(plugins / L"vantiro_live.rb"));
  EXPECT_TRUE(fs::is_directory(plugins / L"vantiro_live"));
  // The per-user note in local app data holds the displayed renderer path.
  EXPECT_EQ(test::read_bytes(box.local_app_data() / L"VANTIRO\\vantiro_path.txt"), display(result->exe_path));
  EXPECT_EQ(read_user_string(APPLICATION_KEY, "InstallDir"), display(box.install_dir()));
  EXPECT_TRUE(fs::exists(box.roaming() / L"Microsoft\\Windows\\Start Menu\\Programs\\VANTIRO\\VANTIRO.lnk"));
  // The Vulkan stand-in ran silently from the staging folder, which is
  // emptied afterwards.
  const std::string trace = test::read_bytes(box.temp() / L"VulkanRT_sample_trace.txt");
  // The trace is read as raw bytes and taken as UTF-16, at two bytes per wchar_t, so an odd
  // trailing byte is dropped. It is then narrowed and searched for the silent switch.
  EXPECT_NE(narrow(std::wstring(reinterpret_cast<const wchar_t*>(trace.data()), trace.size() / 2)).find("/S"),
            std::string::npos);
  // The staged Vulkan runtime must be gone from the prerequisite staging folder once it has run.
  EXPECT_FALSE(fs::exists(box.temp() / L"vantiro_setup_prereq\\VulkanRT.exe"));
}

TEST(RunInstall, SwitchesLeaveOutTheirSteps) {
  InstallSandbox box;
  const Bytes container = sample_container();
  // Files-only options leave out prerequisites, plugins, registration and shortcuts.
  InstallOptions options = box.files_only_options();
  RecordingSink sink;
  auto result = run_install(options, sink, box.environment(container));
  ASSERT_TRUE(result) << result.error();

  std::vector<std::string> expected = opening_lines();
  // The single 35% line replaces the whole runtime block from 10 to 34.
  expected.push_back("35|Skipping system runtime checks (silent/test mode)");
  append(expected, application_file_lines(box));
  // Without registration the 90% line is still reported, but no 93% line follows, and no shortcut
  // lines come before 100.
  append(expected, {"86|No SketchUp versions selected — skipped plugin installation.",
                    "90|Creating GUI Uninstaller & system registration...",
                    "100|VANTIRO installation complete!"});
  EXPECT_EQ(lines_of(sink), expected);
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_FALSE(result->desktop_shortcut);
  // Nothing registered, no per-user data; the folder's own note is there.
  EXPECT_FALSE(read_user_string(APPLICATION_KEY, "InstallDir"));
  EXPECT_FALSE(fs::exists(box.local_app_data() / L"VANTIRO"));
  // With no per-user data, the export folder is recorded in a note inside the install folder
  // instead.
  EXPECT_EQ(test::read_bytes(box.install_dir() / L"export_dir.txt"), display(box.export_dir()));
  EXPECT_FALSE(fs::exists(box.desktop() / L"VANTIRO.lnk"));
}

TEST(RunInstall, SixYearsShareThePluginPercentagesAndOneFailureDoesNotStopTheOthers) {
  InstallSandbox box;
  const Bytes container = sample_container();
  InstallOptions options = box.files_only_options();
  options.sketchup_root = box.root() / L"su";
  options.sketchup_versions = {2021, 2022, 2023, 2024, 2025, 2026};
  // 2022's plugin folder is blocked by a file.
  fs::create_directories(*options.sketchup_root / L"SketchUp 2022\\SketchUp");
  // A plain file at the Plugins name makes creating that year's plugin folder fail, while the
  // other years go on.
  test::write_bytes(*options.sketchup_root / L"SketchUp 2022\\SketchUp\\Plugins", "not a folder");
  RecordingSink sink;
  auto result = run_install(options, sink, box.environment(container));
  ASSERT_TRUE(result) << result.error();

  std::vector<std::pair<int, std::string>> plugin_lines;
  for (const auto& line : sink.lines) {
    // Only lines from 72 through 86 are kept: the plugin step's range. Lines from other steps fall
    // outside it.
    if (line.first >= 72 && line.first <= 86) plugin_lines.push_back(line);
  }
  // These are the percentages of each year's result line. Each "Installing" line is two below it,
  // e.g. 2021 gives 72 then 74, and 2026 gives 84 then 86.
  const int bases[] = {74, 76, 79, 81, 83, 86};
  // Two lines per year, six years, gives 12. A failed year still reports both of its lines.
  ASSERT_EQ(plugin_lines.size(), 12u);
  for (std::size_t i = 0; i < 6; ++i) {
    const std::uint32_t year = options.sketchup_versions[i];
    const fs::path folder = sketchup_plugin_folder(year, options.sketchup_root);
    EXPECT_EQ(plugin_lines[2 * i].first, bases[i] - 2);
    EXPECT_EQ(plugin_lines[2 * i].second,
              "Installing SketchUp " + std::to_string(year) + " plugin -> " + display(folder) + "...");
    EXPECT_EQ(plugin_lines[2 * i + 1].first, bases[i]);
  }
  // Index 3 is the second line of the second year, 2022: the failure line in place of an [OK].
  EXPECT_EQ(plugin_lines[3].second.rfind("Failed to install SketchUp 2022 plugin: Cannot create directory ", 0), 0u)
      << plugin_lines[3].second;
  // Index 5 is 2023's result, showing that the year after the failure was installed.
  EXPECT_EQ(plugin_lines[5].second, "[OK] SketchUp 2023 plugin installed (3 files)");
  EXPECT_EQ(result->sketchup_installed, (std::vector<std::uint32_t>{2021, 2023, 2024, 2025, 2026}));
  ASSERT_EQ(result->warnings.size(), 1u);
  // The single warning is the failure line's text, without its percentage.
  EXPECT_EQ(result->warnings[0], plugin_lines[3].second);
}

TEST(RunInstall, OldPluginFolderIsReplacedNotMerged) {
  InstallSandbox box;
  const Bytes container = sample_container();
  InstallOptions options = box.files_only_options();
  options.sketchup_root = box.root() / L"su";
  // The same year given twice is installed twice and listed twice.
  options.sketchup_versions = {2025, 2025};
  const fs::path folder = sketchup_plugin_folder(2025, options.sketchup_root);
  // A stale file inside the old plugin folder must not survive. An unrelated extension beside it
  // must.
  fs::create_directories(folder / L"vantiro_live");
  test::write_bytes(folder / L"vantiro_live\\stale.rb", "old");
  test::write_bytes(folder / L"other_extension.rb", "keep me");
  RecordingSink sink;
  auto result = run_install(options, sink, box.environment(container));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->sketchup_installed, (std::vector<std::uint32_t>{2025, 2025}));
  EXPECT_FALSE(fs::exists(folder / L"vantiro_live\\stale.rb"));
  EXPECT_TRUE(fs::exists(folder / L"vantiro_live\\main.rb"));
  EXPECT_EQ(test::read_bytes(folder / L"other_extension.rb"), "keep me");
}

TEST(RunInstall, PayloadWithoutOptionalEntries) {
  InstallSandbox box;
  // No Vulkan runtime: a warning without a line. No uninstaller: the
  // running program is copied.
  const Bytes container = sample_container({.with_vulkan = false, .with_uninstaller = false});
  InstallOptions options = box.options();
  options.add_shortcuts = false;
  options.register_system = false;
  RecordingSink sink;
  auto result = run_install(options, sink, box.environment(container));
  ASSERT_TRUE(result) << result.error();
  ASSERT_FALSE(result->warnings.empty());
  EXPECT_EQ(result->warnings[0], "VulkanRT.exe not bundled; ensure a Vulkan 1.3+ GPU driver is installed.");
  // The missing runtime is reported only as a warning. No line carries its text, and no line sits
  // at 16%, the Vulkan install step's percentage.
  for (const auto& line : sink.lines) {
    EXPECT_EQ(line.second.find("VulkanRT.exe not bundled"), std::string::npos);
    EXPECT_NE(line.first, 16);
  }
  // Without a bundled uninstaller, the copy equals the running test binary, as current_exe_path
  // reports it.
  EXPECT_EQ(*read_file(box.install_dir() / L"Uninstall_VANTIRO.exe"), *read_file(*current_exe_path()));
}

TEST(RunInstall, FailuresEndTheInstallWithTheirText) {
  struct Case {
    const char* label;
    test::SampleContainerOptions payload;
    std::function<void(const InstallSandbox&, InstallOptions&)> arrange;
    std::string expected_start;
    const char* last_line;  // the last line reported before the failure
  };
  // Cases that only change the payload leave the options as they are.
  const auto noop = [](const InstallSandbox&, InstallOptions&) {};
  const Case cases[] = {
      // The required entries are looked up as soon as the package is open,
      // before anything is changed.
      {"no renderer", {.with_app = false}, noop, "Installer package is missing 'VANTIRO.exe'",
       "Verifying VANTIRO installation package..."},
      {"no plugin", {.with_plugin = false}, noop, "Installer package is missing 'VANTIRO_RivaRare.rbz'",
       "Verifying VANTIRO installation package..."},
      {"bad CRC", {.corrupt_app_crc = true}, noop, "CRC32 integrity check failed for 'VANTIRO.exe': expected 0x",
       "Extracting & verifying VANTIRO.exe..."},
      {"export folder is a file", {},
       [](const InstallSandbox& box, InstallOptions& options) {
         // A file at the export path makes the export folder impossible to create.
         options.export_dir = box.root() / L"export.txt";
         test::write_bytes(options.export_dir, "a file");
       },
       "Cannot create export folder '", nullptr},
      {"install folder below a file", {},
       [](const InstallSandbox& box, InstallOptions& options) {
         // A file in the middle of the install path makes the folder impossible to create.
         test::write_bytes(box.root() / L"blocker", "a file");
         options.install_dir = box.root() / L"blocker\\VANTIRO";
       },
       "Cannot create installation folder '", nullptr},
  };
  // Each case gets its own sandbox, so no file or registry value from one case reaches the next.
  for (const Case& c : cases) {
    InstallSandbox box;
    const Bytes container = sample_container(c.payload);
    InstallOptions options = box.files_only_options();
    c.arrange(box, options);
    RecordingSink sink;
    auto result = run_install(options, sink, box.environment(container));
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error().rfind(c.expected_start, 0), 0u) << c.label << ": " << result.error();
    // The two folder cases pass nullptr and leave their last line unchecked.
    if (c.last_line != nullptr) {
      EXPECT_EQ(sink.lines.back().second, c.last_line) << c.label;
    }
    // No case may report completion, whatever else it printed.
    for (const auto& line : sink.lines) EXPECT_NE(line.second, "VANTIRO installation complete!");
  }
}

// A file held open without sharing, as a running program holds its image.
class HeldOpen {
 public:
  // A share mode of 0 lets no other open read, write or delete the file. OPEN_ALWAYS creates the
  // file when it is missing, so the lock holds before the install has written anything.
  explicit HeldOpen(const fs::path& file)
      : handle_(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr)) {}
  // This is false when CreateFileW failed. The tests assert it before relying on the lock.
  bool held() const { return handle_.valid(); }

 private:
  unique_hfile handle_;
};

TEST(RunInstall, LockedFilesEndTheInstallWithTheRetryText) {
  for (const char* locked : {"VANTIRO.exe", "Uninstall_VANTIRO.exe"}) {
    InstallSandbox box;
    const Bytes container = sample_container();
    InstallOptions options = box.files_only_options();
    options.sketchup_root = box.root() / L"su";
    options.sketchup_versions = {2026};
    // The install folder must exist first so that HeldOpen can create and hold the file inside it.
    fs::create_directories(box.install_dir());
    const fs::path target = box.install_dir() / widen(locked);
    HeldOpen hold(target);
    ASSERT_TRUE(hold.held());
    RecordingSink sink;
    auto result = run_install(options, sink, box.environment(container));
    ASSERT_FALSE(result) << locked;
    // The error starts with the locked path and carries the retry sentence after a newline.
    EXPECT_EQ(result.error().rfind("Failed to write '" + display(target) + "': ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("\nPlease ensure VANTIRO is closed before installing."), std::string::npos);
    // The uninstaller is moved into place first of all: a locked one stops
    // the install before the renderer, a locked renderer finds it placed.
    const bool uninstaller = std::string(locked) == "Uninstall_VANTIRO.exe";
    // The last line shows which step met the lock: the uninstaller's move comes before the
    // renderer's extraction line is followed by its own move.
    EXPECT_EQ(sink.lines.back().second, uninstaller ? "Creating GUI Uninstaller & system registration..."
                                                    : "Extracting & verifying VANTIRO.exe...");
    // The failure ends the install before the plugin step, so the selected year gets no plugin.
    EXPECT_FALSE(fs::exists(sketchup_plugin_folder(2026, options.sketchup_root) / L"vantiro_live.rb"));
    if (!uninstaller) {
      // When only the renderer is locked, the uninstaller was already moved into place and equals
      // the payload-free setup.
      const auto placed = read_file(box.install_dir() / L"Uninstall_VANTIRO.exe");
      ASSERT_TRUE(placed) << placed.error();
      EXPECT_EQ(*placed, *read_file(test::setup_exe_nopayload()));
    }
  }
}

// "--install-dir D:\\Tools": a folder of the user's that never held the
// product keeps its own "ai" folder.
TEST(RunInstall, AFolderThatNeverHeldTheProductKeepsItsAiFolder) {
  InstallSandbox box;
  const Bytes container = sample_container();
  // This folder has an "ai" subfolder but was never installed to, so it must be left as the user
  // made it.
  fs::create_directories(box.install_dir() / L"ai");
  test::write_bytes(box.install_dir() / L"ai" / L"mine.txt", "the user's");
  RecordingSink sink;
  auto result = run_install(box.files_only_options(), sink, box.environment(container));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(test::read_bytes(box.install_dir() / L"ai" / L"mine.txt"), "the user's");
  EXPECT_TRUE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
}

TEST(RunInstall, ReinstallCleansTheFolderAndAMoveRemovesTheEarlierInstallation) {
  InstallSandbox box;
  const Bytes container = sample_container();
  InstallOptions first = box.options();
  first.install_prerequisites = false;
  first.add_shortcuts = false;
  RecordingSink sink1;
  ASSERT_TRUE(run_install(first, sink1, box.environment(container)));
  // A user file in the install folder must survive both the reinstall and the move.
  test::write_bytes(box.install_dir() / L"my_scene.vantiro", "user project");

  // Same folder again: the known files are cleaned and replaced.
  RecordingSink sink2;
  // The same options again reach the clean-up of the same folder, reported at 40%.
  ASSERT_TRUE(run_install(first, sink2, box.environment(container)));
  // Four known items are reported as cleaned. The user's project file is not among them.
  const std::string cleaned =
      "40|[OK] Cleaned previous VANTIRO version in " + display(box.install_dir()) + " (4 items)";
  const auto lines2 = lines_of(sink2);
  EXPECT_NE(std::find(lines2.begin(), lines2.end(), cleaned), lines2.end());

  // Another folder: the earlier installation's known files go, user files stay.
  InstallOptions moved = first;
  // A new install folder turns the earlier folder into an earlier installation to remove, reported
  // at 38%.
  moved.install_dir = box.root() / L"Moved\\VANTIRO";
  RecordingSink sink3;
  auto result = run_install(moved, sink3, box.environment(container));
  ASSERT_TRUE(result) << result.error();
  const std::string removed =
      "38|[OK] Removed previous installation from " + display(box.install_dir()) + " (4 items)";
  const auto lines3 = lines_of(sink3);
  EXPECT_NE(std::find(lines3.begin(), lines3.end(), removed), lines3.end());
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
  // Only known files are removed from the earlier folder: the user's project stays.
  EXPECT_EQ(test::read_bytes(box.install_dir() / L"my_scene.vantiro"), "user project");
  EXPECT_TRUE(fs::exists(moved.install_dir / L"VANTIRO.exe"));
  // The registry now names the new folder.
  EXPECT_EQ(read_user_string(APPLICATION_KEY, "InstallDir"), display(moved.install_dir));
}

// A good installation, as a user has it before running a newer setup.
struct EarlierInstallation {
  // This is the folder of the good installation. The two strings below hold the bytes its renderer
  // and uninstaller had right after it was made.
  fs::path folder;
  std::string renderer;
  std::string uninstaller;
};

// Full options without prerequisites, so registration and the desktop shortcut exist for
// expect_untouched to check. EXPECT is used, since an ASSERT cannot return from a function that
// returns a value.
EarlierInstallation install_first(const InstallSandbox& box, const Bytes& container) {
  InstallOptions options = box.options();
  options.install_prerequisites = false;
  RecordingSink sink;
  auto result = run_install(options, sink, box.environment(container));
  EXPECT_TRUE(result) << result.error();
  return {box.install_dir(), test::read_bytes(box.install_dir() / L"VANTIRO.exe"),
          test::read_bytes(box.install_dir() / L"Uninstall_VANTIRO.exe")};
}

// Every file of the earlier installation is still there, as it was, with
// its registration and shortcuts, and no temporary file is left anywhere
// the install wrote.
void expect_untouched(const InstallSandbox& box, const EarlierInstallation& earlier,
                      const fs::path& failed_dir) {
  EXPECT_EQ(test::read_bytes(earlier.folder / L"VANTIRO.exe"), earlier.renderer);
  EXPECT_EQ(test::read_bytes(earlier.folder / L"Uninstall_VANTIRO.exe"), earlier.uninstaller);
  EXPECT_TRUE(fs::exists(earlier.folder / L"VANTIRO_RivaRare.rbz"));
  EXPECT_EQ(read_user_string(APPLICATION_KEY, "InstallDir"), display(earlier.folder));
  EXPECT_TRUE(fs::exists(box.desktop() / L"VANTIRO.lnk"));
  // Both the earlier folder and the folder the failed run wrote to are scanned for names
  // containing ".~vt", the temporary marker.
  for (const fs::path& folder : {earlier.folder, failed_dir}) {
    // With an error code, a failed run's folder that was never created yields no entries instead
    // of throwing.
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(folder, ignored)) {
      EXPECT_EQ(item.path().filename().wstring().find(L".~vt"), std::wstring::npos)
          << "left behind: " << display(item.path());
    }
  }
}

// A setup that cannot finish ends before it has closed or removed anything
// of the installation that works: no line of the previous-installation
// steps, the failing step's own line last.
TEST(RunInstall, AFailedInstallLeavesTheEarlierInstallationWhole) {
  struct Case {
    const char* label;
    test::SampleContainerOptions payload;
    // false moves the new install to Newer\VANTIRO, so the earlier folder is a separate
    // installation. true reinstalls over it.
    bool same_folder;
    std::function<void(const InstallSandbox&, InstallOptions&)> arrange;
    std::string expected_start;
    std::string last_line;  // "{install}" / "{export}" stand for the folders
  };
  const auto noop = [](const InstallSandbox&, InstallOptions&) {};
  // A file named "blocker" on the install path means the folder cannot be created below it.
  const auto below_a_file = [](const InstallSandbox& box, InstallOptions& options) {
    test::write_bytes(box.root() / L"blocker", "a file");
    options.install_dir = box.root() / L"blocker\\VANTIRO";
  };
  // A file at the export path means the export folder cannot be created.
  const auto export_is_a_file = [](const InstallSandbox& box, InstallOptions& options) {
    options.export_dir = box.root() / L"export.txt";
    test::write_bytes(options.export_dir, "a file");
  };
  const Case cases[] = {
      {"installation folder cannot be made", {}, false, below_a_file,
       "Cannot create installation folder '", "42|Creating installation folder: {install}"},
      {"export folder cannot be made", {}, false, export_is_a_file, "Cannot create export folder '",
       "64|Configuring export folder: {export}"},
      {"damaged renderer, other folder", {.damage_app_stream = true}, false, noop, "",
       "46|Extracting & verifying VANTIRO.exe..."},
      {"damaged renderer, same folder", {.damage_app_stream = true}, true, noop, "",
       "46|Extracting & verifying VANTIRO.exe..."},
      {"wrong CRC-32, same folder", {.corrupt_app_crc = true}, true, noop,
       "CRC32 integrity check failed for 'VANTIRO.exe'", "46|Extracting & verifying VANTIRO.exe..."},
  };
  for (const Case& c : cases) {
    // Every expectation failure inside the loop is labelled with its case.
    SCOPED_TRACE(c.label);
    InstallSandbox box;
    const Bytes good = sample_container();
    const EarlierInstallation earlier = install_first(box, good);

    const Bytes container = sample_container(c.payload);
    InstallOptions options = box.options();
    options.install_prerequisites = false;
    if (!c.same_folder) options.install_dir = box.root() / L"Newer\\VANTIRO";
    c.arrange(box, options);
    RecordingSink sink;
    auto result = run_install(options, sink, box.environment(container));
    ASSERT_FALSE(result);
    // An empty expected start means the text is whatever extract_entry reports for the damaged
    // VANTIRO.exe entry, taken from the same payload, so the decoder's message is not fixed here.
    std::string expected_start = c.expected_start;
    if (expected_start.empty()) {
      const PayloadTable table = *open_payload(container);
      expected_start = extract_entry(**find_entry(table, "VANTIRO.exe")).error();
    }
    EXPECT_EQ(result.error().rfind(expected_start, 0), 0u) << result.error();

    std::string last_line = c.last_line;
    // 9 is the length of "{install}" and 8 that of "{export}", so each placeholder is replaced by
    // the displayed folder.
    if (auto at = last_line.find("{install}"); at != std::string::npos) {
      last_line.replace(at, 9, display(options.install_dir));
    }
    if (auto at = last_line.find("{export}"); at != std::string::npos) {
      last_line.replace(at, 8, display(options.export_dir));
    }
    const std::vector<std::string> lines = lines_of(sink);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), last_line);
    for (const std::string& line : lines) {
      // std::stoi reads the leading digits and stops at '|', e.g. "46|Extracting..." gives 46.
      const int percent = std::stoi(line);
      // Every line except the failing step's own must be below 36, the percentage of the
      // previous-installation check, so none of the steps that close or clean ran.
      EXPECT_TRUE(percent < 36 || line == last_line) << "a step ran before the failure: " << line;
    }
    expect_untouched(box, earlier, options.install_dir);
  }
}

// What the data files need is proven and staged with the other files: a
// data folder that is a link (elevated) or that cannot be found ends the
// install with the export folder step's text before the earlier
// installation is closed or cleaned.
TEST(RunInstall, DataFilesThatCannotBeWrittenLeaveTheEarlierInstallationWhole) {
  // The lambda runs once for each way of blocking the data folder, each time with its own sandbox.
  test::for_each_data_folder_block([](test::BlockedDataFolder::Way way, InstallSandbox& box) {
    const EarlierInstallation earlier = install_first(box, sample_container());
    const test::BlockedDataFolder blocked(box, way);
    ASSERT_TRUE(blocked.ready());

    const Bytes container = sample_container();
    InstallOptions options = box.options();
    options.install_prerequisites = false;
    InstallEnvironment environment = box.environment(container);
    // Places walked under the refuse rule, so a link below a place's anchor ends the walk.
    environment.user_places = test::places_for(LinkRule::refuse);
    RecordingSink sink;
    auto result = run_install(options, sink, environment);
    ASSERT_FALSE(result);
    // The error is the exact text the blocked folder says this way must produce.
    EXPECT_EQ(result.error(), blocked.reason());
    const std::vector<std::string> lines = lines_of(sink);
    ASSERT_FALSE(lines.empty());
    // The failure is reported under the export folder step, the step that proves and stages the
    // data files.
    EXPECT_EQ(lines.back(), "64|Configuring export folder: " + display(box.export_dir()));
    for (const std::string& line : lines) {
      EXPECT_TRUE(std::stoi(line) < 36 || line == lines.back()) << "a step ran before the failure: " << line;
    }
    expect_untouched(box, earlier, options.install_dir);
    // For a link, the place it leads to stays empty: nothing was written through it.
    if (way == test::BlockedDataFolder::Way::link) EXPECT_TRUE(fs::is_empty(blocked.elsewhere()));
  });
}

// A renderer that would not close is the one move that can still fail
// once the earlier files are gone: the new uninstaller is in place by then,
// so the uninstall entry names a program that is there, and a rerun once
// the renderer has let go completes the installation.
TEST(RunInstall, TheUninstallerIsInPlaceWhenTheRendererCannotBeReplaced) {
  InstallSandbox box;
  const Bytes container = sample_container();
  // The earlier installation is made here, and its record is not needed.
  install_first(box, container);
  InstallOptions options = box.options();
  options.install_prerequisites = false;
  {
    // The renderer is held only inside this block, so the rerun below finds it released.
    HeldOpen renderer(box.install_dir() / L"VANTIRO.exe");
    ASSERT_TRUE(renderer.held());
    RecordingSink sink;
    auto result = run_install(options, sink, box.environment(container));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("Failed to write '" + display(box.install_dir() / L"VANTIRO.exe") + "': ", 0),
              0u)
        << result.error();
    // Even after the failure, the uninstall entry names the uninstaller in quotes, and that file
    // exists and is the new one.
    const auto registered = read_user_string(UNINSTALL_KEY, "UninstallString");
    ASSERT_TRUE(registered);
    const fs::path uninstaller = box.install_dir() / L"Uninstall_VANTIRO.exe";
    EXPECT_EQ(*registered, "\"" + display(uninstaller) + "\"");
    const auto placed = read_file(uninstaller);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, *read_file(test::setup_exe_nopayload()));
  }
  RecordingSink sink;
  // Once the handle is closed, a rerun with the same options completes and places the sample
  // renderer.
  auto rerun = run_install(options, sink, box.environment(container));
  ASSERT_TRUE(rerun) << rerun.error();
  EXPECT_EQ(*read_file(box.install_dir() / L"VANTIRO.exe"), *read_file(test::samples_dir() / L"VANTIRO.exe"));
}

// The clean-up of the target folder (and of earlier installations) runs
// while this run's files wait under their temporary names; it must not
// take them for leftovers of a killed run.
// An exception that escapes the sequence (here: memory running out once
// every file is staged) ends the install with a text like any failure,
// and unwinding removes the staged files: the earlier installation is
// left as it was, with no temporary file beside it.
TEST(RunInstall, AnEscapedExceptionEndsTheInstallWithItsTextAndNoStagedFileLeft) {
  struct FailingSink final : ProgressSink {
    // The first report at 36% or above throws, so every step before the previous-installation
    // check has run.
    void report(int percent, std::string_view) override {
      if (percent >= 36) throw std::bad_alloc();
    }
  };
  InstallSandbox box;
  const Bytes container = sample_container();
  const EarlierInstallation earlier = install_first(box, container);
  InstallOptions options = box.options();
  options.install_prerequisites = false;
  FailingSink sink;
  // guarded turns the escaped exception into a failed result, here with the out-of-memory text.
  auto result = guarded([&] { return run_install(options, sink, box.environment(container)); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not enough memory to go on");
  // The earlier files, registration and shortcut must be as before, with no staged ".~vt" file
  // left.
  expect_untouched(box, earlier, box.install_dir());
}

TEST(RunInstall, CleanUpLeavesThisRunsStagedFilesAlone) {
  InstallSandbox box;
  const Bytes container = sample_container();
  const EarlierInstallation earlier = install_first(box, container);
  // A killed run's leftover is still removed.
  const fs::path leftover = box.install_dir() / L"VANTIRO.exe.~vt00000000000000aa.partial";
  test::write_bytes(leftover, "torn");

  InstallOptions options = box.options();
  options.install_prerequisites = false;
  RecordingSink sink;
  auto result = run_install(options, sink, box.environment(container));
  ASSERT_TRUE(result) << result.error();
  // The renderer and uninstaller, staged under temporary names during the clean-up, were placed
  // with their bytes intact.
  EXPECT_EQ(test::read_bytes(box.install_dir() / L"VANTIRO.exe"), earlier.renderer);
  EXPECT_EQ(test::read_bytes(box.install_dir() / L"Uninstall_VANTIRO.exe"), earlier.uninstaller);
  // The killed run's leftover is removed by the same clean-up.
  EXPECT_FALSE(fs::exists(leftover));
  // The clean-up still reports four items.
  const std::string cleaned =
      "40|[OK] Cleaned previous VANTIRO version in " + display(box.install_dir()) + " (4 items)";
  const auto lines = lines_of(sink);
  EXPECT_NE(std::find(lines.begin(), lines.end(), cleaned), lines.end());
}

}  // namespace
}  // namespace vantiro
