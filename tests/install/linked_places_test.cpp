// The install where the user's own places hold links: elevated, nothing is
// written through them (the step fails with its own text); as the user,
// the user's links are followed as before. Every write replaces a link at
// its name instead of writing into what it leads to.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/os_error.h"
#include "common/text.h"
#include "file_system/links.h"
#include "install/app_files.h"
#include "install/install.h"
#include "sketchup/sketchup.h"
#include "support/install_sandbox.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::for_each_link_rule;
using test::InstallSandbox;
using test::places_for;
using test::read_bytes;
using test::RecordingSink;
using test::write_bytes;

// The payload every install here carries; environments only view it.
const Bytes& container() {
  static const Bytes bytes = test::sample_container();
  return bytes;
}

bool is_empty_folder(const fs::path& folder) {
  return fs::is_directory(folder) && fs::directory_iterator(folder) == fs::directory_iterator();
}

// A SketchUp 2024 Plugins folder that is a link to another folder.
TEST(LinkedPlaces, APluginFolderThatIsALinkGetsNoPluginWhenElevated) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  for_each_link_rule([](LinkRule rule, InstallSandbox& box, const fs::path& elsewhere) {
    const fs::path plugins = sketchup_plugin_folder(2024);
    fs::create_directories(plugins.parent_path());
    ASSERT_TRUE(test::make_host_symlink(plugins, elsewhere));

    InstallOptions options = box.files_only_options();
    options.sketchup_versions = {2024};
    InstallEnvironment environment = box.environment(container());
    environment.user_places = places_for(rule);
    RecordingSink sink;
    auto result = run_install(options, sink, environment);
    ASSERT_TRUE(result) << result.error();

    if (rule == LinkRule::refuse) {
      EXPECT_TRUE(is_empty_folder(elsewhere));
      EXPECT_TRUE(result->sketchup_installed.empty());
      ASSERT_EQ(result->warnings.size(), 1u);
      EXPECT_EQ(result->warnings[0], "Failed to install SketchUp 2024 plugin: Cannot create directory " +
                                         display(plugins) + ": " +
                                         os_error_text(ERROR_CANT_ACCESS_FILE));
    } else {
      EXPECT_TRUE(fs::exists(elsewhere / L"vantiro_live.rb"));
      EXPECT_EQ(result->sketchup_installed, std::vector<std::uint32_t>{2024});
    }
    test::remove_host_link(plugins);
  });
}

// Under a root of its own (--sketchup-root) the plugin folder is proven
// from that root: a plain one gets the plugin, elevated too.
TEST(LinkedPlaces, APluginUnderItsOwnRootIsWrittenWhenElevated) {
  InstallSandbox box;
  InstallOptions options = box.files_only_options();
  options.sketchup_root = box.root() / L"su";
  options.sketchup_versions = {2026};
  InstallEnvironment environment = box.environment(container());
  environment.user_places = places_for(LinkRule::refuse);
  RecordingSink sink;
  auto result = run_install(options, sink, environment);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->sketchup_installed, std::vector<std::uint32_t>{2026});
  const fs::path folder = sketchup_plugin_folder(2026, options.sketchup_root);
  EXPECT_TRUE(fs::exists(folder / L"vantiro_live.rb"));
  EXPECT_TRUE(fs::exists(folder / L"vantiro_live\\main.rb"));
}

// The installation or the export folder below a folder of the profile
// (below Documents, for the export folder) that is a link to elsewhere:
// elevated, nothing is made behind the link and the install ends with the
// step's own text; as the user, the link is followed as before.
TEST(LinkedPlaces, FoldersTheInstallMakesBehindALinkInTheProfileAreRefusedWhenElevated) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  struct Case {
    fs::path (InstallSandbox::*folder)() const;
    const wchar_t* linked;  // below the sandbox's root, on the way to the folder
    std::string line;       // the failing step's line when refused
    std::string failure;
  };
  const Case cases[] = {
      {&InstallSandbox::export_dir, L"profile\\Documents\\VANTIRO",
       "64|Configuring export folder: ", "Cannot create export folder '"},
      {&InstallSandbox::install_dir, L"Program Files", "42|Creating installation folder: ",
       "Cannot create installation folder '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    for_each_link_rule([&](LinkRule rule, InstallSandbox& box, const fs::path& elsewhere) {
      const fs::path folder = (box.*c.folder)();
      const fs::path linked = box.root() / c.linked;
      fs::create_directories(linked.parent_path());
      ASSERT_TRUE(test::make_host_symlink(linked, elsewhere));

      InstallEnvironment environment = box.environment(container());
      environment.user_places = places_for(rule);
      RecordingSink sink;
      auto result = run_install(box.files_only_options(), sink, environment);

      if (rule == LinkRule::refuse) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(),
                  c.failure + display(folder) + "': " + os_error_text(ERROR_CANT_ACCESS_FILE));
        EXPECT_EQ(test::lines_of(sink).back(), c.line + display(folder));
        EXPECT_TRUE(is_empty_folder(elsewhere));
      } else {
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(fs::is_directory(elsewhere / folder.lexically_relative(linked)));
      }
      test::remove_host_link(linked);
    });
  }
}

// Documents itself a link, as Wine makes it (to the home folder) and as a
// user who moved Documents with a junction has it: the export folder holds
// no file of the program and is made where Documents leads, elevated too.
TEST(LinkedPlaces, TheExportFolderIsMadeWhereALinkedDocumentsLeads) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  for_each_link_rule([](LinkRule rule, InstallSandbox& box, const fs::path& elsewhere) {
    ASSERT_TRUE(test::make_host_symlink(box.documents(), elsewhere));
    InstallEnvironment environment = box.environment(container());
    environment.user_places = places_for(rule);
    RecordingSink sink;
    auto result = run_install(box.files_only_options(), sink, environment);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(is_empty_folder(elsewhere / L"VANTIRO\\Exports"));
    test::remove_host_link(box.documents());
  });
}

// A vantiro_path.txt that links to another file: that file keeps its
// content and the data file is written in the link's place.
TEST(LinkedPlaces, DataFilesThatAreLinksAreReplacedNotWrittenThrough) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  for_each_link_rule([](LinkRule rule, InstallSandbox& box, const fs::path&) {
    const fs::path victim = box.root() / "victim.ini";
    write_bytes(victim, "must survive");
    const fs::path data = box.local_app_data() / L"VANTIRO";
    fs::create_directories(data);
    ASSERT_TRUE(test::make_host_symlink(data / L"vantiro_path.txt", victim));
    fs::create_directories(box.install_dir());
    ASSERT_TRUE(test::make_host_symlink(box.install_dir() / L"export_dir.txt", victim));

    const fs::path exe = box.install_dir() / L"VANTIRO.exe";
    const Status written = write_app_data_files(exe, box.export_dir(), places_for(rule));
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_bytes(victim), "must survive");
    EXPECT_EQ(read_bytes(data / L"vantiro_path.txt"), display(exe));
    EXPECT_EQ(read_bytes(box.install_dir() / L"export_dir.txt"), display(box.export_dir()));
  });
}

// The copy of the plugin archive in the installation folder.
TEST(LinkedPlaces, TheArchiveCopyReplacesALinkInsteadOfWritingThroughIt) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  InstallSandbox box;
  const fs::path victim = box.root() / "victim.dll";
  write_bytes(victim, "must survive");
  fs::create_directories(box.install_dir());
  ASSERT_TRUE(test::make_host_symlink(box.install_dir() / L"VANTIRO_RivaRare.rbz", victim));
  RecordingSink sink;
  auto result = run_install(box.files_only_options(), sink, box.environment(container()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_bytes(victim), "must survive");
  EXPECT_GT(fs::file_size(box.install_dir() / L"VANTIRO_RivaRare.rbz"), 100u);
}

// Shortcuts are saved beside their name and moved into place: a link at
// the name is replaced; a Start Menu group behind a link is refused when
// elevated.
TEST(LinkedPlaces, ShortcutsReplaceLinksAndAreNotMadeBehindThem) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  InstallSandbox box;
  const fs::path victim = box.root() / "victim.lnk";
  write_bytes(victim, "must survive");
  ASSERT_TRUE(test::make_host_symlink(box.desktop() / L"VANTIRO.lnk", victim));
  const fs::path elsewhere = box.root() / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path programs = box.roaming() / L"Microsoft\\Windows\\Start Menu\\Programs";
  fs::create_directories(programs);
  ASSERT_TRUE(test::make_host_symlink(programs / L"VANTIRO", elsewhere));

  InstallOptions options = box.options();
  options.install_prerequisites = false;
  InstallEnvironment environment = box.environment(container());
  environment.user_places = places_for(LinkRule::refuse);
  RecordingSink sink;
  auto result = run_install(options, sink, environment);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_bytes(victim), "must survive");
  EXPECT_TRUE(is_empty_folder(elsewhere));
  EXPECT_GT(fs::file_size(box.desktop() / L"VANTIRO.lnk"), 100u);
  ASSERT_FALSE(result->warnings.empty());
  EXPECT_EQ(result->warnings.back(), os_error_text(ERROR_CANT_ACCESS_FILE));
  test::remove_host_link(programs / L"VANTIRO");
}

// A data folder that is a link: elevated, nothing is written behind it and
// the step fails with the bare OS text.
TEST(LinkedPlaces, ADataFolderThatIsALinkIsRefusedWhenElevated) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  for_each_link_rule([](LinkRule rule, InstallSandbox& box, const fs::path& elsewhere) {
    ASSERT_TRUE(test::make_host_symlink(box.local_app_data() / L"VANTIRO", elsewhere));
    const Status written =
        write_app_data_files(box.install_dir() / L"VANTIRO.exe", box.export_dir(), places_for(rule));
    if (rule == LinkRule::refuse) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), os_error_text(ERROR_CANT_ACCESS_FILE));
      EXPECT_TRUE(is_empty_folder(elsewhere));
    } else {
      EXPECT_TRUE(written) << written.error();
      EXPECT_TRUE(fs::exists(elsewhere / L"vantiro_path.txt"));
    }
    test::remove_host_link(box.local_app_data() / L"VANTIRO");
  });
}

}  // namespace
}  // namespace vantiro
