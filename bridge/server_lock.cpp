/*
 * Opens a named lock for one directory tag, polls for it without blocking inside the lock call,
 * and gives it back. An opening failure is kept as text in `error`, which makes take refuse at
 * once and gives refusalText its reason. `held` carries ownership from take to release.
 */
#include "bridge/server_lock.h"

#include "bridge/vision_objects.h"

namespace bridge {

ServerLock ServerLock::open(const std::string& directory_tag) {
  ServerLock server_lock;
  platform::ChannelSecurity security;
  if (platform::makeChannelSecurity(&security) != platform::SecurityStatus::ok) {
    server_lock.error = "无法读取本机用户身份";
    return server_lock;
  }
  const std::string name =
      channelLockName(security.user, visionObjectName(VisionObject::server_lock, directory_tag));
  // Looked up before opening, so that refusalText can name the object even when opening is denied.
  server_lock.object_name =
      platform::inspectNamedObject(name, platform::ObjectKind::lock).native_name;
  switch (server_lock.lock.open(name, security)) {
    case platform::ObjectOpen::ok:
      break;
    case platform::ObjectOpen::denied:
      server_lock.error = "本机服务锁权限不符（属于其他用户或对其他用户开放）";
      break;
    case platform::ObjectOpen::failed:
      server_lock.error = "本机服务锁初始化失败";
      break;
  }
  return server_lock;
}

TurnWait ServerLock::take(const Clock& clock, uint32_t wait_ms) {
  if (!error.empty()) return TurnWait::unavailable;
  // A Windows mutex is taken again by the thread that holds it, and would then
  // need two releases: never take it twice.
  if (held) return TurnWait::taken;
  // Widened before multiplying: 2000 ms becomes 2,000,000 µs, while 32 bits would wrap above
  // 4,294,967 ms.
  const int64_t deadline = clock.monotonic_microseconds() + int64_t{wait_ms} * 1000;
  for (;;) {
    switch (lock.acquire(0)) {
      case platform::LockWait::acquired:
        held = true;
        return TurnWait::taken;
      case platform::LockWait::abandoned:
        held = true;
        return TurnWait::taken_over;
      case platform::LockWait::failed:
        return TurnWait::unavailable;
      case platform::LockWait::busy:
        break;
    }
    // Checked after an attempt, so a wait of 0 still tries the lock once.
    if (clock.monotonic_microseconds() >= deadline) return TurnWait::busy;
    clock.sleep_milliseconds(kServerTurnRetryMs);
  }
}

std::string ServerLock::refusalText() const {
  // `error` is empty here when the lock opened but acquiring it failed.
  const std::string reason = error.empty() ? "本机服务锁无法获取" : error;
  const std::string object = object_name.empty() ? std::string() : "（" + object_name + "）";
  return reason + object +
         "：与同一目录上的其他 varnix 无法轮流使用连接，控制命令未发送；读取不受影响。"
         "请查明该对象由谁创建；确认无用后删除它（Linux：/dev/shm 下的同名文件）或重启计算机，"
         "再重启 varnix。";
}

void ServerLock::release() {
  if (!held) return;
  lock.release();
  held = false;
}

}  // namespace bridge
