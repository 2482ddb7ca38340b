/*
 * Tests how the SketchUp plugin folder path is built and which SketchUp years
 * detect_sketchup_versions reports. The folder test sets APPDATA for each case and compares the
 * resulting path as raw text. The detection tests run against the prefix's real HKLM registry and
 * against test Program Files folders that ProgramFiles and ProgramFiles(x86) point to. The fixture
 * records what is detected before a case adds anything, and each case expects that baseline plus
 * its own years. Registry entries made by a case are deleted when it ends, so looped cases never
 * see each other's entries.
 */
#include "sketchup/sketchup.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "common/file_io.h"
#include "common/text.h"
#include "registry/raw_registry.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// ---------------------------------------------------------------------------
// Plugin folders

TEST(SketchupPluginFolder, UsesTheRootOrTheRoamingFolder) {
  // The "root" case shows that a root overrides a set APPDATA and drops the "SketchUp" level that
  // the Roaming form has. The "appdata unset" case shows the fallback to the Public profile's
  // Roaming folder.
  const struct {
    const char* label;
    std::optional<std::string> appdata;
    std::optional<std::string> root;
    std::uint32_t year;
    const wchar_t* expected;
  } cases[] = {
      {"appdata unset", std::nullopt, std::nullopt, 2023,
       L"C:\\Users\\Public\\AppData\\Roaming\\SketchUp\\SketchUp 2023\\SketchUp\\Plugins"},
      {"appdata set", "C:\\Users\\user1\\AppData\\Roaming", std::nullopt, 2024,
       L"C:\\Users\\user1\\AppData\\Roaming\\SketchUp\\SketchUp 2024\\SketchUp\\Plugins"},
      {"appdata with separator", "C:\\Roaming\\", std::nullopt, 2021,
       L"C:\\Roaming\\SketchUp\\SketchUp 2021\\SketchUp\\Plugins"},
      {"root", "C:\\Users\\user1\\AppData\\Roaming", "E:\\Portable", 2026,
       L"E:\\Portable\\SketchUp 2026\\SketchUp\\Plugins"},
      {"root with separator", std::nullopt, "D:\\SU\\", 2024,
       L"D:\\SU\\SketchUp 2024\\SketchUp\\Plugins"},
  };
  for (const auto& c : cases) {
    // Restores APPDATA at the end of each iteration, so a case with nullopt sees it unset rather
    // than the previous case's value.
    ScopedEnv appdata("APPDATA", c.appdata);
    const std::optional<fs::path> root =
        c.root ? std::optional<fs::path>(path_from_utf8(*c.root)) : std::nullopt;

    // Compared as text: a doubled separator must show.
    EXPECT_EQ(sketchup_plugin_folder(c.year, root).native(), c.expected) << c.label;
  }
}

// ---------------------------------------------------------------------------
// Detection against the prefix's real registry and a test file system

constexpr wchar_t kNativeUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kWowUninstall[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Sets the flag of each listed year that appears in SKETCHUP_YEARS and ignores years missing from
// it. Flags already set stay set, so the baseline is only ever added to: a baseline with 2022 plus
// {2024} gives 2022 and 2024.
SketchupDetection with_years(SketchupDetection flags, const std::vector<std::uint32_t>& years) {
  for (std::uint32_t year : years) {
    for (std::size_t i = 0; i < SKETCHUP_YEARS.size(); ++i) {
      if (SKETCHUP_YEARS[i] == year) flags[i] = true;
    }
  }
  return flags;
}

// Renders the set flags as years with trailing spaces, such as "2021 2024 ", or "none" when
// nothing is set, so failure messages stay readable.
std::string flags_text(const SketchupDetection& flags) {
  std::string text;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]) text += std::to_string(SKETCHUP_YEARS[i]) + " ";
  }
  return text.empty() ? "none" : text;
}

// Program Files folders are test folders; whatever the prefix already lists
// is the baseline every expectation adds to.
class Detection : public ::testing::Test {
 protected:
  // An uninstall entry that exists for the scope of one case.
  class Entry {
   public:
    // The key gets a unique name under the given Uninstall root, so it cannot clash with a real
    // entry. key_ is declared before cleanup_ and is therefore built first, and cleanup_ deletes
    // the key when the Entry is destroyed.
    Entry(const wchar_t* root, const std::wstring& display_name,
          std::optional<std::wstring> install_location)
        : key_(std::wstring(root) + L"\\" + test::unique_key_name(L"su")),
          cleanup_(HKEY_LOCAL_MACHINE, key_) {
      // A failed write is recorded without ending the case, so the expectation that follows also
      // reports.
      EXPECT_TRUE(test::set_raw(HKEY_LOCAL_MACHINE, key_, L"DisplayName",
                                test::sz_value(display_name)));
      // With nullopt no InstallLocation value is written at all, which the install-location test
      // treats differently from an empty string.
      if (install_location) {
        EXPECT_TRUE(test::set_raw(HKEY_LOCAL_MACHINE, key_, L"InstallLocation",
                                  test::sz_value(*install_location)));
      }
    }

   private:
    std::wstring key_;
    test::ScopedRegistryCleanup cleanup_;
  };

  // The whole flag set is compared, so an extra year fails just as a missing one does.
  void expect_detected(const std::vector<std::uint32_t>& years, const std::string& label) {
    const SketchupDetection expected = with_years(baseline_, years);
    const SketchupDetection detected = detect_sketchup_versions();
    EXPECT_EQ(detected, expected) << label << ": detected " << flags_text(detected)
                                  << ", expected " << flags_text(expected);
  }

  // Members are initialised in declaration order: the temp folder, both paths, the variable
  // overrides, and only then baseline_. The baseline is therefore taken while ProgramFiles already
  // points at empty test folders, so it reflects only what the registry lists.
  TempDir temp_{"sketchup"};
  fs::path program_files_ = temp_ / "Program Files";
  fs::path program_files_x86_ = temp_ / "Program Files (x86)";
  ScopedEnv program_files_env_{"ProgramFiles", display(program_files_)};
  ScopedEnv program_files_x86_env_{"ProgramFiles(x86)", display(program_files_x86_)};
  SketchupDetection baseline_ = detect_sketchup_versions();
};

// Names that are accepted: any ASCII case, surrounding blanks, and a " (64-bit)" or " Make"
// suffix. Names that are rejected: other suffixes, extra digits, a doubled space, a word before
// the year or before "SketchUp", and years outside the supported list such as 2020 and 2027.
TEST_F(Detection, MatchesDisplayNamesOfTheInstalledProgramsLists) {
  const struct {
    const wchar_t* root;
    const char* display_name;
    std::uint32_t year;  // 0: no year matches
  } cases[] = {
      {kNativeUninstall, "sketchup 2024", 2024},
      {kNativeUninstall, "SketchUp 2024 (64-bit)", 2024},
      {kNativeUninstall, "SKETCHUP 2025", 2025},
      {kNativeUninstall, "  SketchUp 2023\t", 2023},
      {kWowUninstall, "SketchUp 2021 Make", 2021},
      {kWowUninstall, "SketchUp 2026", 2026},
      {kNativeUninstall, "SketchUp 2024-Pro", 0},
      {kNativeUninstall, "SKETCHUP 2024 Pro", 0},
      {kNativeUninstall, "SketchUp 20245", 0},
      {kNativeUninstall, "SketchUp  2022", 0},
      {kNativeUninstall, "SketchUp Pro 2022", 0},
      {kNativeUninstall, "Trimble SketchUp 2022", 0},
      {kNativeUninstall, "SketchUp 2020", 0},
      {kNativeUninstall, "SketchUp 2027 (64-bit)", 0},
      {kNativeUninstall, "S\xE2\x84\xAA" "etchUp 2024", 0},  // only ASCII letters fold
  };
  // The Entry is destroyed at the end of each iteration, so every case sees only the baseline plus
  // its own entry.
  for (const auto& c : cases) {
    Entry entry(c.root, widen(c.display_name), std::nullopt);
    if (c.year == 0) {
      expect_detected({}, c.display_name);
    } else {
      expect_detected({c.year}, c.display_name);
    }
  }
}

// InstallLocation rules detection out only when it names a path that does not exist. A missing,
// empty or blank value still detects, as do a file path and a path padded with spaces.
TEST_F(Detection, AnInstallLocationMustExistWhenItNamesAPlace) {
  const fs::path existing_folder = temp_ / "SketchUp 2022 here";
  ASSERT_TRUE(create_folders(existing_folder));
  const fs::path existing_file = temp_ / "SketchUp.exe";
  test::write_bytes(existing_file, "MZ");
  // This path is never created, so it stands for a location that has disappeared.
  const fs::path deleted = temp_ / "removed";

  const struct {
    const char* label;
    std::optional<std::wstring> location;
    bool detected;
  } cases[] = {
      {"no value", std::nullopt, true},
      {"empty", L"", true},
      {"white space only", L" \t ", true},
      {"existing folder", existing_folder.native(), true},
      {"existing folder padded", L"  " + existing_folder.native() + L" ", true},
      {"existing file", existing_file.native(), true},
      {"deleted folder", deleted.native(), false},
  };
  for (const auto& c : cases) {
    Entry entry(kNativeUninstall, L"SketchUp 2022", c.location);
    if (c.detected) {
      expect_detected({2022}, c.label);
    } else {
      expect_detected({}, c.label);
    }
  }
}

// Accepted layouts are SketchUp\SketchUp <year>\SketchUp\SketchUp.exe or SketchUp\SketchUp
// <year>\SketchUp.exe under either variable. A folder with the exe's name, an unsupported year, or
// a missing outer SketchUp level detects nothing.
TEST_F(Detection, FindsSketchupExeUnderEitherProgramFilesFolder) {
  const struct {
    const char* label;
    const fs::path* base;
    const wchar_t* relative;
    bool as_folder;
    std::vector<std::uint32_t> years;
  } cases[] = {
      {"nested exe", &program_files_, L"SketchUp\\SketchUp 2025\\SketchUp\\SketchUp.exe", false,
       {2025}},
      {"flat exe, x86", &program_files_x86_, L"SketchUp\\SketchUp 2022\\SketchUp.exe", false,
       {2022}},
      {"folder named like the exe", &program_files_, L"SketchUp\\SketchUp 2023\\SketchUp.exe",
       true, {}},
      {"unsupported year", &program_files_, L"SketchUp\\SketchUp 2020\\SketchUp.exe", false, {}},
      {"wrong place", &program_files_, L"SketchUp 2024\\SketchUp.exe", false, {}},
  };
  for (const auto& c : cases) {
    const fs::path exe = *c.base / c.relative;
    ASSERT_TRUE(create_folders(exe.parent_path()));
    if (c.as_folder) {
      ASSERT_TRUE(create_folders(exe));
    } else {
      test::write_bytes(exe, "MZ");
    }

    expect_detected(c.years, c.label);

    // Both trees are removed after each case so the next layout stands alone; the variables still
    // name these paths and create_folders rebuilds them.
    fs::remove_all(program_files_);
    fs::remove_all(program_files_x86_);
  }
}

// Unsets ProgramFiles after the fixture has set it, so detection must skip it and still search
// ProgramFiles(x86).
TEST_F(Detection, SkipsProgramFilesVariablesThatAreNotSet) {
  const fs::path exe = program_files_x86_ / L"SketchUp\\SketchUp 2024\\SketchUp.exe";
  ASSERT_TRUE(create_folders(exe.parent_path()));
  test::write_bytes(exe, "MZ");
  ScopedEnv no_program_files("ProgramFiles", std::nullopt);

  expect_detected({2024}, "x86 only");
}

// An empty key under HKLM\SOFTWARE\SketchUp is enough to detect its year. The test skips when the
// key already exists, because it could neither tell the sources apart nor remove the key without
// altering the prefix.
TEST_F(Detection, AMachineKeyAloneDetectsItsRelease) {
  const std::wstring parent = L"SOFTWARE\\SketchUp";
  const std::wstring key = parent + L"\\SketchUp 2021";
  if (test::key_exists(HKEY_LOCAL_MACHINE, key)) GTEST_SKIP() << "the prefix has SketchUp 2021";
  // Remembered so that only a parent this test created is deleted afterwards.
  const bool parent_existed = test::key_exists(HKEY_LOCAL_MACHINE, parent);
  {
    // Scoped so the child key is gone before the parent is deleted, since RegDeleteKeyW cannot
    // delete a key that still has subkeys.
    test::ScopedRegistryCleanup cleanup(HKEY_LOCAL_MACHINE, key);
    ASSERT_TRUE(test::create_key(HKEY_LOCAL_MACHINE, key));
    expect_detected({2021}, "machine key");
  }
  if (!parent_existed) RegDeleteKeyW(HKEY_LOCAL_MACHINE, parent.c_str());
  EXPECT_FALSE(test::key_exists(HKEY_LOCAL_MACHINE, key));
}

// Each source adds a different year, and the results are merged with each other and with the
// baseline.
TEST_F(Detection, SourcesCombineAcrossYears) {
  const fs::path exe = program_files_ / L"SketchUp\\SketchUp 2026\\SketchUp.exe";
  ASSERT_TRUE(create_folders(exe.parent_path()));
  test::write_bytes(exe, "MZ");
  Entry listed(kNativeUninstall, L"SketchUp 2023", std::nullopt);
  Entry also_listed(kWowUninstall, L"SketchUp 2021", std::nullopt);

  expect_detected({2021, 2023, 2026}, "files and both lists");
}

}  // namespace
}  // namespace vantiro
