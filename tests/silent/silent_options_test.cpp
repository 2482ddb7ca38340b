// How "--silent" turns its arguments into install options.
#include <gtest/gtest.h>

#include "install/folders.h"
#include "main/silent_install.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

using Years = std::vector<std::uint32_t>;

// The expected results show how a value is split at commas and trimmed of white space such as tab,
// newline and no-break space. An empty piece or one that does not read as a number is dropped, as
// are a piece past 32 bits and a minus sign, while the other pieces stay in their given order. One
// plus sign and leading zeros are accepted, so "0002026" gives {2026}, but "++2022", a space
// inside the digits and a trailing letter are not.
TEST(SketchupYears, ParsesCommaSeparatedPiecesKeepingOrderAndDuplicates) {
  struct Case {
    const char* value;
    Years years;
  };
  // Each case pairs a raw value with the years expected from it, duplicates included, so
  // "2024,2021,2024" must keep both copies of 2024.
  const Case cases[] = {
      {"2024,2021,2024", {2024, 2021, 2024}},
      {" 2022 ,+2023", {2022, 2023}},
      {"2020,2027,word,,-2024", {}},
      {"2021", {2021}},
      {"", {}},
      {"+", {}},
      {"++2022", {}},
      {"2 022", {}},
      {"2022x", {}},
      {"0002026", {2026}},
      {"4294967296,2025", {2025}},
      {"99999999999999999999,2021", {2021}},
      {"\t2026\n", {2026}},
      {"2023\xC2\xA0", {2023}},  // a no-break space is white space too
      {"２０２２", {}},            // only ASCII digits count
      {",,,2021,,", {2021}},
  };
  // Streaming the input after the check names the failing value, since every case shares the same
  // line.
  for (const Case& c : cases) EXPECT_EQ(parse_sketchup_years(c.value), c.years) << c.value;
}

// With no arguments every switch keeps its default: prerequisites, shortcuts and registration are
// on, the forced Vulkan reinstall is off, and no years and no root are set.
TEST(SilentOptions, DefaultsBeforeAnyArgument) {
  // Wine's token is elevated: the profile is the system's, not USERPROFILE.
  test::ScopedEnv profile("USERPROFILE", "C:\\Users\\ana");
  const InstallOptions options = silent_install_options({});
  EXPECT_EQ(options.install_dir, default_install_dir());
  EXPECT_EQ(options.export_dir, default_export_dir(true));
  // The export default must not be built from the USERPROFILE set just above; the expected value
  // is default_export_dir(true) instead.
  EXPECT_NE(options.export_dir.wstring(), L"C:\\Users\\ana\\Documents\\VANTIRO\\Exports");
  EXPECT_TRUE(options.sketchup_versions.empty());
  EXPECT_FALSE(options.sketchup_root);
  EXPECT_TRUE(options.install_prerequisites);
  EXPECT_FALSE(options.force_vulkan_reinstall);
  EXPECT_TRUE(options.add_shortcuts);
  EXPECT_TRUE(options.register_system);
}

// When an option repeats, only the last value counts; a value option takes the next argument
// whatever it looks like, and unrecognised arguments are passed over.
TEST(SilentOptions, LastOccurrenceWinsAndValuesAreTakenAsTheyAre) {
  const InstallOptions options = silent_install_options(
      {"--install-dir", "C:\\A", "--sketchup", "2021", "--install-dir", "C:\\B", "--sketchup", "2024",
       "--export-dir", "--no-shortcuts", "--unknown", "--skip-redist", "--no-registry",
       "--sketchup-root", "D:\\SU", "--force-vulkan"});
  EXPECT_EQ(options.install_dir.wstring(), L"C:\\B");
  // The second "--sketchup" replaces the first rather than adding to it, so the result is {2024}
  // and not {2021, 2024}.
  EXPECT_EQ(options.sketchup_versions, Years{2024});
  // "--no-shortcuts" was the export folder's value (a folder of that name
  // in the current folder), so shortcuts stay on.
  EXPECT_EQ(options.export_dir, std::filesystem::current_path() / L"--no-shortcuts");
  EXPECT_TRUE(options.add_shortcuts);
  // "--skip-redist" and "--no-registry" each turn off one default: prerequisites and system
  // registration.
  EXPECT_FALSE(options.install_prerequisites);
  EXPECT_FALSE(options.register_system);
  ASSERT_TRUE(options.sketchup_root);
  EXPECT_EQ(options.sketchup_root->wstring(), L"D:\\SU");
  // "--force-vulkan" does not set the forced reinstall here, so it stays off like its default.
  EXPECT_FALSE(options.force_vulkan_reinstall);
}

// The folders end up in the registry, shortcuts and data files, which
// are read with another current folder.
TEST(SilentOptions, FoldersAreMadeAbsoluteAsTheyAreRead) {
  // A relative folder is resolved against the current folder at parse time, and ".." steps are
  // folded away; drive and UNC paths are kept as given.
  const std::filesystem::path current = std::filesystem::current_path();
  struct Case {
    const char* given;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"VANTIRO", current / L"VANTIRO"},
      {".\\Apps\\VANTIRO", current / L"Apps" / L"VANTIRO"},
      {"Apps\\..\\VANTIRO", current / L"VANTIRO"},
      {"C:\\Tools\\VANTIRO", L"C:\\Tools\\VANTIRO"},
      {"\\\\server\\share\\VANTIRO", L"\\\\server\\share\\VANTIRO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const InstallOptions options =
        silent_install_options({"--install-dir", c.given, "--export-dir", c.given});
    // Comparing the wide strings demands the exact normalised text, not just a path that points to
    // the same place.
    EXPECT_EQ(options.install_dir.wstring(), c.expected.wstring());
    EXPECT_EQ(options.export_dir.wstring(), c.expected.wstring());
  }
}

// An option that needs a value but comes last is dropped, while the "--sketchup 2022" before it
// still applies.
TEST(SilentOptions, ValueOptionAsLastArgumentIsIgnored) {
  for (const char* option : {"--install-dir", "--export-dir", "--sketchup", "--sketchup-root"}) {
    const InstallOptions options = silent_install_options({"--sketchup", "2022", option});
    EXPECT_EQ(options.install_dir, default_install_dir()) << option;
    EXPECT_EQ(options.export_dir, default_export_dir()) << option;
    EXPECT_EQ(options.sketchup_versions, Years{2022}) << option;
    EXPECT_FALSE(options.sketchup_root) << option;
  }
}

// A switch matches only its exact spelling: no "=value", no other letter case, no extra characters
// and no single dash.
TEST(SilentOptions, SwitchesAreComparedExactly) {
  const InstallOptions options =
      silent_install_options({"--skip-redist=1", "--No-Shortcuts", "--no-registryx", "-no-registry"});
  EXPECT_TRUE(options.install_prerequisites);
  EXPECT_TRUE(options.add_shortcuts);
  EXPECT_TRUE(options.register_system);
}

// The years are joined with ", " inside square brackets; an empty list gives "[]" and duplicates
// are kept.
TEST(SilentSummary, YearsAreABracketedList) {
  EXPECT_EQ(bracketed_years({}), "[]");
  EXPECT_EQ(bracketed_years({2024}), "[2024]");
  EXPECT_EQ(bracketed_years({2024, 2021, 2024}), "[2024, 2021, 2024]");
}

}  // namespace
}  // namespace vantiro
