// Sample stand-in for the VANTIRO renderer: a window that says which
// project it was asked to load, so that a launch after install and a
// double-click on a ".vantiro" file can be seen working. When the variable
// VANTIRO_SAMPLE_TRACE names a file, two lines per start are appended to it:
// the project and the working folder it was started in.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

// Text that window_proc draws on each paint; WinMain sets it before the window exists, so every
// paint sees the final message.
std::wstring g_message;

// Returns the value after the last "--load-project"; the loop stops before the final argument, so
// a trailing "--load-project" with no value gives an empty string. For example, "--load-project a
// --load-project b" gives "b".
std::wstring project_argument() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring project;
  for (int i = 1; argv != nullptr && i + 1 < argc; ++i) {
    if (std::wstring(argv[i]) == L"--load-project") project = argv[i + 1];
  }
  // CommandLineToArgvW returns one allocation, which LocalFree releases.
  if (argv != nullptr) LocalFree(argv);
  return project;
}

void append_trace(const std::wstring& project) {
  wchar_t path[4096];
  const DWORD n = GetEnvironmentVariableW(L"VANTIRO_SAMPLE_TRACE", path, 4096);
  // Zero means the variable is unset, and 4096 or more is the size a longer path would need, so in
  // both cases nothing is traced rather than a cut-off path being used.
  if (n == 0 || n >= 4096) return;
  // OPEN_ALWAYS creates the file when it is missing, and FILE_APPEND_DATA puts each write at the
  // end, so successive starts add up line by line.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  wchar_t folder[4096] = {};
  const DWORD folder_length = GetCurrentDirectoryW(4096, folder);
  // A GetCurrentDirectoryW result of 4096 or more means the folder did not fit; the folder is then
  // written as empty.
  const std::wstring line = L"renderer started project=" + project + L"\nrenderer working folder=" +
                            std::wstring(folder, folder_length < 4096 ? folder_length : 0) + L"\n";
  // The first call only measures the UTF-8 length and the second fills the string; both pass an
  // explicit length, so no NUL is converted or written.
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), size,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT area;
      GetClientRect(window, &area);
      DrawTextW(dc, g_message.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_DESTROY:
      // Makes GetMessageW in WinMain return 0, which ends the loop.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  const std::wstring project = project_argument();
  append_trace(project);
  g_message = L"VANTIRO renderer (sample build)\n\n";
  g_message += project.empty() ? L"No project loaded." : L"Project: " + project;

  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"VANTIRO_SAMPLE_RENDERER";
  RegisterClassW(&wc);
  HWND window = CreateWindowW(wc.lpszClassName, L"VANTIRO", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 520, 260, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  MSG msg;
  // GetMessageW returns -1 on error, so "> 0" leaves the loop on an error as well as on WM_QUIT.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
