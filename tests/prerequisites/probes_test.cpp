/*
 * Tests the machine probes from install/prerequisites.h against state each test sets up: the
 * Vulkan loader version read from System32\vulkan-1.dll under a test WINDIR, the version rule in
 * vulkan_runtime_good_enough, the GPU name from the display adapter class keys, and the Visual C++
 * runtime flag. Registry values are changed only through SavedMachineValue, so each is put back
 * when its object is destroyed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/text.h"
#include "install/prerequisites.h"
#include "prereq_fixtures.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::SavedMachineValue;
using test::TestWindowsFolder;

TEST(VulkanProbe, ReadsTheLoaderVersionFromTheTestWindowsFolder) {
  struct Case {
    std::string fixture;
    VulkanRuntimeInfo expected;
    bool good_enough;
  };
  // Versions below 1.3 fail the rule. "none" has no version resource and is reported as 1.3.0,
  // which passes.
  const Case cases[] = {
      {"1.2.198.0", {true, 1, 2, 198}, false},
      {"1.3.0.0", {true, 1, 3, 0}, true},
      {"1.4.304.0", {true, 1, 4, 304}, true},
      {"2.0.0.0", {true, 2, 0, 0}, true},
      {"0.9.0.0", {true, 0, 9, 0}, false},
      {"none", {true, 1, 3, 0}, true},  // no version resource: assumed 1.3.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Each case gets a fresh folder, so no loader from an earlier case is left in it.
    TestWindowsFolder windows;
    windows.install_loader(c.fixture);
    const VulkanRuntimeInfo info = detect_vulkan_runtime();
    EXPECT_EQ(info.found, c.expected.found);
    EXPECT_EQ(info.major, c.expected.major);
    EXPECT_EQ(info.minor, c.expected.minor);
    EXPECT_EQ(info.patch, c.expected.patch);
    // With force false, only the version decides the answer.
    EXPECT_EQ(vulkan_runtime_good_enough(info, false), c.good_enough);
  }
}

TEST(VulkanProbe, MissingLoaderIsNotFound) {
  TestWindowsFolder windows;
  const VulkanRuntimeInfo info = detect_vulkan_runtime();
  EXPECT_FALSE(info.found);
  // A loader that is not found reports a version of 0.0.0.
  EXPECT_EQ(info.major, 0);
  EXPECT_EQ(info.minor, 0);
  EXPECT_EQ(info.patch, 0);
}

TEST(VulkanProbe, FolderOrUnreadableFileAtTheLoaderPathCountsAsAssumedVersion) {
  {
    TestWindowsFolder windows;
    // A folder named vulkan-1.dll exists but has no version to read, so it counts as found at the
    // assumed 1.3.
    fs::create_directory(windows.system32() / L"vulkan-1.dll");
    const VulkanRuntimeInfo info = detect_vulkan_runtime();
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 3);
  }
  {
    TestWindowsFolder windows;
    // Bytes that are not a module also give the assumed 1.3.0 rather than "not found".
    test::write_bytes(windows.system32() / L"vulkan-1.dll", "not a module");
    const VulkanRuntimeInfo info = detect_vulkan_runtime();
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 3);
    EXPECT_EQ(info.patch, 0);
  }
}

TEST(VulkanProbe, WithoutWindirLooksUnderCWindows) {
  // With WINDIR unset, the probe must fall back to C:\Windows. The test compares against what is
  // really there, so it holds whether or not a loader is installed.
  test::ScopedEnv no_windir("WINDIR", std::nullopt);
  const bool present = fs::exists(L"C:\\Windows\\System32\\vulkan-1.dll");
  EXPECT_EQ(detect_vulkan_runtime().found, present);
}

TEST(VulkanDecision, OnlyOnePointThreeAndLaterPassUnlessForced) {
  struct Case {
    VulkanRuntimeInfo info;
    bool force;
    bool expected;
  };
  // Versions compare by major, then minor: 0.9 fails while 2.0 and 3.1 pass. A loader that is not
  // found always fails, and force makes even 1.4.304 fail, so the installer runs again.
  const Case cases[] = {
      {{false, 0, 0, 0}, false, false}, {{true, 1, 0, 0}, false, false},
      {{true, 1, 2, 198}, false, false}, {{true, 1, 3, 0}, false, true},
      {{true, 1, 4, 304}, false, true}, {{true, 1, 4, 304}, true, false},
      {{true, 2, 0, 0}, false, true},   {{true, 3, 1, 0}, false, true},
      {{true, 0, 9, 0}, false, false},  {{true, 0, 0, 0}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vulkan_runtime_good_enough(c.info, c.force), c.expected)
        << c.info.found << " " << c.info.major << "." << c.info.minor << "." << c.info.patch
        << " force=" << c.force;
  }
}

// The display adapter class keys 0000 to 0004, put back as Wine had them.
class DisplayAdapters : public ::testing::Test {
 protected:
  // Appends a single digit to "000", so instance must be 0 to 4 to give the key names 0000 to
  // 0004.
  static std::wstring key(int instance) {
    return L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}"
           L"\\000" +
           std::to_wstring(instance);
  }
  // Each instance: a name, or absent for a missing value.
  void set(const std::map<int, std::optional<std::wstring>>& adapters) {
    // An empty optional removes the DriverDesc value but leaves its key in place.
    for (const auto& [instance, name] : adapters) {
      if (name) {
        values_[instance]->set_string(*name);
      } else {
        values_[instance]->remove();
      }
    }
  }
  void SetUp() override {
    for (int i = 0; i <= 4; ++i) {
      // Each value is saved here before clear() changes it, so every destructor puts back the
      // machine's own value.
      values_[i] = std::make_unique<SavedMachineValue>(key(i), L"DriverDesc");
    }
    // Every test starts with no DriverDesc value at instances 0000 to 0004.
    clear();
  }
  // No adapter at all; instances a case does not name stay empty.
  void clear() {
    for (auto& value : values_) value->remove();
  }
  // Indexed by instance number, so every map key passed to set() must be 0 to 4.
  std::unique_ptr<SavedMachineValue> values_[5];
};

TEST_F(DisplayAdapters, FirstUsableAdapterWinsExactlyAsStored) {
  struct Case {
    const char* name;
    std::map<int, std::optional<std::wstring>> adapters;
    std::optional<std::string> expected;
  };
  // Basic display and render driver names are skipped whatever their case, as are blank and
  // missing values. The first remaining name is returned exactly as stored, and a name only at
  // 0004 is not found.
  const Case cases[] = {
      {"basic driver then real card",
       {{0, L"Microsoft Basic Display Adapter"}, {1, L"NVIDIA GeForce RTX 4070"}},
       "NVIDIA GeForce RTX 4070"},
      {"basic render driver in capitals is skipped too",
       {{0, L"MICROSOFT BASIC RENDER DRIVER"}, {2, L"Intel(R) UHD Graphics 770"}},
       "Intel(R) UHD Graphics 770"},
      {"blank and missing values are skipped, the name is not trimmed",
       {{0, L"   "}, {1, std::nullopt}, {2, L""}, {3, L"  AMD Radeon RX 7800 XT "}},
       "  AMD Radeon RX 7800 XT "},
      {"a real card at 0004 is never looked at",
       {{0, L"Microsoft Basic Display Adapter"}, {4, L"NVIDIA GeForce RTX 4090"}},
       std::nullopt},
      {"no adapter at all", {}, std::nullopt},
      {"first of two real cards", {{0, L"Ünïcode Grafik"}, {1, L"Second"}}, "Ünïcode Grafik"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without clear(), values set by an earlier case would still be there and could be found
    // first.
    clear();
    set(c.adapters);
    EXPECT_EQ(detect_gpu_name(), c.expected);
  }
}

TEST_F(DisplayAdapters, NonStringDescriptionIsSkipped) {
  // A DWORD at 0000 is not a name, so it is skipped and the string at 0001 is returned.
  values_[0]->set_dword(7);
  values_[1]->set_string(L"Real Card");
  EXPECT_EQ(detect_gpu_name(), std::optional<std::string>("Real Card"));
}

TEST(VcRuntimeProbe, OnlyADwordOfOneCounts) {
  {
    // The flag starts removed.
    test::VcRuntimeFlag flag(false);
    EXPECT_FALSE(vc_runtime_installed());
    flag.value().set_dword(1);
    EXPECT_TRUE(vc_runtime_installed());
    flag.value().set_dword(0);
    EXPECT_FALSE(vc_runtime_installed());
    flag.value().set_dword(2);
    EXPECT_FALSE(vc_runtime_installed());
    // The string "1" does not count; only a REG_DWORD of exactly 1 does.
    flag.value().set_string(L"1");
    EXPECT_FALSE(vc_runtime_installed());
  }
  {
    test::VcRuntimeFlag flag(false);
    // remove_key deletes the key only if this fixture created it. If the key already existed, the
    // value is still gone, since the flag was constructed as not installed.
    flag.value().remove_key();
    EXPECT_FALSE(vc_runtime_installed());
  }
}

}  // namespace
}  // namespace vantiro
