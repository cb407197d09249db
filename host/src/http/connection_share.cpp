/*
 * Wraps a libcurl share object and supplies the locking that libcurl asks for when several threads
 * use it. The callbacks get this object as their user pointer and lock one mutex per kind of
 * shared data.
 */
#include "http/connection_share.h"

#include <new>

#include <curl/curl.h>

namespace corvane::http {

namespace {
void lock_trampoline(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<ConnectionShare*>(self)->lock(static_cast<int>(data));
}
void unlock_trampoline(CURL*, curl_lock_data data, void* self) {
  static_cast<ConnectionShare*>(self)->unlock(static_cast<int>(data));
}
}  // namespace

ConnectionShare::ConnectionShare() : share_(curl_share_init()) {
  if (share_ == nullptr) throw std::bad_alloc();
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &lock_trampoline);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &unlock_trampoline);
  // libcurl keeps this raw pointer, so the object must stay at one address; copying is deleted.
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

// libcurl does not free a share that easy handles still use, so those handles must be gone first.
ConnectionShare::~ConnectionShare() { curl_share_cleanup(share_); }

void ConnectionShare::apply(CURL* curl) const { curl_easy_setopt(curl, CURLOPT_SHARE, share_); }

void ConnectionShare::lock(int data) { mutexes_.at(static_cast<std::size_t>(data)).lock(); }

void ConnectionShare::unlock(int data) { mutexes_.at(static_cast<std::size_t>(data)).unlock(); }

}  // namespace corvane::http
