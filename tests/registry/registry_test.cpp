/*
 * Checks the registry module against raw reads and writes of HKEY_CURRENT_USER and
 * HKEY_LOCAL_MACHINE made with the helpers from raw_registry.h. Registration tests compare every
 * value against the ordered rows of expected_set, and the failure test relies on that order to
 * check which rows were written before the stop. Read tests write raw values, including mismatched
 * types, overlong data, embedded zeros and missing terminators, under one fresh key per test, then
 * compare what the module's readers return. The remaining tests cover subkey enumeration, key
 * existence and the size estimate.
 */
#include "system/registry/registry.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>

#include "common/handle.h"
#include "common/text.h"
#include "registry/raw_registry.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

using test::dword_value;
using test::key_exists;
using test::raw_value;
using test::RawValue;
using test::sz_units;
using test::sz_value;
using test::value_count;

// Converted with widen so that the wide-character raw API looks at the same paths the module is
// given.
const std::wstring kAppKey = widen(APPLICATION_KEY);
const std::wstring kUninstallKey = widen(UNINSTALL_KEY);
const std::wstring kExtensionKey = widen(EXTENSION_KEY);
const std::wstring kClassKey = widen(CLASS_KEY);

// Every test of the registration set starts and ends without it.
class Registration : public ::testing::Test {
 protected:
  test::ScopedRegistryCleanup uninstall_{HKEY_CURRENT_USER, kUninstallKey};
  test::ScopedRegistryCleanup extension_{HKEY_CURRENT_USER, kExtensionKey};
  test::ScopedRegistryCleanup class_{HKEY_CURRENT_USER, kClassKey};
  test::ScopedRegistryCleanup application_{HKEY_CURRENT_USER, kAppKey};
};

// One expected row; an empty name stands for the key's default value, because raw_value passes
// nullptr for it.
struct ExpectedValue {
  std::wstring key;
  std::wstring name;
  RawValue value;
};

// Row order follows the order the failure test expects register_application to write in: three
// application values, the extension's default, then the class keys and last the uninstall key. For
// install_dir "C:\\VANTIRO" the icon is "\"C:\\VANTIRO\\VANTIRO.exe\",0".
std::vector<ExpectedValue> expected_set(const std::wstring& install_dir,
                                        const std::wstring& export_dir, std::uint32_t size_kb) {
  const std::wstring exe = install_dir + L"\\VANTIRO.exe";
  const std::wstring uninstaller = install_dir + L"\\Uninstall_VANTIRO.exe";
  const std::wstring icon = L"\"" + exe + L"\",0";
  return {
      {kAppKey, L"InstallDir", sz_value(install_dir)},
      {kAppKey, L"ExportDir", sz_value(export_dir)},
      {kAppKey, L"Version", sz_value(L"1.0.0")},
      {kExtensionKey, L"", sz_value(L"VANTIRO.Project")},
      {kClassKey, L"", sz_value(L"VANTIRO 3D Render Project")},
      {kClassKey + L"\\DefaultIcon", L"", sz_value(icon)},
      {kClassKey + L"\\shell\\open\\command", L"",
       sz_value(L"\"" + exe + L"\" --load-project \"%1\"")},
      {kUninstallKey, L"DisplayName", sz_value(L"VANTIRO (Real-Time Architectural Renderer)")},
      {kUninstallKey, L"DisplayVersion", sz_value(L"1.0.0")},
      {kUninstallKey, L"Publisher", sz_value(L"VANTIRO Studio")},
      {kUninstallKey, L"InstallLocation", sz_value(install_dir)},
      {kUninstallKey, L"DisplayIcon", sz_value(icon)},
      {kUninstallKey, L"UninstallString", sz_value(L"\"" + uninstaller + L"\"")},
      {kUninstallKey, L"QuietUninstallString",
       sz_value(L"\"" + uninstaller + L"\" --silent-uninstall --remove-self")},
      {kUninstallKey, L"NoModify", dword_value(1)},
      {kUninstallKey, L"NoRepair", dword_value(1)},
      {kUninstallKey, L"EstimatedSize", dword_value(size_kb)},
  };
}

// Derives the executable and uninstaller paths from install_dir in the same way expected_set does,
// so that the two stay comparable.
Status register_at(const std::wstring& install_dir, const std::wstring& export_dir,
                   std::uint32_t size_kb) {
  return register_application(narrow(install_dir), narrow(install_dir + L"\\VANTIRO.exe"),
                              narrow(export_dir), narrow(install_dir + L"\\Uninstall_VANTIRO.exe"),
                              size_kb);
}

void expect_registration(const std::wstring& install_dir, const std::wstring& export_dir,
                         std::uint32_t size_kb) {
  for (const ExpectedValue& row : expected_set(install_dir, export_dir, size_kb)) {
    // Labels any failed comparison with the key and value name of its row.
    SCOPED_TRACE(narrow(row.key + L" : " + row.name));
    EXPECT_EQ(raw_value(HKEY_CURRENT_USER, row.key, row.name), row.value);
  }
  // Nothing beyond the set lands in these keys.
  EXPECT_EQ(value_count(HKEY_CURRENT_USER, kAppKey), 3u);
  // Each count is the number of rows for that key in expected_set. The class key holds only its
  // default value, because DefaultIcon and the open command live in subkeys.
  EXPECT_EQ(value_count(HKEY_CURRENT_USER, kUninstallKey), 10u);
  EXPECT_EQ(value_count(HKEY_CURRENT_USER, kExtensionKey), 1u);
  EXPECT_EQ(value_count(HKEY_CURRENT_USER, kClassKey), 1u);
}

TEST_F(Registration, WritesTheSixteenValuesWithExactTypesAndData) {
  // Non-ASCII and astral characters prove the UTF-8 -> UTF-16 conversion.
  const std::wstring install_dir = L"C:\\Prögrams\\VANTIRO \u2713 \U0001D11E";
  const std::wstring export_dir = L"D:\\Renders\\Ausgabe";

  const Status result = register_at(install_dir, export_dir, 3072);

  ASSERT_TRUE(result) << result.error();
  expect_registration(install_dir, export_dir, 3072);
}

TEST_F(Registration, SecondRegistrationOverwritesTheFirstInPlace) {
  ASSERT_TRUE(register_at(L"C:\\Old\\VANTIRO", L"C:\\Old\\Exports", 1024));

  const Status result = register_at(L"E:\\New", L"E:\\Exports", 5000);

  ASSERT_TRUE(result) << result.error();
  // The counts checked here also prove that the second call replaced values rather than adding
  // any.
  expect_registration(L"E:\\New", L"E:\\Exports", 5000);
}

// Sets a protected DACL on an existing key: everyone may read it, delete it
// and change its DACL, but not open it for writing.
bool deny_writes(const std::wstring& key) {
  // The key has to exist before a DACL can be set on it.
  if (!test::create_key(HKEY_CURRENT_USER, key)) return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;0x70019;;;WD)",
                                                            SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  // Frees the descriptor on every return after it was allocated, including when opening the key
  // fails.
  scope_exit free_descriptor([&] { LocalFree(descriptor); });
  unique_hkey handle;
  // Only WRITE_DAC is requested, the single right RegSetKeySecurity needs to replace the DACL.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, WRITE_DAC, handle.put()) != ERROR_SUCCESS) {
    return false;
  }
  return RegSetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
}

// Gives the key an unrestricted DACL again so that it can be deleted.
void allow_everything(const std::wstring& key) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    // Failures are ignored, since this runs only as cleanup.
    return;
  }
  scope_exit free_descriptor([&] { LocalFree(descriptor); });
  unique_hkey handle;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, WRITE_DAC, handle.put()) == ERROR_SUCCESS) {
    RegSetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, descriptor);
  }
}

TEST_F(Registration, StopsAtTheClassKeyWhenItCannotBeCreated) {
  // Declared before the lock is applied, so the DACL is restored even when an ASSERT below returns
  // early. It runs when the test body ends, before the fixture's cleanup members are destroyed, so
  // the class key can be deleted by then.
  scope_exit unlock([] { allow_everything(kClassKey); });
  ASSERT_TRUE(deny_writes(kClassKey));
  {
    // The fixture only holds if the registry really refuses the write access.
    unique_hkey probe;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kClassKey.c_str(), 0, KEY_WRITE, probe.put()),
              ERROR_ACCESS_DENIED);
  }

  const Status result = register_at(L"C:\\VANTIRO", L"C:\\Exports", 2048);

  ASSERT_FALSE(result);
  // Code 5 is the ERROR_ACCESS_DENIED that the probe above confirmed.
  EXPECT_EQ(result.error(), "Registry create failed for Software\\Classes\\VANTIRO.Project (code 5)");
  // Rows 1 to 4 stay, nothing from row 5 on exists.
  const auto rows = expected_set(L"C:\\VANTIRO", L"C:\\Exports", 2048);
  // Indices 0 to 3 cover the three application values and the extension default; index 4 is the
  // class key's default, where writing stopped.
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(raw_value(HKEY_CURRENT_USER, rows[i].key, rows[i].name), rows[i].value);
  }
  // The key exists because deny_writes created it, but it holds no values.
  EXPECT_EQ(value_count(HKEY_CURRENT_USER, kClassKey), 0u);
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kClassKey + L"\\DefaultIcon"));
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kClassKey + L"\\shell"));
  // The uninstall rows come after the class rows, so that key was never created.
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kUninstallKey));
}

TEST_F(Registration, RemoveDeletesTheWholeSetAndToleratesAbsence) {
  ASSERT_TRUE(register_at(L"C:\\VANTIRO", L"C:\\Exports", 1024));

  remove_registrations();

  for (const std::wstring& key : {kUninstallKey, kExtensionKey, kClassKey, kAppKey}) {
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, key)) << narrow(key);
  }
  // The parents of the set are left alone.
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, L"Software\\Classes"));
  EXPECT_TRUE(
      key_exists(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));

  // Removing again with nothing registered must neither fail nor recreate anything.
  remove_registrations();  // nothing registered: nothing happens, nothing fails
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kAppKey));
}

TEST(WriteStringValue, WriteFailureNamesKeyAndValue) {
  // A per-process, per-call name keeps runs and tests from sharing keys.
  const std::wstring key = L"Software\\" + test::unique_key_name(L"write");
  test::ScopedRegistryCleanup cleanup(HKEY_CURRENT_USER, key);
  // Value names are limited to 16,383 characters; the key is still created.
  const std::string long_name(20000, 'n');

  const Status result = write_string_value(narrow(key), long_name, "data");

  ASSERT_FALSE(result);
  // rfind at position 0 tests for a prefix, because the error code after "(code " is left open.
  EXPECT_EQ(result.error().rfind("Registry write failed for " + narrow(key) + "\\" + long_name +
                                     " (code ",
                                 0),
            0u)
      << result.error();
  // The key is created before the value write fails, and it is not removed afterwards.
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, key));
}

TEST(WriteStringValue, EmptyNameWritesTheDefaultValue) {
  const std::wstring key = L"Software\\" + test::unique_key_name(L"default");
  test::ScopedRegistryCleanup cleanup(HKEY_CURRENT_USER, key);

  // "caf\xC3\xA9" is UTF-8 for "café"; it must be stored as UTF-16 with a terminator.
  ASSERT_TRUE(write_string_value(narrow(key), "", "caf\xC3\xA9"));

  EXPECT_EQ(raw_value(HKEY_CURRENT_USER, key, L""), sz_value(L"caf\u00E9"));
  // A count of one shows that the empty name went to the default value and nowhere else.
  EXPECT_EQ(value_count(HKEY_CURRENT_USER, key), 1u);
}

// Read-back cases: what is stored, and what the read returns.
struct ReadCase {
  const char* label;
  RawValue stored;
  std::optional<std::string> expected;
};

// Every case is written first as value "v<i>" under one fresh key, and only then read back through
// the given function. set_raw keeps unterminated data exactly as given. A missing value and a
// missing key must both give nullopt.
void run_read_cases(HKEY root, const std::vector<ReadCase>& cases,
                    std::optional<std::string> (*read)(std::string_view, std::string_view)) {
  const std::wstring key = L"Software\\" + test::unique_key_name(L"read");
  test::ScopedRegistryCleanup cleanup(root, key);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::wstring name = L"v" + std::to_wstring(i);
    ASSERT_TRUE(test::set_raw(root, key, name, cases[i].stored)) << cases[i].label;
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(read(narrow(key), "v" + std::to_string(i)), cases[i].expected) << cases[i].label;
  }
  EXPECT_EQ(read(narrow(key), "missing"), std::nullopt);
  EXPECT_EQ(read(narrow(key) + "\\missing", "v0"), std::nullopt);
}

TEST(ReadUserString, ReturnsStringsAndTreatsEverythingElseAsAbsent) {
  // 511 UTF-16 units are read back and 512 are refused, which places the user limit between the
  // two.
  const std::wstring longest(511, L'u');
  run_read_cases(HKEY_CURRENT_USER,
                 {
                     {"plain", sz_value(L"C:\\VANTIRO"), "C:\\VANTIRO"},
                     {"empty", sz_value(L""), ""},
                     {"non-ascii", sz_value(L"Z\u00FCrich \U0001F600"), "Z\xC3\xBCrich \xF0\x9F\x98\x80"},
                     {"unpaired surrogate", sz_value(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
                      "a\xEF\xBF\xBD" "b"},
                     {"number", dword_value(7), std::nullopt},
                     {"511 units", sz_value(longest), std::string(511, 'u')},
                     {"512 units", sz_value(longest + L"u"), std::nullopt},
                     {"embedded zero", sz_units(std::wstring(L"abc\0def\0", 8)), "abc"},
                     {"no terminator", sz_units(L"abc"), "abc"},
                 },
                 read_user_string);
}

TEST(ReadMachineString, HasTheShorterLimit) {
  // The machine limit sits lower: 255 units are read back and 256 give nullopt.
  const std::wstring longest(255, L'm');
  run_read_cases(HKEY_LOCAL_MACHINE,
                 {
                     {"plain", sz_value(L"SketchUp 2024"), "SketchUp 2024"},
                     {"number", dword_value(1), std::nullopt},
                     {"255 units", sz_value(longest), std::string(255, 'm')},
                     {"256 units", sz_value(longest + L"m"), std::nullopt},
                     {"embedded zero", sz_units(std::wstring(L"Sketch\0Up", 10)), "Sketch"},
                 },
                 read_machine_string);
}

TEST(ReadUserString, EmptyNameReadsTheDefaultValue) {
  const std::wstring key = L"Software\\" + test::unique_key_name(L"readdefault");
  test::ScopedRegistryCleanup cleanup(HKEY_CURRENT_USER, key);
  ASSERT_TRUE(test::set_raw(HKEY_CURRENT_USER, key, L"", sz_value(L"the default")));

  EXPECT_EQ(read_user_string(narrow(key), ""), "the default");
}

TEST(EnumMachineSubkeys, ListsImmediateSubkeysOnly) {
  const std::wstring key = L"SOFTWARE\\" + test::unique_key_name(L"enum");
  test::ScopedRegistryCleanup cleanup(HKEY_LOCAL_MACHINE, key);
  // A 255-character subkey name must come back whole.
  const std::wstring long_name(255, L'k');
  for (const std::wstring& sub : {std::wstring(L"beta"), std::wstring(L"Alpha"),
                                  std::wstring(L"\u00C9t\u00E9 2024"), long_name}) {
    ASSERT_TRUE(test::create_key(HKEY_LOCAL_MACHINE, key + L"\\" + sub));
  }
  // The nested key must not appear among the immediate subkeys.
  ASSERT_TRUE(test::create_key(HKEY_LOCAL_MACHINE, key + L"\\beta\\nested"));

  std::vector<std::string> names = enum_machine_subkeys(narrow(key));

  // Sorting makes the check independent of enumeration order. Byte order puts "Alpha" (0x41)
  // before "beta" (0x62), the 'k' name (0x6B) next, and the UTF-8 name, which starts with 0xC3,
  // last.
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {"Alpha", "beta", std::string(255, 'k'),
                                             "\xC3\x89t\xC3\xA9 2024"};
  EXPECT_EQ(names, expected);
  // A key without subkeys and a missing key both give an empty list.
  EXPECT_TRUE(enum_machine_subkeys(narrow(key) + "\\Alpha").empty());
  EXPECT_TRUE(enum_machine_subkeys(narrow(key) + "\\missing").empty());
}

TEST(MachineKeyExists, OpensOnlyExistingKeys) {
  const std::wstring key = L"SOFTWARE\\" + test::unique_key_name(L"exists");
  test::ScopedRegistryCleanup cleanup(HKEY_LOCAL_MACHINE, key);
  // Checked before creation, so a true result cannot come from a leftover key.
  EXPECT_FALSE(machine_key_exists(narrow(key)));
  ASSERT_TRUE(test::create_key(HKEY_LOCAL_MACHINE, key));
  EXPECT_TRUE(machine_key_exists(narrow(key)));
}

TEST(EstimatedSize, IsKibibytesRoundedDownWithAFloorOf1024) {
  // Expected result is bytes / 1024 rounded down, but at least 1024. For example, 1049599 / 1024
  // is about 1024.999 and gives 1024, while 1049600 is exactly 1025 × 1024. The last case is 2^42
  // − 1, whose quotient is exactly 0xFFFFFFFF, the largest 32-bit result.
  const struct {
    std::uint64_t bytes;
    std::uint32_t kb;
  } cases[] = {
      {0, 1024},       {500, 1024},     {1048576, 1024},    {1049599, 1024},
      {1049600, 1025}, {3145728, 3072}, {4398046511103ull, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(estimated_size_kb_for(c.bytes), c.kb) << c.bytes;
  }
}

}  // namespace
}  // namespace vantiro
