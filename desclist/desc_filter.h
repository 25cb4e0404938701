// The two description filters: a description is cut at its first control,
// pseudographic or special byte and trimmed of spaces, or passed unchanged.
#ifndef QUARVEL_DESCLIST_DESC_FILTER_H_
#define QUARVEL_DESCLIST_DESC_FILTER_H_

#include <string>

using DescFilterFn = std::string (*)(const std::string&);

std::string FilterDescription(const std::string& text);
std::string PassDescription(const std::string& text);

#endif  // QUARVEL_DESCLIST_DESC_FILTER_H_
