#include "common/process_policy.h"

#include <windows.h>

namespace vantiro {

void apply_process_policies() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

  PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY redirection{};
  redirection.EnforceRedirectionTrust = 1;
  // Refused (ERROR_INVALID_PARAMETER) before the policy existed; nothing
  // else changes then, so the result does not matter.
  (void)SetProcessMitigationPolicy(ProcessRedirectionTrustPolicy, &redirection,
                                   sizeof redirection);
}

}  // namespace vantiro
