#include "ui/folder_picker.h"

#include <shlobj.h>
#include <shobjidl.h>

#include "common/handle.h"
#include "common/text.h"

namespace vantiro {
namespace {

// The longest path text taken from the dialog, in UTF-16 units.
constexpr std::size_t LONGEST_PATH = 32769;

void open_at(IFileOpenDialog& dialog, std::string_view initial) {
  const std::string_view folder = trim(initial);
  if (folder.empty()) return;
  com_ptr<IShellItem> item;
  if (FAILED(SHCreateItemFromParsingName(widen(folder).c_str(), nullptr, IID_IShellItem,
                                         item.put_void()))) {
    return;  // not a folder: the dialog opens where the system chooses
  }
  dialog.SetFolder(item.get());
}

std::optional<std::string> chosen_path(IFileOpenDialog& dialog) {
  com_ptr<IShellItem> item;
  if (FAILED(dialog.GetResult(item.put())) || !item) return std::nullopt;
  unique_cotaskmem name;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, reinterpret_cast<PWSTR*>(name.put()))) ||
      !name) {
    return std::nullopt;
  }
  const auto* text = static_cast<const wchar_t*>(name.get());
  std::size_t length = 0;
  while (length < LONGEST_PATH && text[length] != L'\0') ++length;
  std::string path = narrow(std::wstring_view(text, length));
  if (trim(path).empty()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> pick_folder(HWND owner, std::string_view title, std::string_view initial) {
  // Balanced only when it added a reference (S_OK or S_FALSE); a thread in
  // another apartment is left as it was.
  const com_apartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  com_ptr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, dialog.put_void())) ||
      !dialog) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog->GetOptions(&options))) {
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  }
  dialog->SetTitle(widen(title).c_str());
  open_at(*dialog.get(), initial);
  if (FAILED(dialog->Show(owner))) return std::nullopt;
  return chosen_path(*dialog.get());
}

}  // namespace vantiro
