// The uninstall where the user's own places hold links or cannot be read:
// an elevated run removes nothing it cannot prove to be the plugin's own at
// its place and says so; a run as the user follows the user's links.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "file_system/links.h"
#include "sketchup/sketchup.h"
#include "support/install_sandbox.h"
#include "support/recording_sink.h"
#include "support/test_support.h"
#include "uninstall/uninstall.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::Elsewhere;
using test::for_each_link_rule;
using test::InstallSandbox;
using test::write_bytes;

// An uninstall of the sandbox's installation folder, reaching the user's
// places as `rule` says.
struct Uninstalled {
  UninstallReport report;
  std::vector<std::string> lines;  // "percent|line"
};

Uninstalled uninstall_as(LinkRule rule, const InstallSandbox& box) {
  test::RecordingSink sink;
  UninstallEnvironment environment;
  environment.running_program = std::nullopt;
  environment.user_places = test::places_for(rule);
  Uninstalled run;
  run.report = run_uninstall({box.install_dir(), true}, sink, environment);
  run.lines = test::lines_of(sink);
  return run;
}

std::string left_in_place(int percent, const fs::path& entry) {
  return std::to_string(percent) + "|Left in place (not provably VANTIRO's own): " + display(entry);
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A SketchUp 2024 Plugins folder that is a link to another program's
// folder holding both plugin names.
TEST(LinkedPlaces, APluginFolderThatIsALinkIsLeftWhenElevatedAndFollowedOtherwise) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  for_each_link_rule([](LinkRule rule, InstallSandbox& box, const fs::path& place) {
    const Elsewhere elsewhere(place);
    fs::copy_file(elsewhere.file(), elsewhere.folder / L"vantiro_live.rb");
    fs::create_directories(elsewhere.folder / L"vantiro_live");
    const fs::path plugins = sketchup_plugin_folder(2024);
    fs::create_directories(plugins.parent_path());
    ASSERT_TRUE(test::make_host_symlink(plugins, elsewhere.folder));

    const auto [report, lines] = uninstall_as(rule, box);
    if (rule == LinkRule::refuse) {
      EXPECT_TRUE(report.su_removed.empty());
      EXPECT_TRUE(fs::exists(elsewhere.folder / L"vantiro_live.rb"));
      EXPECT_TRUE(fs::exists(elsewhere.folder / L"vantiro_live"));
      EXPECT_TRUE(has_line(lines, left_in_place(66, plugins))) << ::testing::PrintToString(lines);
    } else {
      EXPECT_EQ(report.su_removed, std::vector<std::uint32_t>{2024});
      EXPECT_FALSE(fs::exists(elsewhere.folder / L"vantiro_live.rb"));
      EXPECT_FALSE(fs::exists(elsewhere.folder / L"vantiro_live"));
    }
    EXPECT_TRUE(elsewhere.intact());
    EXPECT_EQ(lines.back(), "100|VANTIRO has been uninstalled.");
    test::remove_host_link(plugins);
  });
}

// The Desktop, or the Start Menu's Programs folder, made a link to
// another folder (as Wine makes the Desktop, or as a user who moved it
// with a junction has it): the folder the system names is the user's own
// wherever it leads, so the shortcuts there go, elevated too.
TEST(LinkedPlaces, ShortcutsInAKnownFolderThatIsALinkAreRemovedWhereItLeads) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  struct Case {
    fs::path (*linked)(const InstallSandbox&);  // the folder made a link
    const wchar_t* entry;                       // what the uninstall removes in it
    std::size_t desktop_links;                  // counted
  };
  const Case cases[] = {
      {[](const InstallSandbox& box) { return box.desktop(); }, L"VANTIRO.lnk", 1},
      {[](const InstallSandbox& box) {
         return box.roaming() / L"Microsoft\\Windows\\Start Menu\\Programs";
       },
       L"VANTIRO", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.entry));
    for_each_link_rule([&](LinkRule rule, InstallSandbox& box, const fs::path& place) {
      const Elsewhere elsewhere(place);
      write_bytes(elsewhere.folder / L"VANTIRO.lnk", "must survive");
      fs::create_directories(elsewhere.folder / L"VANTIRO");
      write_bytes(elsewhere.folder / L"VANTIRO\\VANTIRO.lnk", "must survive");
      const fs::path linked = c.linked(box);
      fs::remove(linked);
      fs::create_directories(linked.parent_path());
      ASSERT_TRUE(test::make_host_symlink(linked, elsewhere.folder));

      const auto [report, lines] = uninstall_as(rule, box);
      const fs::path behind = elsewhere.folder / c.entry;
      EXPECT_FALSE(fs::exists(behind));
      EXPECT_EQ(report.desktop_links_removed, c.desktop_links);
      EXPECT_FALSE(has_line(lines, left_in_place(28, linked / c.entry)))
          << ::testing::PrintToString(lines);
      EXPECT_TRUE(elsewhere.intact());
      EXPECT_EQ(lines.back(), "100|VANTIRO has been uninstalled.");
      test::remove_host_link(linked);
    });
  }
}

// The attack as a script would meet it: a Plugins folder the elevated
// program cannot list, holding the two plugin names as links to a file
// and a folder of someone else.
TEST(WithoutDacOverride, SilentUninstallLeavesWhatLinksInAnUnreadablePluginFolderLeadTo) {
  if (const char* reason = test::no_unreadable_folders_here()) GTEST_SKIP() << reason;
  InstallSandbox box;
  const Elsewhere elsewhere(box.root() / "elsewhere");
  const fs::path plugins = sketchup_plugin_folder(2024);
  ASSERT_TRUE(elsewhere.link_plugin_names(plugins));
  ASSERT_TRUE(test::set_host_mode(plugins, L"0311", [&] { return !test::can_list(plugins); }));

  const test::ProcessResult result = test::run_process(
      test::setup_exe(), {"--silent-uninstall", "--install-dir", display(box.install_dir())});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Left in place (not provably VANTIRO's own): " + display(plugins)),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("su_removed=[]"), std::string::npos) << result.out;
  EXPECT_TRUE(elsewhere.intact());

  ASSERT_TRUE(test::set_host_mode(plugins, L"0755", [&] { return test::can_list(plugins); }));
  elsewhere.unlink_plugin_names(plugins);
}

}  // namespace
}  // namespace vantiro
