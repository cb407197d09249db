#pragma once

#include <functional>
#include <string>

#include "assets/asset_table.h"
#include "bridge/bridge.h"
#include "platform/shell.h"

namespace corvane::app {

// Answers the web view's requests to the app's scheme: files from the asset
// table (GET/HEAD, exact path, 404 otherwise) and command calls on the
// reserved invoke path, accepted only from the app's own page with this
// run's bridge token.
class AppScheme {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;

  AppScheme(const assets::AssetTable& assets, bridge::Bridge& bridge, std::string token,
            PostToMain post_to_main);

  void handle(platform::SchemeRequest request, platform::SchemeResponder respond);
  const std::string& token() const { return token_; }

 private:
  platform::SchemeResponse serve_asset(const platform::SchemeRequest& request) const;
  void invoke(const platform::SchemeRequest& request, platform::SchemeResponder respond);

  const assets::AssetTable& assets_;
  bridge::Bridge& bridge_;
  std::string token_;
  PostToMain post_to_main_;
};

}  // namespace corvane::app
