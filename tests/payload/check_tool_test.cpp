// The build step that checks a ready container (VANTIRO_PAYLOAD) before it
// is linked in: a whole container passes, a truncated or damaged one fails
// the step with the reader's text.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "support/container_builder.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

test::ProcessResult check(const fs::path& container) {
  return test::run_process(test::build_dir() / L"vantiro_check_payload.exe", {display(container)});
}

TEST(PayloadBuildCheck, PassesAWholeContainerAndFailsATruncatedOrDamagedOne) {
  test::TempDir temp("check");
  const Bytes original(300000, 'r');
  const Bytes container = test::ContainerBuilder()
                              .add("VANTIRO.exe", original, true)
                              .add("VANTIRO_RivaRare.rbz", test::to_bytes("PK archive"))
                              .finish();
  const fs::path whole = temp / "whole.bin";
  test::write_bytes(whole, std::string(container.begin(), container.end()));
  const test::ProcessResult passed = check(whole);
  EXPECT_EQ(passed.exit_code, 0) << passed.err;
  EXPECT_NE(passed.out.find("Embedded payload verified (2 entries):"), std::string::npos) << passed.out;

  struct Case {
    const char* label;
    Bytes bytes;
    const char* text;
  };
  Bytes truncated(container.begin(), container.end() - 5);
  Bytes damaged = container;
  damaged[60] ^= 0x5A;  // inside the renderer's zlib stream
  const Case cases[] = {
      {"truncated", truncated, "Payload container is truncated"},
      {"damaged", damaged, "'VANTIRO.exe'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = temp / (std::string(c.label) + ".bin");
    test::write_bytes(file, std::string(c.bytes.begin(), c.bytes.end()));
    const test::ProcessResult failed = check(file);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err.rfind("Payload check failed: ", 0), 0u) << failed.err;
    EXPECT_NE(failed.err.find(c.text), std::string::npos) << failed.err;
  }
}

}  // namespace
}  // namespace vantiro
