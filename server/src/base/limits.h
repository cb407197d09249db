#pragma once

// Every limit the server enforces on what clients send, in one place. The
// JMAP ones are announced in the session's core capability.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace workspace::limits {

// ---- JMAP (urn:ietf:params:jmap:core) -----------------------------------------
inline constexpr std::size_t kMaxSizeUpload = 50 * 1024 * 1024;
inline constexpr std::size_t kMaxConcurrentUpload = 4;
inline constexpr std::size_t kMaxSizeRequest = 10'000'000;
inline constexpr std::size_t kMaxConcurrentRequests = 8;
inline constexpr std::size_t kMaxCallsInRequest = 64;
inline constexpr std::size_t kMaxObjectsInGet = 1000;
inline constexpr std::size_t kMaxObjectsInSet = 1000;
// A result reference's path: characters and "/"-separated steps.
inline constexpr std::size_t kMaxReferencePathLength = 512;
inline constexpr std::size_t kMaxReferencePathSteps = 16;

// ---- every JSON body ---------------------------------------------------------
// Arrays and objects nested deeper than this are refused while parsing.
inline constexpr int kMaxJsonDepth = 64;

// ---- requests ------------------------------------------------------------------
// Header lines (request line included) and their total size.
inline constexpr std::size_t kMaxHeaderCount = 100;
inline constexpr std::size_t kMaxHeaderBytes = 32 * 1024;
// From the first byte of a request to the end of its headers.
inline constexpr std::chrono::seconds kHeaderDeadline{10};
// Longest wait for the next piece of a body, and for an answer to drain.
inline constexpr std::chrono::seconds kBodyReadTimeout{20};
inline constexpr std::chrono::seconds kWriteTimeout{30};
// An idle keep-alive connection is closed after this.
inline constexpr std::chrono::seconds kKeepAliveIdle{5};
inline constexpr std::size_t kKeepAliveMaxRequests = 100;
// The largest body read without a valid access token (sign-in forms and the
// like); anything larger needs the token before a byte of it is read.
inline constexpr std::size_t kMaxAnonymousBody = 64 * 1024;

// ---- streamed bodies -----------------------------------------------------------
// Uploads go to a file on disk through a buffer of this size; the server
// never holds a whole upload in memory.
inline constexpr std::size_t kBodyStreamBuffer = 64 * 1024;

// ---- transfer links ------------------------------------------------------------
// Defaults of --transfer-max-bytes and --transfer-quota-bytes: the largest
// file one link takes, and what one user's unexpired links may hold in all.
inline constexpr std::uint64_t kMaxTransferSize = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kTransferQuotaPerUser = std::uint64_t{10} << 30;
// The lifetimes a link may be given, in days.
inline constexpr int kTransferDays[] = {1, 7, 30, 90};
// Random bytes in a link's address (Base64url in the URL).
inline constexpr std::size_t kTransferTokenBytes = 32;
inline constexpr std::size_t kMaxTransferNameLength = 255;
// How often expired links are looked for and their files deleted.
inline constexpr std::chrono::seconds kTransferSweepInterval{60};

// ---- scheduled sending -----------------------------------------------------------
// How often the schedule is checked when nothing wakes it sooner.
inline constexpr std::chrono::seconds kSendLaterPoll{1};

// ---- connections ---------------------------------------------------------------
inline constexpr std::size_t kMaxConnectionsPerAddress = 256;
inline constexpr std::size_t kMaxConnections = 1500;
// Workers: one per open connection, plus room to refuse the ones over the limit.
inline constexpr std::size_t kMaxWorkers = kMaxConnections + 64;
inline constexpr std::chrono::seconds kIdleWorkerExit{60};
inline constexpr int kListenBacklog = 1024;
inline constexpr std::chrono::seconds kTlsHandshakeDeadline{10};

// ---- event streams -------------------------------------------------------------
inline constexpr std::size_t kMaxEventStreamsPerUser = 8;
// Something is written at least this often, whatever `ping` asks for.
inline constexpr std::chrono::seconds kEventStreamKeepAlive{25};
inline constexpr int kMaxPingSeconds = 25;

// ---- compression ---------------------------------------------------------------
// Dynamic answers smaller than this go out as they are.
inline constexpr std::size_t kMinCompressedSize = 1400;
inline constexpr int kGzipLevel = 1;

// ---- sign-in, reset and sign-up throttling -----------------------------------
// Failures within the window, counted per account (aliases included): past
// the free ones every attempt on the account waits a growing delay, whoever
// makes it. A client address is locked out of one account after a few
// failures there, and out of all after more; the owner elsewhere never is.
inline constexpr std::int64_t kSignInWindowSeconds = 15 * 60;
inline constexpr int kSignInFreeFailuresPerAccount = 3;
inline constexpr int kSignInMaxFailuresPerAccountAndAddress = 5;
inline constexpr int kSignInMaxFailuresPerAddress = 30;
inline constexpr std::chrono::milliseconds kSignInBaseDelay{250};
inline constexpr std::chrono::milliseconds kSignInMaxDelay{4000};
// Wrong reset codes per client address within the window.
inline constexpr int kResetMaxFailuresPerAddress = 20;
// Codes mailed per target address, per recovery address and per client address.
inline constexpr std::int64_t kCodeSendWindowSeconds = 10 * 60;
inline constexpr int kCodeSendsPerAddress = 5;
inline constexpr int kCodeSendsPerRecoveryAddress = 5;
inline constexpr int kCodeSendsPerClientAddress = 10;

}  // namespace workspace::limits
