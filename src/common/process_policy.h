// What the setup program asks of Windows for itself before anything else
// runs. It is started from download folders and may run elevated, while
// the unelevated user (and any program of theirs) can write to its folder,
// the temporary folder and the profile.
#pragma once

namespace vantiro {

// Every later DLL load (and the dependencies of system DLLs) searches
// System32 only, never the program's own folder or the current folder.
// Where Windows offers it, links (junctions, symbolic links) that a
// non-administrator created are not followed when this process opens a
// path (the redirection-trust mitigation); an older Windows that does not
// know the policy simply keeps its behaviour. Call first thing at start.
void apply_process_policies();

}  // namespace vantiro
