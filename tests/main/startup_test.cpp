// Folder defaults, the write probe, and what the executable file itself
// promises: 64-bit GUI program, system-only imports, its resources.
#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>

#include <set>

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/process.h"
#include "common/process_policy.h"
#include "common/system_folders.h"
#include "common/text.h"
#include "elevation/elevation.h"
#include "file_system/links.h"
#include "install/folders.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// As the user, the environment chooses the folders, with fixed fallbacks;
// elevated, the folders the system names do (the environment is the
// user's to set).
TEST(DefaultFolders, FollowTheEnvironmentAsTheUserAndTheSystemWhenElevated) {
  const fs::path program_files = known_folder(FOLDERID_ProgramFiles).value();
  const fs::path profile = known_folder(FOLDERID_Profile).value();
  {
    ScopedEnv program_files_env("ProgramFiles", "D:\\Apps");
    ScopedEnv local("LOCALAPPDATA", "E:\\Users\\ana\\AppData\\Local\\");
    EXPECT_EQ(default_install_dir(true), program_files / L"VANTIRO");
    EXPECT_EQ(default_install_dir(false).wstring(), L"E:\\Users\\ana\\AppData\\Local\\Programs\\VANTIRO");
  }
  {
    ScopedEnv program_files_env("ProgramFiles", std::nullopt);
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(default_install_dir(true), program_files / L"VANTIRO");
    EXPECT_EQ(default_install_dir(false).wstring(), L"C:\\Program Files\\VANTIRO");
  }
  {
    ScopedEnv profile_env("USERPROFILE", "C:\\Users\\ana");
    EXPECT_EQ(default_export_dir(false).wstring(), L"C:\\Users\\ana\\Documents\\VANTIRO\\Exports");
    EXPECT_EQ(default_export_dir(true), profile / L"Documents\\VANTIRO\\Exports");
  }
  {
    ScopedEnv profile_env("USERPROFILE", std::nullopt);
    EXPECT_EQ(default_export_dir(false).wstring(), L"C:\\VANTIRO\\Exports");
  }
}

TEST(DefaultFolders, ElevatedProcessUsesProgramFiles) {
  // Wine's token reports elevation.
  ASSERT_TRUE(is_elevated());
  ScopedEnv program_files("ProgramFiles", "C:\\Users\\ana\\Apps");
  EXPECT_EQ(default_install_dir().wstring(), L"C:\\Program Files\\VANTIRO");
}

TEST(WriteProbe, CreatesMissingFolderAndLeavesNoProbeFile) {
  test::TempDir dir("probe");
  const fs::path target = dir / "new\\sub";
  EXPECT_TRUE(probe_write_access(target));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));

  test::write_bytes(dir / "file", "x");
  EXPECT_FALSE(probe_write_access(dir / "file"));
  EXPECT_FALSE(probe_write_access(dir / "file\\below"));
}

// Links made by the unelevated user must not redirect what the elevated
// program opens. Windows 10 version 2004 and later keep the policy; Wine
// accepts the request but keeps no policies, and older Windows refuse it.
TEST(ProcessPolicies, RedirectionThroughLinksOfNonAdministratorsIsRefused) {
  if (test::is_wine()) GTEST_SKIP() << "Wine keeps no mitigation policies";
  apply_process_policies();
  PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy{};
  if (!GetProcessMitigationPolicy(GetCurrentProcess(), ProcessRedirectionTrustPolicy, &policy,
                                  sizeof policy)) {
    GTEST_SKIP() << "this Windows does not know the policy";
  }
  EXPECT_EQ(policy.EnforceRedirectionTrust, 1u);
}

// --- the executable file -------------------------------------------------

struct PeImage {
  Bytes bytes;
  const IMAGE_NT_HEADERS64* nt = nullptr;

  const IMAGE_SECTION_HEADER* sections() const { return IMAGE_FIRST_SECTION(nt); }

  // File offset of a relative virtual address, or 0.
  std::size_t offset_of(DWORD rva) const {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const IMAGE_SECTION_HEADER& s = sections()[i];
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    return 0;
  }
};

PeImage load_image(const fs::path& file) {
  PeImage image;
  auto bytes = read_file(file);
  EXPECT_TRUE(bytes);
  image.bytes = std::move(*bytes);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.bytes.data());
  EXPECT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  image.nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.bytes.data() + dos->e_lfanew);
  EXPECT_EQ(image.nt->Signature, IMAGE_NT_SIGNATURE);
  return image;
}

std::set<std::string> imported_dlls(const PeImage& image) {
  std::set<std::string> names;
  const auto& dir = image.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::size_t at = image.offset_of(dir.VirtualAddress);
  for (;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.bytes.data() + at);
    if (d->Name == 0) break;
    names.insert(lower_case(reinterpret_cast<const char*>(image.bytes.data() + image.offset_of(d->Name))));
  }
  return names;
}

TEST(Executable, IsA64BitGuiProgramImportingOnlyKnownDlls) {
  // The loader resolves any other import from the program's own folder (a
  // Downloads folder) before a line of it runs. comctl32 comes from the
  // side-by-side store through the manifest; the rest of what the program
  // uses is loaded from System32 at run time. Delay imports are left out of
  // the header by the linker; they are KnownDLLs, loaded through the
  // program's own hook (common/system_library.cpp).
  const std::set<std::string> known_dlls = {
      "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",
      "difxapi.dll",  "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",
      "kernel32.dll", "msctf.dll",    "msvcrt.dll",   "normaliz.dll", "nsi.dll",
      "ole32.dll",    "oleaut32.dll", "psapi.dll",    "rpcrt4.dll",   "sechost.dll",
      "setupapi.dll", "shcore.dll",   "shell32.dll",  "shlwapi.dll",  "user32.dll",
      "wldap32.dll",  "ws2_32.dll",   "comctl32.dll", "ntdll.dll"};
  for (const fs::path& exe : {test::setup_exe(), test::setup_exe_nopayload()}) {
    const PeImage image = load_image(exe);
    EXPECT_EQ(image.nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(image.nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    const std::set<std::string> imports = imported_dlls(image);
    EXPECT_FALSE(imports.empty());
    for (const std::string& dll : imports) {
      EXPECT_EQ(known_dlls.count(dll), 1u) << display(exe) << " imports " << dll;
    }
  }
}

// The file names of the DLLs a run of `program` loads, lower case, as its
// debugger is told of them.
std::set<std::string> dlls_loaded_by(const fs::path& program, const std::vector<std::string>& arguments) {
  std::set<std::string> names;
  std::wstring command_line = build_command_line(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      DEBUG_ONLY_THIS_PROCESS | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &started)) {
    ADD_FAILURE() << "cannot start " << display(program);
    return names;
  }
  const unique_handle process(started.hProcess);
  const unique_handle thread(started.hThread);
  for (bool ended = false; !ended;) {
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, 60'000)) {
      ADD_FAILURE() << display(program) << " did not end";
      TerminateProcess(process.get(), 1);
      break;
    }
    DWORD answer = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT: {
        // The debugger owns the image file's handle (none when null).
        const unique_handle image(event.u.CreateProcessInfo.hFile);
        break;
      }
      case LOAD_DLL_DEBUG_EVENT: {
        const unique_handle file(event.u.LoadDll.hFile);
        if (const auto path = final_path_of(file.get())) {
          names.insert(lower_case(display(path->filename())));
        }
        break;
      }
      case EXCEPTION_DEBUG_EVENT:
        // The loader's breakpoint for the debugger is the debugger's;
        // anything else is the program's own to handle.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          answer = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        ended = true;
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
  }
  return names;
}

// The DLLs only the windows and later install steps need cost a text mode
// more under Wine than a whole trivial program takes to start: they are
// loaded at their first call, and nothing on the way to --help or to the
// end of --verify-payload calls them.
TEST(Executable, TextModesStartWithoutTheWindowDlls) {
  const std::vector<std::string> window_dlls = {"user32.dll", "gdi32.dll",    "shell32.dll",
                                                "ole32.dll",  "oleaut32.dll", "comdlg32.dll",
                                                "shlwapi.dll"};
  for (const fs::path& exe : {test::setup_exe(), test::setup_exe_nopayload()}) {
    const std::set<std::string> imports = imported_dlls(load_image(exe));
    for (const std::string& dll : window_dlls) {
      EXPECT_EQ(imports.count(dll), 0u) << display(exe) << " imports " << dll;
    }
  }

  for (const char* mode : {"--help", "--verify-payload"}) {
    const std::set<std::string> loaded = dlls_loaded_by(test::setup_exe(), {mode});
    ASSERT_EQ(loaded.count("kernel32.dll"), 1u) << mode << ": no loads seen";
    for (const std::string& dll : window_dlls) {
      EXPECT_EQ(loaded.count(dll), 0u) << mode << " loaded " << dll;
    }
  }
}

std::wstring version_string(const std::vector<BYTE>& block, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) return L"";
  return std::wstring(value, length > 0 ? length - 1 : 0);
}

TEST(Executable, CarriesManifestIconAndVersionBlock) {
  const fs::path exe = test::setup_exe();
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
  const std::string xml(text, SizeofResource(module, manifest));
  for (const char* needle : {"level=\"asInvoker\"", "Microsoft.Windows.Common-Controls",
                             "version=\"6.0.0.0\"", ">true/pm<", ">PerMonitorV2<",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(xml.find(needle), std::string::npos) << needle;
  }
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
  HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr);
  if (icon != nullptr) DestroyIcon(icon);
  FreeLibrary(module);

  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
  EXPECT_EQ(version_string(block, L"ProductName"), L"VANTIRO");
  EXPECT_EQ(version_string(block, L"OriginalFilename"), L"VANTIRO_Setup.exe");
}

}  // namespace
}  // namespace vantiro
