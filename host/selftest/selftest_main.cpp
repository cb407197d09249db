// The self-test: the real host, the real built interface, a real window
// (under xvfb-run), and a local HTTPS server made for this run. Prints one
// line per check and ends with "N passed, N failed".
#include <dirent.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include "app/host_app.h"
#include "bridge/plugin.h"
#include "config/app_config.h"
#include "selftest_script.h"
#include "testing/https_test_server.h"

namespace {

// One line of the final output. `detail` may be empty; otherwise it is printed in brackets after
// the name, for a pass as well as for a failure.
struct Result {
  std::string name;
  bool ok;
  std::string detail;
};

// What the run has gathered, shared by the plugin, the host's hooks and main(). `mutex` guards all
// the other fields while the host runs; main() prints `list` without it at the end.
struct Results {
  std::mutex mutex;
  std::vector<Result> list;
  // Set only by the "exit" command. If it is still false once the host has returned, the script
  // did not reach its end and main() adds a failed check.
  bool finished = false;
  // Addresses the host handed to its opener seam (this build's test hook).
  std::vector<std::string> opened;
  // Bytes of the answers handed to the page apart from their answers.
  std::size_t handed_bytes = 0;
  // Print dialogs asked for.
  int prints = 0;
  // Takes the lock itself, and std::mutex is not recursive, so code that already holds `mutex`
  // must push to `list` directly.
  void add(Result r) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(r));
  }
};

// A real mouse click at (x, y) of the main window's web view: input from
// the display, so the page sees a user gesture.
bool click_at(int x, int y) {
  // The caller owns the returned list but not the windows in it, so only the list is freed. The
  // search stops at the first visible window that has a child, which is taken to be the web view.
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* view = nullptr;
  for (GList* item = windows; item != nullptr && view == nullptr; item = item->next) {
    auto* window = GTK_WIDGET(item->data);
    if (gtk_widget_get_visible(window) && GTK_IS_BIN(window))
      view = gtk_bin_get_child(GTK_BIN(window));
  }
  g_list_free(windows);
  // A widget has no GdkWindow until it is realized, and without one there is nothing to aim the
  // event at.
  if (view == nullptr || gtk_widget_get_window(view) == nullptr) return false;
  GdkWindow* target = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
  // The page sees a click only after both a press and a release at the same place.
  for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free() drops a reference to the event's window, so the event needs one of its own;
    // without g_object_ref() each click would release a reference held elsewhere.
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.send_event = FALSE;
    event->button.time = GDK_CURRENT_TIME;
    // The coordinates are relative to the view's own window. The script passes 30, 30 to hit a 120
    // x 60 button fixed at the page's top left corner.
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    // An event built by hand has no input device, so the seat's pointer is set as its source.
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_widget_event(view, event);
    gdk_event_free(event);
  }
  return true;
}

// Runs this program as a second start with `arguments`; its exit status, or
// -1 when it had to be stopped (it opened a window instead of handing over).
int run_second_instance(const std::string& name, const std::vector<std::string>& arguments) {
  const pid_t child = fork();
  if (child == 0) {
    // The first word becomes argv[0]. The next two are what main() looks for as argv[1] and
    // argv[2], and `arguments` arrive from argv[3] on.
    std::vector<std::string> words = {"/proc/self/exe", "--second-instance", name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // execv() wants a null-terminated array of pointers. They point into `words`, which must
    // therefore not change or go away before the call.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    // Reached only when execv() fails. _exit() skips the exit handlers and buffered output copied
    // from the parent, and 127 then shows up as the child's status.
    _exit(127);
  }
  // The negative results cannot be confused with an exit status, which is 0 to 255: -2 means that
  // fork failed, -3 that a signal ended the child, -1 that it ran out of time.
  if (child < 0) return -2;
  int status = 0;
  // Polls 150 times with pauses of 100 ms, so the child gets about 15 seconds.
  for (int i = 0; i < 150; ++i) {
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(child, SIGKILL);
  // SIGKILL cannot be ignored, so this blocking wait ends, and it reaps the child so that no
  // zombie stays behind.
  waitpid(child, &status, 0);
  return -1;
}

// "plugin:selftest|report", "opened", "click", "second_instance" and the
// test-only exit command "plugin:selftest|exit".
class SelftestPlugin final : public corvane::bridge::Plugin {
 public:
  // Only a reference to `results` is kept, so it must outlive the plugin; main() declares it
  // outside the block that runs the host.
  SelftestPlugin(Results& results, std::function<void()> quit, std::string instance_name)
      : results_(results), quit_(std::move(quit)), instance_name_(std::move(instance_name)) {}
  // Destroying a thread that is still joinable ends the program. The join can last as long as
  // run_second_instance() waits, about 15 seconds.
  ~SelftestPlugin() override {
    for (auto& worker : workers_) worker.join();
  }
  std::string_view name() const override { return "selftest"; }
  // Carries out one command of the page's script and answers it through `reply`. The commands
  // either add to the shared results, read them back, or act on the host from outside the page.
  void handle(std::string_view command, const corvane::bridge::Invocation& call,
              corvane::bridge::Responder reply) override {
    if (command == "report") {
      // A missing `ok`, or one that is not a boolean, counts as a failed check.
      const auto* ok = call.find("ok");
      results_.add({call.string_arg("name"), ok != nullptr && ok->is_boolean() && ok->get<bool>(),
                    call.find("detail") ? call.string_arg("detail") : ""});
      reply.resolve();
    } else if (command == "bytes") {  // `size` bytes: (i * 7 + size) & 0xff
      // The unsigned test also refuses negative numbers and fractions. The limit of 64 MiB is
      // checked before the memory is allocated.
      const auto* size = call.find("size");
      if (size == nullptr || !size->is_number_unsigned() || size->get<std::size_t>() > (64u << 20))
        return reply.reject("bytes wants a size");
      corvane::bridge::Bytes bytes(size->get<std::size_t>());
      // The script computes the same pattern to compare. Adding the size makes answers of
      // different lengths differ from the start: for 1000 bytes, byte 0 is 1000 & 0xff = 232 and
      // byte 1 is 239.
      for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + bytes.size()) & 0xff);
      reply.resolve_bytes(std::move(bytes));
    } else if (command == "handed") {
      // This is a running total for the whole run, so the script reads it before and after and
      // uses the difference.
      std::lock_guard lock(results_.mutex);
      reply.resolve(results_.handed_bytes);
    } else if (command == "prints") {
      // Also a running total; the script waits for it to rise above the value it read first.
      std::lock_guard lock(results_.mutex);
      reply.resolve(results_.prints);
    } else if (command == "opened") {
      std::lock_guard lock(results_.mutex);
      reply.resolve(nlohmann::json(results_.opened));
    } else if (command == "click") {
      const auto* x = call.find("x");
      const auto* y = call.find("y");
      if (x == nullptr || y == nullptr || !click_at(x->get<int>(), y->get<int>()))
        return reply.reject("cannot click");
      reply.resolve();
    } else if (command == "second_instance") {
      std::vector<std::string> arguments;
      if (const auto* list = call.find("args")) arguments = list->get<std::vector<std::string>>();
      // The wait for the other process can take seconds, so it happens on a thread and the page is
      // answered after handle() has returned. Name, arguments and reply are captured by copy, so
      // the thread refers to nothing in the plugin.
      workers_.emplace_back([name = instance_name_, arguments, reply] {
        reply.resolve(nlohmann::json{{"status", run_second_instance(name, arguments)}});
      });
    } else if (command == "exit") {
      {
        // The flag is set before quit_(), because main() reads it as soon as the host has
        // returned. The inner block releases the lock before the answer and the quit.
        std::lock_guard lock(results_.mutex);
        results_.finished = true;
      }
      reply.resolve();
      quit_();
    } else {
      reply.reject("unknown self-test command");
    }
  }

 private:
  Results& results_;
  std::function<void()> quit_;
  std::string instance_name_;
  // Grows by one thread for each "second_instance" command; the destructor joins them all.
  std::vector<std::thread> workers_;
};

// EVP_EncodeBlock() writes 4 characters for every 3 bytes begun, and a closing NUL, hence the + 1.
// For 42 bytes the buffer is 4 * 14 + 1 = 57 long.
std::string base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // The returned count leaves out the NUL, so this cuts it off: 57 becomes 56. Empty text gives an
  // empty string.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A release-signing public key of this run only (in the build setting's
// form), so the interface's update check goes as far as the network.
std::string throwaway_update_key() {
  // Two letters and 40 random bytes make 42 bytes, which encode to 56 characters without padding.
  // That line goes below a comment line, and the whole text is encoded once more. The key is plain
  // random data, so no signing key belongs to it.
  std::string raw = "Ed";
  unsigned char random[40];
  RAND_bytes(random, sizeof random);
  raw.append(reinterpret_cast<const char*>(random), sizeof random);
  return base64("untrusted comment: minisign public key of a self-test run\n" + base64(raw) + "\n");
}

// Child processes of this one whose name starts with `prefix`.
int children_named(const std::string& prefix) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  const auto self = std::to_string(getpid());
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    // Processes are the entries of /proc whose names are all digits; the rest are skipped.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end between the listing and this read. The line is then empty, has no bracket
    // and is skipped below.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('(');
    // The line reads "pid (name) state ppid ...", and the name may itself hold spaces and
    // brackets, so the last ")" is the one that closes it. In "41 (a) b) S 7" the name is "a) b".
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    std::string state, ppid;
    // Skips the bracket and the space after it, so the first two words left are the state and the
    // parent's id.
    std::istringstream rest(line.substr(close + 2));
    rest >> state >> ppid;
    // Counts direct children only. State Z is a process that has ended but was not yet reaped, so
    // it does not count as running.
    if (ppid == self && state != "Z" && name.starts_with(prefix)) ++count;
  }
  closedir(proc);
  return count;
}

}  // namespace

// Plays two parts. Started with "--second-instance" it is just another start of the host under the
// given instance name and returns that host's status; otherwise it runs the whole self-test, and
// run_second_instance() starts the first part from there.
int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (argc >= 3 && std::string(argv[1]) == "--second-instance") {
    // A later start of the program, as the desktop would make it.
    corvane::app::HostHooks hooks;
    // The name is the one the running self-test host uses, which is how this start finds it and
    // hands its arguments over.
    hooks.instance_name = argv[2];
    std::string error;
    const int status = corvane::app::run_host(corvane::config::build_app_config(),
                                              std::vector<std::string>(argv + 3, argv + argc),
                                              std::move(hooks), error);
    curl_global_cleanup();
    return status;
  }
  // Declared outside the block below, because the hooks and the plugin refer to it and it is
  // printed after the host and the server are gone.
  Results results;
  // The process id and a random number keep this run's instance apart from other runs on the same
  // desktop, which could otherwise take each other's arguments.
  const std::string instance_name =
      "corvane-selftest/" + std::to_string(getpid()) + "/" + std::to_string(std::random_device{}());
  int status = 0;
  {
    corvane::testing::HttpsTestServer server;
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server.server().Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello", 302);
    });
    server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "application/octet-stream");
    });
    // Atomic because the HTTP server may run handlers on several threads at once.
    std::atomic<int> manifest_requests{0};
    server.server().Get("/download/latest.json",
                        [&manifest_requests](const httplib::Request&, httplib::Response& res) {
                          ++manifest_requests;
                          // The check only needs the request to arrive, so no release is offered
                          // and the answer is 404.
                          res.status = 404;
                        });
    server.server().Get("/selftest/manifest-requests",
                        [&manifest_requests](const httplib::Request&, httplib::Response& res) {
                          res.set_content(std::to_string(manifest_requests.load()), "text/plain");
                        });
    // The sign-in endpoints, enough for the interface's own sign-in flow to
    // run through hostFetch: a form POST, a redirect whose final address
    // carries the code, and the code's exchange (refused here).
    std::mutex signin_mutex;
    // Starts as an object so that it reads as {} before any sign-in. The script polls it and looks
    // up `token` at once, which would throw on a JSON null.
    nlohmann::json signin = nlohmann::json::object();
    server.server().Post(
        "/oauth/authorize", [&](const httplib::Request& req, httplib::Response& res) {
          {
            std::lock_guard lock(signin_mutex);
            // Keeps what the script later verifies: that the body was sent as a form, that the
            // typed user name arrived, and which challenge method was named.
            signin["authorize"] = {{"contentType", req.get_header_value("Content-Type")},
                                   {"username", req.get_param_value("username")},
                                   {"method", req.get_param_value("code_challenge_method")}};
          }
          // The state goes back unchanged, as OAuth requires. The code is a fixed text, so its
          // return at /oauth/token shows that the interface read it from the final address.
          res.set_redirect(
              "/auth/callback?code=selftest-code&state=" + req.get_param_value("state"), 302);
        });
    server.server().Get("/auth/callback", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!doctype html><title>corvane</title>", "text/html");
    });
    server.server().Post("/oauth/token", [&](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(signin_mutex);
        // Of the verifier only its presence is noted. The `token` entry also tells the polling
        // script that the flow has got this far.
        signin["token"] = {{"code", req.get_param_value("code")},
                           {"verifier", !req.get_param_value("code_verifier").empty()}};
      }
      res.status = 400;
      res.set_content(R"({"error":"invalid_grant"})", "application/json");
    });
    server.server().Get("/selftest/signin", [&](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(signin_mutex);
      res.set_content(signin.dump(), "application/json");
    });
    // The routes are registered before this, and the base URL is read after it.
    server.start();

    // Empty until the plugin is created inside run_host(), so the watchdog tests it before calling
    // it.
    std::function<void()> quit;
    corvane::app::HostHooks hooks;
    hooks.server_url = server.base_url();
    // The local server's certificate is not one the system knows, so the host is given it for its
    // HTTPS requests.
    hooks.extra_ca_pem = server.certificate_pem();
    // These are the same eight commands that SelftestPlugin::handle() knows; keep the two lists in
    // step.
    hooks.extra_grants = {"plugin:selftest|report",          "plugin:selftest|exit",
                          "plugin:selftest|opened",          "plugin:selftest|click",
                          "plugin:selftest|second_instance", "plugin:selftest|bytes",
                          "plugin:selftest|handed",          "plugin:selftest|prints"};
    hooks.extra_plugins.push_back(
        [&results, &quit, &instance_name](corvane::bridge::PluginContext& context) {
          quit = context.quit;
          return std::make_unique<SelftestPlugin>(results, context.quit, instance_name);
        });
    hooks.instance_name = instance_name;
    // The opener seam records instead of starting a browser.
    hooks.opener = [&results](const std::string& url, std::string&) {
      std::lock_guard lock(results.mutex);
      results.opened.push_back(url);
      return true;
    };
    hooks.on_page_bytes = [&results](std::size_t bytes) {
      std::lock_guard lock(results.mutex);
      results.handed_bytes += bytes;
    };
    hooks.on_print = [&results] {
      std::lock_guard lock(results.mutex);
      ++results.prints;
    };
    // The checks inside the page come from this script, which ends the host with the "exit"
    // command.
    hooks.page_scripts_at_end.push_back(kSelftestScript);

    // A run that never reports back must still end.
    std::mutex watchdog_mutex;
    std::condition_variable watchdog_wake;
    bool host_done = false;
    std::thread watchdog([&] {
      std::unique_lock lock(watchdog_mutex);
      // wait_for() returns the predicate's value, so it is false only when 60 seconds have passed
      // and the host is still running. quit() then lets run_host() return, and the unset
      // `finished` flag records the timeout.
      if (!watchdog_wake.wait_for(lock, std::chrono::seconds(60), [&] { return host_done; }) &&
          quit) {
        quit();
      }
    });

    std::string error;
    auto config = corvane::config::build_app_config();
    // Replaces the key from the build settings before the host gets the configuration.
    config.updater.public_key = throwaway_update_key();
    // Blocks until the host ends. The script expects this argument as a new message to the same
    // address, with %20 decoded so that the subject is "Hi there".
    status = corvane::app::run_host(config, {"mailto:someone@example.test?subject=Hi%20there"},
                                    std::move(hooks), error);
    {
      // Changed under the watchdog's mutex, so the wake-up cannot fall between its test of the
      // flag and its sleep and get lost.
      std::lock_guard lock(watchdog_mutex);
      host_done = true;
    }
    watchdog_wake.notify_all();
    // The thread uses `quit`, the mutex and the condition variable by reference, so it must end
    // before this block does.
    watchdog.join();
    if (status != 0) std::cerr << "error while running the corvane desktop app: " << error << "\n";
    results.add({"the host starts and its window closes cleanly", status == 0, error});
    {
      // add() would lock the mutex a second time, so the entry is pushed directly.
      std::lock_guard lock(results.mutex);
      if (!results.finished)
        results.list.push_back({"the test script ran to its end", false, "timed out"});
    }
  }

  // The web process ends before the host leaves main(); the network process
  // follows on its own once this process exits and its connection closes.
  int left = 0;
  // Linux cuts process names to 15 characters, which is why the last letter is missing here. Looks
  // up to 100 times, 50 ms apart, so about 5 seconds, and stops at the first count of zero.
  for (int i = 0; i < 100 && (left = children_named("WebKitWebProces")) > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  results.add({"no web process is left behind", left == 0, std::to_string(left) + " left"});

  int passed = 0;
  int failed = 0;
  for (const auto& r : results.list) {
    (r.ok ? passed : failed)++;
    std::cout << (r.ok ? "PASS " : "FAIL ") << r.name
              << (r.detail.empty() ? "" : " (" + r.detail + ")") << "\n";
  }
  std::cout << passed << " passed, " << failed << " failed" << std::endl;
  curl_global_cleanup();
  // Any failed check makes the exit status 1, so a calling script need not read the output.
  return failed == 0 && passed > 0 ? 0 : 1;
}
