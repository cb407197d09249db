#pragma once

// The test script run in the real window once the interface has loaded. It
// reports each check through "plugin:selftest|report" and ends the run with
// "plugin:selftest|exit".
extern const char* const kSelftestScript;
