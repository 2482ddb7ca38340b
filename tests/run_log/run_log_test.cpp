// The run's log file where the user can put links: the default log of an
// elevated run and a file named with "--log" are written only through a
// folder held and proven to be at its place; a run as the user follows the
// user's own links.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "file_system/links.h"
#include "run_log/run_log.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

std::vector<std::wstring> names_in(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

bool same_place(const fs::path& a, const fs::path& b) {
  return same_text_ignoring_case(plain_path_text(a.native()), plain_path_text(b.native()));
}

UserPlaces places_of(LinkRule rule, const fs::path& profile) {
  UserPlaces places;
  places.rule = rule;
  places.folders.profile = profile;
  return places;
}

// A profile with its own temporary folder, and TMP and TEMP pointing at
// another folder, as a user can set them in HKCU\Environment for an
// elevated run (there: the system folder).
struct Profile {
  Profile() {
    fs::create_directories(temp());
    fs::create_directories(user_temp());
  }
  fs::path profile() const { return root.path() / L"profile"; }
  fs::path temp() const { return profile() / L"AppData\\Local\\Temp"; }
  fs::path user_temp() const { return root.path() / L"what TEMP says"; }

  TempDir root{"run_log"};
  test::ScopedEnv tmp{"TMP", display(user_temp())};
  test::ScopedEnv temp_variable{"TEMP", display(user_temp())};
};

TEST(DefaultLog, ElevatedGoesToTheProfilesTemporaryFolderAndAsTheUserWhereTempSays) {
  const Profile box;
  struct Case {
    LinkRule rule;
    fs::path expected_folder;
    fs::path untouched;
  };
  const Case cases[] = {
      {LinkRule::refuse, box.temp(), box.user_temp()},
      {LinkRule::follow, box.user_temp(), box.temp()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule == LinkRule::refuse ? "elevated" : "as the user");
    auto log = create_default_run_log(places_of(c.rule, box.profile()));
    ASSERT_TRUE(log) << log.error();
    const fs::path file = (*log)->path();
    EXPECT_TRUE(same_place(file.parent_path(), c.expected_folder)) << display(file);
    (*log)->line("first line");
    log->reset();
    EXPECT_NE(read_bytes(file).find("  first line\r\n"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(c.untouched));
    fs::remove(file);
  }
}

// The issue's own scenario, one step further: the temporary folder of the
// profile, or a folder on the way to it, is a link to the system folder.
TEST(DefaultLog, ElevatedRefusesALinkOnTheWayFromTheProfile) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  for (const wchar_t* linked : {L"AppData", L"AppData\\Local\\Temp"}) {
    SCOPED_TRACE(display(fs::path(linked)));
    const Profile box;
    const fs::path system = box.root.path() / L"system32";
    fs::create_directories(system / L"Local\\Temp");
    const fs::path link = box.profile() / linked;
    fs::remove_all(link);
    ASSERT_TRUE(test::make_host_symlink(link, system));

    auto log = create_default_run_log(places_of(LinkRule::refuse, box.profile()));
    EXPECT_FALSE(log);
    if (!log) {
      EXPECT_EQ(log.error().rfind("Cannot open the temporary folder " + display(box.temp()) +
                                      " without a link on the way: ",
                                  0),
                0u)
          << log.error();
    }
    EXPECT_EQ(names_in(system), std::vector<std::wstring>{L"Local"});
    EXPECT_TRUE(fs::is_empty(system / L"Local\\Temp"));
    test::remove_host_link(link);
  }
}

// A folder for "--log" files with an earlier log in it, and a file of
// someone else that links lead to.
struct ChosenPlaces {
  ChosenPlaces() {
    fs::create_directories(logs());
    fs::create_directories(elsewhere());
    write_bytes(logs() / L"earlier.log", "an earlier run's log\r\n");
    fs::create_directories(logs() / L"a folder");
    write_bytes(victim(), "[settings]\r\nmust survive\r\n");
  }
  fs::path logs() const { return root.path() / L"logs"; }
  fs::path elsewhere() const { return root.path() / L"elsewhere"; }
  fs::path victim() const { return elsewhere() / L"victim.ini"; }
  bool victim_intact() const { return read_bytes(victim()) == "[settings]\r\nmust survive\r\n"; }

  TempDir root{"chosen_log"};
};

TEST(ChosenLog, ANewOrRegularFileBecomesTheLogAndAFolderIsRefused) {
  for (const LinkRule rule : {LinkRule::refuse, LinkRule::follow}) {
    SCOPED_TRACE(rule == LinkRule::refuse ? "elevated" : "as the user");
    const ChosenPlaces places;
    for (const wchar_t* name : {L"new.log", L"earlier.log"}) {
      const fs::path file = places.logs() / name;
      auto log = RunLog::create_at(file, rule);
      ASSERT_TRUE(log) << log.error();
      EXPECT_EQ((*log)->path(), file);
      (*log)->line("this run");
      log->reset();
      const std::string written = read_bytes(file);
      EXPECT_EQ(written.find("earlier run"), std::string::npos) << written;
      EXPECT_TRUE(written.ends_with("  this run\r\n")) << written;
    }
    EXPECT_EQ(names_in(places.logs()),
              (std::vector<std::wstring>{L"a folder", L"earlier.log", L"new.log"}))
        << "no temporary file stays behind";

    for (const fs::path& folder : {places.logs() / L"a folder", places.logs() / L""}) {
      auto refused = RunLog::create_at(folder, rule);
      ASSERT_FALSE(refused) << display(folder);
      EXPECT_EQ(refused.error(), "Cannot write the log file " + display(folder) + ": it is a folder.");
    }
    EXPECT_TRUE(fs::is_empty(places.logs() / L"a folder"));
  }
}

TEST(ChosenLog, ALinkAtTheNameIsRefusedAndOneOnTheWayWhenElevated) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  for (const LinkRule rule : {LinkRule::refuse, LinkRule::follow}) {
    SCOPED_TRACE(rule == LinkRule::refuse ? "elevated" : "as the user");
    const ChosenPlaces places;
    const fs::path linked_name = places.logs() / L"victim.ini";
    const fs::path linked_folder = places.logs() / L"t";
    ASSERT_TRUE(test::make_host_symlink(linked_name, places.victim()));
    ASSERT_TRUE(test::make_host_symlink(linked_folder, places.elsewhere()));
    const std::vector<std::wstring> before = names_in(places.logs());

    auto at_name = RunLog::create_at(linked_name, rule);
    ASSERT_FALSE(at_name);
    EXPECT_EQ(at_name.error(), "Cannot write the log file " + display(linked_name) +
                                   ": it is a link. Name a file that is not a link.");

    auto on_the_way = RunLog::create_at(linked_folder / L"victim.ini", rule);
    if (rule == LinkRule::refuse) {
      ASSERT_FALSE(on_the_way);
      EXPECT_EQ(on_the_way.error(), "Cannot write the log file " + display(linked_folder / L"victim.ini") +
                                        ": the folder " + display(linked_folder) +
                                        " is reached through a link. Name a file in a folder "
                                        "reached without links.");
      EXPECT_EQ(names_in(places.elsewhere()), std::vector<std::wstring>{L"victim.ini"});
    } else {
      // The user's own link leads to the user's own file: the file at its
      // end is a regular file there, and is the log now.
      ASSERT_TRUE(on_the_way) << on_the_way.error();
      on_the_way->reset();
      EXPECT_NE(read_bytes(places.victim()), "[settings]\r\nmust survive\r\n");
      write_bytes(places.victim(), "[settings]\r\nmust survive\r\n");
    }
    EXPECT_TRUE(places.victim_intact());
    EXPECT_EQ(names_in(places.logs()), before) << "nothing made, nothing replaced";
    test::remove_host_link(linked_name);
    test::remove_host_link(linked_folder);
  }
}

}  // namespace
}  // namespace vantiro
