/**
 * The build's developer-tools switch, a constant of the front-end build:
 * true in development builds (built with QUILLMER_DEV_TOOLS=1) and in tests,
 * false in release builds, whose bundle then holds none of the developer
 * tools.
 */
declare const __QM_DEV_TOOLS__: boolean;
