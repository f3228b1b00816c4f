/*
 * Hands the arguments and embedded assets to app_entry, returning its result.
 */
#include "host/assets.h"
#include "lib/run.h"

int main(int argc, char** argv) { return qm::app_entry(argc, argv, qm::host::embedded_assets()); }
