#pragma once
#include <string_view>

namespace engine {

// Places where a test may kill the game as a power cut would, to prove that what the player paid
// for, or was given, is neither lost nor granted twice whenever the process dies.
//
// MERGESHIRE_CRASH_POINT names one point, "name" or "name@N" (the N-th time the point is reached
// in this process, counted from 1). When the point is reached the process sends itself SIGKILL at
// once: no flush, no destructors, no atexit handlers. The variable is read once; unset, a point
// costs one cached compare. Thread-safe.
//
// Every point in the game:
//   purchase.snapshot_committed  the purchase record is committed; the host was not asked yet
//   purchase.delivered           the gems and the ledger key are committed; the host was not told
//   purchase.finished            the host was told "handled"; the record is still on disk
//   redeem.receipt_committed     the receipt of a granted code the player waits for is committed;
//                                nothing paid yet
//   redeem.delivered             its gems and key are committed; the receipt is still pending
//   host.redeem_answered         (desktop host) the backend used the code; the game was not told
// The verified save commit reaches these between its file calls, named "<scope>.<step>", where
// the scope is the innermost CrashScope on the calling thread, or "save" outside any:
//   <scope>.tmp_written   the new text is in the temporary file, not yet synced
//   <scope>.tmp_synced    the temporary file is on the device, still open
//   <scope>.tmp_closed    the temporary file is closed and read back
//   <scope>.replaced      the temporary file took the save's name; the folder is not synced
//   <scope>.dir_synced    the new name is durable; the save is not read back yet
//   <scope>.committed     read back and the leftovers gone, just before the commit returns
// Scopes: "delivery" (the reward delivery's commit of gems and ledger key), "receipt" (a gift
// code receipt's commit), "apply" (a cloud copy replacing the whole save at start-up).
// Signing out, after each step:
//   sign_out.cloud_saved       the save is committed and the cloud copy holds it; nothing archived
//   sign_out.archived          what the account is owed is in its carry-over file; still signed in
//   sign_out.host_signed_out   the host forgot the session; the save is still in the live folder
//   sign_out.files_moved       the save's files are in the account's quarantine, none left live
//   sign_out.owner_cleared     no owner marker is left either; the process was not restarted yet
// Setting a save aside (a sign-out, or another account's save found at start-up):
//   quarantine.moved           one file of the save is in the quarantine folder ("@N": after the N-th,
//                              in the order the backup, the save, the legacy file leave)
void CrashPoint(std::string_view name);

// A step of a routine shared by several callers: the point "<current scope>.<step>".
void ScopedCrashPoint(std::string_view step);

// Names the points reached on this thread while it lives ("<scope>.<step>"). Nested scopes
// shadow outer ones. `scope` must outlive the object (a literal).
class CrashScope {
public:
    explicit CrashScope(std::string_view scope);
    ~CrashScope();
    CrashScope(const CrashScope&) = delete;
    CrashScope& operator=(const CrashScope&) = delete;

    // The innermost scope on this thread, "save" when there is none.
    static std::string_view Current();

private:
    std::string_view scope_;
    const CrashScope* outer_;
};

// Reads MERGESHIRE_CRASH_POINT again and restarts the count: for a process that sets the variable
// itself (a test, or a forked child) after a point was first reached.
void ReloadCrashPointForTests();

}  // namespace engine
