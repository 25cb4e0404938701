// The names a run gives meaning to in the inbound and the areas: TICs, their
// marks, a mailer's second copies, refused TICs set aside, and the rules a
// name from a TIC is stored by. One rule each, for the run and the check.
#ifndef QUARVEL_TIC_NAMES_H_
#define QUARVEL_TIC_NAMES_H_

#include <cstddef>
#include <string>

#include "platform/path.h"

// What stands after a TIC's name in the name of its mark.
constexpr char kMarkSuffix[] = ".moved";

// What stands after a refused TIC's name when it is set aside (then ".1",
// ".2", ... while that name is taken).
constexpr char kBadSuffix[] = ".bad";

// Whether the inbound pass takes `name` for a TIC: it ends in ".tic", letter
// case ignored.
bool IsTicName(const std::string& name);

// Whether `name` is a mark's name: a TIC's name followed by kMarkSuffix.
bool IsMarkName(const std::string& name);

// The name `name` is a mailer's second copy of ("NEWS.ZIP" for "NEWS.ZIP.1":
// a name, '.', then digits), or empty when it is none.
std::string SecondCopyOf(const std::string& name);

// The `n`th name a refused `tic` is set aside under: NAME.bad for 0, then
// NAME.bad.1, NAME.bad.2, ...
std::string BadName(const std::string& tic, int n);

// The TIC's name when `name` is one BadName gives for a TIC's name, else empty.
std::string SetAsideTicName(const std::string& name);

// The length of `s` without its trailing spaces and dots, which Windows drops
// from every name it creates ('NODEDIFF.' is NODEDIFF).
size_t StoredLength(const char* s, size_t n);

// `name` without its trailing spaces and dots.
std::string StoredName(const std::string& name);

#endif  // QUARVEL_TIC_NAMES_H_
