// Sample stand-in for the Vulkan runtime installer. It accepts "/S"
// (silent), installs nothing, appends one line with its arguments to
// "VulkanRT_sample_trace.txt" in the user's temporary folder so tests can
// see that it ran, and exits 0. VANTIRO_SAMPLE_VULKANRT_EXIT, when set,
// chooses another exit code.
#include <windows.h>

#include <cstdlib>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH) {
    const std::wstring trace = std::wstring(temp) + L"VulkanRT_sample_trace.txt";
    HANDLE file = CreateFileW(trace.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      std::wstring line = GetCommandLineW();
      line += L"\r\n";
      DWORD written = 0;
      WriteFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written,
                nullptr);
      CloseHandle(file);
    }
  }
  wchar_t code[32];
  const DWORD m = GetEnvironmentVariableW(L"VANTIRO_SAMPLE_VULKANRT_EXIT", code, 32);
  if (m > 0 && m < 32) return static_cast<int>(std::wcstol(code, nullptr, 10));
  return 0;
}
