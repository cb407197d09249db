// The keyring on Linux: the Secret Service through libsecret.
#include "platform/secret_store.h"

#include <glib.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

namespace corvane::platform {

namespace {

// Handed to the callback by lookup, store and remove before any libsecret call is made.
constexpr const char* kUnreachable = "no keyring is reachable: no D-Bus session bus";

// Asking libsecret without a session bus would make D-Bus try to launch one
// (leaving a daemon behind); answer clearly instead.
bool session_bus_present() {
  // A variable that is set but empty counts as unset, here and below.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    // With the error_code overload a path that cannot be checked gives false instead of throwing.
    // With XDG_RUNTIME_DIR=/run/user/1000 the path tested is /run/user/1000/bus.
    return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
  }
  return false;
}

// Takes ownership of the error and frees it. With a null error the text ends after "failed", as in
// "keyring store failed".
std::string take_error(GError* error, const char* what) {
  std::string text = std::string("keyring ") + what + " failed";
  if (error != nullptr) {
    text += ": ";
    text += error->message;
    g_error_free(error);
  }
  return text;
}

// Carries a callback through the single data pointer of a C async call. It lives on the heap
// because the method that starts the call returns before the answer arrives.
template <typename Callback>
struct Call {
  Callback done;
};

}  // namespace

struct SecretStore::Impl {
  std::string application;
  SecretSchema* schema = nullptr;
};

SecretStore::SecretStore(std::string application) : impl_(std::make_unique<Impl>()) {
  impl_->application = std::move(application);
  // An application named "demo" gets the schema "demo.Secret". Items are told apart by the two
  // string attributes, and every call below must pass both under these same names.
  const std::string name = impl_->application + ".Secret";
  impl_->schema = secret_schema_new(name.c_str(), SECRET_SCHEMA_NONE, "application",
                                    SECRET_SCHEMA_ATTRIBUTE_STRING, "key",
                                    SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
}

SecretStore::~SecretStore() { secret_schema_unref(impl_->schema); }

void SecretStore::lookup(const std::string& key, LookupDone done) {
  // Without a bus the callback runs before lookup() returns; otherwise it runs later, from the
  // main loop. Callers must cope with both orders.
  if (!session_bus_present()) return done(std::nullopt, kUnreachable);
  auto call = std::make_unique<Call<LookupDone>>(Call<LookupDone>{std::move(done)});
  secret_password_lookup(
      impl_->schema, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Takes back what call.release() gave away, so each return below frees the holder once the
        // callback has run.
        std::unique_ptr<Call<LookupDone>> owned(static_cast<Call<LookupDone>*>(data));
        GError* error = nullptr;
        gchar* value = secret_password_lookup_finish(result, &error);
        if (error != nullptr) return owned->done(std::nullopt, take_error(error, "lookup"));
        // Nothing stored under this key is not an error: the callback gets no value and an empty
        // error text, which tells it apart from a failed lookup.
        if (value == nullptr) return owned->done(std::nullopt, {});
        std::string text(value);
        // The secret was copied into text first, since secret_password_free wipes the buffer as it
        // frees it.
        secret_password_free(value);
        owned->done(std::move(text), {});
      },
      call.release(), "application", impl_->application.c_str(), "key", key.c_str(), nullptr);
}

void SecretStore::store(const std::string& key, const std::string& value, Done done) {
  if (!session_bus_present()) return done(kUnreachable);
  auto call = std::make_unique<Call<Done>>(Call<Done>{std::move(done)});
  // The label is what keyring programs display, such as "demo: token"; lookups match on the
  // attributes, not on it.
  const std::string label = impl_->application + ": " + key;
  secret_password_store(
      impl_->schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call<Done>> owned(static_cast<Call<Done>*>(data));
        GError* error = nullptr;
        // A FALSE result counts as a failure even when no error was set; take_error copes with the
        // null.
        if (!secret_password_store_finish(result, &error) || error != nullptr) {
          return owned->done(take_error(error, "store"));
        }
        // An empty text tells the caller that the operation succeeded.
        owned->done({});
      },
      call.release(), "application", impl_->application.c_str(), "key", key.c_str(), nullptr);
}

void SecretStore::remove(const std::string& key, Done done) {
  if (!session_bus_present()) return done(kUnreachable);
  auto call = std::make_unique<Call<Done>>(Call<Done>{std::move(done)});
  secret_password_clear(
      impl_->schema, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call<Done>> owned(static_cast<Call<Done>*>(data));
        GError* error = nullptr;
        // FALSE without an error means nothing was stored: that is fine.
        secret_password_clear_finish(result, &error);
        // Only a set error is a failure, so removing a key twice reports success both times.
        if (error != nullptr) return owned->done(take_error(error, "delete"));
        owned->done({});
      },
      call.release(), "application", impl_->application.c_str(), "key", key.c_str(), nullptr);
}

}  // namespace corvane::platform
