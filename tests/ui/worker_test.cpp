// The worker machinery on its own: events cross from a worker thread to a
// window in order, each announced by a message, and the install and
// uninstall workers end every run with exactly one final event.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/text.h"
#include "support/install_sandbox.h"
#include "support/test_support.h"
#include "ui/install_worker.h"
#include "ui/uninstall_worker.h"
#include "ui/worker.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The message the test queue announces its events with; numbers from WM_APP up are the
// application's own, so the system never sends one of these by itself.
constexpr UINT TEST_EVENT = WM_APP + 40;

// The final event of the sequence test, carrying the id of the thread the sequence ran on so the
// test can tell it apart from its own thread.
struct TestDone {
  DWORD thread;
};
using TestEvent = std::variant<ProgressEvent, TestDone>;

// A message-only window on the test thread that takes the queue's events on
// each notification, as the windows do.
template <class Event>
class Receiver {
 public:
  // The queue is held by reference and must outlive the receiver, since every notification takes
  // from it.
  explicit Receiver(EventQueue<Event>& queue) : queue_(queue) {
    // One class per kind of event, each with its own procedure.
    const std::wstring class_name =
        L"VANTIRO_TEST_RECEIVER_" + std::to_wstring(reinterpret_cast<std::uintptr_t>(&procedure));
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name.c_str();
    // The result is not checked: a second receiver of the same event type finds its class already
    // registered, and CreateWindowExW then uses that class.
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, class_name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    // The pointer is stored only after CreateWindowExW returns, so messages sent during creation
    // find no user data and go to DefWindowProcW in `procedure`.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // The class stays registered for later receivers; events posted to the destroyed window's handle
  // are never delivered to it, which the gone-window test relies on.
  ~Receiver() { DestroyWindow(window_); }

  HWND window() const { return window_; }

  // Pumps messages until `done` holds for the events received so far.
  bool pump_until(const std::function<bool(const std::vector<Event>&)>& done,
                  std::chrono::milliseconds limit = 120s) {
    // The deadline is checked only after `done` fails, so a condition that already holds returns
    // true without pumping, and a timeout returns false.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done(events)) {
      if (std::chrono::steady_clock::now() > until) return false;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      // A short pause between rounds so the loop does not spin while the worker is still
      // producing.
      Sleep(5);
    }
    return true;
  }

  // `events` keeps arrival order. `notifications` counts announcements. `empty_takes` counts
  // announcements whose events an earlier take had already collected.
  std::vector<Event> events;
  int notifications = 0;
  int empty_takes = 0;

 private:
  // One announcement takes everything queued, so a single notification may deliver several events
  // and later ones find the queue empty. Any other message, or one arriving before the user data
  // is set, goes to the default procedure.
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Receiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == self->queue_.message()) {
      ++self->notifications;
      std::vector<Event> taken = self->queue_.take_all();
      if (taken.empty()) ++self->empty_takes;
      for (Event& event : taken) self->events.push_back(std::move(event));
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  EventQueue<Event>& queue_;
  HWND window_ = nullptr;
};

TEST(SequenceWorker, EventsArriveInOrderEachAnnouncedWithTheLastOneFinal) {
  EventQueue<TestEvent> queue(TEST_EVENT);
  Receiver<TestEvent> receiver(queue);
  constexpr int LINES = 500;
  // Each report becomes a ProgressEvent on the worker's thread, and the lambda's return value
  // becomes the last event. Percents run 0 to 100 and repeat, for example i = 205 gives 205 % 101
  // = 4.
  ASSERT_TRUE(start_sequence_worker<TestEvent>(queue, receiver.window(), [](ProgressSink& sink) -> TestEvent {
    for (int i = 0; i < LINES; ++i) sink.report(i % 101, "line " + std::to_string(i));
    // A negative percent, checked below to arrive as 0.
    sink.report(-3, "below zero");
    return TestDone{GetCurrentThreadId()};
  }));
  ASSERT_TRUE(receiver.pump_until([](const auto& events) {
    return !events.empty() && std::holds_alternative<TestDone>(events.back());
  }));
  // Every event was announced once; a notification may find its event taken
  // by an earlier one.
  EXPECT_TRUE(receiver.pump_until([&](const auto&) { return receiver.notifications == LINES + 2; }, 5s));
  // 500 lines, the below-zero line and the TestDone make LINES + 2 events.
  ASSERT_EQ(receiver.events.size(), static_cast<std::size_t>(LINES + 2));
  for (int i = 0; i < LINES; ++i) {
    const auto& progress = std::get<ProgressEvent>(receiver.events[i]);
    EXPECT_EQ(progress.line, "line " + std::to_string(i));
    EXPECT_EQ(progress.percent, static_cast<std::uint32_t>(i % 101));
  }
  // Index LINES is the below-zero report: -3 must reach the window as 0, not as a wrapped unsigned
  // value.
  EXPECT_EQ(std::get<ProgressEvent>(receiver.events[LINES]).percent, 0u) << "a negative percentage";
  EXPECT_NE(std::get<TestDone>(receiver.events.back()).thread, GetCurrentThreadId())
      << "the sequence runs on a thread of its own";
  // After the final event the queue holds nothing more.
  EXPECT_TRUE(queue.take_all().empty());
}

TEST(EventQueue, AnEventForAWindowThatIsGoneStaysQueued) {
  EventQueue<TestEvent> queue(TEST_EVENT);
  HWND gone = nullptr;
  {
    Receiver<TestEvent> receiver(queue);
    gone = receiver.window();
  }
  // Posting to a destroyed window's handle still queues the event; only the announcement is lost.
  queue.post(gone, ProgressEvent{"late", 5});
  const auto taken = queue.take_all();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(std::get<ProgressEvent>(taken[0]).line, "late");
  queue.post(gone, ProgressEvent{"dropped", 6});
  // clear drops whatever is queued, so the next take_all is empty.
  queue.clear();
  EXPECT_TRUE(queue.take_all().empty());
}

TEST(InstallerState, OneRunAtATimeAndTheLaunchTargetAfterSuccess) {
  // The state is process-wide, so it is reset before use and again at the end to keep other tests
  // from seeing a busy or finished run.
  InstallerState& state = installer_state();
  state.reset();
  EXPECT_FALSE(state.busy());
  EXPECT_TRUE(state.try_start());
  EXPECT_FALSE(state.try_start()) << "a second start while busy";
  // cancel_start gives the claim back without finishing, so the next try_start succeeds.
  state.cancel_start();
  EXPECT_TRUE(state.try_start());
  // A run that ends with no path leaves no launch target. One that ends with a path stores it
  // until the next reset.
  state.finish(std::nullopt);
  EXPECT_FALSE(state.busy());
  EXPECT_FALSE(state.launch_target());
  EXPECT_TRUE(state.try_start());
  state.finish(fs::path(L"C:\\Apps\\VANTIRO\\VANTIRO.exe"));
  EXPECT_FALSE(state.busy());
  EXPECT_EQ(state.launch_target()->wstring(), L"C:\\Apps\\VANTIRO\\VANTIRO.exe");
  state.reset();
  EXPECT_FALSE(state.launch_target());

  // Many threads racing for the start: exactly one wins.
  std::atomic<int> winners{0};
  std::vector<std::thread> racers;
  // Eight threads call try_start with no reset between them, so only the first to claim it may see
  // true.
  for (int i = 0; i < 8; ++i) racers.emplace_back([&] { winners += state.try_start() ? 1 : 0; });
  for (auto& racer : racers) racer.join();
  EXPECT_EQ(winners, 1);
  state.reset();
}

// Any install event other than progress is final, which covers both InstallDone and InstallFailed.
bool is_final(const InstallEvent& event) { return !std::holds_alternative<ProgressEvent>(event); }

TEST(InstallWorker, PostsEveryLineThenDone) {
  test::InstallSandbox box;
  const Bytes container = test::sample_container();
  // The install queue is shared by the whole process, so events left by an earlier test are
  // dropped first.
  install_events().clear();
  Receiver<InstallEvent> receiver(install_events());
  ASSERT_TRUE(start_install_worker(box.files_only_options(), receiver.window(), box.environment(container)));
  ASSERT_TRUE(receiver.pump_until([](const auto& events) { return !events.empty() && is_final(events.back()); }));
  // Let any late notification arrive: nothing follows the final event.
  receiver.pump_until([](const auto&) { return false; }, 300ms);

  const auto& events = receiver.events;
  // At least the first line, the last line and the final event.
  ASSERT_GE(events.size(), 3u);
  const auto& first = std::get<ProgressEvent>(events.front());
  EXPECT_EQ(first.line, "Verifying VANTIRO installation package...");
  EXPECT_EQ(first.percent, 2u);
  // The event just before the final one is the last progress line.
  const auto& last_line = std::get<ProgressEvent>(events[events.size() - 2]);
  EXPECT_EQ(last_line.line, "VANTIRO installation complete!");
  EXPECT_EQ(last_line.percent, 100u);
  ASSERT_TRUE(std::holds_alternative<InstallDone>(events.back()));
  EXPECT_EQ(std::get<InstallDone>(events.back()).result.exe_path, box.install_dir() / L"VANTIRO.exe");
  // Exactly one final event, even after the late pumping above.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), is_final), 1);
  EXPECT_TRUE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
}

TEST(InstallWorker, PostsFailedWithTheSequencesOwnText) {
  test::InstallSandbox box;
  // A container whose application CRC is corrupted makes the sequence fail at its integrity check.
  const Bytes container = test::sample_container({.corrupt_app_crc = true});
  install_events().clear();
  Receiver<InstallEvent> receiver(install_events());
  ASSERT_TRUE(start_install_worker(box.files_only_options(), receiver.window(), box.environment(container)));
  ASSERT_TRUE(receiver.pump_until([](const auto& events) { return !events.empty() && is_final(events.back()); }));
  receiver.pump_until([](const auto&) { return false; }, 300ms);

  ASSERT_TRUE(std::holds_alternative<InstallFailed>(receiver.events.back()));
  const std::string& error = std::get<InstallFailed>(receiver.events.back()).error;
  // rfind at position 0 tests that the error starts with this text; the expected value after "0x"
  // varies.
  EXPECT_EQ(error.rfind("CRC32 integrity check failed for 'VANTIRO.exe': expected 0x", 0), 0u) << error;
  EXPECT_EQ(std::count_if(receiver.events.begin(), receiver.events.end(), is_final), 1);
}

TEST(UninstallerState, OneRunAtATimeAndTheFolderOnceFinished) {
  UninstallerState& state = uninstaller_state();
  state.reset(L"C:\\Apps\\VANTIRO");
  EXPECT_FALSE(state.busy());
  EXPECT_FALSE(state.uninstall_finished());
  // start returns the folder when it claims the run, and an empty optional while another run holds
  // it.
  EXPECT_EQ(state.start(), fs::path(L"C:\\Apps\\VANTIRO"));
  EXPECT_TRUE(state.busy());
  EXPECT_FALSE(state.start()) << "a second start while busy";
  state.cancel_start();
  EXPECT_FALSE(state.finished_install_dir()) << "a start that did not happen finishes nothing";
  EXPECT_TRUE(state.start());
  // finish(false) marks the uninstall finished but gives no finished folder. finish(true) gives
  // the folder until the next reset.
  state.finish(false);
  EXPECT_TRUE(state.uninstall_finished());
  EXPECT_FALSE(state.finished_install_dir()) << "an uninstall that may not remove the folder";
  state.reset(L"C:\\Apps\\VANTIRO");
  EXPECT_TRUE(state.start());
  state.finish(true);
  EXPECT_FALSE(state.busy());
  EXPECT_TRUE(state.uninstall_finished());
  EXPECT_EQ(state.finished_install_dir(), fs::path(L"C:\\Apps\\VANTIRO"));
  // A reset with another folder clears the finished flags and replaces the folder.
  state.reset(L"D:\\Other");
  EXPECT_FALSE(state.uninstall_finished());
  EXPECT_FALSE(state.finished_install_dir());
  EXPECT_EQ(state.install_dir(), fs::path(L"D:\\Other"));

  std::atomic<int> winners{0};
  std::vector<std::thread> racers;
  for (int i = 0; i < 8; ++i) racers.emplace_back([&] { winners += state.start() ? 1 : 0; });
  for (auto& racer : racers) racer.join();
  EXPECT_EQ(winners, 1);
  // An empty path leaves the state idle for other tests.
  state.reset({});
}

TEST(UninstallWorker, PostsEveryLineThenDoneWithTheReport) {
  test::InstallSandbox box;
  InstallOptions installed = box.files_only_options();
  installed.sketchup_versions = {2024};
  test::RecordingSink quiet;
  // The installation is made directly through run_install with a recording sink, so none of its
  // events pass through the uninstall queue.
  ASSERT_TRUE(run_install(installed, quiet, box.environment(test::sample_container())));

  uninstall_events().clear();
  Receiver<UninstallEvent> receiver(uninstall_events());
  // The true asks for the plugins to be removed, which is why the 66% step and the 2024 entry
  // appear.
  ASSERT_TRUE(start_uninstall_worker(UninstallOptions{box.install_dir(), true}, receiver.window()));
  const auto is_done = [](const UninstallEvent& event) { return std::holds_alternative<UninstallDone>(event); };
  ASSERT_TRUE(receiver.pump_until([&](const auto& events) { return !events.empty() && is_done(events.back()); }));
  receiver.pump_until([](const auto&) { return false; }, 300ms);

  // Each progress event is flattened to "percent|line" so the whole sequence can be compared at
  // once.
  std::vector<std::string> lines;
  for (const UninstallEvent& event : receiver.events) {
    if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
      lines.push_back(std::to_string(progress->percent) + "|" + progress->line);
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"10|Closing running VANTIRO instances (if any)...",
                                             "28|Removing Desktop & Start Menu shortcuts...",
                                             "48|Removing Windows registry registrations...",
                                             "66|Removing SketchUp Riva Rare plugins (2021-2026)...",
                                             "86|Removing VANTIRO application files...",
                                             "100|VANTIRO has been uninstalled."}));
  ASSERT_TRUE(is_done(receiver.events.back()));
  EXPECT_EQ(std::count_if(receiver.events.begin(), receiver.events.end(), is_done), 1);
  const UninstallReport& report = std::get<UninstallDone>(receiver.events.back()).report;
  EXPECT_EQ(report.install_dir, box.install_dir());
  // Only 2024 was installed, so only 2024 is reported as removed.
  EXPECT_EQ(report.su_removed, (std::vector<std::uint32_t>{2024}));
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
}

}  // namespace
}  // namespace vantiro
