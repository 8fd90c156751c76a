#ifndef SAVEFILEHOOKS_H
#define SAVEFILEHOOKS_H

// Points where a test can stop a save, in builds for the tests only (with
// VELMORA_TEST_HOOKS defined); the program itself has none.

#ifdef VELMORA_TEST_HOOKS
namespace savefile::hooks {

// Called with the temporary file's name (in the target's folder) right after
// the file is created and before it is registered for removal by the ending
// signals, which this thread holds off meanwhile. Set it before saving.
extern void (*afterCreate)(const char *temporaryName);

} // namespace savefile::hooks
#endif

#endif
