// An install killed while it writes the renderer never leaves a torn
// VANTIRO.exe: what is there afterwards is the old renderer, none (once the
// earlier installation has been cleaned, just before the new one moves in),
// or the complete new one. Killed while the new files are still being
// staged, before the previous-installation step, it leaves the earlier
// installation exactly as it was. The next install completes and leaves no
// temporary file behind. The setup program carries a 48 MiB renderer
// (suite.cmake) so that there is a write to interrupt.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/handle.h"
#include "common/process.h"
#include "common/staged_file.h"
#include "common/text.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

fs::path large_setup() { return test::build_dir() / L"reliability" / L"VANTIRO_Setup_large.exe"; }
fs::path large_renderer() { return test::build_dir() / L"reliability" / L"VANTIRO_large.exe"; }

std::optional<std::uint64_t> size_of(const fs::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The renderer's temporary files in the folder.
std::vector<fs::path> staged_renderers(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) {
    if (is_staged_name(item.path().filename().wstring(), L"VANTIRO.exe")) found.push_back(item.path());
  }
  return found;
}

// What a poll sees of the renderer's write.
struct WriteState {
  std::optional<std::uint64_t> staged;  // size of the temporary file, while there is one
  std::optional<std::uint64_t> target;  // size of VANTIRO.exe, when there is one
};

WriteState look(const fs::path& folder) {
  WriteState state;
  for (const fs::path& file : staged_renderers(folder)) state.staged = size_of(file);
  state.target = size_of(folder / L"VANTIRO.exe");
  return state;
}

// When to kill: a while after the renderer's temporary file appears (it
// may be filled through a mapping, so its size says nothing about the
// progress), or once the renderer is in place.
struct KillPoint {
  const char* label;
  std::optional<DWORD> after_staged_ms;  // none: once the new renderer is in place
};

class KillDuringWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer_ = test::read_bytes(large_renderer());
    ASSERT_GT(renderer_.size(), 32u << 20) << "the large renderer was not built";
  }

  std::vector<std::string> install_arguments() const {
    return {"--silent",        "--skip-redist", "--no-shortcuts",
            "--no-registry",   "--install-dir", display(install_dir()),
            "--export-dir",    display(temp_ / "export")};
  }
  fs::path install_dir() const { return temp_ / "VANTIRO"; }

  // Starts the install with no standard handles (its output is dropped).
  unique_handle start_install() const {
    std::wstring command = build_command_line(large_setup(), install_arguments());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
      ADD_FAILURE() << "cannot start the install: " << GetLastError();
      return unique_handle();
    }
    CloseHandle(process.hThread);
    return unique_handle(process.hProcess);
  }

  test::TempDir temp_{"kill"};
  std::string renderer_;
  const std::string old_ = "the renderer of an earlier installation";
  const std::string old_uninstaller_ = "the uninstaller of an earlier installation";
};

TEST_F(KillDuringWrite, NeverLeavesATornRendererAndTheNextRunCompletes) {
  const std::uint64_t full = renderer_.size();
  const KillPoint points[] = {
      {"as the temporary file appears", 0u},
      {"20 ms into the write", 20u},
      {"80 ms into the write", 80u},
      {"200 ms into the write", 200u},
      {"500 ms into the write", 500u},
      {"as the renderer is in place", std::nullopt},
  };
  int killed_while_staging = 0;
  for (const KillPoint& point : points) {
    SCOPED_TRACE(point.label);
    fs::remove_all(install_dir());
    fs::create_directories(install_dir());
    test::write_bytes(install_dir() / L"VANTIRO.exe", old_);
    test::write_bytes(install_dir() / L"Uninstall_VANTIRO.exe", old_uninstaller_);

    unique_handle child = start_install();
    ASSERT_TRUE(child);
    std::optional<ULONGLONG> staged_at;
    bool reached = false;
    while (WaitForSingleObject(child.get(), 0) == WAIT_TIMEOUT) {
      const WriteState state = look(install_dir());
      if (point.after_staged_ms) {
        if (!staged_at && state.staged) staged_at = GetTickCount64();
        reached = staged_at && GetTickCount64() - *staged_at >= *point.after_staged_ms;
      } else {
        reached = state.target && *state.target == full;
      }
      if (reached) break;
      Sleep(1);
    }
    // Still staging when killed: the renderer's temporary file is there and
    // the earlier renderer has not been touched yet.
    const WriteState at_kill = look(install_dir());
    const bool killed = reached && TerminateProcess(child.get(), 9);
    WaitForSingleObject(child.get(), INFINITE);
    const bool staging = killed && at_kill.staged && at_kill.target &&
                         test::read_bytes(install_dir() / L"VANTIRO.exe") == old_;
    if (staging) ++killed_while_staging;

    // Never torn: none, the old renderer, or the whole new one.
    std::string found = "none";
    if (const auto size = size_of(install_dir() / L"VANTIRO.exe")) {
      const std::string now = test::read_bytes(install_dir() / L"VANTIRO.exe");
      found = now == old_ ? "the old renderer" : now == renderer_ ? "the new renderer" : "TORN";
      EXPECT_TRUE(now == old_ || now == renderer_)
          << "a torn VANTIRO.exe of " << *size << " bytes (the new one has " << full << ")";
    }
    if (staging) {
      EXPECT_EQ(test::read_bytes(install_dir() / L"Uninstall_VANTIRO.exe"), old_uninstaller_)
          << "killed before the previous-installation step, the earlier installation changed";
    }
    std::cout << "kill " << point.label << ": " << (killed ? "killed" : "finished first")
              << (staging ? " while staging" : "") << "; found " << found << "\n";

    const test::ProcessResult again = test::run_process(large_setup(), install_arguments());
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(test::read_bytes(install_dir() / L"VANTIRO.exe") == renderer_);
    EXPECT_TRUE(staged_renderers(install_dir()).empty()) << "a temporary file outlived the next run";
  }
  // Otherwise the loop above proved nothing: every install ended before a
  // kill point was seen.
  EXPECT_GT(killed_while_staging, 0) << "no install was killed while staging the renderer";
}

}  // namespace
}  // namespace vantiro
