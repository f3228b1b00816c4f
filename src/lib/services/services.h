#pragma once
// The application core's small native services: kiosk printing and
// restart, saving files, print to PDF, media files and images,
// compression and checksums.
namespace qm {

class Dispatcher;

void register_service_commands(Dispatcher& dispatcher);

}  // namespace qm
