// Stands in for the uninstaller window at its very end: schedules the
// removal of the installation folder named by its only argument (and of
// its own file), then exits at once with 0.
#include <windows.h>
#include <shellapi.h>

#include "uninstall/self_removal.h"

int main() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr || count != 2) return 2;
  const std::filesystem::path install_dir(argv[1]);
  LocalFree(argv);
  vantiro::schedule_self_removal(install_dir);
  return 0;
}
