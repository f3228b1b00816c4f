#pragma once
// The commands that replay other devices' events: apply_sync_events and
// retry_quarantined_events. Each resolves its workspace's file and key, then
// runs on a blocking worker with a connection of its own.
namespace qm {
class Dispatcher;
void register_sync_commands(Dispatcher& dispatcher);
}  // namespace qm
