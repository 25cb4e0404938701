// The paths a TIC's FILE and AREA lead to, and whether they may lead
// anywhere: FILE and AREA come from another system, so they decide paths only
// when usable (see tic_processor.h).
#ifndef QUARVEL_TIC_AREA_PATHS_H_
#define QUARVEL_TIC_AREA_PATHS_H_

#include <string>
#include <vector>

#include "platform/platform.h"

// Why `file` may not decide a path, or null when it may; `desc_name` is the
// name of the areas' description lists.
const char* FileProblem(const CPlatform& platform, const std::string& file,
                        const std::string& desc_name);
// Why `area` may not decide a path, or null when it may (empty is the
// file-area root itself).
const char* AreaProblem(const CPlatform& platform, const std::string& area);

// The directory of the usable `area` below `root` (both ending in a
// separator), ending in a separator, each level resolved against what
// exists.
std::string AreaDir(CPlatform* platform, const std::string& root, const std::string& area);

// The levels of directory `dir` (ending in a separator) a run makes for it,
// in order, in `*make`; null when the directory is there or can be made,
// else why it cannot, with the path that stands in the way in `*where`.
// The level before the first separator (a drive, or the one directory a
// relative path starts with) is never made.
const char* PlanDirs(CPlatform* platform, const std::string& dir, std::vector<std::string>* make,
                     std::string* where);

// What stands at `name` in `dir` (which ends in a separator): by the
// listing of `dir` where it tells, else by a look.
CPlatform::EEntryKind KindAt(CPlatform* platform, const std::string& dir, const std::string& name);

#endif  // QUARVEL_TIC_AREA_PATHS_H_
