// The capabilities of the mail methods: core (the API's limits), mail,
// submission, categories and the server's own mail extension.

#include "base/limits.h"
#include "jmap/capabilities.h"
#include "jmap/mail_limits.h"

namespace workspace::jmap {

namespace {

// Announces what the mail side of the server supports, through static objects that register
// themselves when the program starts. Each one pairs a capability URI with functions that build
// its JSON: `session` takes no argument and describes the whole server, while `account` is given
// the account as the caller sees it. Most numbers are shared constants, so a limit changed in its
// header changes here as well.
CapabilityRegistrar core_capability({
    .uri = kCore,
    .session =
        [] {
          return Json{{"maxSizeUpload", limits::kMaxSizeUpload},
                      {"maxConcurrentUpload", limits::kMaxConcurrentUpload},
                      {"maxSizeRequest", limits::kMaxSizeRequest},
                      {"maxConcurrentRequests", limits::kMaxConcurrentRequests},
                      {"maxCallsInRequest", limits::kMaxCallsInRequest},
                      {"maxObjectsInGet", limits::kMaxObjectsInGet},
                      {"maxObjectsInSet", limits::kMaxObjectsInSet},
                      {"collationAlgorithms", Json::array({"i;ascii-casemap"})}};
        },
});

CapabilityRegistrar mail_capability({
    .uri = kMail,
    .account =
        [](const AccountView& account) {
          // A null limit means there is none. For the top-level right, a delegate who can write
          // but holds only some folders gets false || (true && false), so false, which agrees with
          // the refusal in Mailbox/set.
          return Json{{"maxMailboxesPerEmail", nullptr},
                      {"maxMailboxDepth", nullptr},
                      {"maxSizeMailboxName", kMaxSizeMailboxName},
                      {"maxSizeAttachmentsPerEmail", kMaxSizeAttachmentsPerEmail},
                      {"emailQuerySortOptions", Json::array({"receivedAt", "sentAt", "size", "from",
                                                             "to", "subject", "hasKeyword"})},
                      // A delegate makes top-level folders only with the whole mailbox, writable.
                      {"mayCreateTopLevelMailbox",
                       account.personal || (account.can_write && account.whole_mailbox)}};
        },
    .primary = true,
});

CapabilityRegistrar submission_capability({
    .uri = kSubmission,
    .account =
        [](const AccountView&) {
          // Zero tells clients that delayed sending is not supported.
          return Json{{"maxDelayedSend", 0}, {"submissionExtensions", Json::object()}};
        },
    .primary = true,
});

CapabilityRegistrar categories_capability({
    .uri = kCategories,
    .account = [](const AccountView&) { return Json::object(); },
    .primary = true,
});

CapabilityRegistrar kiv_mail_capability({
    .uri = kKivMail,
    .session =
        [] {
          // The blob lifetime comes to 86400 seconds and is given for the session only, while the
          // part limit is repeated for each account.
          return Json{{"maxPartsPerEmail", kMaxPartsPerEmail},
                      {"uploadBlobLifetimeSeconds", kUploadBlobLifetimeSeconds}};
        },
    .account =
        [](const AccountView&) {
          return Json{{"maxPartsPerEmail", kMaxPartsPerEmail}};
        },
});

}  // namespace

}  // namespace workspace::jmap
