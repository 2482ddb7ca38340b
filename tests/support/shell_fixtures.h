// Shell fixtures: reading a shortcut back through the shell's own link
// object, and pointing the user's Desktop known folder at a test folder.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vantiro::test {

struct LinkFields {
  std::wstring target;
  std::wstring arguments;
  std::wstring working_dir;
  std::wstring icon;
  int icon_index = -1;
  std::wstring description;
};

// Loads a .lnk file through IShellLinkW/IPersistFile; nothing when the shell
// cannot load it.
std::optional<LinkFields> read_link(const std::filesystem::path& link);

// Points the Desktop entry of the user's shell folders at `folder` for the
// object's lifetime and restores the previous entry afterwards.
class DesktopRedirect {
 public:
  explicit DesktopRedirect(const std::filesystem::path& folder);
  ~DesktopRedirect();
  DesktopRedirect(const DesktopRedirect&) = delete;
  DesktopRedirect& operator=(const DesktopRedirect&) = delete;

 private:
  struct Saved {
    DWORD type;
    std::wstring data;
  };
  std::optional<Saved> user_shell_folders_;
  std::optional<Saved> shell_folders_;
};

// What the shell itself reports as the Desktop, or nothing when it fails.
std::optional<std::filesystem::path> shell_desktop();

}  // namespace vantiro::test
