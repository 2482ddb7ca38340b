// What the downloaded redistributable must be before it runs: signed by
// Microsoft under a Microsoft root, and the Visual C++ redistributable by
// its own version resource, both read through the handle that locks it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/handle.h"
#include "file_system/links.h"
#include "install/prerequisites.h"
#include "prereq_fixtures.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

unique_hfile open_locked(const fs::path& file) {
  return unique_hfile(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(VcRedistProduct, OnlyTheRedistributablesProductNamePasses) {
  test::TempDir dir("product");
  test::write_bytes(dir / "text.exe", "MZ but nothing more");
  test::write_bytes(dir / "empty.exe", "");
  const std::string no_name =
      "it carries no product name, so it is not the Visual C++ redistributable";
  struct Case {
    const char* name;
    fs::path file;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"the stand-in", test::vc_redist_standin(), ""},
      {"no resources at all", test::probe_child_exe(), no_name},
      {"a version block without a product name", test::loader_fixture("1.3.0.0"), no_name},
      {"another product", test::setup_exe(),
       "its product name is 'VANTIRO', not the Visual C++ redistributable (x64)"},
      {"not a program", dir / "text.exe", no_name},
      {"an empty file", dir / "empty.exe", no_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const unique_hfile file = open_locked(c.file);
    ASSERT_TRUE(file);
    const Status checked = verify_vc_redist_product(file.get());
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

TEST(VerifyMicrosoftSignature, RefusesUnsignedFilesAndOtherRoots) {
  {
    const unique_hfile file = open_locked(test::vc_redist_standin());
    const Status checked = verify_microsoft_signature(file.get(), test::vc_redist_standin());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().rfind("it has no valid Authenticode signature (HRESULT 0x", 0), 0u)
        << checked.error();
  }
  const unique_hfile file = open_locked(test::signed_by_own_root());
  ASSERT_TRUE(file);
  const Status checked = verify_microsoft_signature(file.get(), test::signed_by_own_root());
  ASSERT_FALSE(checked);
  // Wine accepts the signature itself whatever its root; Windows refuses
  // it earlier, as untrusted, unless the user added the root.
  if (test::is_wine()) {
    EXPECT_EQ(checked.error(),
              "its certificate chain does not end in a Microsoft root (HRESULT 0x800B0109)");
  }
}

}  // namespace
}  // namespace vantiro
