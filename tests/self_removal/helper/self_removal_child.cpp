// Stands in for the uninstaller window at its very end: schedules the
// removal of the installation folder named by its first argument (and of
// its own file), then exits at once with 0. It runs as the user would
// (Wine's token is always elevated) unless the second argument is
// "--elevated".
#include <windows.h>
#include <shellapi.h>

#include <string_view>

#include "uninstall/self_removal.h"

int main() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr || count < 2 || count > 3) return 2;
  const std::filesystem::path install_dir(argv[1]);
  const bool elevated = count == 3 && std::wstring_view(argv[2]) == L"--elevated";
  LocalFree(argv);
  vantiro::schedule_self_removal_for(install_dir, elevated);
  return 0;
}
