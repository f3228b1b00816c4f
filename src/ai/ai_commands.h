#pragma once
// The bodies of the local model's commands.
#include "ai/download.h"
#include "lib/commands.h"

namespace qm {

// `download` lets tests shorten the transfer time-outs.
void register_ai_commands(Dispatcher& dispatcher, ai::DownloadOptions download = {});

}  // namespace qm
