// Fixtures for the cleanup tests: a user profile of the test's own (the
// folder variables, and the system folders handed to the code under test,
// point into a temporary folder) and a one-line way to make a file with
// its folders.
#pragma once

#include <filesystem>
#include <string>

#include "common/system_folders.h"
#include "common/text.h"
#include "support/test_support.h"

namespace vantiro::test {

inline void make_file(const std::filesystem::path& file, const std::string& content = "x") {
  std::filesystem::create_directories(file.parent_path());
  write_bytes(file, content);
}

// USERPROFILE, LOCALAPPDATA, APPDATA, ProgramFiles and ProgramFiles(x86)
// of this process point into one temporary folder for the test, and so do
// the account's and Program Files folders of system_folders() (whose
// Windows and system folders are the machine's).
class TestProfile {
 public:
  TestProfile()
      : user_profile_("USERPROFILE", utf8(root_.path() / L"profile")),
        local_app_data_("LOCALAPPDATA", utf8(local_app_data())),
        app_data_("APPDATA", utf8(app_data())),
        program_files_("ProgramFiles", utf8(program_files())),
        program_files_x86_("ProgramFiles(x86)", utf8(program_files_x86())) {
    for (const auto& folder : {profile(), local_app_data(), app_data(), program_files(),
                               program_files_x86(), program_data()}) {
      std::filesystem::create_directories(folder);
    }
  }
  std::filesystem::path root() const { return root_.path(); }
  std::filesystem::path profile() const { return root_.path() / L"profile"; }
  std::filesystem::path local_app_data() const {
    return root_.path() / L"profile" / L"AppData" / L"Local";
  }
  std::filesystem::path app_data() const {
    return root_.path() / L"profile" / L"AppData" / L"Roaming";
  }
  std::filesystem::path program_files() const { return root_.path() / L"Program Files"; }
  std::filesystem::path program_files_x86() const {
    return root_.path() / L"Program Files (x86)";
  }
  std::filesystem::path program_data() const { return root_.path() / L"ProgramData"; }

  SystemFolders system_folders() const {
    SystemFolders folders = read_system_folders().value();
    folders.profile = profile();
    folders.local_app_data = local_app_data();
    folders.roaming_app_data = app_data();
    folders.program_files = program_files();
    folders.program_files_x86 = program_files_x86();
    folders.program_data = program_data();
    return folders;
  }

 private:
  static std::string utf8(const std::filesystem::path& path) { return display(path); }
  TempDir root_{"profile"};
  ScopedEnv user_profile_, local_app_data_, app_data_, program_files_, program_files_x86_;
};

}  // namespace vantiro::test
