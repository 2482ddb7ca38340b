/*
 * Tests install_runtime_prerequisites end to end against a payload built in the test, a test
 * Windows folder, user temporary folder and runtime flag, and PrerequisiteSeams that record or
 * change the step's behaviour. RuntimeStep covers the Vulkan half: the loader version decides
 * whether the bundled VulkanRT.exe is staged in a fresh folder, checked, and run with /S.
 * VcRedistStep clears the flag and serves the redistributable from a LoopbackServer, and
 * ElevatedRuntimeStep makes is_elevated return true. Each test compares the sink's lines as
 * (number, text) pairs and the warnings, and checks that the staging folders are gone afterwards.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/environment.h"
#include "common/handle.h"
#include "common/system_folders.h"
#include "common/text.h"
#include "install/prerequisites.h"
#include "loopback_server.h"
#include "payload/container.h"
#include "prereq_fixtures.h"
#include "support/container_builder.h"
#include "support/recording_sink.h"

namespace vantiro {
namespace {

using test::split_nul;

namespace fs = std::filesystem;
using test::ContainerBuilder;
using test::LoopbackServer;
using test::ScopedEnv;
using Lines = std::vector<std::pair<int, std::string>>;

// The sink's lines are compared as a whole list, so the order and count of these pairs both
// matter.
const std::pair<int, std::string> kCheckVulkan{10, "Checking Vulkan Runtime (vulkan-1.dll)..."};
const std::pair<int, std::string> kInstallVulkan{
    16, "Extracting & installing Vulkan Runtime 1.4 (Offline)..."};
const std::pair<int, std::string> kVulkanInstalled{24,
                                                   "[OK] Vulkan Runtime 1.4 installed successfully"};
const std::pair<int, std::string> kCheckVc{
    27, "Checking Microsoft Visual C++ 2015-2022 Runtime (x64)..."};
const std::pair<int, std::string> kVcPresent{
    34, "[OK] Microsoft Visual C++ x64 Runtime already installed"};
const std::pair<int, std::string> kDownloadVc{
    29, "Downloading & installing Visual C++ 2015-2022 (x64) automatically..."};
const std::pair<int, std::string> kVcInstalled{
    35, "[OK] Visual C++ 2015-2022 x64 Runtime installed successfully"};
// The warning given when the payload holds no Vulkan installer.
const std::string kNotBundled =
    "VulkanRT.exe not bundled; ensure a Vulkan 1.3+ GPU driver is installed.";

// A user temporary folder, a Windows folder and a runtime flag of the
// test's own, a payload built here, and a sink that records.
class RuntimeStep : public ::testing::Test {
 protected:
  RuntimeStep() {
    // Records each staging folder the step creates, in order, so tests can name the staged files
    // and check that they were removed.
    seams_.staging_created = [this](const fs::path& folder) { staged_in_.push_back(folder); };
    // The user's side; the elevated one has tests of its own below.
    seams_.is_elevated = [] { return false; };
    // Children get their environment through this test-support function, so the sample installer
    // and the probe child see the variables the tests set.
    seams_.child_environment = test::pass_through_test_variables;
  }
  void use_payload(const ContainerBuilder& builder) {
    // container_ keeps the built bytes for the whole test, and open_payload reads the table from
    // them.
    container_ = builder.finish();
    Result<PayloadTable> table = open_payload(container_);
    // A failed ASSERT in a helper only returns from the helper; the test goes on with payload_
    // unchanged.
    ASSERT_TRUE(table) << table.error();
    payload_ = std::move(*table);
  }
  void bundle(const fs::path& installer) {
    // The app entry comes first and the Vulkan installer second, so payload_[1] is the installer
    // that the swap test reads its CRC from.
    use_payload(ContainerBuilder()
                    .add(std::string(ENTRY_APP_EXE), test::to_bytes("MZ"))
                    .add(std::string(ENTRY_VULKAN_RT), test::file_bytes(installer)));
  }
  Status run(bool force = false) {
    // Every call reuses sink_, warnings_ and seams_, so tests that loop clear the lists between
    // cases.
    return install_runtime_prerequisites(payload_, force, sink_, warnings_, system_, seams_);
  }

  // The folder the last installer was staged in, as the step made it.
  fs::path staging() const { return staged_in_.empty() ? fs::path() : staged_in_.back(); }
  fs::path staged_vulkan() const { return staging() / L"VulkanRT.exe"; }
  fs::path staged_redist() const { return staging() / L"vc_redist.x64.exe"; }
  // Each installer had a fresh folder of its own in the user's temporary
  // folder, and none is left.
  void expect_fresh_staging_removed(std::size_t installers) const {
    // One staging folder per installer run, counted over all runs of the test.
    EXPECT_EQ(staged_in_.size(), installers);
    for (const fs::path& folder : staged_in_) {
      // Paths are compared without regard to case.
      EXPECT_EQ(lower_case(display(folder.parent_path())), lower_case(display(temp_.path())));
      EXPECT_TRUE(std::regex_match(folder.filename().wstring(),
                                   std::wregex(L"vantiro_setup_prereq_[0-9a-f]{16}")))
          << display(folder);
      EXPECT_FALSE(fs::exists(folder)) << display(folder);
    }
    // No folder matching the step's naming pattern is left in the temporary folder.
    EXPECT_TRUE(temp_.staging_folders().empty());
    if (staged_in_.size() == 2) {
      // Two installers got two different folders.
      EXPECT_NE(staged_in_[0], staged_in_[1]);
    }
  }
  fs::path vulkan_trace() const { return temp_.path() / L"VulkanRT_sample_trace.txt"; }

  // The command lines the sample Vulkan installer recorded (UTF-16 lines).
  std::string vulkan_runs() const {
    // The sample installer writes its command lines in UTF-16 under TEMP; dividing by
    // sizeof(wchar_t) drops an odd trailing byte before the text is narrowed.
    const std::string bytes = test::read_bytes(vulkan_trace());
    return narrow(std::wstring_view(reinterpret_cast<const wchar_t*>(bytes.data()),
                                    bytes.size() / sizeof(wchar_t)));
  }
  std::string expected_vulkan_run() const {
    // The staged file's full path in quotes, then /S, ending in CRLF.
    return "\"" + display(staged_vulkan()) + "\" /S\r\n";
  }

  test::TestTempFolder temp_;
  test::TestWindowsFolder windows_;
  // value() on the Result: the fixture needs the real system folders to build.
  SystemFolders system_ = read_system_folders().value();
  // The flag is set, so by default the Visual C++ half reports that the runtime is already
  // installed.
  test::VcRuntimeFlag vc_flag_{true};
  // Unset here, so only the test that sets this variable changes the sample installer's exit code.
  ScopedEnv no_exit_override_{"VANTIRO_SAMPLE_VULKANRT_EXIT", std::nullopt};
  Bytes container_;
  PayloadTable payload_;
  PrerequisiteSeams seams_;
  std::vector<fs::path> staged_in_;
  test::RecordingSink sink_;
  std::vector<std::string> warnings_;
  const fs::path sample_vulkan_ = test::samples_dir() / L"VulkanRT.exe";
};

TEST_F(RuntimeStep, NewEnoughRuntimesInstallNothing) {
  struct Case {
    std::string loader;
    std::string line;
  };
  // "none" reports v1.3.0 because a loader without a version resource is assumed to be 1.3.0.
  const Case cases[] = {
      {"1.3.0.0", "[OK] Vulkan Runtime already installed (v1.3.0)"},
      {"2.0.0.0", "[OK] Vulkan Runtime already installed (v2.0.0)"},
      {"none", "[OK] Vulkan Runtime already installed (v1.3.0)"},
  };
  // Bundled once, since the cases only change the loader.
  bundle(sample_vulkan_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loader);
    sink_.lines.clear();
    windows_.install_loader(c.loader);
    Status status = run();
    ASSERT_TRUE(status) << status.error();
    // The already-installed line sits at 24 and there is no install line; the sample never ran, so
    // there is no trace file.
    EXPECT_EQ(sink_.lines, (Lines{kCheckVulkan, {24, c.line}, kCheckVc, kVcPresent}));
    EXPECT_TRUE(warnings_.empty());
    EXPECT_FALSE(fs::exists(vulkan_trace()));
  }
}

TEST_F(RuntimeStep, OldOrMissingLoaderRunsTheBundledInstallerSilently) {
  bundle(sample_vulkan_);
  // "" removes the loader entirely; the two other versions are below 1.3.
  for (const std::string loader : {"1.2.198.0", "0.9.0.0", ""}) {
    SCOPED_TRACE(loader);
    sink_.lines.clear();
    // Removed so that each case reads only the trace of its own run.
    fs::remove(vulkan_trace());
    fs::remove(windows_.system32() / L"vulkan-1.dll");
    if (!loader.empty()) windows_.install_loader(loader);

    Status status = run();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(sink_.lines,
              (Lines{kCheckVulkan, kInstallVulkan, kVulkanInstalled, kCheckVc, kVcPresent}));
    EXPECT_TRUE(warnings_.empty());
    EXPECT_EQ(vulkan_runs(), expected_vulkan_run());
    // The staged installer is deleted once it has run.
    EXPECT_FALSE(fs::exists(staged_vulkan()));
  }
  // Three runs, so three fresh folders.
  expect_fresh_staging_removed(3);
}

TEST_F(RuntimeStep, ForcedReinstallRunsTheInstallerOverANewLoader) {
  windows_.install_loader("1.4.304.0");
  bundle(sample_vulkan_);
  // force makes a 1.4 loader count as not good enough.
  Status status = run(/*force=*/true);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(sink_.lines,
            (Lines{kCheckVulkan, kInstallVulkan, kVulkanInstalled, kCheckVc, kVcPresent}));
  EXPECT_EQ(vulkan_runs(), expected_vulkan_run());
}

TEST_F(RuntimeStep, InstallerExitCodeOtherThanZeroIsAWarningInSignedDecimal) {
  bundle(sample_vulkan_);
  // "-3" checks that the exit code is printed as a signed decimal.
  for (const char* code : {"1", "-3"}) {
    SCOPED_TRACE(code);
    sink_.lines.clear();
    warnings_.clear();
    // The sample installer takes its exit code from this variable.
    ScopedEnv exit_code("VANTIRO_SAMPLE_VULKANRT_EXIT", code);
    Status status = run();
    ASSERT_TRUE(status) << status.error();
    const std::string warning =
        "VulkanRT.exe exited with code " + std::string(code) + " (continuing verification)";
    EXPECT_EQ(sink_.lines,
              (Lines{kCheckVulkan, kInstallVulkan, {24, warning}, kCheckVc, kVcPresent}));
    EXPECT_EQ(warnings_, std::vector<std::string>{warning});
    EXPECT_FALSE(fs::exists(staged_vulkan()));
  }
}

TEST_F(RuntimeStep, PayloadWithoutVulkanInstallerOnlyWarnsAndGoesOn) {
  // The payload has no Vulkan installer entry, so nothing is staged and the step only warns.
  use_payload(ContainerBuilder().add(std::string(ENTRY_APP_EXE), test::to_bytes("MZ")));
  Status status = run();
  ASSERT_TRUE(status) << status.error();
  // No install line appears.
  EXPECT_EQ(sink_.lines, (Lines{kCheckVulkan, kCheckVc, kVcPresent}));
  EXPECT_EQ(warnings_, std::vector<std::string>{kNotBundled});
}

TEST_F(RuntimeStep, BadCrcEndsTheStepWithTheReadersText) {
  const Bytes installer = test::file_bytes(sample_vulkan_);
  // The CRC stored for the entry here does not match its bytes, so extracting the entry fails.
  use_payload(ContainerBuilder().add_raw(std::string(ENTRY_VULKAN_RT), 0, installer.size(),
                                         installer, 0x12345678u));
  // The payload reader's own error for this entry; the step must return exactly this text.
  const std::string reader_error = extract_entry(payload_[0]).error();
  ASSERT_FALSE(reader_error.empty());

  Status status = run();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), reader_error);
  // The step stops after the install line, so the Visual C++ half never runs.
  EXPECT_EQ(sink_.lines, (Lines{kCheckVulkan, kInstallVulkan}));
  EXPECT_FALSE(fs::exists(staged_vulkan()));
  EXPECT_FALSE(fs::exists(vulkan_trace()));
}

TEST_F(RuntimeStep, StagingFailuresEndTheStep) {
  bundle(sample_vulkan_);
  {
    SCOPED_TRACE("temporary folder that cannot hold a folder");
    // A plain file at temp\file means TMP and TEMP point below a file, where no folder can be
    // made.
    test::write_bytes(temp_.path() / L"file", "not a folder");
    ScopedEnv tmp("TMP", display(temp_.path() / L"file" / L"temp"));
    ScopedEnv temp("TEMP", display(temp_.path() / L"file" / L"temp"));
    Status status = run();
    ASSERT_FALSE(status);
    // [^:]+ allows no colon, so the error is only the bare OS text ending in "(os error N)", with
    // no "Failed to ...:" prefix.
    EXPECT_TRUE(std::regex_match(status.error(), std::regex(R"([^:]+ \(os error \d+\))")))
        << status.error();
    EXPECT_EQ(sink_.lines, (Lines{kCheckVulkan, kInstallVulkan}));
  }
  {
    SCOPED_TRACE("installer name taken by a folder");
    sink_.lines.clear();
    // The step calls this seam after creating the folder, so a directory now stands at the
    // installer's name and writing the file fails. This run is also not added to staged_in_.
    seams_.staging_created = [](const fs::path& folder) {
      fs::create_directories(folder / L"VulkanRT.exe");
    };
    Status status = run();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().rfind("Failed to write VulkanRT.exe: ", 0), 0u) << status.error();
    EXPECT_TRUE(std::regex_search(status.error(), std::regex(R"(\(os error \d+\)$)")));
    EXPECT_EQ(sink_.lines, (Lines{kCheckVulkan, kInstallVulkan}));
  }
  // Neither failure ran the installer.
  EXPECT_FALSE(fs::exists(vulkan_trace()));
}

TEST_F(RuntimeStep, InstallerThatCannotStartIsAWarningAndTheStepGoesOn) {
  // Bytes that are not a program: extraction and staging succeed, but starting the process fails.
  use_payload(ContainerBuilder().add(std::string(ENTRY_VULKAN_RT), test::to_bytes("not an exe")));
  Status status = run();
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ(warnings_.size(), 1u);
  // The text names the file that really was there, in its fresh folder.
  const std::string prefix = "Failed to run VulkanRT.exe: Failed to launch " +
                             display(staged_vulkan()) + ": ";
  // Only the prefix is fixed; the rest is the OS text.
  EXPECT_EQ(warnings_[0].rfind(prefix, 0), 0u) << warnings_[0];
  EXPECT_EQ(sink_.lines,
            (Lines{kCheckVulkan, kInstallVulkan, {24, warnings_[0]}, kCheckVc, kVcPresent}));
  expect_fresh_staging_removed(1);
}

TEST_F(RuntimeStep, StagedInstallerCannotBeReplacedWhileItRuns) {
  test::TempDir reports("reports");
  // The probe child writes its arguments and a report to these files.
  ScopedEnv args("PROBE_CHILD_ARGS", display(reports / "args.bin"));
  ScopedEnv report("PROBE_CHILD_REPORT", display(reports / "report.txt"));
  // Makes the probe child try to replace its own staged file while it runs and report the
  // resulting error code.
  ScopedEnv try_replace("PROBE_CHILD_TRY_REPLACE", "1");
  // The probe child is bundled in the place of the Vulkan installer.
  bundle(test::probe_child_exe());

  Status status = run();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(sink_.lines,
            (Lines{kCheckVulkan, kInstallVulkan, kVulkanInstalled, kCheckVc, kVcPresent}));
  // args.bin holds the NUL-separated arguments; only /S was passed.
  EXPECT_EQ(split_nul(test::read_bytes(reports / "args.bin")), std::vector<std::string>{"/S"});
  const std::string seen = test::read_bytes(reports / "report.txt");
  // The replace attempt must report error 32; a report without it means the running file could be
  // replaced.
  EXPECT_NE(seen.find("replace_error=32\n"), std::string::npos) << seen;
}

TEST_F(RuntimeStep, InstallerStartsFromItsFreshFolderInSystem32) {
  test::TempDir reports("reports");
  ScopedEnv report("PROBE_CHILD_REPORT", display(reports / "report.txt"));
  bundle(test::probe_child_exe());

  Status status = run();
  ASSERT_TRUE(status) << status.error();
  // Lower-cased so that paths compare without regard to case.
  const std::string seen = lower_case(test::read_bytes(reports / "report.txt"));
  wchar_t system32[MAX_PATH + 1] = {};
  ASSERT_GT(GetSystemDirectoryW(system32, MAX_PATH + 1), 0u);
  // The working directory is System32, not the staging folder.
  EXPECT_NE(seen.find("cwd=" + lower_case(narrow(system32)) + "\n"), std::string::npos) << seen;
  // self is the path of the staged file inside the fresh folder that was recorded.
  EXPECT_NE(seen.find("self=" + lower_case(display(staged_vulkan())) + "\n"), std::string::npos)
      << seen;
  expect_fresh_staging_removed(1);
}

// Anyone can make the old fixed staging folder in advance, with DLLs for
// the elevated installer to load or an installer of their own in it.
TEST_F(RuntimeStep, FolderMadeInAdvanceUnderTheOldNameIsNeverUsed) {
  bundle(sample_vulkan_);
  // fixed_staging() is the name without the random suffix.
  const fs::path planted = temp_.fixed_staging();
  fs::create_directories(planted);
  test::write_bytes(planted / L"VulkanRT.exe", "an installer of someone else's");
  test::write_bytes(planted / L"version.dll", "a DLL of someone else's");

  Status status = run();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(sink_.lines,
            (Lines{kCheckVulkan, kInstallVulkan, kVulkanInstalled, kCheckVc, kVcPresent}));
  EXPECT_EQ(vulkan_runs(), expected_vulkan_run());
  // No path inside the planted folder appears in the recorded command line.
  EXPECT_EQ(vulkan_runs().find(display(planted) + "\\"), std::string::npos) << vulkan_runs();
  // The planted files are left exactly as they were.
  EXPECT_EQ(test::read_bytes(planted / L"VulkanRT.exe"), "an installer of someone else's");
  EXPECT_EQ(test::read_bytes(planted / L"version.dll"), "a DLL of someone else's");
  expect_fresh_staging_removed(1);
}

TEST_F(RuntimeStep, InstallerSwappedBeforeTheLockIsRefused) {
  bundle(sample_vulkan_);
  const std::string swapped = "MZ something else entirely";
  // before_lock runs after the installer is written and before the step locks it. Overwriting the
  // file here makes its bytes differ from the payload entry.
  seams_.before_lock = [&](const fs::path& installer) { test::write_bytes(installer, swapped); };

  Status status = run();
  ASSERT_TRUE(status) << status.error();
  // The expected text gives the CRC32 of the swapped bytes, then the entry's stored CRC32, each as
  // eight lowercase hex digits.
  const std::string warning =
      "Failed to run VulkanRT.exe: Refused to run " + display(staged_vulkan()) +
      ": the staged file does not match the installer package (CRC32 " +
      hex8_lower(crc32_of(ByteView(reinterpret_cast<const std::uint8_t*>(swapped.data()),
                                   swapped.size()))) +
      ", expected " + hex8_lower(payload_[1].crc32) + ")";
  EXPECT_EQ(warnings_, std::vector<std::string>{warning});
  EXPECT_EQ(sink_.lines,
            (Lines{kCheckVulkan, kInstallVulkan, {24, warning}, kCheckVc, kVcPresent}));
  // The refused file never ran, and it was deleted.
  EXPECT_FALSE(fs::exists(vulkan_trace()));
  EXPECT_FALSE(fs::exists(staged_vulkan()));
}

// The Visual C++ half: Vulkan is new enough, the runtime flag is clear and
// the redistributable comes from a server on the loopback address.
class VcRedistStep : public RuntimeStep {
 protected:
  void SetUp() override {
    windows_.install_loader("1.3.0.0");
    // An empty payload is enough here: the Vulkan installer is needed only when the loader fails
    // the check.
    use_payload(ContainerBuilder());
    // With the flag cleared, the step downloads the redistributable.
    vc_flag_.value().remove();
    // Points the download at the local server.
    seams_.vc_redist_url = server_.url("/vs/17/release/vc_redist.x64.exe");
  }
  Lines expected(std::pair<int, std::string> last) const {
    return {kCheckVulkan, {24, "[OK] Vulkan Runtime already installed (v1.3.0)"}, kCheckVc,
            kDownloadVc, std::move(last)};
  }

  test::TempDir reports_{"reports"};
  ScopedEnv args_{"PROBE_CHILD_ARGS", display(reports_ / "args.bin")};
  ScopedEnv report_{"PROBE_CHILD_REPORT", display(reports_ / "report.txt")};
  // Declared before server_, so these bytes exist when server_ is built to serve them.
  const std::string redist_bytes_ = test::read_bytes(test::vc_redist_standin());
  LoopbackServer server_{test::ServedFiles{{"/vs/17/release/vc_redist.x64.exe", redist_bytes_}}};
};

TEST_F(VcRedistStep, RunsTheCheckedRedistributableAndReadsItsExitCode) {
  struct Case {
    const char* exit_code;
    bool success;
  };
  // 0, 1638 and 3010 count as success; 1603 and -1 give a warning that names the code.
  const Case cases[] = {{"0", true}, {"1638", true}, {"3010", true}, {"1603", false},
                        {"-1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit_code);
    sink_.lines.clear();
    warnings_.clear();
    // Removed so that each case reads only its own child's arguments.
    fs::remove(reports_ / "args.bin");
    ScopedEnv exit_code("PROBE_CHILD_EXIT", c.exit_code);
    int checks = 0;
    // Replaces the signature check; the product-name check still runs on the served file, which
    // carries the redistributable's product name.
    seams_.verify_vc_redist = [&](HANDLE file, const fs::path& path) -> Status {
      ++checks;
      EXPECT_EQ(path, join(staging(), "vc_redist.x64.exe"));
      // The check sees the downloaded bytes, and nobody can change them now.
      char head[2] = {};
      DWORD read = 0;
      // The handle passed in reads from the start of the file, and its first two bytes are the
      // downloaded "MZ".
      EXPECT_TRUE(ReadFile(file, head, 2, &read, nullptr));
      EXPECT_EQ(std::string(head, read), "MZ");
      // Even with full sharing requested, opening the file for writing must fail while the step
      // holds its handle.
      unique_hfile writer(CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      EXPECT_FALSE(writer);
      return {};
    };

    Status status = run();
    ASSERT_TRUE(status) << status.error();
    // Exactly one check per run.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(split_nul(test::read_bytes(reports_ / "args.bin")),
              (std::vector<std::string>{"/install", "/quiet", "/norestart"}));
    if (c.success) {
      EXPECT_EQ(sink_.lines, expected(kVcInstalled));
      EXPECT_TRUE(warnings_.empty());
    } else {
      const std::string warning = "VC++ x64 installer exit code " + std::string(c.exit_code);
      EXPECT_EQ(sink_.lines, expected({35, warning}));
      EXPECT_EQ(warnings_, std::vector<std::string>{warning});
    }
    EXPECT_FALSE(fs::exists(staged_redist()));
  }
  // Five cases, so five runs, each in its own folder.
  expect_fresh_staging_removed(5);
}

TEST_F(VcRedistStep, UnsignedRedistributableIsRefusedAndDeleted) {
  // The real check: the served file carries no signature at all.
  Status status = run();
  // Refusing the redistributable is only a warning; the step itself still succeeds.
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ(warnings_.size(), 1u);
  const std::string prefix = "VC++ x64 install error: Refused to run " +
                             display(staged_redist()) +
                             ": it has no valid Authenticode signature (HRESULT 0x";
  EXPECT_EQ(warnings_[0].rfind(prefix, 0), 0u) << warnings_[0];
  EXPECT_EQ(sink_.lines, expected({35, warnings_[0]}));
  EXPECT_FALSE(fs::exists(reports_ / "args.bin")) << "the refused file ran";
  EXPECT_FALSE(fs::exists(staged_redist()));
}

TEST_F(VcRedistStep, ProgramThatIsNotTheRedistributableIsRefusedAndDeleted) {
  // Signed as it should be, say, but another program: the probe child
  // without the redistributable's version resource.
  LoopbackServer other{test::ServedFiles{
      {"/vs/17/release/vc_redist.x64.exe", test::read_bytes(test::probe_child_exe())}}};
  seams_.vc_redist_url = other.url("/vs/17/release/vc_redist.x64.exe");
  // The signature seam accepts anything, so it is the product-name check that refuses this file.
  seams_.verify_vc_redist = [](HANDLE, const fs::path&) -> Status { return {}; };

  Status status = run();
  ASSERT_TRUE(status) << status.error();
  const std::string warning = "VC++ x64 install error: Refused to run " + display(staged_redist()) +
                              ": it carries no product name, so it is not the Visual C++ "
                              "redistributable";
  EXPECT_EQ(warnings_, std::vector<std::string>{warning});
  EXPECT_EQ(sink_.lines, expected({35, warning}));
  EXPECT_FALSE(fs::exists(reports_ / "args.bin")) << "the refused file ran";
  expect_fresh_staging_removed(1);
}

// Anyone can make a root certificate and a signer certificate naming
// "Microsoft Corporation" (and add that root to their account's trusted
// roots): only a chain ending in a Microsoft root counts.
TEST_F(VcRedistStep, SignerNamedMicrosoftUnderAnotherRootIsRefused) {
  LoopbackServer other{test::ServedFiles{
      {"/vs/17/release/vc_redist.x64.exe", test::read_bytes(test::signed_by_own_root())}}};
  // No seam replaces the check, so the real signature check runs on a file signed under a root of
  // its own.
  seams_.vc_redist_url = other.url("/vs/17/release/vc_redist.x64.exe");

  Status status = run();
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ(warnings_.size(), 1u);
  const std::string prefix = "VC++ x64 install error: Refused to run " + display(staged_redist()) + ": ";
  // Only the prefix is fixed; the reason after it is not checked here.
  EXPECT_EQ(warnings_[0].rfind(prefix, 0), 0u) << warnings_[0];
  EXPECT_EQ(sink_.lines, expected({35, warnings_[0]}));
  EXPECT_FALSE(fs::exists(reports_ / "args.bin")) << "the refused file ran";
  expect_fresh_staging_removed(1);
}

TEST_F(VcRedistStep, FailedDownloadIsTheOfflineWarning) {
  // A port nothing listens on: the download fails and the step only warns.
  seams_.vc_redist_url = test::refused_url("/vs/17/release/vc_redist.x64.exe");
  Status status = run();
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      warnings_[0],
      std::regex(R"(Offline — skipped VC\+\+ x64 download \(Download failed \(HRESULT 0x[0-9A-F]{8}\)\); VANTIRO runs standalone\.)")))
      << warnings_[0];
  EXPECT_EQ(sink_.lines, expected({35, warnings_[0]}));
  // Nothing ran.
  EXPECT_FALSE(fs::exists(reports_ / "args.bin"));
}

TEST_F(VcRedistStep, UncreatableStagingFolderIsOnlyTheOfflineWarning) {
  test::write_bytes(temp_.path() / L"file", "not a folder");
  ScopedEnv tmp("TMP", display(temp_.path() / L"file" / L"temp"));
  ScopedEnv temp("TEMP", display(temp_.path() / L"file" / L"temp"));
  Status status = run();
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ(warnings_.size(), 1u);
  // The folder failure appears inside the same offline warning, not as an error from the step.
  EXPECT_TRUE(std::regex_match(
      warnings_[0],
      std::regex(R"(Offline — skipped VC\+\+ x64 download \([^()]+ \(os error \d+\)\); VANTIRO runs standalone\.)")))
      << warnings_[0];
  // No request was made: the folder failure happens before the download.
  EXPECT_EQ(server_.requests(), 0);
}

// Elevated, TEMP and TMP may come from the user's HKCU\Environment: the
// installers are staged in the machine's own temporary folder, found from
// the Windows folder, and run with it as their TEMP.
class ElevatedRuntimeStep : public RuntimeStep {
 protected:
  // Runs after the base constructor and overrides the is_elevated it set.
  ElevatedRuntimeStep() { seams_.is_elevated = [] { return true; }; }
  // The machine's temporary folder is shared, so the trace file there is removed after each test.
  ~ElevatedRuntimeStep() override { fs::remove(machine_trace()); }
  fs::path machine_trace() const {
    return machine_temp_folder(system_) / L"VulkanRT_sample_trace.txt";
  }
};

TEST_F(ElevatedRuntimeStep, StagesInTheMachinesTemporaryFolderWhateverTempSays) {
  bundle(sample_vulkan_);
  // No loader under the test's Windows folder: the bundled one runs.
  fs::remove(machine_trace());
  Status status = run();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(sink_.lines, (Lines{kCheckVulkan, kInstallVulkan, kVulkanInstalled, kCheckVc,
                                kVcPresent}));
  ASSERT_EQ(staged_in_.size(), 1u);
  // The installer was staged under the machine's temporary folder, found from the system folders.
  EXPECT_EQ(lower_case(display(staged_in_[0].parent_path())),
            lower_case(display(machine_temp_folder(system_))));
  EXPECT_FALSE(fs::exists(staged_in_[0]));
  EXPECT_TRUE(temp_.staging_folders().empty());
  // The installer's TEMP was the machine's folder, not the user's.
  EXPECT_FALSE(fs::exists(vulkan_trace()));
  // The trace appeared in the machine's folder, which shows that the installer's TEMP pointed
  // there.
  ASSERT_TRUE(fs::exists(machine_trace()));
  const std::string bytes = test::read_bytes(machine_trace());
  EXPECT_EQ(narrow(std::wstring_view(reinterpret_cast<const wchar_t*>(bytes.data()),
                                     bytes.size() / sizeof(wchar_t))),
            "\"" + display(staged_vulkan()) + "\" /S\r\n");
}

TEST_F(ElevatedRuntimeStep, AnUnusableUserTempDoesNotMatter) {
  bundle(sample_vulkan_);
  // No loader under the test's Windows folder: the bundled one runs.
  test::write_bytes(temp_.path() / L"file", "not a folder");
  // The user's TMP and TEMP are unusable, yet staging when elevated uses the machine's folder, so
  // no warning appears.
  ScopedEnv tmp("TMP", display(temp_.path() / L"file" / L"temp"));
  ScopedEnv temp("TEMP", display(temp_.path() / L"file" / L"temp"));
  Status status = run();
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(staged_in_.size(), 1u);
}

}  // namespace
}  // namespace vantiro
