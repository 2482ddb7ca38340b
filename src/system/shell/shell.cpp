/*
 * Finds the per-user Desktop and Start Menu Programs folders, builds shortcut files with the
 * shell's link object, and tells Explorer about changes. A shortcut is written one of two ways:
 * create_shell_link has the link object save itself by path, while place_shell_link has it save
 * into a memory stream and hands those bytes to a ProvenFolder to write under the name.
 * create_shortcuts makes the Desktop shortcut first and then the Start Menu group, reaching each
 * folder as the UserPlaces say. The removals look in the same folders that creation uses, through
 * desktop_folders and start_menu_folder, and count their outcomes in a RemovalTally.
 */
#include "system/shell/shell.h"

#include <windows.h>
#include <knownfolders.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwchar>

#include "common/environment.h"
#include "common/file_system.h"
#include "common/file_io.h"
#include "common/handle.h"
#include "common/proven_folder.h"
#include "common/text.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// The longest path text the shell hands out, without its terminating zero.
constexpr std::size_t MAX_SHELL_PATH_UNITS = 32769;

// Descriptions stored in the shortcuts and shown as their tooltips.
constexpr std::string_view APP_DESCRIPTION = "VANTIRO Real-Time Architectural Renderer";
constexpr std::string_view EXPORTS_DESCRIPTION = "Open VANTIRO Render Exports Folder";
constexpr std::string_view UNINSTALL_DESCRIPTION = "Uninstall VANTIRO";

// The shell's Desktop known folder, or nothing when the call fails or yields an empty text.
std::optional<fs::path> known_desktop_folder() {
  unique_cotaskmem owner;
  PWSTR text = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &text);
  owner.reset(text);  // the shell's buffer is ours to free, even on failure
  if (FAILED(hr) || text == nullptr) return std::nullopt;
  // wcsnlen bounds the scan, so the view never runs past MAX_SHELL_PATH_UNITS units, even if no
  // zero comes first.
  const std::wstring_view units(text, wcsnlen(text, MAX_SHELL_PATH_UNITS));
  if (units.empty()) return std::nullopt;
  return path_from_utf8(narrow(units));
}

// The OneDrive-redirected Desktop, tried before the plain one in both desktop_folder and
// desktop_folders.
fs::path onedrive_desktop_candidate(const fs::path& profile) {
  return join_all(profile, {"OneDrive", "Desktop"});
}

fs::path plain_desktop_candidate(const fs::path& profile) { return join(profile, "Desktop"); }

// The HRESULT is reinterpreted as unsigned, so a failure code such as E_FAIL prints as its eight
// hex digits 80004005 rather than as a negative number.
std::string hresult_text(HRESULT hr) { return hex8_upper(static_cast<std::uint32_t>(hr)); }

// The link object with its properties set (inside an apartment the
// caller holds).
Result<com_ptr<IShellLinkW>> make_link(const fs::path& target,
                                       const std::optional<std::string>& arguments,
                                       const fs::path& working_dir,
                                       const std::optional<fs::path>& icon,
                                       std::string_view description) {
  com_ptr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.put_void());
  // Only the link object and its target are required; each failure names the step and its HRESULT.
  if (FAILED(hr) || !link) return fail("CoCreateInstance(ShellLink) failed: " + hresult_text(hr));

  hr = link->SetPath(target.c_str());
  if (FAILED(hr)) return fail("IShellLinkW::SetPath failed: " + hresult_text(hr));

  // The remaining properties are best effort: a link without them still opens
  // its target.
  if (arguments) link->SetArguments(widen(*arguments).c_str());
  link->SetWorkingDirectory(working_dir.c_str());
  if (icon) link->SetIconLocation(icon->c_str(), 0);
  link->SetDescription(widen(description).c_str());
  return link;
}

// Shared, so that a failed stream save, a short read and a failed folder write all produce the
// same text as a failed save by path.
std::string save_failed_text(const fs::path& link_path, HRESULT hr) {
  return "IPersistFile::Save failed for " + display(link_path) + ": " + hresult_text(hr);
}

// Saves the link by path; every interface is released before this
// returns, the persist-file one first.
Status save_link_file(IShellLinkW* link, const fs::path& link_path) {
  com_ptr<IPersistFile> file;
  HRESULT hr = link->QueryInterface(IID_IPersistFile, file.put_void());
  if (FAILED(hr) || !file) return fail("QueryInterface(IPersistFile) failed: " + hresult_text(hr));
  // TRUE makes the saved file the link object's current file.
  hr = file->Save(link_path.c_str(), TRUE);
  if (FAILED(hr)) return fail(save_failed_text(link_path, hr));
  // Success is reported only when a file stands at link_path once Save has returned.
  if (!is_file(link_path)) {
    return fail("Shortcut file not present after save: " + display(link_path));
  }
  return {};
}

// The bytes of the shortcut file, as the link object saves itself into a
// stream, so that they can be written through a folder's handle: saved by
// path, the shell would follow whatever the path leads to by then.
Result<Bytes> link_file_bytes(IShellLinkW* link, const fs::path& link_path) {
  com_ptr<IPersistStream> persist;
  HRESULT hr = link->QueryInterface(IID_IPersistStream, persist.put_void());
  if (FAILED(hr) || !persist) {
    return fail("QueryInterface(IPersistStream) failed: " + hresult_text(hr));
  }
  com_ptr<IStream> stream;
  // A growable memory stream that frees its memory when it is released.
  hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
  // Each step runs only if every earlier one succeeded, so the single check below covers the save,
  // the Stat and the Seek.
  if (SUCCEEDED(hr)) hr = persist->Save(stream.get(), TRUE);
  STATSTG stat{};
  if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
  // Saving leaves the position at the end; the read has to start from the beginning.
  if (SUCCEEDED(hr)) hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return fail(save_failed_text(link_path, hr));
  // Sized from Stat, so a full read fills the buffer exactly.
  Bytes bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
  ULONG read = 0;
  hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  if (FAILED(hr)) return fail(save_failed_text(link_path, hr));
  // A short read counts as a failure, reported with E_FAIL.
  if (read != bytes.size()) return fail(save_failed_text(link_path, E_FAIL));
  return bytes;
}

// Where the run finds the user's profile, Desktop and Start Menu: the
// system's names elevated, the environment and the shell otherwise.
std::optional<fs::path> profile_of(const UserPlaces& places) {
  return user_place(places, places.folders.profile, "USERPROFILE");
}

std::optional<fs::path> named_desktop_of(const UserPlaces& places) {
  // Under LinkRule::refuse only the folder the system names is used; otherwise the shell's known
  // folder is used.
  if (places.rule == LinkRule::refuse) return places.folders.desktop;
  return known_desktop_folder();
}

std::optional<fs::path> programs_of(const UserPlaces& places) {
  if (places.rule == LinkRule::refuse) return places.folders.programs;
  // Without a roaming application-data folder there is no Programs folder, so the Start Menu group
  // has no place.
  const std::optional<fs::path> roaming = roaming_app_data_of(places);
  if (!roaming) return std::nullopt;
  return join_all(*roaming, {"Microsoft", "Windows", "Start Menu", "Programs"});
}

// Removes the entry `name` of `folder`, the folder reached as `places`
// says, and counts it in `result`.
bool remove_entry(const UserPlaces& places, const fs::path& folder, std::string_view name,
                  EntryShape shape, RemovalTally& result) {
  // A folder that cannot be opened counts as refused. The returned bool decides whether
  // remove_desktop_shortcuts notifies Explorer.
  auto proven = ProvenFolder::open_place(places, folder);
  return result.count(proven ? proven->remove(widen(name), shape) : Removal::refused,
                      join(folder, name));
}

// The places as a run as the user finds them.
const UserPlaces& users_own_places() {
  // Built once; LinkRule::follow with no system-named folders, so lookups use the environment and
  // the shell.
  static const UserPlaces places{LinkRule::follow, {}};
  return places;
}

}  // namespace

std::optional<fs::path> desktop_folder() { return desktop_folder(users_own_places()); }

std::optional<fs::path> desktop_folder(const UserPlaces& places) {
  // The named folder wins even if it does not exist on disk. Only the fallback candidates are
  // checked with is_folder.
  if (auto named = named_desktop_of(places)) return named;
  const auto profile = profile_of(places);
  if (!profile) return std::nullopt;
  // Example: the shell has no Desktop and there is no OneDrive\Desktop folder, but profile\Desktop
  // exists, so profile\Desktop is returned.
  for (fs::path candidate : {onedrive_desktop_candidate(*profile), plain_desktop_candidate(*profile)}) {
    if (is_folder(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<fs::path> desktop_folders() { return desktop_folders(users_own_places()); }

std::vector<fs::path> desktop_folders(const UserPlaces& places) {
  std::vector<fs::path> folders;
  // Paths are compared as fs::path values, so a shell Desktop that equals profile\Desktop appears
  // only once, in its first position.
  const auto add = [&](fs::path folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  };
  if (auto desktop = desktop_folder(places)) add(std::move(*desktop));
  if (const auto profile = profile_of(places)) {
    add(onedrive_desktop_candidate(*profile));
    add(plain_desktop_candidate(*profile));
  }
  return folders;
}

std::optional<fs::path> start_menu_folder() { return start_menu_folder(users_own_places()); }

std::optional<fs::path> start_menu_folder(const UserPlaces& places) {
  const std::optional<fs::path> programs = programs_of(places);
  if (!programs) return std::nullopt;
  // The group folder under Programs; its existence is not checked here.
  return join(*programs, START_MENU_GROUP);
}

Status create_shell_link(const fs::path& link_path, const fs::path& target,
                         const std::optional<std::string>& arguments, const fs::path& working_dir,
                         const std::optional<fs::path>& icon, std::string_view description) {
  if (link_path.has_parent_path()) {
    // A folder that cannot be made ends the call with its own error text, before any COM is
    // touched.
    if (Status made = create_folders(link_path.parent_path()); !made) return made;
  }
  // Left as it was when the thread already lives in another apartment.
  const com_apartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Declared after the apartment, so the link object is released before the apartment is left at
  // scope exit.
  auto link = make_link(target, arguments, working_dir, icon, description);
  if (!link) return fail(link.error());
  return save_link_file(link->get(), link_path);
}

Status place_shell_link(const ProvenFolder& folder, std::string_view name, const fs::path& target,
                  const std::optional<std::string>& arguments, const fs::path& working_dir,
                  const std::optional<fs::path>& icon, std::string_view description) {
  const fs::path link_path = join(folder.path(), name);
  const com_apartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // The link object lives only inside the lambda, so it is released before the bytes are written
  // while the apartment is still held.
  Result<Bytes> bytes = [&]() -> Result<Bytes> {
    auto link = make_link(target, arguments, working_dir, icon, description);
    if (!link) return fail(link.error());
    return link_file_bytes(link->get(), link_path);
  }();
  if (!bytes) return fail(bytes.error());
  // Not at its name: to the user the shortcut could not be saved there,
  // and says so as a failed save does.
  std::uint32_t error = 0;
  if (Status written = folder.write(widen(name), *bytes, &error); !written) {
    // HRESULT_FROM_WIN32 turns the Win32 code into an HRESULT, for example 5 (access denied) into
    // 80070005, so the text has the same form as a failed COM save.
    return fail(save_failed_text(link_path, HRESULT_FROM_WIN32(error)));
  }
  return {};
}

Result<fs::path> create_shortcuts(const fs::path& install_dir, const fs::path& exe_path,
                                  const fs::path& export_dir, const fs::path& uninstaller_path,
                                  const UserPlaces& places) {
  const auto desktop_path = desktop_folder(places);
  // Without a Desktop the whole call fails; nothing has been written yet.
  if (!desktop_path) return fail("Windows Desktop folder could not be resolved");
  // The trailing true has the folder made when it is missing, as create_shortcuts' declaration
  // describes.
  auto desktop = ProvenFolder::open_place(places, *desktop_path, true);
  if (!desktop) return fail("Desktop folder error: " + desktop.error());
  const fs::path desktop_link = join(*desktop_path, APP_SHORTCUT_NAME);
  if (Status written = place_shell_link(*desktop, APP_SHORTCUT_NAME, exe_path, std::nullopt,
                                        install_dir, exe_path, APP_DESCRIPTION);
      !written) {
    return fail(written.error());
  }
  // Explorer is told about the Desktop link before the Start Menu steps, so a later failure does
  // not hide it.
  notify_shell(desktop_link, ShellChange::created);

  const auto group_path = start_menu_folder(places);
  // No Start Menu place counts as success with the Desktop shortcut alone.
  if (!group_path) return desktop_link;
  auto group = ProvenFolder::open_place(places, *group_path, true);
  if (!group) return fail(group.error());

  const fs::path group_link = join(*group_path, APP_SHORTCUT_NAME);
  if (Status written = place_shell_link(*group, APP_SHORTCUT_NAME, exe_path, std::nullopt,
                                        install_dir, exe_path, APP_DESCRIPTION);
      !written) {
    return fail(written.error());
  }
  // The exports and uninstaller shortcuts are conveniences; the install does
  // not depend on them.
  (void)place_shell_link(*group, EXPORTS_SHORTCUT_NAME, path_from_utf8(FILE_BROWSER_PATH),
                         "\"" + display(export_dir) + "\"", export_dir, std::nullopt,
                         EXPORTS_DESCRIPTION);
  (void)place_shell_link(*group, UNINSTALL_SHORTCUT_NAME, uninstaller_path,
                         std::string("--uninstall"), install_dir, uninstaller_path,
                         UNINSTALL_DESCRIPTION);
  // Only the application link in the group is announced; the parent-folder update covers the other
  // two.
  notify_shell(group_link, ShellChange::created);
  return desktop_link;
}

void notify_shell(const fs::path& path, ShellChange change) {
  // Only these two events are used; any change other than created is reported as a deletion.
  const LONG event = change == ShellChange::created ? SHCNE_CREATE : SHCNE_DELETE;
  SHChangeNotify(event, SHCNF_PATHW, path.c_str(), nullptr);
  if (path.has_parent_path()) {
    const fs::path parent = path.parent_path();
    // The parent folder is also announced as changed, so an open window of it rereads its
    // contents.
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, parent.c_str(), nullptr);
  }
}

RemovalTally remove_desktop_shortcuts(const UserPlaces& places) {
  RemovalTally result;
  for (const fs::path& desktop : desktop_folders(places)) {
    const fs::path link = join(desktop, APP_SHORTCUT_NAME);
    // Folders with nothing under that name are skipped, so they are neither counted nor announced.
    if (!entry_exists(link)) continue;
    if (remove_entry(places, desktop, APP_SHORTCUT_NAME, EntryShape::file, result)) {
      notify_shell(link, ShellChange::deleted);
    }
  }
  return result;
}

RemovalTally remove_start_menu_group(const UserPlaces& places) {
  RemovalTally result;
  const std::optional<fs::path> group = start_menu_folder(places);
  // The group is removed as a tree through its parent, the Programs folder, and the removal is
  // only tried when something exists at the group's path.
  if (group && entry_exists(*group)) {
    (void)remove_entry(places, group->parent_path(), START_MENU_GROUP, EntryShape::tree, result);
  }
  return result;
}

}  // namespace vantiro
