// What the first word of a statement says about it, for the filters that route or retry a call
// before the server has seen it.
#pragma once

#include <string_view>

namespace varn::parser {

// The first word of the trimmed text, up to the first blank.
std::string_view firstWord(std::string_view sql);

// Read/write separation's test: a text whose first word is INSERT, UPDATE, DELETE, CREATE,
// TRUNCATE, DROP or ALTER (any case) writes; everything else, an empty text included, counts as
// a read.
bool routesAsWrite(std::string_view sql);

// Only a SELECT certainly changes nothing; a call, a merge or anything unknown may.
bool certainlyReadOnly(std::string_view sql);

}  // namespace varn::parser
