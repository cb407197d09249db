/*
 * Keeps one job per user and runs each import on a thread of its own. start files the job and
 * launches run, which writes counts and the final state into the job's status; wait, status and
 * cancel find the same job by user. Where both locks are held, the map's mutex is taken before the
 * job's. run must never take the map's mutex, because start joins a finished thread while holding
 * it.
 */
#include "imports/jobs.h"

#include <curl/curl.h>
#include <sodium.h>

#include "mail/service.h"

namespace workspace::imports {

namespace {
// clear() alone would leave the characters in the buffer, and a plain memset may be optimised
// away; sodium_memzero is not.
void wipe(std::string& secret) {
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
  secret.clear();
}
}  // namespace

ImportJobs& jobs(App& app) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // Made first: a service's maker must not ask for another service.
  mail::service(app);
  return app.service<ImportJobs>([&] { return std::make_shared<ImportJobs>(app); });
}

ImportJobs::~ImportJobs() {
  std::map<std::string, std::shared_ptr<Job>> all;
  {
    std::lock_guard lock(mutex_);
    all = jobs_;
  }
  // All jobs are asked to stop before the first join, so they wind down side by side. The joins
  // are needed because run uses this object.
  for (auto& [user, job] : all) job->cancel.request();
  for (auto& [user, job] : all)
    if (job->thread.joinable()) job->thread.join();
}

bool ImportJobs::start(const std::string& user_id, ImapTarget target) {
  std::lock_guard lock(mutex_);
  auto& slot = jobs_[user_id];
  if (slot) {
    std::lock_guard job_lock(slot->mutex);
    if (slot->status.state == JobState::running) {
      wipe(target.password);
      return false;
    }
  }
  // The old job has ended, so this is brief. Replacing it unjoined would destroy a joinable
  // std::thread, which terminates the process.
  if (slot && slot->thread.joinable()) slot->thread.join();
  auto job = std::make_shared<Job>();
  slot = job;
  job->thread = std::thread(&ImportJobs::run, this, job, user_id, std::move(target));
  return true;
}

void ImportJobs::run(std::shared_ptr<Job> job, std::string user_id, ImapTarget target) {
  JobState state = JobState::done;
  std::string detail;
  bool sign_in_refused = false;
  try {
    auto& store = mail::service(app_).store();
    ImapClient client(target, job->cancel);
    // The client has its own copy by now. The second wipe after the handlers covers a throw before
    // this point.
    wipe(target.password);
    import_account(store, user_id, source_of(target), client, app_.now(),
                   [&](const ImportCounts& c) {
                     std::lock_guard lock(job->mutex);
                     job->status.counts = c;
                   });
  } catch (const ImapError& e) {
    state = e.kind == ImapError::Kind::cancelled ? JobState::cancelled : JobState::failed;
    sign_in_refused = e.kind == ImapError::Kind::sign_in_refused;
    detail = e.what();
  } catch (const std::exception&) {
    state = JobState::failed;
    detail = "The import stopped on an unexpected error.";
  }
  wipe(target.password);
  {
    std::lock_guard lock(job->mutex);
    job->status.state = state;
    // The count replaces the exception's text, with the singular for 1.
    if (state == JobState::cancelled) {
      auto n = job->status.counts.imported;
      detail = "The import was cancelled after " + std::to_string(n) +
               (n == 1 ? " message." : " messages.");
    }
    job->status.detail = detail;
    job->status.sign_in_refused = sign_in_refused;
    job->status.counts.folder.clear();
  }
  job->ended.notify_all();
}

JobStatus ImportJobs::wait(const std::string& user_id) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(user_id);
    if (it == jobs_.end()) return {JobState::failed, {}, "No import has run."};
    job = it->second;
  }
  std::unique_lock lock(job->mutex);
  // The predicate returns at once for an import that has already ended. The map's mutex is free by
  // now, so other users are not held up, and the shared pointer keeps the job alive if a new one
  // replaces it.
  job->ended.wait(lock, [&] { return job->status.state != JobState::running; });
  return job->status;
}

std::optional<JobStatus> ImportJobs::status(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(user_id);
  if (it == jobs_.end()) return std::nullopt;
  std::lock_guard job_lock(it->second->mutex);
  return it->second->status;
}

bool ImportJobs::cancel(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(user_id);
  if (it == jobs_.end()) return false;
  std::lock_guard job_lock(it->second->mutex);
  // A true result means the request was made; the state changes only once run has unwound.
  if (it->second->status.state != JobState::running) return false;
  it->second->cancel.request();
  return true;
}

}  // namespace workspace::imports
