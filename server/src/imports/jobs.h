#pragma once

// Mail imports run on their own threads, one at a time per user, so a long
// copy never holds up the server's other work. The status of each user's
// last import stays readable until the next one starts.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/app.h"
#include "imports/imap_import.h"

namespace workspace::imports {

enum class JobState { running, done, failed, cancelled };

struct JobStatus {
  JobState state = JobState::running;
  ImportCounts counts;
  std::string detail;            // why it failed or stopped
  bool sign_in_refused = false;  // failed on the name or password the user gave
};

class ImportJobs {
 public:
  explicit ImportJobs(App& app) : app_(app) {}
  ~ImportJobs();  // cancels what runs and waits for it

  // Starts an import into the user's account; nothing when one is running.
  // The password lives only in the job and is wiped when it ends.
  bool start(const std::string& user_id, ImapTarget target);
  // Waits until the user's import has ended and returns how it ended.
  JobStatus wait(const std::string& user_id);
  std::optional<JobStatus> status(const std::string& user_id);
  // Asks the running import to stop; false when none runs.
  bool cancel(const std::string& user_id);

 private:
  struct Job {
    std::mutex mutex;
    std::condition_variable ended;
    JobStatus status;
    Cancellation cancel;
    std::thread thread;
  };
  void run(std::shared_ptr<Job> job, std::string user_id, ImapTarget target);

  App& app_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;  // by user
};

ImportJobs& jobs(App& app);

}  // namespace workspace::imports
