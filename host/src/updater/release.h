#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "updater/manifest.h"
#include "updater/minisign.h"

namespace corvane::updater {

// Checks a downloaded package against the manifest that named it: the
// minisign signature must verify with `key`, and its signed trusted comment
// must name the manifest's version ("version:<v>") — so an older, genuinely
// signed package cannot be replayed under a higher manifest version. A
// "platform:<p>" token, when present, must name `platform`. Throws
// SignatureError otherwise.
void verify_package(const MinisignPublicKey& key, const Manifest& manifest,
                    std::string_view platform, std::span<const std::uint8_t> package);

}  // namespace corvane::updater
