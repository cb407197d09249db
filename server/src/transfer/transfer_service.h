#pragma once

// The transfer-link service of an App: its store, and a sweeper that deletes
// expired links and their files about once a minute (and at start).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "transfer/transfer_store.h"

namespace workspace::transfer {

class TransferService {
 public:
  explicit TransferService(App& app);
  ~TransferService();
  TransferService(const TransferService&) = delete;
  TransferService& operator=(const TransferService&) = delete;

  TransferStore& store() { return store_; }
  // Deletes what has expired by the App's clock; returns how many links.
  int sweep();

  void start();
  void stop();

 private:
  App& app_;
  TransferStore store_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

TransferService& service(App& app);

}  // namespace workspace::transfer
