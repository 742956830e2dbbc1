/*
 * Builds a plain-text diagnosis in labelled rows and turns it into an exit code. `runCheck` calls
 * `report`, which names the directory and user, tries the audit log, inspects the shared objects,
 * and calls `listen` only when the snapshot lock and region both exist and are usable. Names come
 * before inspection because they need the directory tag and the user from the channel security.
 * Two verdicts travel separately: the return value says whether the application answers, while
 * `control_refused` collects reasons why control calls would fail. `runCheck` joins them at the
 * end, so an early return from `report` loses neither.
 */
#include "server/check.h"

#include <exception>
#include <string>

#include "bridge/shared_channel.h"
#include "bridge/vision_link.h"
#include "platform/platform.h"
#include "tools/version.h"

namespace server {
namespace {

// One row of the inspection loop in `report`. `snapshot` picks the channel's name and decides
// which flags the result feeds; `kind` picks between the lock name and the region name.
struct CheckedObject {
  const char* label;
  bool snapshot;  // of the snapshot channel, without which nothing can be heard
  platform::ObjectKind kind;
};

// Rows are printed in this order, and all four are inspected before a verdict is given, so one bad
// object does not hide the state of the others.
constexpr CheckedObject kCheckedObjects[] = {
    {"snapshot lock", true, platform::ObjectKind::lock},
    {"snapshot region", true, platform::ObjectKind::region},
    {"request lock", false, platform::ObjectKind::lock},
    {"request region", false, platform::ObjectKind::region},
};

// "label:" padded so that the values line up.
std::string field(const std::string& label) {
  std::string text = label + ":";
  // The width counts the colon: "user:" gets 13 spaces, "vision directory:" (17 characters) gets
  // one. `resize` also cuts, so a label longer than 17 characters would lose its end.
  text.resize(18, ' ');
  return text;
}

// Puts an object's state into words, followed by whichever facts are known. An owner "ann", access
// "0600" and size 4096 on a usable object give "exists, usable (owner ann, access 0600, 4096
// bytes)".
std::string describe(const platform::ObjectFacts& facts) {
  std::string text;
  switch (facts.state) {
    case platform::ObjectState::missing:
      // This state and the next return at once, without owner, access or size; the other states go
      // on to the details below.
      return "missing";
    case platform::ObjectState::failed:
      return "cannot be examined";
    case platform::ObjectState::usable:
      text = "exists, usable";
      break;
    case platform::ObjectState::other_owner:
      text = "exists, NOT usable: it belongs to another user";
      break;
    case platform::ObjectState::open_to_others:
      text = "exists, NOT usable: other users may open it too";
      break;
    case platform::ObjectState::no_access:
      text = "exists, NOT usable: this user may not open it";
      break;
  }
  std::string details;
  // An empty string or a zero size means there is nothing to show. Each later part adds ", " only
  // when something precedes it, so any subset of the three reads properly.
  if (!facts.owner.empty()) details += "owner " + facts.owner;
  if (!facts.access.empty()) details += (details.empty() ? "" : ", ") + ("access " + facts.access);
  if (facts.size != 0) {
    details += (details.empty() ? "" : ", ") + std::to_string(facts.size) + " bytes";
  }
  return details.empty() ? text : text + " (" + details + ")";
}

// Returns null for success, which lets `report` test and keep the reason in a single `if`. The
// three identity failures share one text.
const char* securityFailure(platform::SecurityStatus status) {
  switch (status) {
    case platform::SecurityStatus::ok:
      return nullptr;
    case platform::SecurityStatus::token_failed:
    case platform::SecurityStatus::user_failed:
    case platform::SecurityStatus::user_text_failed:
      return "this user's identity cannot be read";
    case platform::SecurityStatus::descriptor_failed:
      return "the access rules cannot be built";
  }
  // Reached only by a value outside the enumerators listed above; it counts as a failure, not as
  // success.
  return "the access rules cannot be built";
}

// Uses the same "application" label as the success row in `listen`, so the verdict stands in one
// place whatever the outcome. An empty `hint` prints no row; `listen` uses that to put the
// snapshot rows before its own hint.
void notAnswering(std::ostream& out, const std::string& reason, const std::string& hint) {
  out << field("application") << "does not answer (" << reason << ")\n";
  if (!hint.empty()) out << field("hint") << hint << "\n";
}

std::string snapshotAge(const bridge::Snapshot& snapshot, uint64_t now) {
  // Compared before subtracting because both values are unsigned: with stamp 5200 and now 5000,
  // `now - stamp` would wrap to a huge age, whereas this reports 200 ms ahead. A stamp of 4700
  // gives "300 ms old".
  if (snapshot.stamp > now) {
    return "stamped " + std::to_string(snapshot.stamp - now) + " ms ahead of this machine's tick";
  }
  return std::to_string(now - snapshot.stamp) + " ms old";
}

void printSnapshot(std::ostream& out, const bridge::VisionLink& link) {
  out << field("project") << link.snapshot.project << "\n";
  out << field("epoch") << link.snapshot.epoch << "\n";
  out << field("last snapshot") << snapshotAge(link.snapshot, link.clock.tick()) << "\n";
}

// The audit file as the first control call would find it; *usable false when
// every control call would be refused.
std::string auditLogState(const std::filesystem::path& path,
                          const platform::ChannelSecurity& security, bool* usable) {
  platform::AppendFile file;
  const std::string shown = platform::pathToUtf8(path) + ": ";
  *usable = true;
  switch (file.open(path, security)) {
    case platform::FileOpen::created:
      return shown + "writable (made now, open to this user only)";
    case platform::FileOpen::existed:
      return shown + "writable";
    // Leaves the switch for the shared ending below, which also takes any value not listed and
    // marks the log unusable.
    case platform::FileOpen::failed:
      break;
    case platform::FileOpen::link:
      *usable = false;
      return shown +
             "NOT usable: a symbolic link is at the path (never followed); every control "
             "call will be refused";
    case platform::FileOpen::not_regular:
      *usable = false;
      return shown +
             "NOT usable: not a regular file (a directory, FIFO or device); every control "
             "call will be refused";
    case platform::FileOpen::other_owner:
      *usable = false;
      return shown + "NOT usable: it belongs to another user; every control call will be refused";
    case platform::FileOpen::open_to_others:
      *usable = false;
      return shown +
             "NOT usable: others than this user may write to it (chmod go-w); every "
             "control call will be refused";
  }
  *usable = false;
  return shown + "NOT writable: every control call will be refused";
}

// The application's side, heard through an observing link; the objects are known
// to exist and to be usable.
int listen(const std::filesystem::path& vision_directory, bool request_refused, std::ostream& out,
           bridge::Clock clock) {
  bridge::VisionLink link(vision_directory, std::move(clock), bridge::LinkRole::observer);
  // Tested before `refresh`, so a channel that failed to open is reported with its own error at
  // once instead of after the whole wait.
  if (!link.snapshot_channel.error.empty()) {
    notAnswering(out, link.snapshot_channel.error,
                 "the snapshot region cannot be opened; it was made by a program that does not "
                 "speak this protocol version, or another program holds its lock");
    return 1;
  }
  if (link.refresh({}, kCheckListenMs)) {
    out << field("application") << "answers\n";
    printSnapshot(out, link);
    // Changes only the text: the code stays 0, since reading works without the request objects.
    if (request_refused) {
      out << field("hint") << "varnix will not use the request objects: reading works, "
          << "live images and commands do not\n";
    }
    return 0;
  }
  // A refused snapshot is reported before the tests on `link.snapshot`, because it proves that
  // something is publishing and "no snapshot was published" would mislead.
  if (!link.last_rejection.empty()) {
    notAnswering(out, link.status_text,
                 "Lumetra publishes snapshots that this varnix refuses: do their versions match?");
    out << field("refused") << link.last_rejection << "\n";
    return 1;
  }
  // Both must be zero to mean that nothing arrived. Epoch 0 with a nonzero stamp is a received
  // snapshot without a project, handled below.
  if (link.snapshot.epoch == 0 && link.snapshot.stamp == 0) {
    notAnswering(out, link.status_text,
                 "no snapshot was published within " + std::to_string(kCheckListenMs) +
                     " ms: is Lumetra running, with a project open?");
    return 1;
  }
  notAnswering(out, link.status_text, "");
  printSnapshot(out, link);
  const char* hint = "Lumetra stopped publishing: its last snapshot is not fresh (2000 ms)";
  // The missing project is tested first, so it wins over a stamp that is also ahead; the stale
  // text stays when neither applies.
  if (link.snapshot.epoch == 0) {
    hint = "Lumetra publishes, but has no project open (epoch 0)";
  } else if (link.snapshot.stamp > link.clock.tick()) {
    hint =
        "Lumetra stamps its snapshots ahead of this machine's tick: the stamp must be the "
        "milliseconds since boot";
  }
  out << field("hint") << hint << "\n";
  return 1;
}

// The report; *control_refused set when the audit log or the server lock would
// refuse every control call.
int report(const std::filesystem::path& vision_directory, std::ostream& out, bridge::Clock clock,
           const std::filesystem::path& audit_log, bool* control_refused) {
  out << field("varnix") << tools::kServerVersion << "\n";
  out << field("vision directory") << platform::pathToUtf8(vision_directory)
      << (platform::isDirectory(vision_directory) ? "" : " (does not exist)") << "\n";
  const std::string tag = bridge::directoryTag(vision_directory);
  out << field("directory tag") << tag << "\n";

  platform::ChannelSecurity security;
  // The user in `security` is part of every object name below, so without it nothing can be
  // inspected and the report ends here.
  if (const char* failure = securityFailure(platform::makeChannelSecurity(&security))) {
    notAnswering(out, failure, "varnix cannot name the shared objects for this user");
    return 1;
  }
  out << field("user") << security.user << "\n";
  if (!audit_log.empty()) {
    bool usable = true;
    out << field("audit log") << auditLogState(audit_log, security, &usable) << "\n";
    *control_refused |= !usable;
  }

  bool snapshot_missing = false;
  bool snapshot_refused = false;
  bool request_refused = false;
  for (const CheckedObject& object : kCheckedObjects) {
    const std::string word_and_tag =
        bridge::visionObjectName(object.snapshot ? bridge::VisionObject::snapshot_channel
                                                 : bridge::VisionObject::request_channel,
                                 tag);
    const std::string name = object.kind == platform::ObjectKind::lock
                                 ? bridge::channelLockName(security.user, word_and_tag)
                                 : bridge::channelRegionName(security.user, word_and_tag);
    const platform::ObjectFacts facts = platform::inspectNamedObject(name, object.kind);
    out << field(object.label) << facts.native_name << ": " << describe(facts) << "\n";
    // Covers objects that exist but are unusable and those that could not be examined. A missing
    // object is kept apart because its remedy differs: start the application, not remove an
    // object.
    const bool refused = facts.state != platform::ObjectState::missing &&
                         facts.state != platform::ObjectState::usable;
    if (object.snapshot) {
      snapshot_missing |= facts.state == platform::ObjectState::missing;
      snapshot_refused |= refused;
    } else {
      request_refused |= refused;
    }
  }

  // The lock by which servers on one directory take turns; without it no control
  // call is sent.
  const platform::ObjectFacts lock_facts = platform::inspectNamedObject(
      bridge::channelLockName(security.user,
                              bridge::visionObjectName(bridge::VisionObject::server_lock, tag)),
      platform::ObjectKind::lock);
  out << field("server lock") << lock_facts.native_name << ": " << describe(lock_facts) << "\n";
  // A missing server lock is not counted as a refusal.
  if (lock_facts.state != platform::ObjectState::missing &&
      lock_facts.state != platform::ObjectState::usable) {
    *control_refused = true;
    out << field("hint") << "every control call will be refused: find out who made the server "
        << "lock, then remove it or restart the machine\n";
  }

  // Comes before the missing test: with the lock owned by another user and the region absent, both
  // flags are set, and the foreign object is the one reported.
  if (snapshot_refused) {
    notAnswering(out, "varnix will not use the snapshot objects",
                 "an object under this name belongs to another user, is open to others or "
                 "cannot be opened; remove it or restart the machine");
    return 1;
  }
  if (snapshot_missing) {
    notAnswering(out, "no snapshot objects for this directory",
                 "is Lumetra running, and does --vision-dir name the directory it runs from?");
    return 1;
  }
  // An exception while the link is made or heard becomes a "does not answer" row and code 1, so
  // the rows already printed still end in a verdict.
  try {
    return listen(vision_directory, request_refused, out, std::move(clock));
  } catch (const std::exception& error) {
    notAnswering(out, error.what(), "varnix cannot start a link on this machine");
    return 1;
  }
}

}  // namespace

int runCheck(const std::filesystem::path& vision_directory, std::ostream& out, bridge::Clock clock,
             const std::filesystem::path& audit_log) {
  bool control_refused = false;
  const int code = report(vision_directory, out, std::move(clock), audit_log, &control_refused);
  // An application that answers gives 0 from `report`, yet the code is 1 when the audit log or
  // server lock would refuse control calls.
  return control_refused ? 1 : code;
}

}  // namespace server
