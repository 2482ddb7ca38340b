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

// Points the entry `name` ("Desktop", "AppData", "Local AppData",
// "Programs", "Personal") of the user's shell folders, from which the
// shell answers for that known folder, at `folder` for the object's
// lifetime and restores the previous entry afterwards.
class ShellFolderRedirect {
 public:
  ShellFolderRedirect(std::wstring name, const std::filesystem::path& folder);
  ~ShellFolderRedirect();
  ShellFolderRedirect(const ShellFolderRedirect&) = delete;
  ShellFolderRedirect& operator=(const ShellFolderRedirect&) = delete;

 private:
  struct Saved {
    DWORD type;
    std::wstring data;
  };
  std::wstring name_;
  std::optional<Saved> user_shell_folders_;
  std::optional<Saved> shell_folders_;
};

// The Desktop known folder pointed at `folder`.
class DesktopRedirect : public ShellFolderRedirect {
 public:
  explicit DesktopRedirect(const std::filesystem::path& folder)
      : ShellFolderRedirect(L"Desktop", folder) {}
};

// What the shell itself reports as the Desktop, or nothing when it fails.
std::optional<std::filesystem::path> shell_desktop();

}  // namespace vantiro::test
