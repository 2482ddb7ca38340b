#include "main/silent_uninstall.h"

#include "common/console.h"
#include "common/text.h"
#include "main/silent_options.h"

namespace vantiro {

UninstallOptions silent_uninstall_options(const std::vector<std::string>& arguments) {
  using Options = UninstallOptions;
  Options options;
  options.install_dir = find_uninstall_dir();
  options.remove_sketchup_plugins = true;
  read_silent_options<Options>(
      arguments,
      {{.spelling = "--install-dir",
        .on_value = [](Options& o, const std::string& v) { o.install_dir = path_from_utf8(v); }},
       {.spelling = "--keep-sketchup", .on_switch = [](Options& o) { o.remove_sketchup_plugins = false; }}},
      options);
  return options;
}

int run_silent_uninstall(const std::vector<std::string>& arguments) {
  const UninstallOptions options = silent_uninstall_options(arguments);
  ConsoleProgressSink sink;
  const UninstallReport report = run_uninstall(options, sink);
  write_stdout("SILENT UNINSTALL OK: dir=" + display(report.install_dir) +
               ", desktop_links_removed=" + std::to_string(report.desktop_links_removed) +
               ", su_removed=" + bracketed_years(report.su_removed) + "\n");
  return 0;
}

}  // namespace vantiro
