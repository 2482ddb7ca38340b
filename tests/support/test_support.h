// Shared test helpers: temporary folders, environment overrides, running
// the built programs as child processes, and registry clean-up. Tests use
// the real file system, registry and processes of the Wine prefix.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/child_environment.h"

namespace vantiro::test {

// The build folder, the built setup program and the sample files.
std::filesystem::path build_dir();
std::filesystem::path source_dir();
std::filesystem::path setup_exe();            // VANTIRO_Setup.exe
std::filesystem::path setup_exe_nopayload();  // VANTIRO_Setup_nopayload.exe
std::filesystem::path samples_dir();          // VANTIRO.exe, VulkanRT.exe, VANTIRO_RivaRare.rbz

// A fresh, empty folder under the user's temporary folder, removed with
// everything inside when the object goes away.
class TempDir {
 public:
  explicit TempDir(const std::string& label = "t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, removes) an environment variable of this process
// and restores the previous state when the object goes away. Child
// processes inherit it.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

struct ProcessResult {
  int exit_code = -1;
  std::string out;  // bytes written to standard output
  std::string err;  // bytes written to standard error
  bool timed_out = false;
};

// Runs a program with the given arguments (each quoted by the usual Windows
// rules), capturing its standard output and error through pipes. The
// program is killed when it outlives the timeout.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Whole-file helpers for fixtures (UTF-8 bytes as they are).
void write_bytes(const std::filesystem::path& file, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& file);

// Deletes a registry key tree under HKEY_CURRENT_USER (or another root) when
// constructed and again when destroyed, so a test starts and ends clean.
class ScopedRegistryCleanup {
 public:
  ScopedRegistryCleanup(HKEY root, std::wstring key);
  ~ScopedRegistryCleanup();
  ScopedRegistryCleanup(const ScopedRegistryCleanup&) = delete;
  ScopedRegistryCleanup& operator=(const ScopedRegistryCleanup&) = delete;

 private:
  HKEY root_;
  std::wstring key_;
};

// Adds the named variables of this process, as they are now, to a child's
// environment: the test's own stand-in programs read their instructions
// from variables, which the program's children no longer inherit.
void pass_through(ChildEnvironment& environment, std::initializer_list<const char*> names);

// The variables the probe child (tests/process/helper) and the sample
// Vulkan installer read.
void pass_through_test_variables(ChildEnvironment& environment);

// The system's environment for a child (TEMP: the user's temporary
// folder) with pass_through_test_variables().
ChildEnvironment probe_environment();

// The child's environment as the probe child wrote it
// (PROBE_CHILD_ENVIRONMENT): one "name=value" text per variable.
std::vector<std::string> environment_lines(const std::filesystem::path& file);

// The pieces of `bytes` that each end with a zero byte (what the probe
// child writes for its arguments); text after the last zero is dropped.
std::vector<std::string> split_nul(const std::string& bytes);

}  // namespace vantiro::test
