/*
 * Runs a background thread that wakes every kTransferSweepInterval and has the store delete
 * expired links. stopping_ is shared between that thread and stop(), and mutex_ guards it.
 */
#include "transfer/transfer_service.h"

#include <iostream>

#include "base/limits.h"

namespace workspace::transfer {

TransferService::TransferService(App& app)
    : app_(app), store_(app.db(), app.data_dir() / "transfers") {}

TransferService::~TransferService() { stop(); }

int TransferService::sweep() { return store_.sweep(app_.now()); }

void TransferService::start() {
  sweep();
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] {
    std::unique_lock waiting(mutex_);
    // wait_for gives false on a timeout, which leads to a sweep, and true once stopping_ is set,
    // which ends the thread.
    while (!wake_.wait_for(waiting, limits::kTransferSweepInterval, [this] { return stopping_; })) {
      // Unlocked during the sweep so that stop() can set stopping_ without waiting for it.
      waiting.unlock();
      try {
        sweep();
      } catch (const std::exception& e) {
        std::cerr << "workspace-server: transfer-link sweep: " << e.what() << "\n";
      }
      waiting.lock();
    }
  });
}

void TransferService::stop() {
  {
    // Released before join(), because the thread needs mutex_ to leave its wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

TransferService& service(App& app) {
  return app.service<TransferService>([&] { return std::make_shared<TransferService>(app); });
}

}  // namespace workspace::transfer
